// Everything an installation leaves on the system, one row each: the header's flag that asks
// for it, how it is written and removed, and the names it puts there. The installation writes
// the rows in order once its files are whole; the uninstallation removes them in the same
// order; the name check reads every row's names before either runs. A new trace is an owner
// file and a row.
#pragma once

#include <cstdint>
#include <string>

#include "installation.h"
#include "outcome.h"
#include "sysroutines.h"

struct TTrace {
    // The offset of the header's flag byte that asks for it; kEveryInstallation, or
    // hdr::ReadmeSize for a package with a readme.
    std::uint16_t Flag;
    // Null for the files, which the installation writes first, each whole before anything
    // outside the folder is made (install.cpp).
    void (*Write)(const TInstallation&);
    Removal (*Remove)(TInstallation&);
    // Whether every name the trace gives things on the system (from the title, the screensaver's
    // file name and the translation) is a plain Windows name; null: it names nothing so.
    bool (*NamesArePlain)(const std::u16string& Title, const std::u16string& ScrName);
};

// No flag: offset 0 of the header holds the package's size, never a flag.
inline constexpr std::uint16_t kEveryInstallation = 0;

bool TraceAsked(const TTrace& Trace, const TSetupHeader& Header);

// Writes the traces outside the files, each alone: a missing shortcut must not undo a screensaver
// that is installed.
void WriteTraces(const TInstallation& Installation);

// Removes every trace the header asks for. The screensaver comes first: while it can go
// neither now nor at the next start, nothing else goes, so that the uninstaller stays for
// another try. FileStayed when a file stays, RestartNeeded when one goes at the next start.
Outcome RemoveTraces(TInstallation& Installation);

// False when any name a run of this package would make is not a plain Windows name. The
// translation table must be built.
bool PackageNamesArePlain(const TSetupPackage& Package);
