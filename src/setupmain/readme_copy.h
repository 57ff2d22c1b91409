// The readme copy beside the screensaver: saved by the installation, removed by the
// uninstaller.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "../platform/files.h"
#include "installation.h"
#include "sysroutines.h"

// "<Title> <Readme>.txt", the word in the package's language; the caller puts the folder before it.
std::u16string ReadmeCopyName(const std::u16string& Title);

// The readme as it is saved: the system's 8-bit code page when every character converts
// exactly, else UTF-8 with a byte-order mark.
std::string EncodeReadme(std::u16string_view text);

// Writes the copy into File. False when it cannot be written whole (the system's code tells why).
[[nodiscard]] bool WriteReadmeCopy(platform::File& File, std::u16string_view Text);


// Now, or at the next start while something holds it open.
Removal RemoveReadmeCopy(TInstallation& Installation);
bool ReadmeCopyNamesArePlain(const std::u16string& Title, const std::u16string& ScrName);
