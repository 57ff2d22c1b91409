// The uninstaller beside the screensaver: its name, its image (this program with the package's
// texts and header behind an uninstaller's trailer), and its removal, which a temporary copy of
// it does (handoff.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../platform/files.h"
#include "installation.h"
#include "sysroutines.h"

// "uninstall Aurora1.exe" for Aurora1.scr: the translated word with A to Z lower-cased,
// a blank, the screensaver's name with ".exe" for its extension.
std::u16string UninstallerFileName(std::u16string_view ScrName);

// Writes the uninstaller of the screensaver installed as ScrName into File. False when it
// cannot be written whole.
[[nodiscard]] bool WriteUninstaller(TSetupPackage& Package, platform::File& File, const std::u16string& ScrName);

// Starts the temporary copy that deletes the running uninstaller once it has ended, and tells
// the user how the uninstallation went unless it is silent.
Removal HandOffUninstaller(TInstallation& Installation);
bool UninstallerNamesArePlain(const std::u16string& Title, const std::u16string& ScrName);
