/*
 * Turns the command-line options into a finished installer file. HeaderFromOptions checks every
 * option and fills the setup header before any input file is opened. BuildInstaller then checks
 * the stub, reads the texts and translations, and works out the sizes and the checksum. It writes
 * the stub, an optional signed uninstaller, the translations record, the checksum record, the
 * screensaver, and then a tail made of the texts, the header and the installer trailer. It signs
 * the result when asked and only then commits it to the output path.
 */
#include "scrpack.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

#include "common/crc32.h"
#include "common/text.h"
#include "fileio.h"
#include "package/names.h"
#include "bundled.h"
#include "package/languages.h"
#include "package/package.h"
#include "signing.h"

namespace scrpack {

namespace {

// SetInt stores the header's size fields as 32-bit signed values, so every size that may reach
// such a field, and every file read whole, is held to this bound.
constexpr std::int64_t kMaxField = std::numeric_limits<std::int32_t>::max();
// Each length limit is one UTF-16 unit below the capacity in units of the matching header field.
constexpr std::size_t kMaxTitle = hdr::TitleUnits - 1;
constexpr std::size_t kMaxScrName = hdr::ScrFileNameUnits - 1;
constexpr std::size_t kMaxLink = hdr::LinkAddressUnits - 1;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Returns the UTF-16 form, because the header's limits are counted in UTF-16 units rather than in
// bytes.
std::u16string CheckedUtf16(const std::string& value, const std::string& option) {
    std::u16string wide = text::Utf8ToUtf16(value);
    // Invalid input comes back as U+FFFD and so no longer round-trips.
    if (text::Utf16ToUtf8(wide) != value) throw EUsageError(option + " is not valid UTF-8");
    return wide;
}

// Counts UTF-16 units, so a character outside the Basic Multilingual Plane counts as two. A
// minimum of 0 allows an empty value, as --link uses.
void CheckUnits(const std::u16string& value, std::size_t minimum, std::size_t maximum, const std::string& option) {
    if (value.size() < minimum) throw EUsageError(option + " is empty; it needs at least " + std::to_string(minimum) + " character");
    if (value.size() > maximum)
        throw EUsageError(option + " is too long: " + std::to_string(value.size()) + " UTF-16 units, the limit is " +
                          std::to_string(maximum));
}

// The title and the file name end up as names of files, folders and registry keys.
void CheckWindowsName(const std::u16string& name, const std::string& option, const std::string& utf8) {
    // The leading :: reaches the one-argument checker outside this namespace. Without it, this
    // three-argument overload would hide that checker.
    const TNameCheck check = ::CheckWindowsName(name);
    switch (check.Problem) {
        case NameProblem::None:
        case NameProblem::Empty:  // the length check has spoken
            return;
        case NameProblem::ControlCharacter:
            throw EUsageError(option + " " + Quoted(utf8) + " contains a control character");
        case NameProblem::ForbiddenCharacter:
            // The forbidden characters are all ASCII, so narrowing to char prints them as they
            // are.
            throw EUsageError(option + " " + Quoted(utf8) + " contains '" + static_cast<char>(check.Character) +
                              "', which Windows does not allow in file names (\\ / : * ? \" < > |)");
        case NameProblem::DotsAndSpaces:
            throw EUsageError(option + " " + Quoted(utf8) + " is made of dots and spaces only");
        case NameProblem::ReservedDevice:
            throw EUsageError(option + " " + Quoted(utf8) + " is a reserved Windows device name");
    }
}

// The value is decoded only so that invalid UTF-8 is rejected. The length limit is then applied to
// the UTF-8 bytes, not to UTF-16 units.
void CheckDirText(const std::string& value, const std::string& option) {
    CheckedUtf16(value, option);
    if (value.size() > hdr::DirMaxBytes)
        throw EUsageError(option + " is too long: " + std::to_string(value.size()) + " UTF-8 bytes, the limit is " +
                          std::to_string(hdr::DirMaxBytes));
}

// Returns the error rather than throwing it, so each catch block can throw it with its own option
// name.
EBuildError FileProblem(const std::string& option, const EFileError& e) { return EBuildError(option + ": " + e.what()); }

// Returns the stub's machine.
std::uint16_t CheckStub(InputFile& stub, const std::string& path) {
    // Reads the first 64 bytes of the DOS header, which hold the MZ signature and the offset of
    // the PE header.
    const std::string what = "--stub: " + path + " is not a Windows program";
    std::uint8_t dos[64];
    if (stub.Size() < 64 || stub.ReadAt(0, dos, sizeof dos) != sizeof dos || dos[0] != 'M' || dos[1] != 'Z')
        throw EBuildError(what + " (no MZ header)");
    // Reads the little-endian offset at 0x3C. For example, the bytes 80 00 00 00 give 128. The top
    // byte is widened first so that shifting it by 24 cannot overflow a signed int.
    const std::uint32_t lfanew = dos[0x3C] | (dos[0x3D] << 8) | (dos[0x3E] << 16) | (static_cast<std::uint32_t>(dos[0x3F]) << 24);
    std::uint8_t pe[4];
    // Adding in 64 bits keeps an offset near 4 GiB from wrapping when 4 is added to it.
    if (static_cast<std::int64_t>(lfanew) + 4 > stub.Size() || stub.ReadAt(lfanew, pe, 4) != 4)
        throw EBuildError(what + " (its PE header offset " + std::to_string(lfanew) + " lies outside the file)");
    if (std::memcmp(pe, "PE\0\0", 4) != 0)
        throw EBuildError(what + " (no PE signature at offset " + std::to_string(lfanew) + ")");

    // A stub that already ends in an installer or uninstaller trailer is rejected before its
    // layout is read, so this case gets a clearer message.
    if (LocateTrailer(stub))
        throw EBuildError("--stub: " + path + " already carries a package (it holds an installer or uninstaller "
                          "signature); give the bare setup stub");
    // The setup finds its package only where its program image ends: a stub with anything
    // behind its image (a signature, debug symbols) would make installers it refuses.
    const std::optional<TPeLayout> layout = ReadPeLayout(stub);
    if (!layout) throw EBuildError(what + " (its PE headers cannot be read)");
    if (layout->Signed())
        throw EBuildError("--stub: " + path + " is signed; sign the finished installer, not the stub");
    // overlayStart is where the program image ends. Any difference from the file size is the count
    // of extra bytes named in the message.
    if (layout->overlayStart != stub.Size())
        throw EBuildError("--stub: " + path + " has " + std::to_string(stub.Size() - layout->overlayStart) +
                          " bytes behind its program image; give the bare setup stub (stripped, unsigned)");
    return layout->machine;
}

// Checks the size before allocating, so a file that is too large fails without being loaded. File
// errors become build errors that name the option.
std::u16string ReadTextFile(const std::string& path, const std::string& option) {
    try {
        InputFile file(path);
        if (file.Size() > kMaxField)
            throw EBuildError(option + ": " + path + " is " + std::to_string(file.Size()) +
                              " bytes; all texts together are limited to " + std::to_string(kMaxField) + " bytes");
        std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
        if (file.ReadAt(0, bytes.data(), bytes.size()) != bytes.size())
            throw EBuildError(option + ": cannot read " + path + " whole");
        return DecodeTextFile(bytes, option + ": " + path);
    } catch (const EFileError& e) {
        throw FileProblem(option, e);
    }
}

// Into out, or through a sink that passes the bytes on to it.
void Copy(InputFile& source, std::int64_t size, AtomicOutput& out, const std::string& option, const std::string& path,
          ByteSink* through = nullptr) {
    // On failure the output's write error decides the message. A sink passes its bytes on to out,
    // so a write failure is reported there in both paths, and anything else is taken to be a read
    // failure.
    if (CopyRange(source, 0, size, through ? *through : out)) return;
    if (!out.WriteError().empty()) throw EBuildError("cannot write the output: " + out.WriteError());
    throw EBuildError(option + ": cannot read " + path + " (was it changed while being read?)");
}

// A signed file read back: still the package it was, and signed now. Returns its size, and its
// bytes into bytes when given.
std::int64_t CheckSigned(const std::filesystem::path& path, TrailerKind role, const std::string& what,
                         std::string* bytes = nullptr) {
    // Loads the file again and checks four things: it is an intact package of the expected role,
    // it is signed, and it is still within kMaxField. The message shows the first read problem, or
    // else the first role problem, or else says the role differs.
    try {
        InputFile file(PathToUtf8(path));
        const TPackage package = LoadPackage(file);
        if (!package.Intact() || package.role != role)
            throw EBuildError("--sign: " + what + " is no intact " + RoleName(role) + " once signed: " +
                              (package.readProblems.empty() ? (package.roleProblems.empty() ? "it is another role"
                                                                                            : package.roleProblems[0])
                                                            : package.readProblems[0]));
        if (!package.pe || !package.pe->Signed()) throw EBuildError("--sign: the command left " + what + " unsigned");
        if (file.Size() > kMaxField)
            throw EBuildError("--sign: " + what + " is " + std::to_string(file.Size()) + " bytes once signed; the limit is " +
                              std::to_string(kMaxField));
        // Only the uninstaller's bytes are wanted, because they are embedded in the installer. For
        // the installer, only its size is returned.
        if (bytes) {
            bytes->assign(static_cast<std::size_t>(file.Size()), '\0');
            if (file.ReadAt(0, bytes->data(), bytes->size()) != bytes->size())
                throw EBuildError("--sign: " + what + " cannot be read back once signed");
        }
        return file.Size();
    } catch (const EFileError& e) {
        throw EBuildError(std::string("--sign: ") + e.what());
    }
}

// The uninstaller an installation of this package would compose (stub, translations, texts,
// header and the uninstaller's trailer), signed. The header is the installer's: the setup takes the names it
// decides at installation time from the uninstaller's own name, not from its header.
std::string SignedUninstaller(InputFile& stub, const std::string& stubPath, const std::string& translations,
                              const std::string& installerTail, const std::string& output, const SigningCommand& signer) {
    // Works in a temporary file beside the output with an .exe suffix, so the signing tool sees a
    // program. Nothing else is written between the stub and the translations, and no screensaver
    // or checksum record goes into this image.
    try {
        AtomicOutput image(output, ".uninstaller.exe");
        Copy(stub, stub.Size(), image, "--stub", stubPath);
        // Leaves off the installer trailer that ends installerTail, so the uninstaller's own
        // trailer can take its place after the texts and the header.
        const std::size_t body = installerTail.size() - kTrailerSize;
        const auto trailer = SignatureBytes(TrailerKind::Uninstaller);
        if (image.Write(translations.data(), translations.size()) != translations.size() ||
            image.Write(installerTail.data(), body) != body || image.Write(trailer.data(), trailer.size()) != trailer.size())
            throw EBuildError("cannot write the uninstaller to sign: " + image.WriteError());
        // The file is completed before signing, so the tool signs the whole image. It is then read
        // back to make sure the signing kept it an intact uninstaller.
        image.Finish();
        signer.Sign(image.TempPath(), "the uninstaller");
        std::string bytes;
        CheckSigned(image.TempPath(), TrailerKind::Uninstaller, "the uninstaller", &bytes);
        return bytes;
    } catch (const EFileError& e) {
        throw FileProblem("--output", e);
    }
}

// The translations the options ask for, checked against the setup's keys: the bundled ones
// first, each replaced by a --lang-for of its identifier.
std::vector<languages::TTranslationTexts> Translations(const BuildOptions& o) {
    // Entries keep their first position. A later entry with the same identifier replaces the text
    // and origin of the earlier one, so a --lang-for overrides a bundled translation instead of
    // adding a second one.
    std::vector<languages::TTranslationTexts> chosen;
    std::vector<std::string> origins;
    const auto add = [&](std::uint16_t id, std::u16string text, const std::string& origin) {
        for (std::size_t i = 0; i < chosen.size(); ++i)
            if (chosen[i].Id == id) {
                chosen[i].Lang = std::move(text);
                origins[i] = origin;
                return;
            }
        chosen.push_back({id, std::move(text), u"", u""});
        origins.push_back(origin);
    };
    if (o.languages) {
        const auto bundled = BundledTranslations();
        std::string known;
        for (const auto& b : bundled) known += (known.empty() ? "" : ", ") + std::string(b.tag);
        std::string_view list = *o.languages;
        // Splits the list on commas. A trailing comma ends the loop, while an empty tag elsewhere
        // matches no bundled translation and is rejected. The tag "all" adds every bundled
        // translation.
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            const std::string_view tag = list.substr(0, comma);
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            bool found = false;
            for (const auto& b : bundled)
                if (tag == "all" || tag == b.tag) {
                    add(b.id, DecodeTextFile(std::string(b.bytes), "the bundled " + std::string(b.tag) + ".lng"),
                        "the bundled " + std::string(b.tag) + ".lng");
                    found = true;
                }
            if (!found)
                throw EUsageError("--languages: \"" + std::string(tag) + "\" is no bundled translation; there are: all, " + known);
        }
    }
    // A repeated --lang-for is refused, but a --lang-for that matches a bundled identifier is
    // allowed and replaces that translation.
    std::vector<std::uint16_t> given;
    for (const auto& [idText, file] : o.langFor) {
        const std::uint16_t id = ParseLanguageId(idText, "--lang-for");
        if (std::find(given.begin(), given.end(), id) != given.end())
            throw EUsageError("--lang-for " + idText + " is given twice");
        given.push_back(id);
        add(id, ReadTextFile(file, "--lang-for " + idText), "--lang-for " + idText + " " + file);
    }
    // Readme and licence texts are attached only after all languages are chosen, so the order of
    // the options does not matter. The member pointer selects which text each option fills.
    for (const auto& [option, list, field] : {std::tuple{"--readme-for", &o.readmeFor, &languages::TTranslationTexts::Readme},
                                              {"--license-for", &o.licenseFor, &languages::TTranslationTexts::License}}) {
        std::vector<std::uint16_t> seen;
        for (const auto& [idText, file] : *list) {
            const std::uint16_t id = ParseLanguageId(idText, option);
            if (std::find(seen.begin(), seen.end(), id) != seen.end())
                throw EUsageError(std::string(option) + " " + idText + " is given twice");
            seen.push_back(id);
            const auto translation = std::find_if(chosen.begin(), chosen.end(), [&](const auto& t) { return t.Id == id; });
            if (translation == chosen.end())
                throw EUsageError(std::string(option) + " " + idText + ": the package has no translation of that language "
                                                                       "(add it with --lang-for or --languages)");
            (*translation).*field = ReadTextFile(file, std::string(option) + " " + idText);
        }
    }
    // Only the Lang text is checked. The first translation with problems stops the build, and its
    // message lists all of that translation's problems; a Line of 0 leaves out the line prefix.
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const auto problems = languages::CheckTranslation(chosen[i].Lang);
        if (problems.empty()) continue;
        std::string message = origins[i] + " does not fit the setup:";
        for (const auto& p : problems)
            message += "\n  " + (p.Line ? "line " + std::to_string(p.Line) + ": " : std::string()) + p.Message;
        throw EBuildError(message);
    }
    return chosen;
}

}  // namespace

std::uint16_t ParseLanguageId(const std::string& text, const std::string& option) {
    // "0x" on its own is not treated as hex: its digits become "0x", and the x fails as a decimal
    // digit.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    std::uint32_t value = 0;
    // The digit limits (five decimal, four hex) keep the 32-bit sum from overflowing. For example,
    // "0x0407" gives 4×256 + 7 = 1031, the same as "1031". Signs and blanks are rejected as
    // non-digits.
    bool ok = !digits.empty() && digits.size() <= (hex ? 4u : 5u);
    for (const char c : digits) {
        const int d = c >= '0' && c <= '9' ? c - '0'
                      : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
        if (d < 0) ok = false;
        else value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    if (!ok || !languages::IsLanguageId(value))
        throw EUsageError(option + " " + text + " is no Windows language identifier (decimal or 0x hex, such as 1031 or 0x0407)");
    return static_cast<std::uint16_t>(value);
}

TScope ParseScope(const std::string& text, const std::string& option) {
    // Compares against ScopeName, so the accepted words and the printed words come from one place.
    for (const TScope scope : {TScope::User, TScope::Machine, TScope::Choose})
        if (text == ScopeName(scope)) return scope;
    throw EUsageError(option + " " + Quoted(text) + " is no scope: user, machine or choose");
}

const char* ScopeName(TScope scope) {
    switch (scope) {
        case TScope::User: return "user";
        case TScope::Machine: return "machine";
        // Choose breaks out of the switch, so any other enum value also falls through to "choose".
        case TScope::Choose: break;
    }
    return "choose";
}

std::u16string DecodeTextFile(const std::string& bytes, const std::string& what) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    // FF FE marks little-endian UTF-16 and FE FF marks big-endian UTF-16. Big-endian text is
    // decoded as little-endian and then byte-swapped. For example, FE FF 00 41 decodes to 0x4100
    // and swaps to 0x0041.
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        if (n % 2 != 0) throw EBuildError(what + " has a UTF-16 byte-order mark but an odd number of bytes");
        std::u16string out = text::FromUtf16Le(b + 2, n - 2);
        if (b[0] == 0xFE)
            for (auto& c : out) c = static_cast<char16_t>((c >> 8) | (c << 8));
        return out;
    }
    // Without a UTF-16 mark the bytes must be UTF-8, with an optional UTF-8 mark that is removed.
    // The round-trip comparison rejects anything that does not decode cleanly. An empty file gives
    // empty text.
    std::string_view utf8(bytes);
    if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
    std::u16string out = text::Utf8ToUtf16(utf8);
    if (text::Utf16ToUtf8(out) != utf8)
        throw EBuildError(what + " is neither UTF-8 nor UTF-16 with a byte-order mark; save it in one of those");
    return out;
}

// Checks every option before any file is opened, so usage mistakes are reported before file
// problems.
TSetupHeader HeaderFromOptions(const BuildOptions& o) {
    TSetupHeader h;
    for (const auto& [value, option] : {std::pair{&o.stub, "--stub"}, {&o.scr, "--scr"}, {&o.output, "--output"}})
        if (value->empty()) throw EUsageError(std::string(option) + " is required");

    const std::u16string title = CheckedUtf16(o.title, "--title");
    CheckUnits(title, 1, kMaxTitle, "--title");
    CheckWindowsName(title, "--title", o.title);
    h.SetChars(hdr::Title, hdr::TitleUnits, title);

    // Without --scr-name the installed file keeps the name the screensaver has here.
    const std::string scrName = o.scrName ? *o.scrName : PathToUtf8(PathFromUtf8(o.scr).filename());
    const std::string nameOption = o.scrName ? "--scr-name" : "--scr-name (taken from the --scr file name)";
    const std::u16string name = CheckedUtf16(scrName, nameOption);
    CheckUnits(name, 1, kMaxScrName, nameOption);
    CheckWindowsName(name, nameOption, scrName);
    h.SetChars(hdr::ScrFileName, hdr::ScrFileNameUnits, name);

    // An empty link is allowed, since the minimum is 0 and the address check runs only on a
    // non-empty value.
    const std::u16string link = CheckedUtf16(o.link, "--link");
    CheckUnits(link, 0, kMaxLink, "--link");
    if (!link.empty() && !text::IsWebAddress(link))
        throw EUsageError("--link " + Quoted(o.link) +
                          " is not a web address: it must start with http:, https: or mailto: and hold no blanks, "
                          "control characters or quotes (the setup would not show it)");
    h.SetChars(hdr::LinkAddress, hdr::LinkAddressUnits, link);

    const std::string baseDir = o.baseDir.value_or("<Program Files>");
    // The default sub-directory is the raw --title text, which is checked here again under the
    // directory rules.
    const std::string subDir = o.subDir.value_or(o.title);
    CheckDirText(baseDir, "--base-dir");
    CheckDirText(subDir, o.subDir ? "--sub-dir" : "--sub-dir (taken from --title)");
    h.SetDirText(hdr::DefaultBaseDir, baseDir);
    h.SetDirText(hdr::DefaultSubDir, subDir);

    // With no --license-mode, the mode is 1 when a licence file is given and 0 otherwise.
    const int licenseMode = o.licenseMode.value_or(o.license ? 1 : 0);
    if (licenseMode < 0 || licenseMode > 255)
        throw EUsageError("--license-mode is " + std::to_string(licenseMode) + "; it must be 0 to 255");
    h.Raw[hdr::LicenseMode] = static_cast<std::uint8_t>(licenseMode);

    h.Raw[hdr::UninstallEntryFlag] = o.uninstallEntry ? 1 : 0;
    h.Raw[hdr::MenuShortcutsFlag] = o.menuShortcuts ? 1 : 0;
    h.Raw[hdr::DesktopShortcutFlag] = o.desktopShortcut ? 1 : 0;
    h.Raw[hdr::SkipDirectoryPage] = o.skipDirectoryPage ? 1 : 0;
    h.Raw[hdr::PowerRequestOverride] = o.powerRequestOverride ? 1 : 0;
    h.Raw[hdr::Scope] = static_cast<std::uint8_t>(ParseScope(o.scope, "--scope"));
    // The command object is built and discarded only for the checks its constructor makes.
    // BuildInstaller builds it again later.
    if (o.sign) SigningCommand{*o.sign};
    // The identifiers are parsed here only so that a bad one is reported as a usage error.
    // Translations parses them again to use them.
    for (const auto& [id, file] : o.langFor) ParseLanguageId(id, "--lang-for");
    // The pages and the readme copy come with the package's own readme and licence.
    for (const auto& [option, list, base, baseName] :
         {std::tuple{"--readme-for", &o.readmeFor, o.readme.has_value(), "--readme"},
          {"--license-for", &o.licenseFor, o.license.has_value(), "--license"}}) {
        for (const auto& [id, file] : *list) ParseLanguageId(id, option);
        if (!list->empty() && !base)
            throw EUsageError(std::string(option) + " needs " + baseName + ": the package's own is shown where a language has none");
    }
    // The installer carries the marker already, so its uninstaller is accepted as is.
    h.SetChars(hdr::UninstallMarker, hdr::UninstallMarkerUnits, text::Widen(kUninstallMarkerText));
    return h;
}

// The steps are ordered. The header is complete before the tail is built from it, the checksum is
// computed before anything is written, and the uninstaller is signed while the stub is still open.
BuildResult BuildInstaller(const BuildOptions& o) {
    TSetupHeader h = HeaderFromOptions(o);

    std::optional<InputFile> stub, scr;
    try {
        stub.emplace(o.stub);
    } catch (const EFileError& e) {
        throw FileProblem("--stub", e);
    }
    const std::uint16_t machine = CheckStub(*stub, o.stub);
    try {
        scr.emplace(o.scr);
    } catch (const EFileError& e) {
        throw FileProblem("--scr", e);
    }
    // An empty screensaver is rejected.
    if (scr->Size() == 0) throw EBuildError("--scr: " + o.scr + " is empty");

    const std::u16string readme = o.readme ? ReadTextFile(*o.readme, "--readme") : u"";
    const std::u16string license = o.license ? ReadTextFile(*o.license, "--license") : u"";
    const std::u16string lang = o.lang ? ReadTextFile(*o.lang, "--lang") : u"";

    // Text sizes are in bytes, two per UTF-16 unit. For example, a readme of 100 units, a licence
    // of 50 and no language text give 300 bytes.
    const std::int64_t textsSize = 2 * static_cast<std::int64_t>(readme.size() + license.size() + lang.size());
    if (textsSize > kMaxField)
        throw EBuildError("the readme, licence and language texts take " + std::to_string(textsSize) +
                          " bytes as UTF-16; TextsSize is limited to " + std::to_string(kMaxField));
    // The package is the screensaver followed by the tail (texts, header and trailer), which is
    // exactly the span the checksum covers.
    const std::int64_t packageSize = scr->Size() + textsSize + static_cast<std::int64_t>(kHeaderAndTrailer);
    if (packageSize > kMaxField)
        throw EBuildError("--scr: the screensaver and the texts make a package of " + std::to_string(packageSize) +
                          " bytes; PackageSize is limited to " + std::to_string(kMaxField));

    h.SetInt(hdr::PackageSize, static_cast<std::int32_t>(packageSize));
    h.SetInt(hdr::TextsSize, static_cast<std::int32_t>(textsSize));
    // The readme and licence sizes are stored in bytes, but the language text is stored as a count
    // of UTF-16 units.
    h.SetInt(hdr::ReadmeSize, static_cast<std::int32_t>(2 * readme.size()));
    h.SetInt(hdr::LicenseSize, static_cast<std::int32_t>(2 * license.size()));
    h.SetInt(hdr::LanguageLength, static_cast<std::int32_t>(lang.size()));

    const std::vector<languages::TTranslationTexts> translations = Translations(o);
    // With no translations chosen, no record is written at all, and the size formula below adds
    // nothing for one.
    const std::string translationsBody = translations.empty() ? "" : languages::RecordBody(translations);
    if (static_cast<std::int64_t>(translationsBody.size()) > kMaxField)
        throw EBuildError("the translations take " + std::to_string(translationsBody.size()) + " bytes; the limit is " +
                          std::to_string(kMaxField));
    // The record's tail stores the body's length and its CRC.
    const auto translationsTail = TranslationsTail(static_cast<std::uint32_t>(translationsBody.size()),
                                                   Crc32(0, translationsBody.data(), translationsBody.size()));

    std::optional<SigningCommand> signer;
    if (o.sign) signer.emplace(*o.sign);
    std::optional<AtomicOutput> out;
    try {
        // A signing tool knows a program by its name too.
        out.emplace(o.output, signer ? ".tmp.exe" : ".tmp");
    } catch (const EFileError& e) {
        throw FileProblem("--output", e);
    }
    std::string tail;
    // The header is copied into the tail here, so every header field must already be set; a change
    // made to h after this point would not reach the output.
    tail.reserve(static_cast<std::size_t>(textsSize) + kHeaderAndTrailer);
    text::AppendUtf16Le(tail, readme);
    text::AppendUtf16Le(tail, license);
    text::AppendUtf16Le(tail, lang);
    tail.append(reinterpret_cast<const char*>(h.Raw.data()), h.Raw.size());
    const auto trailer = SignatureBytes(TrailerKind::Installer);
    tail.append(reinterpret_cast<const char*>(trailer.data()), trailer.size());

    // The checksum goes before the screensaver, so the screensaver is read twice: a file
    // changed in between would make an installer that refuses to install.
    Crc32Sink scrCrc;
    // The CRC starts over the screensaver and is then continued over the tail, so one value covers
    // all packageSize bytes.
    if (!CopyRange(*scr, 0, scr->Size(), scrCrc))
        throw EBuildError("--scr: cannot read " + o.scr + " (was it changed while being read?)");
    const TPackageChecksum checksum{static_cast<std::uint32_t>(packageSize), Crc32(scrCrc.crc, tail.data(), tail.size())};
    const auto record = ChecksumRecordBytes(checksum);

    const std::string translationsRecord =
        translations.empty() ? "" : translationsBody + std::string(translationsTail.begin(), translationsTail.end());
    // The unsigned path embeds no uninstaller. uninstallerTail is still computed then, but it is
    // written only when signer is set.
    const std::string uninstaller = signer ? SignedUninstaller(*stub, o.stub, translationsRecord, tail, o.output, *signer) : "";
    const auto uninstallerTail =
        SignedUninstallerTail(static_cast<std::uint32_t>(uninstaller.size()), Crc32(0, uninstaller.data(), uninstaller.size()));

    const std::int64_t stubSize = stub->Size();
    Copy(*stub, stubSize, *out, "--stub", o.stub);
    // The signed uninstaller, then the translations, each with its record, then the checksum
    // record, which ends where the screensaver starts.
    if ((signer && (out->Write(uninstaller.data(), uninstaller.size()) != uninstaller.size() ||
                    out->Write(uninstallerTail.data(), uninstallerTail.size()) != uninstallerTail.size())) ||
        out->Write(translationsRecord.data(), translationsRecord.size()) != translationsRecord.size() ||
        out->Write(record.data(), record.size()) != record.size())
        throw EBuildError("cannot write the output: " + out->WriteError());
    // Recomputes the CRC while copying into the output. A mismatch with the first pass means the
    // screensaver changed between the two reads.
    Crc32Sink copied(&*out);
    Copy(*scr, scr->Size(), *out, "--scr", o.scr, &copied);
    if (copied.crc != scrCrc.crc) throw EBuildError("--scr: " + o.scr + " changed while it was being read");
    if (out->Write(tail.data(), tail.size()) != tail.size())
        throw EBuildError("cannot write the output: " + out->WriteError());

    // Windows will not rename over a file that is still open, and the output may be an input.
    stub->Close();
    scr->Close();
    // This size covers the stub, the checksum record, the package and the translations. When
    // signed, it is replaced by the measured size, which also includes the embedded uninstaller
    // and the signature.
    std::int64_t size = stubSize + static_cast<std::int64_t>(kChecksumRecordSize) + packageSize +
                        (translations.empty() ? 0 : static_cast<std::int64_t>(translationsBody.size() + kRecordTailSize));
    try {
        // Signing happens on the temporary file before Commit, so a failed or unsatisfactory
        // signature leaves no installer at the output path.
        if (signer) {
            // Last, so that the installer's signature covers everything, the signed uninstaller too.
            out->Finish();
            signer->Sign(out->TempPath(), "the installer");
            size = CheckSigned(out->TempPath(), TrailerKind::Installer, "the installer");
        }
        out->Commit();
    } catch (const EFileError& e) {
        throw FileProblem("--output", e);
    }
    return {size, machine};
}

}  // namespace scrpack
