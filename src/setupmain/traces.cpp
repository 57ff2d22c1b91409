#include "traces.h"

#include "../common/text.h"
#include "power_override.h"
#include "readme_copy.h"
#include "screensaver_file.h"
#include "shortcuts.h"
#include "uninstall_entry.h"
#include "uninstaller_file.h"
#include "user_record.h"

namespace {

// In the order of their removal; the installation writes the ones with a Write in the same order.
constexpr TTrace kTraces[] = {
    // First: while it stays, so does everything else (RemoveTraces).
    {kEveryInstallation, nullptr, RemoveScreensaverFile, ScreensaverFileNamesArePlain},
    {hdr::ReadmeSize, nullptr, RemoveReadmeCopy, ReadmeCopyNamesArePlain},
    // After the files: its temporary copy tells the user whether one goes at the next start.
    {kEveryInstallation, nullptr, HandOffUninstaller, UninstallerNamesArePlain},
    // The entry's key is made of the title's hash: always a plain name.
    {hdr::UninstallEntryFlag, WriteUninstallEntry, RemoveUninstallEntry, nullptr},
    {hdr::MenuShortcutsFlag, CreateMenuShortcuts, RemoveMenuShortcuts, MenuShortcutNamesArePlain},
    {hdr::DesktopShortcutFlag, CreateDesktopShortcut, RemoveDesktopShortcut, DesktopShortcutNamesArePlain},
    // Before the record goes, which tells whether another installation has the name.
    {hdr::PowerRequestOverride, RequestPowerOverride, ReleasePowerOverride, nullptr},
    {kEveryInstallation, SaveUserRecord, ClearUserRecord, UserRecordNamesArePlain},
};

}  // namespace

bool TraceAsked(const TTrace& Trace, const TSetupHeader& Header) {
    if (Trace.Flag == kEveryInstallation) return true;
    if (Trace.Flag == hdr::ReadmeSize) return Header.ReadmeSize() > 0;
    return Header.Raw[Trace.Flag] != 0;
}

void WriteTraces(const TInstallation& Installation) {
    for (const TTrace& trace : kTraces)
        if (trace.Write && TraceAsked(trace, Installation.Package.SetupHeader)) trace.Write(Installation);
}

Outcome RemoveTraces(TInstallation& Installation) {
    bool stayed = false;
    for (const TTrace& trace : kTraces) {
        if (!TraceAsked(trace, Installation.Package.SetupHeader)) continue;
        const Removal removal = trace.Remove(Installation);
        if (removal == Removal::AtRestart) Installation.RestartNeeded = true;
        if (removal != Removal::Stayed) continue;
        if (&trace == kTraces) return Outcome::FileStayed;
        stayed = true;
    }
    if (stayed) return Outcome::FileStayed;
    return Installation.RestartNeeded ? Outcome::RestartNeeded : Outcome::Done;
}

bool PackageNamesArePlain(const TSetupPackage& Package) {
    const std::u16string Title = Package.SetupHeader.Title();
    // The short-name rule has run: this is the name the file gets.
    const std::u16string ScrName(text::FileNamePart(Package.SetupHeader.ScrFileName()));
    // Every row, asked for or not: an uninstaller looks for all of them.
    for (const TTrace& trace : kTraces)
        if (trace.NamesArePlain && !trace.NamesArePlain(Title, ScrName)) return false;
    return true;
}
