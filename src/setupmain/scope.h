// Who an installation is for, and the elevated run that an installation for all users, or its
// removal, needs when the setup was started without an administrator's rights.
#pragma once

#include <string>

#include "cmdline.h"
#include "outcome.h"
#include "setup_package.h"

// The package's own scope when it fixes one, else the one asked for (/CURRENTUSER, /ALLUSERS),
// else all users for an elevated run and the current user for any other: what a silent run
// did before there was a choice.
TScope InstallScope(TScope Fixed, TScope Asked);

// The run would do, for all users, what only an administrator may: it has to start again
// elevated. Never for a preview, which changes nothing, nor for a run that already did.
bool NeedsElevation(bool ForMachine, const TCommandLine& CommandLine);

// Starts the setup again with an administrator's rights, if the user allows them at the
// system's prompt, with the run's choices: silent or not, all users, its language, its log and
// Folder (/D=; none when empty). Waits for it and ends as it did (Outcome::Relayed, see
// RelayedExitCode); Cancelled when the prompt was refused, InstallFailed when it could not start.
Outcome RunElevated(const TCommandLine& CommandLine, const TSetupPackage& Package, const std::u16string& Folder);

// The exit code of the elevated run, for Outcome::Relayed.
int RelayedExitCode();
