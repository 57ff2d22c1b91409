// The packer: builds an installer from the stub and a screensaver, and describes images.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "authenticode.h"
#include "package/setup_header.h"
#include "package/version_info.h"

namespace scrpack {

// Exit code 2: an option value the package cannot hold.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Exit code 1: an input that cannot be read or used, or an output that cannot be written.
class EBuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Paths and texts are UTF-8. Unset optionals take the documented defaults.
struct BuildOptions {
    std::string stub, scr, output, title;
    std::optional<std::string> readme, license, lang;
    std::optional<int> licenseMode;
    std::string link;
    std::optional<std::string> baseDir, subDir, scrName;
    bool uninstallEntry = false;
    bool menuShortcuts = false;
    bool desktopShortcut = false;
    bool skipDirectoryPage = false;
    bool powerRequestOverride = false;
    // Who the installation is for: "user", "machine", or "choose" to leave it to the wizard or
    // the command line.
    std::string scope = "choose";
    // The publisher's signing command (signing.h): the uninstaller is signed first and put into
    // the package, then the finished installer.
    std::optional<std::string> sign;
    // Translations beside --lang, each tagged with its Windows language identifier (decimal or
    // 0x hex), and bundled ones ("all" or tags such as "de,fr,ja"); a --lang-for wins over a
    // bundled one of the same identifier.
    std::vector<std::pair<std::string, std::string>> langFor;
    std::optional<std::string> languages;
    // A readme and a licence of a translation's own, beside --readme and --license.
    std::vector<std::pair<std::string, std::string>> readmeFor, licenseFor;
};

// A Windows language identifier as the command line gives it: decimal or 0x hex. Throws
// EUsageError naming the option.
std::uint16_t ParseLanguageId(const std::string& text, const std::string& option);

// "user", "machine" or "choose". Throws EUsageError naming the option.
TScope ParseScope(const std::string& text, const std::string& option);
const char* ScopeName(TScope scope);

// The option checks alone, made before any file is opened. Throws EUsageError.
TSetupHeader HeaderFromOptions(const BuildOptions& options);

struct BuildResult {
    std::int64_t size = 0;
    std::uint16_t machine = 0;  // the stub's
};

// Writes the installer; the output appears only when complete. Throws EUsageError or
// EBuildError; an existing output is then left as it was.
BuildResult BuildInstaller(const BuildOptions& options);

// Text files may be UTF-8 (with or without BOM) or UTF-16 with BOM. Throws EBuildError.
std::u16string DecodeTextFile(const std::string& bytes, const std::string& what);

struct Block {
    std::string name;
    std::int64_t offset = 0, size = 0;
    bool inTexts = false;  // readme, licence and language lie inside the texts block
};

// What an installation writes into its uninstall entry: the first installation of the package
// into its default folder, whose placeholders (<Program Files>, <Windows>) stay as the header
// has them. Empty texts are values the installation does not write.
struct Registration {
    // User: the entry in HKCU and the folder in %LOCALAPPDATA%\Programs; Machine: HKLM and the
    // header's folder.
    TScope scope = TScope::Machine;
    std::string productCode;  // the name of the entry's key in the list (UninstallKeyName)
    std::string displayName;
    std::string displayVersion, publisher, urlInfoAbout;
    std::int64_t estimatedSizeKiB = 0;  // the screensaver, the uninstaller and the readme copy
    std::string uninstallString, quietUninstallString, displayIcon, installLocation;
};

// The size of the readme copy an installation saves: one byte a character when the text is
// ASCII, else UTF-8 with a byte-order mark, the larger of the two forms the setup writes.
std::int64_t ReadmeCopyBytes(std::u16string_view readme);
// The registration of an intact installer's package, whose installation for the scope (User or
// Machine) writes an uninstaller of uninstallerBytes. Throws EBuildError when its texts cannot be read.
Registration DescribeRegistration(ByteSource& image, const TSetupHeader& header, std::int64_t fileEnd,
                                  std::int64_t uninstallerBytes, const std::optional<TVersionInfo>& scrVersion,
                                  TScope scope);

struct ImageInfo {
    std::string path;
    std::int64_t fileSize = 0;
    std::optional<std::uint16_t> machine;  // unset without readable PE headers
    bool pe32Plus = false;
    TrailerKind role = TrailerKind::None;
    std::optional<std::int64_t> fileEnd;
    std::optional<TSetupHeader> header;
    std::vector<Block> blocks;  // file order; positions as the header states them
    std::vector<std::string> problems;
    // An installer's checksum record: what it states and what the package's bytes give.
    struct Checksum {
        std::uint32_t stated = 0;
        std::uint32_t computed = 0;
        bool Verified() const { return stated == computed; }
    };
    std::optional<Checksum> checksum;
    // The image's Authenticode signature; unset without readable PE headers.
    std::optional<SignatureInfo> signature;
    // The signed uninstaller an installer carries: where, its own checksum and its signature.
    struct CarriedUninstaller {
        std::int64_t offset = 0, size = 0;
        Checksum checksum;
        SignatureInfo signature;
    };
    std::optional<CarriedUninstaller> uninstaller;
    // The translations an installer carries beside its header's text, with the record's checksum.
    struct Translation {
        std::uint16_t id = 0;
        bool readme = false, license = false;  // its own, else the package's
    };
    std::vector<Translation> translations;
    std::optional<Checksum> translationsChecksum;
    // An intact installer's: its screensaver's version resource, and the uninstall entry when
    // the package asks for one: of an installation for all users, or for the current user when
    // the package fixes that scope; a package that leaves the choice has the latter too.
    std::optional<TVersionInfo> scrVersion;
    std::optional<Registration> registers, registersForUser;

    bool Damaged() const { return !problems.empty(); }
};

// Describes an installer or uninstaller image, damaged or not. Throws EBuildError only
// when the file cannot be read at all.
ImageInfo InspectImage(const std::string& path);

const char* RoleName(TrailerKind role);
// "x86", "x64", "arm64", else "machine 0x1c4".
std::string ArchitectureName(std::uint16_t machine);

struct ManifestOptions {
    std::string installer, id, url, license, shortDescription, outputDir;
    std::optional<std::string> version, publisher;  // unset: the screensaver's own
    std::optional<std::string> packageUrl, publisherUrl;
};

struct ManifestResult {
    std::vector<std::string> files;  // version, default locale, installer
    std::string version, publisher;  // as written
    std::vector<std::string> warnings;
};

// Writes the winget manifest (schema 1.10.0) of an installer into the output folder, made
// when missing. Throws EUsageError for an option a manifest cannot hold and for a version or
// publisher neither given nor found in the screensaver, EBuildError for an installer that is
// not intact or a file that cannot be written.
ManifestResult WriteWingetManifests(const ManifestOptions& options);

// A YAML scalar that reads back as exactly the UTF-8 text: plain where that is safe, else
// double-quoted.
std::string YamlScalar(std::string_view utf8);

// The whole command line without the program name; returns the exit code.
int RunScrpack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace scrpack
