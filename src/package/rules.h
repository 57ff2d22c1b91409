// What an installation shows the outside world: the names of its files, its default folder and
// the values of its uninstall entry. The setup makes them by these rules, and the packer
// foretells them by the same ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rules {

// Literals rather than arrays, here and below: an array of its own would be padded apart from
// the stub's other strings.

// The placeholders a default folder may hold; the setup puts the folders it finds in their place.
inline constexpr const char16_t* kWindowsPlaceholder = u"<Windows>";
inline constexpr const char16_t* kProgramFilesPlaceholder = u"<Program Files>";

// The default folder from the header's base and sub folder, ending in a backslash, with its
// placeholders left in place: both parts trimmed of blanks and control characters, the sub
// folder of one backslash at either end, joined by one backslash and trimmed once more.
std::u16string DefaultFolderText(std::u16string_view base, std::u16string_view sub);

// "uninstall Aurora1.exe" for Aurora1.scr: the word "Uninstall" as the package translates it,
// with A to Z lower-cased, a blank, and the screensaver's name with ".exe" for its extension.
std::u16string UninstallerFileName(std::u16string_view scrName, std::u16string_view uninstallWord);

// The list of installed programs, below HKEY_LOCAL_MACHINE, or below HKEY_CURRENT_USER for an
// installation without rights for the machine's list. The entry's key is UninstallKeyName of
// the title (earlier versions used the title itself, which any other program's entry may carry too).
inline constexpr const char16_t* kUninstallKeyBase = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The uninstall entry's values.
inline constexpr const char16_t* kDisplayName = u"DisplayName";
inline constexpr const char16_t* kUninstallString = u"UninstallString";
inline constexpr const char16_t* kQuietUninstallString = u"QuietUninstallString";
inline constexpr const char16_t* kDisplayIcon = u"DisplayIcon";
inline constexpr const char16_t* kInstallLocation = u"InstallLocation";
inline constexpr const char16_t* kEstimatedSize = u"EstimatedSize";
inline constexpr const char16_t* kNoModify = u"NoModify";
inline constexpr const char16_t* kNoRepair = u"NoRepair";
inline constexpr const char16_t* kUrlInfoAbout = u"URLInfoAbout";
inline constexpr const char16_t* kDisplayVersion = u"DisplayVersion";
inline constexpr const char16_t* kPublisher = u"Publisher";

// Whether the package's link is registered as the entry's web page (URLInfoAbout): an http: or
// https: address that the wizard would open; a mail address is no page.
bool IsWebPage(std::u16string_view link);

// The installation folder as the entry names it: without its trailing backslash, unless it is
// a drive's root ("C:\").
std::u16string InstallLocation(std::u16string folder);

// EstimatedSize: the bytes installed in KiB, a part of one counted whole.
constexpr std::int64_t SizeInKiB(std::int64_t bytes) { return (bytes + 1023) / 1024; }

// UninstallString: the uninstaller's path in double quotes; QuietUninstallString the same
// with the uninstaller's silent switch.
std::u16string UninstallCommand(std::u16string_view uninstaller);
std::u16string QuietUninstallCommand(std::u16string_view uninstaller);
// The uninstaller an UninstallString of that form starts; empty for any other command.
std::u16string_view UninstallerOf(std::u16string_view command);

}  // namespace rules
