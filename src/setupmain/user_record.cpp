/*
 * Keeps the path of a title's last installed screensaver under HKEY_CURRENT_USER, reads it back,
 * and clears the title's settings at uninstallation. RememberedFileIn weighs that record and both
 * lists' uninstall entries, and lets none of them name a file outside the given folder. The
 * returned path is always built from Dir, never taken as stored.
 */
#include "user_record.h"

#include "../common/text.h"
#include "../package/names.h"
#include "../platform/files.h"
#include "../platform/registry.h"
#include "run_log.h"
#include "uninstall_entry.h"

namespace {

// The same extension, letter case ignored (both empty without a dot).
bool SameExtension(std::u16string_view a, std::u16string_view b) {
    // Compared from the last dot: "a.SCR" and "b.scr" match; "a" and "b" match, since both lack a
    // dot; "a.scr" and "a" do not.
    const std::size_t da = a.rfind(u'.'), db = b.rfind(u'.');
    if (da == std::u16string_view::npos || db == std::u16string_view::npos) return da == db;
    return text::AsciiLower(a.substr(da)) == text::AsciiLower(b.substr(db));
}

}  // namespace

std::u16string LoadInstalledFileName(const std::u16string& Title) {
    std::u16string path;
    const platform::RegKey key = platform::RegKey::Open(platform::RegRoot::CurrentUser, kUserKeyBase + Title);
    // A value of another type is no path: treat it as none rather than stop the installation.
    if (key.ReadString(kInstalledFileValue, path) != platform::RegValue::Text) path.clear();
    return path;
}

void SaveInstalledFileName(const std::u16string& Title, const std::u16string& FileName) {
    const std::u16string path = kUserKeyBase + Title;
    platform::RegKey key = platform::RegKey::Create(platform::RegRoot::CurrentUser, path);
    LogStep(key.WriteString(kInstalledFileValue, FileName), "Write value", u"HKCU\\" + path + u"\\",
            kInstalledFileValue);
}

void ClearUserSettings(const std::u16string& Title) {
    const std::u16string path = kUserKeyBase + Title;
    const std::u16string name = u"HKCU\\" + path + u"\\";
    platform::RegKey key = platform::RegKey::Create(platform::RegRoot::CurrentUser, path);
    if (!key.IsOpen()) return;
    // Each value is deleted and logged on its own, so one failure does not stop the rest.
    for (const std::u16string& value : key.ValueNames())
        LogRemoval(key.DeleteValue(value.c_str()), "Remove value", name, value.c_str());
    static constexpr char16_t kPlayList[] = u"\\PlayList";
    // kPlayList + 1 skips the leading backslash, so the log shows "PlayList" after a name that
    // already ends in one.
    LogRemoval(platform::RegKey::DeleteTree(platform::RegRoot::CurrentUser, path + kPlayList), "Remove key", name,
               kPlayList + 1);
}

std::u16string RememberedFileIn(const std::u16string& Title, const std::u16string& Dir, std::u16string_view ScrName) {
    // The result is Dir followed by a file name, so Dir without its closing backslash yields
    // nothing.
    if (Dir.empty() || Dir.back() != u'\\') return {};
    for (int source = 0; source < 3; ++source) {
        // Source 0 is the user record, 1 the machine list's entry, 2 the user list's. The first
        // stored path that passes every test wins.
        const std::u16string stored = source ? RegisteredScreensaver(Title, source == 1) : LoadInstalledFileName(Title);
        if (stored.empty()) continue;
        // Resolved first: "C:\\Savers\\..\\victim\\keep.txt" lies in C:\\victim, not in C:\\Savers.
        const std::u16string full = platform::FullPath(stored);
        const std::u16string_view name = text::FileNamePart(full);
        // Both sides are resolved full paths compared without letter case, so
        // "C:\Savers\..\victim" does not pass for C:\Savers. Only a plain name with the
        // screensaver's extension is accepted.
        if (text::AsciiLower(text::DirPart(full)) == text::AsciiLower(platform::FullPath(Dir)) &&
            CheckWindowsName(name).Plain() && SameExtension(name, text::FileNamePart(ScrName)))
            return Dir + std::u16string(name);
    }
    return {};
}

void SaveUserRecord(const TInstallation& Installation) { SaveInstalledFileName(Installation.Title, Installation.ScrPath); }

Removal ClearUserRecord(TInstallation& Installation) {
    ClearUserSettings(Installation.Title);
    return Removal::Done;
}

bool UserRecordNamesArePlain(const std::u16string& Title, const std::u16string&) { return IsPlainName(Title); }
