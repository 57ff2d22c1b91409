// The one mapping from how a run ended to its exit code (the codes: package/usage.h).
#pragma once

#include "../package/usage.h"
#include "../setupmain/outcome.h"

// Running out of memory ends the run where it happens, before any outcome exists.
inline constexpr int kExitOutOfMemory = kExitInstallFailed;

constexpr int ExitCodeFor(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done: return kExitDone;
        case Outcome::Damaged: return kExitDamaged;
        case Outcome::DirectoryRefused:
        case Outcome::SwitchRefused: return kExitDirectoryRefused;
        case Outcome::InstallFailed: return kExitInstallFailed;
        case Outcome::Cancelled: return kExitCancelled;
        // Shares the code of a failed installation: the uninstallation is not complete.
        case Outcome::FileStayed: return kExitInstallFailed;
        case Outcome::RestartNeeded: return kExitRestartNeeded;
        case Outcome::Relayed: break;  // the elevated run's own code, which the entry passes on
    }
    return kExitInstallFailed;
}
