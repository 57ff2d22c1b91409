/*
 * Runs the scrpack command line: CLI11 parses the arguments into exactly one of three subcommands,
 * build, info or manifest, which hand their options to BuildInstaller, InspectImage or
 * WriteWingetManifests. The helpers in the anonymous namespace turn an ImageInfo's parts (header,
 * checksum, signature, carried uninstaller, translations, uninstall entry) into ordered JSON or
 * short text. PrintInfoText reuses the JSON builders for the header fields and registry values, so
 * both outputs list the same names in the same order. Parse errors and exceptions thrown by the
 * subcommands are turned into the kExit* codes that RunScrpack returns.
 */
#include "scrpack.h"

#include <cstdio>
#include <iomanip>
#include <ostream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "bundled.h"
#include "common/text.h"
#include "package/rules.h"

namespace scrpack {

namespace {

// Ordered, so that fields keep the header's byte order and blocks the file order.
using json = nlohmann::ordered_json;

// Shorthand so the JSON and text builders can place the header's UTF-16 strings beside std::string
// values.
std::string Utf8(const std::u16string& s) { return text::Utf16ToUtf8(s); }

// Field names as the header defines them, values decoded.
json HeaderJson(const TSetupHeader& h) {
    // The reserved fields have no accessor, so they are read straight from the raw header by their
    // hdr:: index; Reserved4 covers three consecutive entries.
    const auto& raw = h.Raw;
    return json{
        {"PackageSize", h.PackageSize()},
        {"ScrFileName", Utf8(h.ScrFileName())},
        {"Title", Utf8(h.Title())},
        {"LinkAddress", Utf8(h.LinkAddress())},
        {"UninstallEntryFlag", h.UninstallEntryFlag()},
        {"MenuShortcutsFlag", h.MenuShortcutsFlag()},
        {"DesktopShortcutFlag", h.DesktopShortcutFlag()},
        {"Reserved1", raw[hdr::Reserved1]},
        {"TextsSize", h.TextsSize()},
        {"ReadmeSize", h.ReadmeSize()},
        {"LicenseSize", h.LicenseSize()},
        {"LanguageLength", h.LanguageLength()},
        {"Reserved2", raw[hdr::Reserved2]},
        {"DefaultBaseDir", Utf8(h.DefaultBaseDir())},
        {"DefaultSubDir", Utf8(h.DefaultSubDir())},
        {"SkipDirectoryPage", h.SkipDirectoryPage()},
        {"UninstallMarker", Utf8(h.UninstallMarker())},
        {"LicenseMode", h.LicenseMode()},
        {"Reserved3", raw[hdr::Reserved3]},
        {"PowerRequestOverride", h.PowerRequestOverride()},
        {"Reserved4", json::array({raw[hdr::Reserved4], raw[hdr::Reserved4 + 1], raw[hdr::Reserved4 + 2]})},
    };
}

// The buffer holds "0x", eight digits and the terminating NUL, so every 32-bit value fits; 0x1234
// gives "0x00001234".
std::string Hex32(std::uint32_t value) {
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(value));
    return hex;
}

// A stated checksum is shown with its verdict, and with the computed value when they differ.
// Without one, an installer says the check is skipped at installation time, and any other role
// shows "-".
std::string ChecksumText(const ImageInfo& info) {
    if (info.checksum)
        return "CRC-32 " + Hex32(info.checksum->stated) +
               (info.checksum->Verified() ? ", verified" : ", MISMATCH (the package gives " + Hex32(info.checksum->computed) + ")");
    return info.role == TrailerKind::Installer ? "none (not checked when installing)" : "-";
}

// What a signature says. The digest is scrpack's own check that the bytes are the ones signed;
// whether the signature itself is genuine is for osslsigncode verify or Windows to tell.
json SignatureJson(const SignatureInfo& s) {
    // An unsigned image yields only signed:false. Otherwise a missing timestamp or an unchecked
    // digest becomes JSON null rather than being left out, so the keys stay the same for every
    // signed image.
    if (!s.present) return json{{"signed", false}};
    json j{{"signed", true},
           {"subject", s.subject},
           {"timestamp", s.timestamp ? json(*s.timestamp) : json(nullptr)},
           {"digestAlgorithm", s.digestAlgorithm},
           {"digestMatches", s.digestMatches ? json(*s.digestMatches) : json(nullptr)}};
    if (!s.problem.empty()) j["problem"] = s.problem;
    return j;
}

std::string SignatureText(const SignatureInfo& s) {
    if (!s.present) return "no";
    // A read problem is reported before anything else, because subject, timestamp and digest mean
    // nothing without a readable signature.
    if (!s.problem.empty()) return "yes, but the signature cannot be read: " + s.problem;
    std::string text = "by " + s.subject + "; " + (s.timestamp ? "timestamp " + *s.timestamp : "no timestamp") + "; " +
                       s.digestAlgorithm + " digest ";
    // An empty digestMatches means the digest was not compared, which is different from a
    // comparison that failed.
    if (!s.digestMatches) return text + "not checked";
    return text + (*s.digestMatches ? "matches the file" : "DOES NOT MATCH the file: it changed after signing");
}

// The translations an installer carries, named by their bundled tags where there is one.
std::string LanguageIdText(std::uint16_t id) {
    // The buffer fits "0x", four uppercase digits and the NUL; 1031 gives "0x0407".
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(id));
    return hex;
}

// A linear search of the bundled list; an id with no bundled entry yields an empty string, which
// the callers treat as "no tag".
std::string LanguageTag(std::uint16_t id) {
    for (const auto& b : BundledTranslations())
        if (b.id == id) return std::string(b.tag);
    return "";
}

json TranslationsJson(const ImageInfo& info) {
    // Non-installers get null, while an installer with no translations gets an empty array, so
    // JSON readers can tell the two apart.
    if (info.role != TrailerKind::Installer) return nullptr;
    json list = json::array();
    for (const auto& t : info.translations)
        list.push_back({{"id", LanguageIdText(t.id)}, {"tag", LanguageTag(t.id)}, {"readme", t.readme}, {"license", t.license}});
    return list;
}

std::string TranslationsText(const ImageInfo& info) {
    // Called only for installers. For two ids where only the first is bundled under tag t, the
    // loop builds "0xAAAA (t), 0xBBBB", because a separator goes in only once the text is no
    // longer empty.
    if (info.translations.empty()) return "none beside the header's text";
    std::string text;
    for (const auto& t : info.translations) {
        const std::string tag = LanguageTag(t.id);
        text += (text.empty() ? "" : ", ") + LanguageIdText(t.id) + (tag.empty() ? "" : " (" + tag + ")");
    }
    return text;
}

// An installer's uninstaller: the one signed when the installer was built, or none, and then
// the installation composes an unsigned one.
json UninstallerJson(const ImageInfo& info) {
    // Null marks "not an installer"; carried:false marks an installer that composes its
    // uninstaller when installing.
    if (info.role != TrailerKind::Installer) return nullptr;
    if (!info.uninstaller) return json{{"carried", false}};
    const auto& u = *info.uninstaller;
    return json{{"carried", true},
                {"offset", u.offset},
                {"size", u.size},
                {"checksum", {{"algorithm", "CRC-32"}, {"stated", Hex32(u.checksum.stated)},
                              {"computed", Hex32(u.checksum.computed)}, {"verified", u.checksum.Verified()}}},
                {"signature", SignatureJson(u.signature)}};
}

std::string UninstallerText(const ImageInfo& info) {
    // Both CRC values are given on a mismatch, and the uninstaller's own signature follows in
    // SignatureText's wording.
    if (!info.uninstaller) return "composed when installing, unsigned";
    const auto& u = *info.uninstaller;
    return "carried, " + std::to_string(u.size) + " bytes, CRC-32 " + Hex32(u.checksum.stated) +
           (u.checksum.Verified() ? ", verified" : ", MISMATCH (its bytes give " + Hex32(u.checksum.computed) + ")") +
           "; signed: " + SignatureText(u.signature);
}

// The uninstall entry's values the setup writes, name, version and publisher first (not the
// order the setup writes them in); those it leaves out are absent.
json RegistersJson(const Registration& r) {
    // ordered_json keeps insertion order, so DisplayName always comes first. The optional values
    // appear only when non-empty, and the values after them are always present, NoModify and
    // NoRepair fixed at 1.
    json j{{Utf8(rules::kDisplayName), r.displayName}};
    if (!r.displayVersion.empty()) j[Utf8(rules::kDisplayVersion)] = r.displayVersion;
    if (!r.publisher.empty()) j[Utf8(rules::kPublisher)] = r.publisher;
    if (!r.urlInfoAbout.empty()) j[Utf8(rules::kUrlInfoAbout)] = r.urlInfoAbout;
    j[Utf8(rules::kNoModify)] = 1;
    j[Utf8(rules::kNoRepair)] = 1;
    j[Utf8(rules::kEstimatedSize)] = r.estimatedSizeKiB;
    j[Utf8(rules::kUninstallString)] = r.uninstallString;
    j[Utf8(rules::kQuietUninstallString)] = r.quietUninstallString;
    j[Utf8(rules::kDisplayIcon)] = r.displayIcon;
    j[Utf8(rules::kInstallLocation)] = r.installLocation;
    return j;
}

// An installer's scope, which the uninstaller's copy of the header does not decide.
std::optional<TScope> InstallerScope(const ImageInfo& info) {
    // Empty for non-installers and for images whose header could not be read.
    if (info.role != TrailerKind::Installer || !info.header) return std::nullopt;
    return info.header->Scope();
}

std::string ScopeText(TScope scope) {
    // Choose breaks out to the final return, so it shares that text with any value outside the
    // three enumerators.
    switch (scope) {
        case TScope::User: return "for the current user only";
        case TScope::Machine: return "for all users";
        case TScope::Choose: break;
    }
    return "chosen at installation (for the current user only or for all users)";
}

std::string UninstallKey(const Registration& r) {
    // Any scope other than User, Choose included, maps to HKLM.
    return (r.scope == TScope::User ? "HKCU\\" : "HKLM\\") + Utf8(rules::kUninstallKeyBase) + r.productCode;
}

json InfoJson(const ImageInfo& info) {
    json blocks = json::object();
    // Blocks are keyed by name, so two blocks with the same name leave one key holding the later
    // one's values.
    for (const auto& b : info.blocks) blocks[b.name] = json{{"offset", b.offset}, {"size", b.size}};
    // Every key is always written, as null where it does not apply, so the JSON shape does not
    // depend on the image's role or damage.
    return json{
        {"file", info.path},
        {"fileSize", info.fileSize},
        {"architecture", info.machine ? json(ArchitectureName(*info.machine)) : json(nullptr)},
        {"role", RoleName(info.role)},
        {"fileEnd", info.fileEnd ? json(*info.fileEnd) : json(nullptr)},
        {"header", info.header ? HeaderJson(*info.header) : json(nullptr)},
        {"blocks", blocks},
        {"checksum", info.checksum ? json{{"algorithm", "CRC-32"}, {"stated", Hex32(info.checksum->stated)},
                                          {"computed", Hex32(info.checksum->computed)},
                                          {"verified", info.checksum->Verified()}}
                                   : json(nullptr)},
        {"signature", info.signature ? SignatureJson(*info.signature) : json(nullptr)},
        {"uninstaller", UninstallerJson(info)},
        {"languages", TranslationsJson(info)},
        {"scope", InstallerScope(info) ? json(ScopeName(*InstallerScope(info))) : json(nullptr)},
        {"productCode", info.registers ? json(info.registers->productCode) : json(nullptr)},
        {"registers", info.registers ? RegistersJson(*info.registers) : json(nullptr)},
        {"registersForUser", info.registersForUser ? RegistersJson(*info.registersForUser) : json(nullptr)},
        {"problems", info.problems},
    };
}

// An indent of -1 gives single-line output, ensure_ascii is off, and invalid UTF-8 is replaced
// instead of making dump throw, because strings read from a damaged image may not be valid UTF-8.
std::string Dump(const json& j, int indent = -1) { return j.dump(indent, ' ', false, json::error_handler_t::replace); }

// The lines follow a fixed order: identity and checksum, then installer-only lines, header, block
// table, registry entries, and finally problems.
void PrintInfoText(const ImageInfo& info, std::ostream& out) {
    out << "File:     " << info.path << "\n"
        << "Size:     " << info.fileSize << "\n"
        << "Arch:     "
        << (info.machine ? ArchitectureName(*info.machine) + (info.pe32Plus ? " (PE32+)" : " (PE32)") : "-") << "\n"
        << "Role:     " << RoleName(info.role) << "\n"
        << "FileEnd:  " << (info.fileEnd ? std::to_string(*info.fileEnd) : "-") << "\n"
        << "Checksum: " << ChecksumText(info) << "\n";
    if (info.signature) out << "Signed:   " << SignatureText(*info.signature) << "\n";
    if (info.role == TrailerKind::Installer) {
        out << "Uninstaller: " << UninstallerText(info) << "\n";
        out << "Languages: " << TranslationsText(info) << "\n";
    }
    if (const auto scope = InstallerScope(info)) out << "Scope:    " << ScopeText(*scope) << "\n";
    if (info.header) {
        const json fields = HeaderJson(*info.header);
        out << "\nHeader\n";
        // Values go through Dump, so strings print quoted and numbers bare, with names padded to
        // 22 columns.
        for (const auto& [name, value] : fields.items()) out << "  " << std::left << std::setw(22) << name << Dump(value) << "\n";
    }
    if (!info.blocks.empty()) {
        // The column headings are right-aligned to line up with the widths of the rows below;
        // "size\n" carries the newline inside its 14-character field.
        out << "\nBlocks" << std::right << std::setw(28) << "offset" << std::setw(14) << "size\n";
        for (const auto& b : info.blocks) {
            // Blocks that lie inside the texts area are indented two more spaces to show they are
            // nested.
            const std::string name = (b.inTexts ? "    " : "  ") + b.name;
            out << std::left << std::setw(20) << name << std::right << std::setw(14) << b.offset << std::setw(13)
                << b.size << "\n";
        }
    }
    if (info.registers) {
        // Unlike the header listing, string values here print without JSON quotes, since they are
        // registry data.
        const auto print = [&](const std::string& name, const json& value) {
            out << "  " << std::left << std::setw(22) << name << (value.is_string() ? value.get<std::string>() : Dump(value))
                << "\n";
        };
        out << "\nRegisters " << ScopeText(info.registers->scope)
            << " (uninstall entry of a first installation into the default\nfolder; <Program Files> and <Windows> stand "
               "for the folders the setup finds; EstimatedSize in KiB)\n";
        print("Key", UninstallKey(*info.registers));
        const json values = RegistersJson(*info.registers);
        for (const auto& [name, value] : values.items()) print(name, value);
        // The per-user variant prints its key and only those values that differ from the entry
        // above, because it says the rest are as above.
        if (info.registersForUser) {
            // Only the key and the folder's values differ.
            out << "\nRegisters " << ScopeText(TScope::User) << " (the other values as above)\n";
            print("Key", UninstallKey(*info.registersForUser));
            const json user = RegistersJson(*info.registersForUser);
            for (const auto& [name, value] : user.items())
                if (value != values[name]) print(name, value);
        }
    } else if (info.role == TrailerKind::Installer && !info.Damaged()) {
        out << "\nRegisters: nothing (the package asks for no uninstall entry)\n";
    }
    if (info.Damaged()) {
        out << "\nProblems\n";
        for (const auto& p : info.problems) out << "  " << p << "\n";
    }
}

}  // namespace

// Returns kExitOk, kExitUsage or kExitFailure. Normal output goes to out, and diagnostics and
// warnings go to err.
int RunScrpack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{"Builds screensaver installers from the setup stub, describes installer images and writes their winget manifests.", "scrpack"};
    // Exactly one subcommand must be given, so when neither build nor manifest ran, info is the
    // one that did.
    app.require_subcommand(1);
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("scrpack: ") + e.what() + "\nRun with --help for more information.\n";
    });

    // Optional values are parsed into plain locals and copied into the options only when given, so
    // BuildOptions keeps them unset and BuildInstaller can apply the defaults the help texts
    // describe.
    BuildOptions o;
    std::string readme, license, lang, baseDir, subDir, scrName;
    int licenseMode = 0;
    auto* build = app.add_subcommand("build", "Append a package to a copy of the setup stub.");
    build->add_option("--stub", o.stub, "The bare setup stub (setup.exe)")->required();
    build->add_option("--scr", o.scr, "The screensaver file")->required();
    build->add_option("--title", o.title, "Title: window caption, folder and uninstall entry (1-31 characters)")->required();
    build->add_option("-o,--output", o.output, "The installer to write (replaced if it exists)")->required();
    auto* readmeOpt = build->add_option("--readme", readme, "Readme text (UTF-8 or UTF-16 with BOM)");
    auto* licenseOpt = build->add_option("--license", license, "Licence text (UTF-8 or UTF-16 with BOM)");
    // The range check lets CLI11 reject out-of-range values at parse time, reported as a usage
    // error.
    auto* licenseModeOpt = build->add_option("--license-mode", licenseMode, "Licence page mode: 1-3 show it (default 1 with --license, else 0)")
                               ->check(CLI::Range(0, 255));
    auto* langOpt = build->add_option("--lang", lang, "Language text (UTF-8 or UTF-16 with BOM)");
    build->add_option("--link", o.link, "Web address shown by the wizard: http:, https: or mailto: (up to 101 characters)");
    auto* baseDirOpt = build->add_option("--base-dir", baseDir, "Default base folder (default \"<Program Files>\")");
    auto* subDirOpt = build->add_option("--sub-dir", subDir, "Default sub-folder (default: the title)");
    auto* scrNameOpt = build->add_option("--scr-name", scrName, "Installed file name (default: the --scr file's name)");
    build->add_flag("--uninstall-entry", o.uninstallEntry, "Register an uninstall entry");
    build->add_flag("--menu-shortcuts", o.menuShortcuts, "Create Start-menu shortcuts");
    build->add_flag("--desktop-shortcut", o.desktopShortcut, "Create a desktop shortcut");
    build->add_flag("--skip-directory-page", o.skipDirectoryPage, "Do not show the destination page");
    build->add_flag("--power-request-override", o.powerRequestOverride, "Register a display power-request override");
    build->add_option("--scope", o.scope,
                      "Who the installation is for: user, machine, or choose (default) to leave it to the wizard or "
                      "/CURRENTUSER and /ALLUSERS");
    build->add_option("--lang-for", o.langFor,
                      "A translation for one language: its Windows language identifier (1031 or 0x0407) and the file; "
                      "repeatable");
    build->add_option("--readme-for", o.readmeFor, "A translation's own readme: its language identifier and the file; repeatable");
    build->add_option("--license-for", o.licenseFor, "A translation's own licence: its language identifier and the file; repeatable");
    std::string languagesList;
    auto* languagesOpt = build->add_option("--languages", languagesList,
                                           "Bundled translations: all, or tags such as de,fr,ja");
    std::string sign;
    // How the command is run and its placeholders substituted happens inside BuildInstaller; here
    // it is only stored when the option is given.
    auto* signOpt = build->add_option("--sign", sign,
                                      "Signing command, run for the uninstaller and then the installer: {file} is signed in "
                                      "place, or {in} is read and {out} written");

    std::string image;
    bool asJson = false;
    // The info subcommand writes text unless --json is given, and its exit status reflects whether
    // the image is damaged.
    auto* info = app.add_subcommand("info", "Describe an installer or uninstaller image.");
    info->add_option("file", image, "The image")->required();
    info->add_flag("--json", asJson, "Write JSON");

    ManifestOptions m;
    // Like build's locals, these are copied into ManifestOptions only when given, so the version
    // and publisher can fall back to the screensaver's own resources.
    std::string manifestVersion, publisher, packageUrl, publisherUrl;
    auto* manifest = app.add_subcommand("manifest", "Write the winget manifest (1.10.0) of an installer.");
    manifest->add_option("installer", m.installer, "The installer")->required();
    manifest->add_option("--id", m.id, "Package identifier: Publisher.Package")->required();
    auto* versionOpt = manifest->add_option("--version", manifestVersion, "Package version (default: the screensaver's own)");
    auto* publisherOpt = manifest->add_option("--publisher", publisher, "Publisher (default: the screensaver's CompanyName)");
    manifest->add_option("--url", m.url, "Where the installer is downloaded from (http: or https:)")->required();
    manifest->add_option("--license", m.license, "Licence, e.g. MIT or Proprietary")->required();
    manifest->add_option("--short-description", m.shortDescription, "One line about the package")->required();
    auto* packageUrlOpt = manifest->add_option("--package-url", packageUrl, "The package's home page");
    auto* publisherUrlOpt = manifest->add_option("--publisher-url", publisherUrl, "The publisher's home page");
    manifest->add_option("-o,--output", m.outputDir, "Folder for the three files (made when missing)")->required();

    // CLI11's vector overload of parse consumes arguments from the back, so it expects them in
    // reverse order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // app.exit prints help or the error and returns 0 only for help-style exits, which are
        // mapped to success; everything else is a usage error.
        return app.exit(e, out, err) == 0 ? kExitOk : kExitUsage;
    }

    try {
        if (*build) {
            // count() is nonzero only when the option appeared, which keeps "not given" separate
            // from an explicit empty value.
            if (readmeOpt->count()) o.readme = readme;
            if (licenseOpt->count()) o.license = license;
            if (langOpt->count()) o.lang = lang;
            if (licenseModeOpt->count()) o.licenseMode = licenseMode;
            if (baseDirOpt->count()) o.baseDir = baseDir;
            if (subDirOpt->count()) o.subDir = subDir;
            if (scrNameOpt->count()) o.scrName = scrName;
            if (signOpt->count()) o.sign = sign;
            if (languagesOpt->count()) o.languages = languagesList;
            const BuildResult built = BuildInstaller(o);
            // The signing note depends only on whether --sign was given; a failed signing step
            // would have thrown before this line.
            out << o.output << ": installer written, " << built.size << " bytes (" << ArchitectureName(built.machine)
                << " stub" << (o.sign ? "; it and its uninstaller signed" : "") << ")\n";
            return kExitOk;
        }
        if (*manifest) {
            if (versionOpt->count()) m.version = manifestVersion;
            if (publisherOpt->count()) m.publisher = publisher;
            if (packageUrlOpt->count()) m.packageUrl = packageUrl;
            if (publisherUrlOpt->count()) m.publisherUrl = publisherUrl;
            const ManifestResult written = WriteWingetManifests(m);
            // Warnings go to err so that out lists only the written files and the summary.
            for (const auto& w : written.warnings) err << "scrpack: warning: " << w << "\n";
            for (const auto& f : written.files) out << f << "\n";
            out << "winget manifest written: version " << written.version << ", publisher " << written.publisher << "\n";
            return kExitOk;
        }
        const ImageInfo result = InspectImage(image);
        if (asJson)
            out << Dump(InfoJson(result), 2) << "\n";
        else
            PrintInfoText(result, out);
        // The description is printed even for a damaged image, but the exit code still reports
        // failure.
        return result.Damaged() ? kExitFailure : kExitOk;
    } catch (const EUsageError& e) {
        err << "scrpack: " << e.what() << "\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        err << "scrpack: " << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace scrpack
