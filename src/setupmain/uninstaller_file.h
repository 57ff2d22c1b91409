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

// The screensaver's name as it was installed, read from the uninstaller's own name Own
// (Aurora1.scr for "uninstall Aurora1.exe"): the header a publisher signed cannot know it.
// Packaged, the header's name, when Own is not an uninstaller's name.
std::u16string InstalledScrName(std::u16string_view Packaged, std::u16string_view Own);
// Writes the uninstaller into File: the one the publisher signed when the package carries it,
// else this program with the package's texts and header. The step that failed: Checksum when
// the signed one differs from its record.
[[nodiscard]] InstallStep WriteUninstaller(TSetupPackage& Package, platform::File& File);

// Starts the temporary copy that deletes the running uninstaller once it has ended, and tells
// the user how the uninstallation went unless it is silent.
Removal HandOffUninstaller(TInstallation& Installation);
bool UninstallerNamesArePlain(const std::u16string& Title, const std::u16string& ScrName);
