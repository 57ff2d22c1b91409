// The display's power-request override: while the screensaver runs, the display does not
// sleep. Set and released through the system's powercfg.exe, which knows a process by its file
// name alone; without the override the display may sleep during the screensaver, nothing more.
#pragma once

#include "installation.h"
#include "sysroutines.h"

void RequestPowerOverride(const TInstallation& Installation);
// Released unless another installation known here (the per-user record, either list's entry of
// the title) still has a screensaver of the same file name.
Removal ReleasePowerOverride(TInstallation& Installation);
