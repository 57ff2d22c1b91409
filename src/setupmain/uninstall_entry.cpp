#include "uninstall_entry.h"

#include "../common/text.h"
#include "../package/names.h"
#include "../package/rules.h"
#include "../package/version_info.h"
#include "../platform/files.h"
#include "../platform/registry.h"
#include "run_log.h"
#include "setup_package.h"
#include "sysroutines.h"

namespace {

using platform::RegRoot;

// The machine's list can be written: an elevated run, or one with rights given to it.
bool MachineListWritable() { return platform::RegKey::Create(RegRoot::LocalMachine, rules::kUninstallKeyBase).IsOpen(); }

// The installation's own key, or the one named by the title that earlier versions wrote.
std::u16string EntryPath(const std::u16string& title, bool legacy = false) {
    return rules::kUninstallKeyBase + (legacy ? title : UninstallKeyName(title));
}

// The uninstaller an entry starts, its UninstallString as the setup writes it. Empty for
// anything else.
std::u16string EntryUninstaller(RegRoot root, const std::u16string& path) {
    std::u16string command;
    if (platform::RegKey::Open(root, path).ReadString(rules::kUninstallString, command) != platform::RegValue::Text)
        return {};
    return std::u16string(rules::UninstallerOf(command));
}

// Another program may list itself under the title: only an entry that starts an uninstaller
// of this setup is ours to follow, replace or remove.
bool IsOurEntry(RegRoot root, const std::u16string& path) {
    const std::u16string uninstaller = EntryUninstaller(root, path);
    return !uninstaller.empty() && IsUninstallerFile(uninstaller);
}

std::u16string KeyName(RegRoot root, const std::u16string& path) {
    return (root == RegRoot::LocalMachine ? u"HKLM\\" : u"HKCU\\") + path;
}

// Removes the entry at path where it starts Uninstaller or, with anyOfOurs, any uninstaller of
// this setup. The installation passes the uninstaller it has just made: it holds that file
// without sharing until it ends, so reading it could not tell it is one.
void RemoveEntryOf(RegRoot root, const std::u16string& path, const std::u16string& Uninstaller, bool anyOfOurs) {
    const std::u16string started = EntryUninstaller(root, path);
    if (!started.empty() && (SamePath(started, Uninstaller) || (anyOfOurs && IsUninstallerFile(started))))
        LogRemoval(platform::RegKey::DeleteTree(root, path), "Remove key", KeyName(root, path));
}

// What an entry says beyond the installation's title and paths.
struct TEntryValues {
    std::u16string InstallLocation;
    std::u16string Page;       // the package's link when it is a web page
    std::u16string Version;    // from the screensaver's version resource; empty: none
    std::u16string Publisher;  // likewise
    std::uint32_t SizeKiB = 0;
};

bool WriteEntry(RegRoot root, const TInstallation& installation, const TEntryValues& v) {
    const std::u16string path = EntryPath(installation.Title);
    platform::RegKey key = platform::RegKey::Create(root, path);
    // The first value tells whether the list can be written at all; the log says which one was.
    if (!LogStep(key.WriteString(rules::kDisplayName, installation.Title), "Write key", KeyName(root, path)))
        return false;
    key.WriteString(rules::kUninstallString, rules::UninstallCommand(installation.UninstallerPath));
    key.WriteString(rules::kQuietUninstallString, rules::QuietUninstallCommand(installation.UninstallerPath));
    key.WriteString(rules::kDisplayIcon, installation.ScrPath);
    key.WriteString(rules::kInstallLocation, v.InstallLocation);
    key.WriteDword(rules::kEstimatedSize, v.SizeKiB);
    key.WriteDword(rules::kNoModify, 1);
    key.WriteDword(rules::kNoRepair, 1);
    // An upgrade by a package without them leaves none of the earlier installation's behind.
    for (const auto& [name, value] : {std::pair{rules::kUrlInfoAbout, &v.Page}, {rules::kDisplayVersion, &v.Version},
                                      {rules::kPublisher, &v.Publisher}}) {
        if (value->empty()) key.DeleteValue(name);
        else key.WriteString(name, *value);
    }
    return true;
}

}  // namespace

void RemoveUninstallEntry(const std::u16string& Title, const std::u16string& UninstallerPath) {
    for (const RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
        for (const bool legacy : {false, true}) RemoveEntryOf(root, EntryPath(Title, legacy), UninstallerPath, false);
    }
}

std::u16string RegisteredInstallLocation(const std::u16string& Title, bool ForMachine) {
    // What the user's own list says steers only a run that would write there itself.
    const RegRoot root = ForMachine && MachineListWritable() ? RegRoot::LocalMachine : RegRoot::CurrentUser;
    for (const bool legacy : {false, true}) {
        const std::u16string path = EntryPath(Title, legacy);
        std::u16string folder;
        if ((!legacy || IsOurEntry(root, path)) &&
            platform::RegKey::Open(root, path).ReadString(rules::kInstallLocation, folder) == platform::RegValue::Text &&
            !folder.empty() && platform::DirectoryExists(folder))
            return text::WithTrailingBackslash(std::move(folder));
    }
    return {};
}

bool ListedForMachine(const std::u16string& Title, const std::u16string& UninstallerPath) {
    for (const bool legacy : {false, true})
        if (SamePath(EntryUninstaller(RegRoot::LocalMachine, EntryPath(Title, legacy)), UninstallerPath)) return true;
    return false;
}

void WriteUninstallEntry(const TInstallation& Installation) {
    TEntryValues values;
    values.InstallLocation = rules::InstallLocation(Installation.Dir);
    values.SizeKiB = static_cast<std::uint32_t>(rules::SizeInKiB(Installation.Bytes));
    const std::u16string link = Installation.Package.SetupHeader.LinkAddress();
    if (rules::IsWebPage(link)) values.Page = link;
    // From the screensaver's own version resource: the package format has no field for them.
    // The same rule as scrpack's prediction of what an installation registers.
    if (platform::VersionStrings version; platform::ReadVersionStrings(Installation.ScrPath, version)) {
        const TVersionInfo info{version.productVersion, version.fileVersion, version.companyName};
        values.Version = RegisteredVersion(info);
        values.Publisher = RegisteredPublisher(info);
    }
    // For all users the machine's list when this run may write it, else the user's own.
    RegRoot root = Installation.ForMachine ? RegRoot::LocalMachine : RegRoot::CurrentUser;
    if (!WriteEntry(root, Installation, values)) {
        if (root == RegRoot::CurrentUser) return;
        root = RegRoot::CurrentUser;
        if (!WriteEntry(root, Installation, values)) return;
    }
    // An earlier version's entry of this installation, under the title, would list it twice.
    RemoveEntryOf(root, EntryPath(Installation.Title, true), Installation.UninstallerPath, true);
}

Removal RemoveUninstallEntry(TInstallation& Installation) {
    RemoveUninstallEntry(Installation.Title, Installation.UninstallerPath);
    return Removal::Done;
}

std::u16string RegisteredScreensaver(const std::u16string& Title, bool Machine) {
    std::u16string icon;
    platform::RegKey::Open(Machine ? RegRoot::LocalMachine : RegRoot::CurrentUser, EntryPath(Title))
        .ReadString(rules::kDisplayIcon, icon);
    return icon;
}
