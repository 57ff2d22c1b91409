#include "uninstaller_file.h"

#include "../common/lang.h"
#include "../common/text.h"
#include "../package/names.h"
#include "../package/package.h"
#include "../package/rules.h"
#include "handoff.h"

namespace {

// The header the uninstaller carries names the file as it was installed (with its number,
// or under the remembered name), so that it finds it without the per-user record.
TSetupHeader UninstallerHeader(const TSetupHeader& installer, const std::u16string& ScrName) {
    TSetupHeader header = installer;
    const std::u16string packaged = installer.ScrFileName();
    const std::u16string installed = std::u16string(text::DirPart(packaged)) + ScrName;
    if (installed.size() < hdr::ScrFileNameUnits) header.SetChars(hdr::ScrFileName, hdr::ScrFileNameUnits, installed);
    return header;
}

}  // namespace

std::u16string UninstallerFileName(std::u16string_view ScrName) {
    return rules::UninstallerFileName(ScrName, LangStr("Uninstall"));
}

bool WriteUninstaller(TSetupPackage& Package, platform::File& File, const std::u16string& ScrName) {
    return WriteUninstallerImage(Package.Self, File, Package.FileEnd, UninstallerHeader(Package.SetupHeader, ScrName));
}

Removal HandOffUninstaller(TInstallation& Installation) {
    HandOffToTemporaryCopy(Installation.Package, Installation.UninstallerPath,
                           Installation.Silent          ? ClosingBox::None
                           : Installation.RestartNeeded ? ClosingBox::RemovedAtRestart
                                                        : ClosingBox::Removed);
    return Removal::Done;
}

bool UninstallerNamesArePlain(const std::u16string&, const std::u16string& ScrName) {
    return IsPlainName(UninstallerFileName(ScrName));
}
