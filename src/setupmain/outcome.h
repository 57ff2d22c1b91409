// How a run ended, as every part of the program reports it; the entry turns it into the
// process exit code.
#pragma once

enum class Outcome {
    Done,
    Damaged,           // the package is damaged or unreadable
    DirectoryRefused,  // the destination folder was refused
    SwitchRefused,     // a switch's value is none it knows
    InstallFailed,     // the installation failed; nothing of it is left
    Cancelled,         // cancelled or declined by the user
    FileStayed,        // a file of the installation stayed: the uninstallation is not complete
    RestartNeeded,     // done, but files in use are replaced or removed at the next start
    Relayed,           // an elevated run of the setup did the work, and its exit code is the run's
};
