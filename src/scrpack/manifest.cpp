// The three files of a winget manifest (version, default locale, installer) for an installer.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <utility>
#include <vector>

#include "common/text.h"
#include "fileio.h"
#include "package/usage.h"
#include "scrpack.h"
#include "sha256.h"

namespace scrpack {

namespace {

// The schema version written into every file's schema reference and its ManifestVersion field.
constexpr char kManifestVersion[] = "1.10.0";
// Used as the default locale and in the locale file's name.
constexpr char kLocale[] = "en-US";
// The setup's switches that choose the scope of a package that leaves it open.
constexpr char kUserSwitch[] = "/CURRENTUSER";
constexpr char kMachineSwitch[] = "/ALLUSERS";

// Lengths as the schemas count them: in characters (code points).
std::size_t Characters(std::string_view utf8) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" in two bytes
    // counts as one.
    std::size_t n = 0;
    for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string Quoted(std::string_view s) {
    std::string quoted(1, '"');
    quoted += s;
    return quoted + '"';
}

void CheckUtf8(const std::string& value, const std::string& option) {
    // Valid UTF-8 comes back unchanged from the round trip through UTF-16, and any difference is
    // treated as invalid input.
    if (text::Utf16ToUtf8(text::Utf8ToUtf16(value)) != value) throw EUsageError(option + " is not valid UTF-8");
}

void CheckLength(const std::string& value, std::size_t minimum, std::size_t maximum, const std::string& what) {
    const std::size_t n = Characters(value);
    if (n < minimum || n > maximum)
        throw EUsageError(what + " " + Quoted(value) + " has " + std::to_string(n) + " characters; a manifest takes " +
                          std::to_string(minimum) + " to " + std::to_string(maximum));
}

// The characters the schemas' patterns refuse in identifiers and versions.
bool Forbidden(char16_t c) { return c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos; }

// What JSON Schema's \s matches besides the ASCII blanks.
bool UnicodeSpace(char16_t c) {
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

void CheckIdentifier(const std::string& id) {
    CheckUtf8(id, "--id");
    const std::string rule =
        "--id " + Quoted(id) +
        " is no package identifier: 2 to 8 parts joined by dots (Publisher.Package), each of 1 to 32 characters "
        "without blanks or \\ / : * ? \" < > |";
    // The total length, in characters, is checked before the identifier is split.
    if (Characters(id) > 128) throw EUsageError(rule);
    std::size_t parts = 0;
    std::u16string part;
    // A dot is added at the end so the last part is closed by the same branch as the others. For
    // example, "Acme.Saver" gives parts "Acme" and "Saver", a count of 2. A leading, trailing or
    // doubled dot makes an empty part and is refused.
    const std::u16string wide = text::Utf8ToUtf16(id) + u".";
    for (const char16_t c : wide) {
        if (c != u'.') {
            if (Forbidden(c) || c == u' ' || UnicodeSpace(c)) throw EUsageError(rule);
            part += c;
            continue;
        }
        // Part length is measured in code points by converting back to UTF-8, so a surrogate pair
        // counts once.
        if (part.empty() || Characters(text::Utf16ToUtf8(part)) > 32) throw EUsageError(rule);
        part.clear();
        ++parts;
    }
    if (parts < 2 || parts > 8) throw EUsageError(rule);
}

bool IsPackageVersion(const std::string& version) {
    // Unlike identifiers, versions may hold spaces. Forbidden already refuses control characters.
    if (version.empty() || Characters(version) > 128) return false;
    for (const char16_t c : text::Utf8ToUtf16(version))
        if (Forbidden(c)) return false;
    return true;
}

void CheckUrl(const std::string& url, const std::string& option) {
    CheckUtf8(url, option);
    const std::u16string wide = text::Utf8ToUtf16(url);
    const std::u16string lower = text::AsciiLower(wide);
    const std::size_t rest = lower.starts_with(u"http://") ? 7 : lower.starts_with(u"https://") ? 8 : 0;
    // At least one character must follow the scheme. Every character must be above space, not DEL
    // and not a Unicode space.
    bool clean = rest != 0 && wide.size() > rest && Characters(url) <= 2048;
    for (const char16_t c : wide) clean = clean && c > 0x20 && c != 0x7F && !UnicodeSpace(c);
    if (!clean)
        throw EUsageError(option + " " + Quoted(url) +
                          " is no web address: http:// or https:// and more, no blanks or control characters, at most "
                          "2048 characters");
}

// YAML 1.1 reads these words, in any of their spellings, as booleans or null.
bool ReservedWord(std::string_view s) {
    std::string lower;
    // Only ASCII is lowered, so YES, Yes and yes all match.
    for (const char c : s) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const char* word : {"y", "n", "yes", "no", "true", "false", "on", "off", "null"})
        if (lower == word) return true;
    return false;
}

// A plain scalar only when a YAML reader cannot take it for anything but that text: starts
// with a letter or a slash, holds nothing that could start a comment, a mapping or an
// escape, and is no reserved word. Numbers and versions start with a digit and are quoted.
bool PlainSafe(std::string_view s) {
    // A YAML reader would drop trailing spaces from a plain scalar, so such values are quoted.
    if (s.empty() || s.back() == ' ' || ReservedWord(s)) return false;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // Example: "Acme Screensaver" stays plain, while "1.2.3", "No", "a: b" and "x#y" are quoted.
    if (!letter(s.front()) && s.front() != '/') return false;
    for (const char c : s)
        if (!letter(c) && !(c >= '0' && c <= '9') && std::string_view(" ._/()+=<>@-").find(c) == std::string_view::npos)
            return false;
    return true;
}

std::string Utf8Of(char32_t cp) {
    std::u16string unit;
    if (cp >= 0x10000) {
        // A code point above U+FFFF is split into a surrogate pair so the UTF-16 converter can
        // encode it. Example: U+1F600 gives D83D DE00.
        unit += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        unit += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        unit += static_cast<char16_t>(cp);
    }
    return text::Utf16ToUtf8(unit);
}

std::string Yaml(int indent, std::string_view key, std::string_view value) {
    // Writes one "key: value" line at the given indent, with the value passed through YamlScalar
    // so it is either plain or double-quoted.
    return std::string(static_cast<std::size_t>(indent), ' ') + std::string(key) + ": " + YamlScalar(value) + "\n";
}

std::string YamlNumber(int indent, std::string_view key, long long value) {
    // Numbers are written unquoted so they are read as integers.
    return std::string(static_cast<std::size_t>(indent), ' ') + std::string(key) + ": " + std::to_string(value) + "\n";
}

std::string Head(const char* type) {
    // Every file starts with a comment and a schema reference for the YAML language server, chosen
    // by type and kManifestVersion.
    return std::string("# Created with scrpack\n# yaml-language-server: $schema=https://aka.ms/winget-manifest.") + type +
           "." + kManifestVersion + ".schema.json\n\n";
}

std::string Tail(const char* type) {
    return Yaml(0, "ManifestType", type) + Yaml(0, "ManifestVersion", kManifestVersion);
}

std::string InstallerSha256(const std::string& path) {
    InputFile file(path);
    Sha256 hash;
    std::vector<std::uint8_t> buffer(1 << 20);
    // The file is hashed in 1 MiB chunks. A short read throws instead of producing the hash of a
    // cut-off file. An empty file gives the hash of no bytes.
    for (std::int64_t at = 0; at < file.Size();) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(file.Size() - at, static_cast<std::int64_t>(buffer.size())));
        if (file.ReadAt(at, buffer.data(), chunk) != chunk) throw EBuildError("cannot read " + path + " for its hash");
        hash.Update(buffer.data(), chunk);
        at += static_cast<std::int64_t>(chunk);
    }
    return HexUpper(hash.Finish());
}

void WriteFile(const std::filesystem::path& folder, const std::string& name, const std::string& content) {
    try {
        // Each file goes through AtomicOutput, so an existing manifest is replaced only by a
        // complete one. A failed write leaves the old file, and the temporary file is removed when
        // out is destroyed.
        AtomicOutput out(PathToUtf8(folder / PathFromUtf8(name)));
        if (out.Write(content.data(), content.size()) != content.size())
            throw EFileError("cannot write " + name + ": " + out.WriteError());
        out.Commit();
    } catch (const EFileError& e) {
        throw EBuildError(std::string("-o: ") + e.what());
    }
}

}  // namespace

std::string YamlScalar(std::string_view utf8) {
    // Values that PlainSafe accepts are written as they are, and all others are double-quoted
    // below.
    if (PlainSafe(utf8)) return std::string(utf8);
    // Double quotes: the one style in which every character can be written, escaped where a
    // reader would otherwise change or refuse it.
    std::string out = "\"";
    const std::u16string wide = text::Utf8ToUtf16(utf8);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[++i] - 0xDC00);
        char escape[12];
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(cp));
            out += escape;
        } else if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF ||
                   (cp >= 0xD800 && cp <= 0xDFFF)) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
            out += escape;
        } else {
            // Every other code point is written back as UTF-8 unchanged.
            out += Utf8Of(cp);
        }
    }
    return out + "\"";
}

namespace {

// The command line alone, before any file is read.
void CheckOptions(const ManifestOptions& o) {
    CheckIdentifier(o.id);
    CheckUrl(o.url, "--url");
    if (o.packageUrl) CheckUrl(*o.packageUrl, "--package-url");
    if (o.publisherUrl) CheckUrl(*o.publisherUrl, "--publisher-url");
    // UTF-8 validity is checked before length, so a length message always concerns valid text.
    CheckUtf8(o.license, "--license");
    CheckUtf8(o.shortDescription, "--short-description");
    CheckLength(o.license, 3, 512, "--license");
    CheckLength(o.shortDescription, 3, 256, "--short-description");
    if (o.version) {
        CheckUtf8(*o.version, "--version");
        if (!IsPackageVersion(*o.version))
            throw EUsageError("--version " + Quoted(*o.version) +
                              " is no package version: 1 to 128 characters without \\ / : * ? \" < > | or control "
                              "characters");
    }
    if (o.publisher) {
        CheckUtf8(*o.publisher, "--publisher");
        CheckLength(*o.publisher, 2, 256, "--publisher");
    }
}

ImageInfo IntactInstaller(const std::string& path) {
    ImageInfo info = InspectImage(path);
    // The file is accepted only as an installer that Damaged() reports as sound and that has a
    // header. Otherwise the role picks the reason, and every collected problem is appended after
    // it.
    if (info.role == TrailerKind::Installer && !info.Damaged() && info.header) return info;
    std::string why = info.role == TrailerKind::Installer ? "it is damaged"
                      : info.role == TrailerKind::None    ? "it holds no package"
                                                          : "it is an uninstaller";
    for (const auto& p : info.problems) why += "; " + p;
    throw EBuildError(path + " is not an intact installer: " + why);
}

std::string PackageVersion(const ManifestOptions& o, const ImageInfo& info) {
    if (o.version) return *o.version;
    // --version comes first, then the screensaver's version resource. An empty or unusable value
    // throws and asks for --version.
    const std::string version = info.scrVersion ? text::Utf16ToUtf8(RegisteredVersion(*info.scrVersion)) : "";
    if (version.empty()) throw EUsageError("the screensaver carries no version resource with a version: give --version");
    if (!IsPackageVersion(version))
        throw EUsageError("the screensaver's version " + Quoted(version) + " cannot be a package version: give --version");
    return version;
}

std::string Publisher(const ManifestOptions& o, const ImageInfo& info) {
    if (o.publisher) return *o.publisher;
    // Uses the same order as the version, and applies the 2 to 256 character range to the company
    // name.
    const std::string company = info.scrVersion ? text::Utf16ToUtf8(RegisteredPublisher(*info.scrVersion)) : "";
    if (company.empty()) throw EUsageError("the screensaver's version resource names no company: give --publisher");
    if (Characters(company) < 2 || Characters(company) > 256)
        throw EUsageError("the screensaver's company " + Quoted(company) + " cannot be a publisher: give --publisher");
    return company;
}

// One installer entry of the scope. scopeSwitch, for a package that leaves the choice open, is
// what makes the setup take this scope.
std::string InstallerEntry(const ManifestOptions& o, const std::string& architecture, const std::string& sha256,
                           TScope scope, const char* scopeSwitch, const std::string& version,
                           const std::optional<Registration>& registers) {
    // Architecture opens the list item, so the keys after it are indented by two to line up
    // beneath it.
    std::string f = "- " + Yaml(0, "Architecture", architecture) + Yaml(2, "InstallerType", "exe") +
                    Yaml(2, "InstallerUrl", o.url) + Yaml(2, "InstallerSha256", sha256) +
                    Yaml(2, "Scope", ScopeName(scope)) +
                    "  InstallModes:\n  - interactive\n  - silent\n  - silentWithProgress\n";
    f += "  InstallerSwitches:\n";
    // Goes through the keys in kWingetSwitchKeys order. A row of kSwitchTable writes its
    // WingetValue under key k when bit k of its Winget mask is set. Example: mask 0b101 writes it
    // under keys 0 and 2.
    for (std::size_t key = 0; key < std::size(kWingetSwitchKeys); ++key) {
        // winget passes Custom before the folder, which has to come last; the file reads in that order.
        if (scopeSwitch && kWingetSwitchKeys[key] == "InstallLocation") f += Yaml(4, "Custom", scopeSwitch);
        for (const TSwitchRow& row : kSwitchTable)
            if (row.Winget & (1u << key)) f += Yaml(4, kWingetSwitchKeys[key], row.WingetValue);
    }
    f += "  ExpectedReturnCodes:\n";
    for (const TExitCodeRow& row : kExitCodeTable) {
        // Only exit codes that have a response are listed.
        if (!row.WingetResponse.empty())
            f += "  - " + YamlNumber(0, "InstallerReturnCode", row.Code) + Yaml(4, "ReturnResponse", row.WingetResponse);
    }
    f += Yaml(2, "UpgradeBehavior", "install");
    // The setup runs as invoked and restarts itself elevated for an installation for all users;
    // one for the current user never asks.
    if (scope == TScope::Machine) f += Yaml(2, "ElevationRequirement", "elevatesSelf");
    if (registers) {
        // What the uninstall entry says, by which winget finds the installation. A DisplayVersion
        // equal to the package version is left out, as the manifest documentation asks.
        const Registration& r = *registers;
        f += "  AppsAndFeaturesEntries:\n  - " + Yaml(0, "DisplayName", r.displayName);
        // Publisher and DisplayVersion are left out when they are empty or longer than the schema
        // allows, instead of failing the build.
        if (!r.publisher.empty() && Characters(r.publisher) <= 256) f += Yaml(4, "Publisher", r.publisher);
        if (!r.displayVersion.empty() && r.displayVersion != version && Characters(r.displayVersion) <= 128)
            f += Yaml(4, "DisplayVersion", r.displayVersion);
        f += Yaml(4, "ProductCode", r.productCode) + Yaml(4, "InstallerType", "exe");
    }
    return f;
}

// An entry for each scope the package can install for, the machine's first: winget without
// --scope or a scope preference takes the first, and these installers used to install for all users.
std::string InstallerFile(const ManifestOptions& o, const std::string& version, const std::string& architecture,
                          const std::string& sha256, TScope scope, const std::optional<Registration>& registers) {
    std::string f = Head("installer") + Yaml(0, "PackageIdentifier", o.id) + Yaml(0, "PackageVersion", version) +
                    "Installers:\n";
    // For Choose, both entries carry the same registration, each with its own scope's switch. Any
    // other scope gets a single entry without a switch.
    if (scope == TScope::Choose) {
        f += InstallerEntry(o, architecture, sha256, TScope::Machine, kMachineSwitch, version, registers);
        f += InstallerEntry(o, architecture, sha256, TScope::User, kUserSwitch, version, registers);
    } else {
        f += InstallerEntry(o, architecture, sha256, scope, nullptr, version, registers);
    }
    return f + Tail("installer");
}

}  // namespace

ManifestResult WriteWingetManifests(const ManifestOptions& o) {
    CheckOptions(o);
    const ImageInfo info = IntactInstaller(o.installer);
    // An image without a PE machine gets "none", which then fails the check below like any
    // architecture without a name.
    const std::string architecture = info.machine ? ArchitectureName(*info.machine) : "none";
    if (architecture != "x86" && architecture != "x64" && architecture != "arm64")
        throw EBuildError(o.installer + ": the stub's architecture (" + architecture + ") has no name in a manifest");
    // The title from the header becomes PackageName, and it needs at least 2 characters.
    const std::string title = text::Utf16ToUtf8(info.header->Title());
    if (Characters(title) < 2)
        throw EBuildError(o.installer + ": the title " + Quoted(title) +
                          " names the package, and a package name needs at least 2 characters");
    ManifestResult result;
    // Version and publisher are settled before any file is written, so a missing value stops the
    // run before the output folder is touched.
    result.version = PackageVersion(o, info);
    result.publisher = Publisher(o, info);
    const std::string& version = result.version;

    const std::string versionFile = Head("version") + Yaml(0, "PackageIdentifier", o.id) +
                                    Yaml(0, "PackageVersion", version) + Yaml(0, "DefaultLocale", kLocale) +
                                    Tail("version");
    std::string locale = Head("defaultLocale") + Yaml(0, "PackageIdentifier", o.id) + Yaml(0, "PackageVersion", version) +
                         Yaml(0, "PackageLocale", kLocale) + Yaml(0, "Publisher", result.publisher);
    if (o.publisherUrl) locale += Yaml(0, "PublisherUrl", *o.publisherUrl);
    locale += Yaml(0, "PackageName", title);
    if (o.packageUrl) locale += Yaml(0, "PackageUrl", *o.packageUrl);
    locale += Yaml(0, "License", o.license) + Yaml(0, "ShortDescription", o.shortDescription) + Tail("defaultLocale");
    // The hash covers the whole installer file as it is on disk, read again after the inspection.
    const std::string installer = InstallerFile(o, version, architecture, InstallerSha256(o.installer), info.header->Scope(),
                                                info.registers);
    // A missing registration is only a warning, and the installer file is still written, without
    // AppsAndFeaturesEntries.
    if (!info.registers)
        result.warnings.push_back(o.installer +
                                  " writes no uninstall entry (built without --uninstall-entry): winget cannot find "
                                  "the installation afterwards");

    const std::filesystem::path folder = PathFromUtf8(o.outputDir);
    std::error_code ec;
    // create_directories reports no error when the folder already exists.
    std::filesystem::create_directories(folder, ec);
    if (ec) throw EBuildError("-o: cannot create " + o.outputDir + ": " + ec.message());
    // Three files are named from the identifier, for example Acme.Saver.yaml,
    // Acme.Saver.locale.en-US.yaml and Acme.Saver.installer.yaml. Each is committed on its own, so
    // a failure partway leaves the earlier ones in place.
    for (const auto& [name, content] : {std::pair{o.id + ".yaml", &versionFile},
                                        {o.id + ".locale." + kLocale + ".yaml", &locale},
                                        {o.id + ".installer.yaml", &installer}}) {
        WriteFile(folder, name, *content);
        // The reported path is the same joined path that WriteFile wrote.
        result.files.push_back(PathToUtf8(folder / PathFromUtf8(name)));
    }
    return result;
}

}  // namespace scrpack
