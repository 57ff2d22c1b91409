// The entry in the system's list of installed programs: written by the installation,
// removed by the uninstaller.
#pragma once

#include <cstdint>
#include <string>

#include "../package/rules.h"
#include "installation.h"
#include "sysroutines.h"

// Removes the entry of Title from either list, under its key or under the title, where it is
// the one that starts this uninstaller: another installation's entry of the same title stays.
// One that cannot be removed stays without a report.
void RemoveUninstallEntry(const std::u16string& Title, const std::u16string& UninstallerPath);

// The folder an earlier installation of Title registered in the list this run would write
// (with a trailing backslash), where it still exists; empty otherwise: for all users the
// machine's list when this run may write it, else the user's own. An entry under the title
// counts only when it starts an uninstaller of this setup.
std::u16string RegisteredInstallLocation(const std::u16string& Title, bool ForMachine);

// The machine's list has an entry of Title that starts this uninstaller.
bool ListedForMachine(const std::u16string& Title, const std::u16string& UninstallerPath);

// The trace: the entry of an installation, with the version and publisher of its screensaver's
// own version resource: for all users in the machine's list when this run may write it, else
// in the user's own, so that the installation is listed either way; for its user in the
// user's own alone. Without either the installation still
// stands: nothing is reported. An entry under the title in that list that starts an
// uninstaller of this setup (an earlier version's) goes; another program's stays as it is.
// Removed where it starts this uninstaller.
void WriteUninstallEntry(const TInstallation& Installation);
Removal RemoveUninstallEntry(TInstallation& Installation);

// The screensaver the entry of Title names in the machine's list or the user's own; empty
// without one.
std::u16string RegisteredScreensaver(const std::u16string& Title, bool Machine);
