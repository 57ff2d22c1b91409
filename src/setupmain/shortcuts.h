// The shortcuts of an installation: the Start-menu folder with its preview, readme and
// uninstall shortcuts, and the preview shortcut on the desktop. Made by the installation,
// removed by the uninstaller under the same names where they start its files.
#pragma once

#include <string>
#include <vector>

#include "installation.h"
#include "sysroutines.h"

// Each shortcut stands alone and swallows its failure.
void CreateMenuShortcuts(const TInstallation& Installation);
void CreateDesktopShortcut(const TInstallation& Installation);

// Removes the shortcuts that start a file in the installation's folder, from the account's own
// folders and the all-users ones. One that is already gone is no error; the Start-menu folder
// goes only when empty.
Removal RemoveMenuShortcuts(TInstallation& Installation);
Removal RemoveDesktopShortcut(TInstallation& Installation);

// The names they give: the Start-menu folder (the title) and the shortcuts' files, without
// ".lnk", in the package's language.
bool MenuShortcutNamesArePlain(const std::u16string& Title, const std::u16string& ScrName);
bool DesktopShortcutNamesArePlain(const std::u16string& Title, const std::u16string& ScrName);
