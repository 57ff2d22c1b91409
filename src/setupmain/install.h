// The installation: the destination checks, the copy of the screensaver, the readme copy,
// the uninstaller and the traces in the system. A plain routine: the wizard and the silent
// run both call it, each with its own progress sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cmdline.h"
#include "destination.h"
#include "installation.h"
#include "outcome.h"
#include "screensaver_file.h"
#include "setup_package.h"

struct TInstallOptions {
    // Reads the whole payload and changes nothing on the system.
    bool PreviewOnly = false;
    // Hands the copied screensaver to the system ("install" verb), which opens its settings.
    bool OpenSettings = false;
    // For all users, else for the user alone (see TInstallation).
    bool ForMachine = true;
};

// What the command line asks of an installation: a preview changes nothing, and only the
// wizard opens the settings.
TInstallOptions InstallOptionsFor(const TCommandLine& CommandLine);

struct TInstallResult {
    InstallStep FailedStep = InstallStep::None;
    // The system's error code of the failure; 0 where none tells it (a damaged package).
    std::uint32_t Cause = 0;
    // A refused folder: the message key (passed to LangStr) to show.
    std::string_view MessageKey;
    // The folder as accepted, ending in a backslash; empty when the folder itself was refused.
    std::u16string Directory;
    // Done, but a file in use is replaced or removed at the next start of the system.
    bool RestartNeeded = false;

    bool Succeeded() const { return FailedStep == InstallStep::None; }
    // The folder or a file in it was refused before anything was written: the user may
    // choose another folder.
    bool DirectoryRefused() const {
        return FailedStep == InstallStep::Directory || FailedStep == InstallStep::FileName ||
               FailedStep == InstallStep::Target;
    }
    Outcome ToOutcome() const {
        if (FailedStep == InstallStep::Checksum) return Outcome::Damaged;
        if (Succeeded()) return RestartNeeded ? Outcome::RestartNeeded : Outcome::Done;
        return DirectoryRefused() ? Outcome::DirectoryRefused : Outcome::InstallFailed;
    }
};

// Installs the package's screensaver into Directory (as typed: created when missing). On a
// failure after the first byte nothing of the installation is left: no files, no folders it
// made, nothing registered. Folders made before a refusal stay.
TInstallResult RunInstallation(TSetupPackage& Package, const std::u16string& Directory, const TInstallOptions& Options,
                               TProgressSink& Sink);

// Where an earlier installation of the title for the same users registered itself, so that a
// new version replaces it in place; else the package's default folder, for its user alone in
// the user's own programs folder.
std::u16string DefaultInstallDirectory(const TSetupHeader& Header, bool ForMachine);

// The silent run: into the command line's folder, or the default folder above when it names
// none; no window, no question, no screen-saver settings. An installation for all users that
// is not elevated starts the setup again elevated first.
Outcome InstallSilently(TSetupPackage& Package, const TCommandLine& CommandLine);
