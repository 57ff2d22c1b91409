/*
 * Names the uninstaller after the installed screensaver, recovers that screensaver's name from the
 * uninstaller's own file name, writes the uninstaller's bytes, and starts its removal.
 * InstalledScrName inverts UninstallerFileName and keeps its answer only when the two agree, so a
 * renamed uninstaller falls back to the header's name.
 */
#include "uninstaller_file.h"

#include "../common/crc32.h"
#include "../common/lang.h"
#include "../common/text.h"
#include "../package/names.h"
#include "../package/package.h"
#include "../package/rules.h"
#include "../platform/system.h"
#include "handoff.h"

std::u16string UninstallerFileName(std::u16string_view ScrName) {
    return rules::UninstallerFileName(ScrName, LangStr("Uninstall"));
}

std::u16string InstalledScrName(std::u16string_view Packaged, std::u16string_view Own) {
    std::u16string name(Packaged);
    // The word and a blank before the name, ".exe" after it.
    const std::size_t before = LangStr("Uninstall").size() + 1;
    if (Own.size() > before + 4) {
        // Everything before the packaged name's last dot gives way to Own's middle part. With
        // "Uninstall" (9 units), before is 10; Own "uninstall Aurora1.exe" (21 units) gives
        // substr(10, 7) = "Aurora1", so "Pack.scr" becomes "Aurora1.scr".
        name.replace(0, name.rfind(u'.'), Own.substr(before, Own.size() - before - 4));
        if (text::AsciiLower(UninstallerFileName(name)) != text::AsciiLower(Own)) name = Packaged;
    }
    return name;
}

InstallStep WriteUninstaller(TSetupPackage& Package, platform::File& File) {
    if (const std::optional<TSignedUninstaller>& image = Package.SignedUninstaller) {
        Crc32Sink written(&File, platform::Crc32);
        // Checksummed while written: a failed copy reports Uninstaller, and bytes that differ from
        // the recorded CRC report Checksum.
        if (!CopyRange(Package.Self, image->offset, image->size, written)) return InstallStep::Uninstaller;
        return written.crc == image->crc ? InstallStep::None : InstallStep::Checksum;
    }
    return WriteUninstallerImage(Package.Self, File, Package.FileEnd, Package.SetupHeader) ? InstallStep::None
                                                                                             : InstallStep::Uninstaller;
}

Removal HandOffUninstaller(TInstallation& Installation) {
    // RestartNeeded is already final here, because the screensaver and readme rows come before
    // this one in kTraces.
    HandOffToTemporaryCopy(Installation.Package, Installation.UninstallerPath,
                           Installation.Silent          ? ClosingBox::None
                           : Installation.RestartNeeded ? ClosingBox::RemovedAtRestart
                                                        : ClosingBox::Removed);
    return Removal::Done;
}

bool UninstallerNamesArePlain(const std::u16string&, const std::u16string& ScrName) {
    return IsPlainName(UninstallerFileName(ScrName));
}
