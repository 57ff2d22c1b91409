// One installation as the owners of its traces know it. Paths are full: a relative folder
// would mean another one to whoever reads them later (a shortcut, the system's list of programs).
#pragma once

#include <cstdint>
#include <string>

#include "setup_package.h"

// The steps of the installation's files, in their order; a failure names the one that failed.
enum class InstallStep {
    None,
    Directory,    // the folder cannot be created or does not exist
    FileName,     // every numbered name is taken
    Target,       // the screensaver's file cannot be created
    CopyPayload,  // the screensaver cannot be read or written whole
    Checksum,     // the package differs from its checksum: the installer file is damaged
    ReadmeCopy,   // the readme cannot be saved
    Uninstaller,  // the uninstaller cannot be created or written whole
    Replace,      // an earlier installation's file cannot give way to the new one
};

// A step that failed, and why: the system's error code (0 where none tells it, as for a
// damaged package), and the log's words for what was tried on which file (a name that
// outlives the failure).
struct TStepFailure {
    InstallStep Step = InstallStep::None;
    std::uint32_t Cause = 0;
    const char* Action = nullptr;  // null: nothing more to log
    const std::u16string* Subject = nullptr;
};

struct TInstallation {
    TSetupPackage& Package;
    std::u16string Title;
    std::u16string Dir;  // ends in a backslash
    std::u16string ScrPath;
    std::u16string UninstallerPath;
    std::u16string ReadmePath;  // empty without a readme
    // For all users: the machine's list of programs, and the all-users links when run as the
    // system account; else only the user's own.
    bool ForMachine = true;
    // What the installation's files take (the installation alone).
    std::int64_t Bytes = 0;
    // The uninstallation's: no window, and a file that goes only at the next start.
    bool Silent = false;
    bool RestartNeeded = false;
};
