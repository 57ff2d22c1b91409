// The screensaver's file, the first trace of an installation: its unique name, the copy out of
// the package with its progress and checksum, and its removal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../platform/files.h"
#include "installation.h"
#include "outcome.h"
#include "sysroutines.h"

// Told about the copy as it runs: the wizard's progress bar is one.
class TProgressSink {
public:
    // Around the copy, whatever ends it.
    virtual void CopyStarted() {}
    virtual void CopyEnded() {}
    // After each chunk: how far the reading has come through the program file, in percent.
    virtual void CopyProgress(int /*Percent*/) {}

protected:
    ~TProgressSink() = default;
};

// Copies the package's screensaver into Target, named TargetName, or only reads it when Target
// is null (a preview). A package with a checksum is checked on the way: the screensaver's bytes
// as they pass, then the rest of the package.
[[nodiscard]] TStepFailure CopyScreensaver(TSetupPackage& Package, platform::File* Target,
                                           const std::u16string& TargetName, TProgressSink& Sink);

// Replaces FileName (a path in Dir) by one that takes no other file's place: the remembered
// file of Title's earlier installation into Dir, or a numbered name. False when every
// numbered name is taken.
[[nodiscard]] bool MakeUniqueFileName(std::u16string& FileName, const std::u16string& Dir, const std::u16string& Title);

// The installed screensaver an uninstaller in Dir removes: the file the per-user record names
// in Dir, else ScrName there (the name the uninstaller's own name tells, see uninstaller_file.h).
std::u16string InstalledScreensaver(const std::u16string& Title, const std::u16string& Dir, const std::u16string& ScrName);

// Now or at the next start; one that can go neither tells the user so (unless silent).
Removal RemoveScreensaverFile(TInstallation& Installation);
bool ScreensaverFileNamesArePlain(const std::u16string& Title, const std::u16string& ScrName);
