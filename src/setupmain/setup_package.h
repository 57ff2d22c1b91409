// The package behind the running program, read once at the start and handed to every part
// of the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "../package/package.h"
#include "../package/setup_header.h"
#include "../platform/files.h"

struct TSetupPackage {
    // The running program's own file, held from the start to the end of the run: while it is
    // held nobody can write it.
    platform::File Self;
    // As stored; an installer's with the short-name rule of this system applied.
    TSetupHeader SetupHeader;
    std::int64_t FileEnd = 0;
    // An installer's checksum of its package, when the packer wrote one.
    std::optional<TPackageChecksum> Checksum;
    // An installer's uninstaller as its publisher signed it, when the packer put one in.
    std::optional<TSignedUninstaller> SignedUninstaller;
    TrailerKind Role = TrailerKind::None;
    // False when the package is damaged or the program file cannot be read.
    bool Intact = false;
    // The translations beside the header's text, when the package carries them.
    std::optional<TRecordBody> Translations;
    // The translations could be read; a damaged package is then reported in its language.
    bool LanguageRead = false;
    // The language text the run speaks, and its identifier: 0 for the header's own text.
    std::u16string LangText;
    std::uint16_t Language = 0;
    // An installer's texts, line breaks as CR LF; the licence only when its page is in use.
    std::u16string Readme;
    std::u16string License;

    bool IsInstaller() const { return Intact && Role == TrailerKind::Installer; }
    bool IsUninstaller() const { return Intact && Role == TrailerKind::Uninstaller; }
};

// Opens the running program's file, checks that it is the very file that runs (not another
// renamed into its place, whatever its headers) and reads its package.
TSetupPackage LoadSetupPackage();

// Chooses the language text of the run among the header's own and the translations: the one
// for the language Asked (languages::Choose), else the header's own. An uninstaller speaks the
// language its installation spoke, the one whose word for "Uninstall" begins the file name the
// installation gave it (InstalledName); Asked decides among several. Takes that translation's
// readme and licence, when it has its own. False when the translations are damaged.
bool ChooseLanguage(TSetupPackage& Package, std::uint16_t Asked, std::u16string_view InstalledName);

// An intact uninstaller image of this setup in the file at Path, on a disk (not a device that
// blocks or answers).
bool IsUninstallerFile(const std::u16string& Path);
