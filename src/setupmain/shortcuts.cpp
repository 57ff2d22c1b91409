#include "shortcuts.h"

#include "../common/lang.h"
#include "../common/text.h"
#include "../package/names.h"
#include "../platform/files.h"
#include "../platform/shell.h"
#include "../platform/system.h"
#include "run_log.h"

namespace {
// An installation for all users run as the system account (by a deployment tool) puts the
// shortcuts where every user sees them, and removes them from there again.
bool Common(const TInstallation& Installation) { return Installation.ForMachine && platform::IsSystemAccount(); }
int ProgramsFolder(const TInstallation& Installation) {
    return Common(Installation) ? platform::CSIDL_COMMON_PROGRAMS_ : platform::CSIDL_PROGRAMS_;
}
int DesktopFolder(const TInstallation& Installation) {
    return Common(Installation) ? platform::CSIDL_COMMON_DESKTOPDIRECTORY_ : platform::CSIDL_DESKTOP_;
}

std::u16string PreviewName(const std::u16string& Title) { return text::Spaced(LangStr("Preview"), Title); }
std::u16string ReadmeName() { return LangStr("Readme"); }
std::u16string UninstallName(const std::u16string& Title) { return text::Spaced(LangStr("Uninstall"), Title); }

// A shortcut is this installation's when it starts a file in the installation's folder: one of
// the same name that another installation of the title made stays.
void RemoveShortcut(const std::u16string& path, const std::u16string& installDir, bool ownFolder) {
    const bool there = platform::FileExists(path);
    // In the folder of the other kind a missing shortcut is the rule, and not worth a line.
    if (!there && !ownFolder) return;
    if (there && !SamePath(std::u16string(text::DirPart(ShortcutTarget(path))), installDir)) {
        LogLine("Keep shortcut (it starts another installation's file)", path);
        return;
    }
    LogRemoval(platform::RemoveFile(path), "Remove shortcut", path);
}
}  // namespace

void CreateMenuShortcuts(const TInstallation& Installation) {
    const std::u16string& Title = Installation.Title;
    const int programsFolder = ProgramsFolder(Installation);
    const std::u16string programs = GetShellFolderDir(programsFolder);
    if (programs.empty()) return;
    CreateDirTree(programs + Title + u"\\");

    const std::u16string folder = Title + u"\\";
    (void)CreateShortcut(Installation.ScrPath, folder + PreviewName(Title), programsFolder);
    if (!Installation.ReadmePath.empty())
        (void)CreateShortcut(Installation.ReadmePath, folder + ReadmeName(), programsFolder);
    (void)CreateShortcut(Installation.UninstallerPath, folder + UninstallName(Title), programsFolder);
}

void CreateDesktopShortcut(const TInstallation& Installation) {
    (void)CreateShortcut(Installation.ScrPath, PreviewName(Installation.Title), DesktopFolder(Installation));
}

Removal RemoveMenuShortcuts(TInstallation& Installation) {
    const std::u16string& Title = Installation.Title;
    // The uninstaller may run in another account than the installation did (an administrator
    // removing what a deployment tool installed as the system account): both folders are
    // looked at.
    const int own = ProgramsFolder(Installation);
    for (const int folderId : {platform::CSIDL_PROGRAMS_, platform::CSIDL_COMMON_PROGRAMS_}) {
        // A Programs folder the shell cannot locate holds none of our shortcuts.
        const std::u16string programs = GetShellFolderDir(folderId);
        if (programs.empty()) continue;
        const std::u16string folder = programs + Title;
        if (folderId != own && !platform::DirectoryExists(folder)) continue;
        for (const std::u16string& name : {PreviewName(Title), ReadmeName(), UninstallName(Title)})
            RemoveShortcut(folder + u"\\" + name + u".lnk", Installation.Dir, folderId == own);
        // Only when empty: anything else in it is the user's.
        LogRemoval(platform::RemoveEmptyDirectory(folder), "Remove folder", folder);
    }
    return Removal::Done;
}

Removal RemoveDesktopShortcut(TInstallation& Installation) {
    const int own = DesktopFolder(Installation);
    for (const int folderId : {platform::CSIDL_DESKTOP_, platform::CSIDL_COMMON_DESKTOPDIRECTORY_}) {
        const std::u16string desktop = GetShellFolderDir(folderId);
        if (!desktop.empty())
            RemoveShortcut(desktop + PreviewName(Installation.Title) + u".lnk", Installation.Dir, folderId == own);
    }
    return Removal::Done;
}

bool MenuShortcutNamesArePlain(const std::u16string& Title, const std::u16string&) {
    return IsPlainName(Title) && IsPlainName(PreviewName(Title)) && IsPlainName(ReadmeName()) &&
           IsPlainName(UninstallName(Title));
}

bool DesktopShortcutNamesArePlain(const std::u16string& Title, const std::u16string&) {
    return IsPlainName(PreviewName(Title));
}
