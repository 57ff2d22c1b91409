/*
 * Gives the setup steps their system operations on top of the platform layer: folder lookups that
 * yield an empty string on failure, folder chains created with a record of each new level,
 * shortcuts written and read back, path comparison, and file copying and removal. Each step that
 * changes the disk logs its result through the run log. Removals report whether the file went now,
 * goes at the next start or stayed.
 */
#include "sysroutines.h"

#include <cstring>

#include "../common/text.h"
#include "../package/package.h"
#include "../platform/files.h"
#include "run_log.h"

std::u16string GetWinDir() { return platform::WindowsDirectory(); }
std::u16string GetSystemDir() { return platform::SystemDirectory(); }
std::u16string GetTempDir() { return platform::TempDirectory(); }

std::u16string GetProgramFilesDir() {
    std::u16string path;
    if (platform::Failed(platform::SpecialFolderPath(platform::CSIDL_PROGRAM_FILES_, platform::FolderOwner::MainWindow,
                                                     path)))
        return {};
    return path;
}

// Empty when the shell cannot give the folder; otherwise control characters are trimmed and a
// backslash ensured, so callers append names directly ("...\Desktop" becomes "...\Desktop\").
std::u16string GetShellFolderDir(int FolderId) {
    std::u16string path;
    if (platform::Failed(platform::SpecialFolderPath(FolderId, platform::FolderOwner::None, path))) return {};
    path = text::TrimControl(path);
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    return path;
}

// Recurses up to the deepest existing level, then creates downward, so Created lists new folders
// parents first: for "C:\A\B\" with only "C:" present it gets "C:\A", then "C:\A\B". A size of two
// or less ("C:") counts as existing.
bool ForceDirectories(const std::u16string& Dir, std::vector<std::u16string>* Created, bool Restricted) {
    std::u16string dir = Dir;
    if (!dir.empty() && dir.back() == u'\\') dir.pop_back();
    if (dir.size() <= 2 || platform::DirectoryExists(dir)) return true;
    const std::u16string parent(text::DirPart(dir));
    // A path that is its own parent is a root, taken as existing; one with no parent at all cannot
    // be created.
    if (parent == dir) return true;
    if (parent.empty()) return false;
    // A folder that appeared meanwhile is not ours: creating it fails, and it is left as it is.
    if (!ForceDirectories(parent, Created, Restricted) ||
        !LogStep(platform::MakeDirectory(dir, Restricted), "Create folder", dir))
        return false;
    if (Created) Created->push_back(dir);
    return true;
}

// A level that cannot be created leaves the ones below it uncreated; the caller checks.
void CreateDirTree(const std::u16string& Dir) { (void)ForceDirectories(Dir, nullptr); }

platform::HResult CreateShortcut(const std::u16string& Target, const std::u16string& LinkName, int FolderId) {
    platform::ShellLink link;
    std::u16string folder;
    platform::HResult result = link.Status();
    if (!platform::Failed(result)) result = platform::SpecialFolderPath(FolderId, platform::FolderOwner::None, folder);
    // Built even when the folder lookup failed, so that the log line names the shortcut that was
    // tried.
    const std::u16string shortcutPath = folder + u"\\" + LinkName + u".lnk";
    if (!platform::Failed(result)) {
        // Beyond MAX_PATH the shell's shortcut code is not dependable; refuse rather than half-write.
        if (shortcutPath.size() > kMaxShortcutPath) {
            result = platform::E_FILENAME_TOO_LONG_;
        } else {
            link.SetPath(Target);
            link.SetIconLocation(Target, 0);
            result = link.Save(shortcutPath);
        }
    }
    // Success is logged with code 0, a failure with the result's own code.
    LogResult(platform::Failed(result) ? static_cast<std::uint32_t>(result) : 0, "Create shortcut", shortcutPath);
    return result;
}

std::u16string ShortcutTarget(const std::u16string& ShortcutFile) {
    platform::ShellLink link;
    return platform::Failed(link.Status()) || platform::Failed(link.Load(ShortcutFile)) ? std::u16string() : link.Target();
}

// Short forms make a long name and its 8.3 alias of the same file equal; case is folded for ASCII
// letters only.
bool SamePath(const std::u16string& a, const std::u16string& b) {
    return text::AsciiLower(platform::ShortPath(a)) == text::AsciiLower(platform::ShortPath(b));
}

platform::File CreateHeldCopy(ByteSource& Source, const std::u16string& FileName) {
    platform::File file = platform::File::CreateNew(FileName, platform::Share::DenyWrite);
    if (!file.IsOpen()) return file;
    const std::int64_t size = Source.Size();
    bool same = CopyRange(Source, 0, size, file) && file.HoldReadOnly(FileName) && file.Size() == size;
    // Held now: what is there stays, and must be what was written.
    char mine[2048], held[2048];
    // Compared chunk by chunk after the copy is held: a 5000-byte source is checked as 2048, 2048
    // and 904 bytes.
    for (std::int64_t offset = 0; same && offset < size; offset += static_cast<std::int64_t>(sizeof mine)) {
        const std::size_t want = size - offset < static_cast<std::int64_t>(sizeof mine)
                                     ? static_cast<std::size_t>(size - offset)
                                     : sizeof mine;
        same = Source.ReadAt(offset, mine, want) == want && file.ReadAt(offset, held, want) == want &&
               std::memcmp(mine, held, want) == 0;
    }
    // On any mismatch the copy is closed and removed, and the returned file is not open.
    if (same) return file;
    file.Close();
    platform::RemoveFile(FileName);
    return file;
}

bool TryDeleteFile(const std::u16string& FileName) {
    if (!platform::FileExists(FileName)) return true;
    {
        // Exclusive: an open by anybody else, whatever sharing they allow, means "held".
        platform::File probe = platform::File::OpenReadWrite(FileName, platform::Share::Exclusive);
        if (!probe.IsOpen()) return false;
    }
    // Only reached once nobody else held the file; the probe is closed first so that its own
    // handle does not block the removal.
    return platform::RemoveFile(FileName);
}

Removal RemoveNowOrAtRestart(const std::u16string& FileName) {
    // A file that failed to go but no longer exists counts as removed.
    if (LogRemoval(platform::RemoveFile(FileName), "Remove file", FileName) || !platform::FileExists(FileName))
        return Removal::Done;
    // A running screensaver holds its file: it goes when the system starts next.
    return LogStep(platform::DeleteAtReboot(FileName), "Remove at restart:", FileName) ? Removal::AtRestart
                                                                                      : Removal::Stayed;
}
