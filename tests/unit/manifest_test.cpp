// What an installation registers, as scrpack info shows it; scrpack manifest; SHA-256.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "fileio.h"
#include "package/package.h"
#include "scrpack.h"
#include "scrpack_run.h"
#include "setupmain/readme_copy.h"
#include "sha256.h"
#include "version_builder.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace version_builder;

namespace {

// With the default chunk the whole message goes in one `Update`: at + npos wraps to npos, which
// ends the loop. An empty message makes no `Update` call at all. The digest is compared as
// upper-case hex.
std::string Digest(const std::string& message, std::size_t chunk = std::string::npos) {
    scrpack::Sha256 hash;
    for (std::size_t at = 0; at < message.size(); at += chunk) hash.Update(message.data() + at, std::min(chunk, message.size() - at));
    return scrpack::HexUpper(hash.Finish());
}

TEST(Sha256, FipsTestVectors) {
    // 56 bytes leave no room for padding and length in one 64-byte block, so the digest spans two
    // blocks.
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";  // 448 bits
    // 112 bytes, i.e. 896 bits.
    const std::string long896 =
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
    EXPECT_EQ(Digest(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    EXPECT_EQ(Digest("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(Digest(twoBlocks), "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1");
    EXPECT_EQ(Digest(long896), "CF5B16A778AF8380036CE59E7B0492370B249B11E8F07A51AFAC45037AFEE9D1");
    // A million "a", given in pieces that never meet a block's edge.
    EXPECT_EQ(Digest(std::string(1000000, 'a'), 997), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0");
}

// The chunk sizes sit on the padding edge (55 and 56 bytes leave room for the 8-byte length or
// not) and on the 64-byte block edge and its multiples.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    std::string message;
    // The bytes run through all 256 values because the char conversion wraps.
    for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 7 + 3);
    const std::string whole = Digest(message);
    for (std::size_t chunk : {1, 3, 55, 56, 63, 64, 65, 127, 128, 299}) EXPECT_EQ(Digest(message, chunk), whole) << chunk;
}

// What an installation of the image writes: the screensaver, the uninstaller as the setup
// makes it from the image, and the readme copy as the setup encodes it.
std::int64_t InstalledBytes(const std::string& image, const std::u16string& readme) {
    // Counts what an installation writes: the payload, the uninstaller written from the image, and
    // the readme copy as the setup encodes it, or nothing when there is no readme.
    MemorySource source(image);
    const TPackage package = LoadPackage(source);
    StringSink uninstaller;
    EXPECT_TRUE(WriteUninstallerImage(source, uninstaller, package.fileEnd, *package.header));
    const std::size_t copy = readme.empty() ? 0 : EncodeReadme(text::NormalizeLineBreaks(readme)).size();
    return PayloadLength(*package.header) + static_cast<std::int64_t>(uninstaller.bytes.size() + copy);
}

// A screensaver that says what it is.
std::string VersionedScreensaver(const std::vector<std::string>& strings, std::size_t size = 0) {
    // The version resource has fixed versions and one string table, as passed in. When `size` is
    // larger than the program, it is padded with 'z' to that size.
    std::string scr = Program(PeFormat::Pe32Plus, VersionTree(VersionInfo(Fixed({2, 5, 0, 9}, {2, 5, 0, 0}),
                                                                         {StringFileInfo({StringTable(u"040904B0", strings)})})));
    if (scr.size() < size) scr.resize(size, 'z');
    return scr;
}

// The screensaver grown so that an installation writes whole KiB and remainder bytes: at 0 a
// byte counted too many, at 1 a byte too few changes the estimate.
std::string Padded(std::string scr, std::int64_t installed, int remainder) {
    // The double modulo keeps the count non-negative. For installed 2050 and remainder 1: (1 -
    // 2050) % 1024 is -1, and (-1 + 1024) % 1024 is 1023, so 3073 bytes are written, 3 KiB plus 1.
    // This holds only if each added byte adds one installed byte, which `BuildAt` checks.
    scr.append(static_cast<std::size_t>(((remainder - installed) % 1024 + 1024) % 1024), 'z');
    return scr;
}

// Builds installers with the scrpack tool in a fresh temporary folder per test and reads what
// `info` reports about their uninstall entry.
class Registers : public ::testing::Test {
protected:
    void SetUp() override {
        // ctest runs each test as a process of its own, in parallel: the name keeps them apart.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is removed first so that leftovers of an earlier run cannot change a result.
        dir = fs::temp_directory_path() / (std::string("scrpack-") + test->test_suite_name() + "-" + test->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string stub = PeStub(512);
        WriteAll(dir / "stub.exe", stub);
        // A translation of the Uninstall key alone. Its word shows up in the uninstaller's file
        // name in the expected entries.
        WriteAll(dir / "lang.txt", "Setup\r\nUninstall=Deinstallieren\r\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Paths are passed to the tool as UTF-8 text.
    std::string Path(const std::string& name) const { return scrpack::PathToUtf8(dir / name); }

    // Builds twice: the second time with the screensaver grown to the remainder; returns the
    // bytes the installation writes.
    std::int64_t BuildAt(int remainder, const std::string& scr, const std::vector<std::string>& options,
                         const std::u16string& readme) {
        EXPECT_EQ(Build(scr, options).code, 0);
        // The first build only measures: the second adds enough 'z' bytes to the same screensaver
        // to reach the wanted remainder.
        EXPECT_EQ(Build(Padded(scr, InstalledBytes(ReadAll(dir / "out.exe"), readme), remainder), options).code, 0);
        const std::int64_t installed = InstalledBytes(ReadAll(dir / "out.exe"), readme);
        // A different remainder means the installed size did not grow byte for byte with the
        // screensaver.
        EXPECT_EQ(installed % 1024, remainder);
        return installed;
    }

    // Each build overwrites sky.scr and out.exe in the test's folder, so only the last build is
    // inspected afterwards. Extra options follow the required ones.
    Result Build(const std::string& scr, std::vector<std::string> extra) {
        WriteAll(dir / "sky.scr", scr);
        std::vector<std::string> args{"build", "--stub", Path("stub.exe"), "--scr", Path("sky.scr"), "-o", Path("out.exe")};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }

    // The exit code is not checked here: output that is not JSON makes `json::parse` throw, which
    // fails the test.
    json Info(const std::string& file) {
        const Result r = RunTool({"info", file, "--json"});
        return json::parse(r.out);
    }

    fs::path dir;
};

// With a remainder of 1 the estimate rounds up, so 3073 bytes register as 4 KiB. Blanks around the
// company and version strings are trimmed. The sub-folder's trailing backslash is dropped. The
// link keeps its spelling.
TEST_F(Registers, InfoShowsTheUninstallEntryOfAFirstInstallationIntoTheDefaultFolder) {
    const std::u16string readme = u"Read me\nplease\n";
    WriteAll(dir / "readme.txt", text::Utf16ToUtf8(readme));
    const std::vector<std::string> options{"--title",     "Sky",       "--scr-name", "Night Sky.scr",
                                           "--base-dir",  "D:\\Savers", "--sub-dir",  "Sky\\",
                                           "--link",      "HTTPS://example.org/sky",  "--readme",
                                           Path("readme.txt"), "--lang", Path("lang.txt"), "--uninstall-entry"};
    const std::vector<std::string> strings{String(u"CompanyName", u"  Glimmerdeck "), String(u"ProductVersion", u" 2.5 ")};
    const std::int64_t installed = BuildAt(1, VersionedScreensaver(strings), options, readme);
    const json expected = {
        {"DisplayName", "Sky"},
        {"DisplayVersion", "2.5"},
        {"Publisher", "Glimmerdeck"},
        {"URLInfoAbout", "HTTPS://example.org/sky"},
        {"NoModify", 1},
        {"NoRepair", 1},
        {"EstimatedSize", installed / 1024 + 1},
        {"UninstallString", "\"D:\\Savers\\Sky\\deinstallieren Night_Sk.exe\""},
        {"QuietUninstallString", "\"D:\\Savers\\Sky\\deinstallieren Night_Sk.exe\" -silent"},
        {"DisplayIcon", "D:\\Savers\\Sky\\Night_Sk.scr"},
        {"InstallLocation", "D:\\Savers\\Sky"},
    };
    // Comparing the whole object also proves that no other value is registered.
    EXPECT_EQ(Info(Path("out.exe"))["registers"], expected);
    // The key of the title Sky (UninstallKeyName, worked out as in package_test.cpp).
    EXPECT_EQ(Info(Path("out.exe"))["productCode"], "{72D83113-FE71-8954-82FF-695FEE1DE3AA}");
    // The plain text output shows the registry key under HKLM followed by the display name.
    EXPECT_NE(RunTool({"info", Path("out.exe")})
                  .out.find("\n  Key                   HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                            "{72D83113-FE71-8954-82FF-695FEE1DE3AA}\n  DisplayName           Sky\n"),
              std::string::npos);
    // At remainder 0 the KiB are whole and the estimate must not round up.
    const std::int64_t whole = BuildAt(0, VersionedScreensaver(strings), options, readme);
    EXPECT_EQ(Info(Path("out.exe"))["registers"]["EstimatedSize"], whole / 1024);
    // Building at remainder 1 again must reproduce the earlier size exactly, since the remaining
    // checks use `installed` from the first build.
    ASSERT_EQ(BuildAt(1, VersionedScreensaver(strings), options, readme), installed);

    const Result text = RunTool({"info", Path("out.exe")});
    EXPECT_NE(text.out.find("\n  UninstallString       \"D:\\Savers\\Sky\\deinstallieren Night_Sk.exe\"\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\n  EstimatedSize         " + std::to_string(installed / 1024 + 1) + "\n"), std::string::npos);
}

TEST_F(Registers, WhatThePackageLeavesOutIsNotRegistered) {
    // No version resource, so neither version nor publisher can be registered.
    const std::string plain = Program(PeFormat::Pe32, std::string());  // no version resource
    // Beyond Latin-1: the copy is UTF-8 with its byte-order mark wherever the setup runs.
    const std::u16string euro = u"5 \u20AC\r\nthe rest";
    WriteAll(dir / "euro.txt", text::Utf16ToUtf8(euro));
    WriteAll(dir / "other.txt", "Other\r\nUninstall=Deinstallieren\r\n");
    struct Case {
        const char* name;
        std::string scr;
        std::vector<std::string> options;
        std::u16string readme;
        // Each expected object omits `EstimatedSize`, which is filled in per build.
        json expected;  // the values checked; null: no entry at all
    };
    // In the second case, no base folder gives the `<Program Files>` placeholder. A mailto link
    // registers no `URLInfoAbout`. A translation without a Setup section leaves the English
    // "uninstall" word. In the third case, a blank sub-folder installs into the drive root, and
    // without a `ProductVersion` string the version comes from the fixed version.
    const Case cases[] = {
        {"no uninstall entry", plain, {"--title", "Sky"}, u"", nullptr},
        {"mail link, no version resource, default folder, a translation outside the setup's section",
         plain,
         {"--title", "Sky", "--scr-name", "sky.scr", "--link", "mailto:a@example.org", "--lang", Path("other.txt"),
          "--uninstall-entry"},
         u"",
         {{"DisplayName", "Sky"},
          {"NoModify", 1},
          {"NoRepair", 1},
          {"UninstallString", "\"<Program Files>\\Sky\\uninstall sky.exe\""},
          {"QuietUninstallString", "\"<Program Files>\\Sky\\uninstall sky.exe\" -silent"},
          {"DisplayIcon", "<Program Files>\\Sky\\sky.scr"},
          {"InstallLocation", "<Program Files>\\Sky"}}},
        {"readme beyond Latin-1, drive root, the fixed product version",
         VersionedScreensaver({String(u"FileVersion", u"7.0")}),
         {"--title", "Sky", "--scr-name", "s.scr", "--base-dir", "C:\\", "--sub-dir", " ", "--readme", Path("euro.txt"),
          "--uninstall-entry"},
         euro,
         {{"DisplayName", "Sky"},
          {"DisplayVersion", "2.5.0.0"},
          {"NoModify", 1},
          {"NoRepair", 1},
          {"UninstallString", "\"C:\\uninstall s.exe\""},
          {"QuietUninstallString", "\"C:\\uninstall s.exe\" -silent"},
          {"DisplayIcon", "C:\\s.scr"},
          {"InstallLocation", "C:\\"}}},
    };
    for (const auto& c : cases) {
        // Without `--uninstall-entry` both `registers` and `productCode` are JSON null, and the
        // text output says so.
        if (c.expected.is_null()) {
            ASSERT_EQ(Build(c.scr, c.options).code, 0) << c.name;
            EXPECT_TRUE(Info(Path("out.exe"))["registers"].is_null()) << c.name;
            EXPECT_TRUE(Info(Path("out.exe"))["productCode"].is_null()) << c.name;
            EXPECT_NE(RunTool({"info", Path("out.exe")}).out.find("\nRegisters: nothing (the package asks for no uninstall entry)\n"),
                      std::string::npos)
                << c.name;
            continue;
        }
        for (const int remainder : {0, 1}) {
            json expected = c.expected;
            // (n + 1023) / 1024 rounds up. At remainder 0 that is exactly n / 1024, and at
            // remainder 1 it is one more.
            expected["EstimatedSize"] = (BuildAt(remainder, c.scr, c.options, c.readme) + 1023) / 1024;
            EXPECT_EQ(Info(Path("out.exe"))["registers"], expected) << c.name << ", remainder " << remainder;
        }
    }
}

// The same options are built once per scope; only the scope changes the registered folder and key.
TEST_F(Registers, EachScopeHasItsKeyAndFolder) {
    const std::string scr = VersionedScreensaver({String(u"CompanyName", u"Glimmerdeck")});
    const auto built = [&](const char* scope) {
        EXPECT_EQ(Build(scr, {"--title", "Sky", "--scr-name", "sky.scr", "--base-dir", "D:\\Savers", "--sub-dir",
                              "\\Night Sky\\", "--uninstall-entry", "--scope", scope})
                      .code,
                  0);
        return Info(Path("out.exe"));
    };
    // Each call rebuilds out.exe, so the text checks below see the package built last, "choose".
    const json machine = built("machine"), user = built("user"), choose = built("choose");
    EXPECT_EQ(machine["registers"]["InstallLocation"], "D:\\Savers\\Night Sky");
    EXPECT_EQ(user["registers"]["InstallLocation"], "%LOCALAPPDATA%\\Programs\\Night Sky");
    EXPECT_EQ(user["registers"]["UninstallString"], "\"%LOCALAPPDATA%\\Programs\\Night Sky\\uninstall sky.exe\"");
    EXPECT_EQ(user["registers"]["DisplayIcon"], "%LOCALAPPDATA%\\Programs\\Night Sky\\sky.scr");
    // Apart from the folder, the same entry.
    for (const char* name : {"DisplayName", "Publisher", "EstimatedSize", "NoModify", "NoRepair"})
        EXPECT_EQ(user["registers"][name], machine["registers"][name]) << name;
    // A single-scope package reports no `registersForUser` at all.
    EXPECT_TRUE(machine["registersForUser"].is_null());
    EXPECT_TRUE(user["registersForUser"].is_null());
    // A package that leaves the choice has both.
    EXPECT_EQ(choose["registers"], machine["registers"]);
    EXPECT_EQ(choose["registersForUser"], user["registers"]);
    // The product code does not depend on the scope.
    for (const json* info : {&machine, &user})
        EXPECT_EQ((*info)["productCode"], choose["productCode"]);

    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{72D83113-FE71-8954-82FF-695FEE1DE3AA}\n";
    const std::string text = RunTool({"info", Path("out.exe")}).out;
    EXPECT_NE(text.find("\nRegisters for all users (uninstall entry of a first installation into the default\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\n  Key                   HKLM\\" + key + "  DisplayName           Sky\n"), std::string::npos) << text;
    // Only what differs, and it ends the description.
    const std::string forUser =
        "\nRegisters for the current user only (the other values as above)\n"
        "  Key                   HKCU\\" + key +
        "  UninstallString       \"%LOCALAPPDATA%\\Programs\\Night Sky\\uninstall sky.exe\"\n"
        "  QuietUninstallString  \"%LOCALAPPDATA%\\Programs\\Night Sky\\uninstall sky.exe\" -silent\n"
        "  DisplayIcon           %LOCALAPPDATA%\\Programs\\Night Sky\\sky.scr\n"
        "  InstallLocation       %LOCALAPPDATA%\\Programs\\Night Sky\n";
    // The user's part must end the text output and lists only the values that differ from the
    // all-users entry.
    ASSERT_GE(text.size(), forUser.size());
    EXPECT_EQ(text.substr(text.size() - forUser.size()), forUser) << text;

    // Rebuilt for the user scope alone: the description names only HKCU, and HKLM appears nowhere.
    built("user");
    const std::string userText = RunTool({"info", Path("out.exe")}).out;
    EXPECT_NE(userText.find("\nRegisters for the current user only (uninstall entry of a first installation into the default\n"),
              std::string::npos)
        << userText;
    EXPECT_NE(userText.find("\n  Key                   HKCU\\" + key), std::string::npos) << userText;
    EXPECT_EQ(userText.find("HKLM"), std::string::npos) << userText;
}

// Images assembled directly instead of by the tool still register, using the defaults shown by
// `<Program Files>\Aurora`. An uninstaller image, or an image whose texts size is damaged,
// registers nothing.
TEST_F(Registers, PackagesOfOtherToolsAndImagesThatInstallNothingRegisterNothingOrWithoutARecord) {
    // Without the checksum record the uninstaller is the whole stub.
    TestPackage pkg;
    pkg.stub = PeStub(0x600);
    // Sets the uninstall entry flag in the header, since the assembled image has no tool options.
    const auto assemble = [&] {
        TSetupHeader h = MakeHeader(pkg);
        h.Raw[hdr::UninstallEntryFlag] = 1;
        return AssembleImage(pkg, h);
    };
    for (const int remainder : {0, 1}) {
        pkg.scr = "SCREENSAVER";
        // `assemble` reads `pkg.scr`, so the measurement is taken before padding and checked after
        // it.
        pkg.scr = Padded(pkg.scr, InstalledBytes(assemble(), u""), remainder);
        ASSERT_EQ(InstalledBytes(assemble(), u"") % 1024, remainder);
        WriteAll(dir / "other.exe", assemble());
        const json registers = Info(Path("other.exe"))["registers"];
        EXPECT_EQ(registers["EstimatedSize"], (InstalledBytes(assemble(), u"") + 1023) / 1024) << remainder;
        EXPECT_EQ(registers["DisplayIcon"], "<Program Files>\\Aurora\\Aurora.scr");
    }
    const std::string image = assemble();

    pkg.trailer = TrailerKind::Uninstaller;
    WriteAll(dir / "uninstaller.exe", BuildImage(pkg));
    EXPECT_TRUE(Info(Path("uninstaller.exe"))["registers"].is_null());
    std::string damaged = image;
    // Changing the texts size field in the header makes the package unreadable for `info`, which
    // then reports no entry.
    damaged[damaged.size() - kHeaderAndTrailer + hdr::TextsSize] = 7;
    WriteAll(dir / "damaged.exe", damaged);
    EXPECT_TRUE(Info(Path("damaged.exe"))["registers"].is_null());
}

// Each test starts from out.exe built with an uninstall entry and no `--scope`. As the README test
// shows, such a package leaves the scope to choose.
class Manifest : public Registers {
protected:
    // An intact installer of a screensaver that names its version and company.
    void SetUp() override {
        Registers::SetUp();
        ASSERT_EQ(Build(VersionedScreensaver({String(u"CompanyName", u"Glimmerdeck"), String(u"ProductVersion", u"2.5")}),
                        {"--title", "Sky", "--uninstall-entry"})
                      .code,
                  0);
    }

    // Supplies every required option; `extra` goes last, so an option given there is passed after
    // the default one.
    std::vector<std::string> Args(std::vector<std::string> extra) const {
        std::vector<std::string> args{"manifest",
                                      Path("out.exe"),
                                      "--id",
                                      "Glimmerdeck.Sky",
                                      "--url",
                                      "https://example.org/SkySetup.exe",
                                      "--license",
                                      "MIT",
                                      "--short-description",
                                      "Stars drifting on black",
                                      "-o",
                                      Path("m")};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Reads a file the manifest command wrote into the m folder.
    std::string File(const std::string& name) const { return ReadAll(dir / "m" / name); }
};

TEST_F(Manifest, VersionAndPublisherComeFromTheScreensaverUnlessGiven) {
    // Success writes nothing to stderr. Stdout lists the three written files in order, then a
    // summary with the version and publisher taken from the screensaver.
    const Result r = RunTool(Args({}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Path("m/Glimmerdeck.Sky.yaml") + "\n" + Path("m/Glimmerdeck.Sky.locale.en-US.yaml") + "\n" +
                         Path("m/Glimmerdeck.Sky.installer.yaml") + "\nwinget manifest written: version 2.5, publisher Glimmerdeck\n");
    EXPECT_NE(File("Glimmerdeck.Sky.yaml").find("\nPackageVersion: \"2.5\"\n"), std::string::npos);
    const std::string locale = File("Glimmerdeck.Sky.locale.en-US.yaml");
    EXPECT_NE(locale.find("\nPublisher: Glimmerdeck\n"), std::string::npos) << locale;
    EXPECT_NE(locale.find("\nPackageName: Sky\n"), std::string::npos) << locale;
    const std::string installer = File("Glimmerdeck.Sky.installer.yaml");
    EXPECT_NE(installer.find("\n- Architecture: x86\n"), std::string::npos) << installer;
    // The registered version equals the package's and is left out of the entry.
    EXPECT_NE(installer.find("  AppsAndFeaturesEntries:\n  - DisplayName: Sky\n    Publisher: Glimmerdeck\n"
                             "    ProductCode: \"{72D83113-FE71-8954-82FF-695FEE1DE3AA}\"\n    InstallerType: exe\n"),
              std::string::npos)
        << installer;

    // The given version and publisher replace the screensaver's in the package and locale files.
    ASSERT_EQ(RunTool(Args({"--version", "2.5.1", "--publisher", "Glimmerdeck Ltd"})).code, 0);
    EXPECT_NE(File("Glimmerdeck.Sky.yaml").find("\nPackageVersion: \"2.5.1\"\n"), std::string::npos);
    EXPECT_NE(File("Glimmerdeck.Sky.locale.en-US.yaml").find("\nPublisher: Glimmerdeck Ltd\n"), std::string::npos);
    // The entry keeps what the installation registers.
    EXPECT_NE(File("Glimmerdeck.Sky.installer.yaml")
                  .find("  - DisplayName: Sky\n    Publisher: Glimmerdeck\n    DisplayVersion: \"2.5\"\n"),
              std::string::npos);
}

// The installer entries of the installer file, each from its "- Architecture" on.
std::vector<std::string> InstallerEntries(const std::string& file) {
    // 13 is the length of "\nInstallers:\n". Taking one byte more than end - begin - 13 keeps the
    // line break before "ManifestType", so the last entry ends in a newline like the others.
    // Entries are split at each "\n- " and keep their own closing newline.
    const std::size_t begin = file.find("\nInstallers:\n"), end = file.find("\nManifestType: ");
    EXPECT_NE(begin, std::string::npos);
    const std::string list = file.substr(begin + 13, end - begin - 12);
    std::vector<std::string> entries;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t next = list.find("\n- ", at);
        entries.push_back(list.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at));
        at = next == std::string::npos ? list.size() : next + 1;
    }
    return entries;
}

// Removes the first occurrence of each line. An empty line matches at 0 and erases nothing, so a
// missing `Custom` line needs no special case.
std::string Without(std::string entry, const std::vector<std::string>& lines) {
    for (const auto& line : lines)
        if (const std::size_t at = entry.find(line); at != std::string::npos) entry.erase(at, line.size());
    return entry;
}

// A "choose" package gets two entries, machine then user: each has its own switch, and only the
// machine entry declares that it elevates itself. Single-scope packages get one entry without a
// switch.
TEST_F(Manifest, EachScopeThePackageAllowsHasItsEntry) {
    struct Expected {
        const char* scope;
        const char* custom;  // the switch that picks the scope, or none
        bool elevatesSelf;
    };
    const std::pair<const char*, std::vector<Expected>> cases[] = {
        {"choose", {{"machine", "/ALLUSERS", true}, {"user", "/CURRENTUSER", false}}},
        {"machine", {{"machine", nullptr, true}}},
        {"user", {{"user", nullptr, false}}},
    };
    // Collects each entry with its scope-specific lines removed. A single distinct remainder
    // proves the entries agree in everything else.
    std::set<std::string> rest;
    for (const auto& [scope, expected] : cases) {
        SCOPED_TRACE(scope);
        ASSERT_EQ(Build(VersionedScreensaver({String(u"CompanyName", u"Glimmerdeck"), String(u"ProductVersion", u"2.5")}),
                        {"--title", "Sky", "--uninstall-entry", "--scope", scope})
                      .code,
                  0);
        ASSERT_EQ(RunTool(Args({})).code, 0);
        const std::string file = File("Glimmerdeck.Sky.installer.yaml");
        const std::vector<std::string> entries = InstallerEntries(file);
        ASSERT_EQ(entries.size(), expected.size()) << file;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Expected& e = expected[i];
            const std::string& entry = entries[i];
            const std::string scopeLine = std::string("  Scope: ") + e.scope + "\n";
            EXPECT_NE(entry.find(scopeLine), std::string::npos) << entry;
            // The scope's switch goes before the folder, as winget passes them.
            const std::string customLine = e.custom ? std::string("    Custom: ") + e.custom + "\n" : "";
            // The log line, the optional scope switch and the install location must follow one
            // another directly, in this order.
            EXPECT_NE(entry.find("    Log: \"/LOG=\\\"<LOGPATH>\\\"\"\n" + customLine + "    InstallLocation: /D=<INSTALLPATH>\n"),
                      std::string::npos)
                << entry;
            if (!e.custom) EXPECT_EQ(entry.find("Custom"), std::string::npos) << entry;
            const std::string elevation = "  ElevationRequirement: elevatesSelf\n";
            EXPECT_EQ(entry.find(elevation) != std::string::npos, e.elevatesSelf) << entry;
            // The elevation requirement may appear only in the exact form checked above.
            EXPECT_EQ(entry.find("ElevationRequirement") != std::string::npos, e.elevatesSelf) << entry;
            EXPECT_NE(entry.find("    ProductCode: \"{72D83113-FE71-8954-82FF-695FEE1DE3AA}\"\n"), std::string::npos) << entry;
            // The hash is the installer's, whose header differs by its scope.
            const std::size_t sha = entry.find("  InstallerSha256: ");
            ASSERT_NE(sha, std::string::npos);
            // The hash line differs between builds of different scopes, so it is removed before
            // comparing.
            const std::string shaLine = entry.substr(sha, entry.find('\n', sha) + 1 - sha);
            rest.insert(Without(entry, {scopeLine, customLine, elevation, shaLine}));
        }
    }
    // Otherwise every entry is the one a package of a single scope had before.
    EXPECT_EQ(rest.size(), 1u);
}

// The README shows the switches of a package that leaves the scope open, entry by entry, as
// scrpack writes them (each value as YAML reads it).
TEST_F(Manifest, TheReadmeShowsTheSwitchesOfEachEntry) {
    ASSERT_EQ(Build(VersionedScreensaver({String(u"CompanyName", u"Glimmerdeck"), String(u"ProductVersion", u"2.5")}),
                    {"--title", "Sky", "--uninstall-entry"})
                  .code,
              0);
    ASSERT_EQ(RunTool(Args({})).code, 0);
    // Collects the four-space-indented lines that follow each "  InstallerSwitches:" line. Quoted
    // values lose their quotes and \" escapes, so the README and the YAML compare as values rather
    // than spellings.
    const auto switches = [](std::istream& in) {
        std::vector<std::vector<std::string>> blocks;
        bool inBlock = false;
        for (std::string line; std::getline(in, line);) {
            if (line == "  InstallerSwitches:") {
                blocks.emplace_back();
                inBlock = true;
            } else if (inBlock && line.starts_with("    ")) {
                std::string value = line.substr(line.find(": ") + 2);
                if (value.starts_with('"')) value = text::Utf16ToUtf8(text::ReplaceAll(
                    text::Utf8ToUtf16(value.substr(1, value.size() - 2)), u"\\\"", u"\""));
                blocks.back().push_back(line.substr(4, line.find(": ") - 4) + ": " + value);
            } else {
                inBlock = false;
            }
        }
        return blocks;
    };
    std::ifstream readme(std::string(SOURCE_DIR) + "/README.md");
    std::istringstream written(File("Glimmerdeck.Sky.installer.yaml"));
    const auto shown = switches(readme);
    // The README must show the same switches, in the same order, as the manifest written for a
    // package that leaves the scope open.
    EXPECT_EQ(shown, switches(written));
    EXPECT_EQ(shown.size(), 2u);
}

// Every value the manifest could not hold exits with code 2 before the m folder is created.
TEST_F(Manifest, ValuesAManifestCannotHoldAreUsageErrorsAndWriteNothing) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"one part", {"--id", "Sky"}},
        {"nine parts", {"--id", "a.b.c.d.e.f.g.h.i"}},
        {"an empty part", {"--id", "Glimmerdeck..Sky"}},
        {"a part of 33 characters", {"--id", "Glimmerdeck." + std::string(33, 's')}},
        {"a blank in the identifier", {"--id", "Glimmer deck.Sky"}},
        {"a no-break space in the identifier", {"--id", "Glimmer\xC2\xA0" "deck.Sky"}},
        {"a colon in the identifier", {"--id", "Glimmerdeck.Sky:2"}},
        {"a file address", {"--url", "file:///C:/SkySetup.exe"}},
        {"an address without a host", {"--url", "https://"}},
        {"a blank in the address", {"--url", "https://example.org/Sky Setup.exe"}},
        {"a short licence", {"--license", "GP"}},
        {"a long description", {"--short-description", std::string(257, 'd')}},
        {"a slash in the version", {"--version", "2.5/beta"}},
        {"a publisher of one character", {"--publisher", "G"}},
        {"a package address of another scheme", {"--package-url", "ftp://example.org/"}},
        {"no value", {"--license"}},
        {"invalid UTF-8", {"--license", "MIT \xFF"}},
    };
    for (const auto& [name, extra] : cases) {
        const Result r = RunTool(Args(extra));
        EXPECT_EQ(r.code, 2) << name << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "m")) << name;
    }
    // Without `--url`, `--license` and `--short-description` the command is a usage error as well.
    const Result missing = RunTool({"manifest", Path("out.exe"), "--id", "Glimmerdeck.Sky", "-o", Path("m")});
    EXPECT_EQ(missing.code, 2);

    // Neither given nor in the screensaver.
    ASSERT_EQ(Build(Program(PeFormat::Pe32, std::string()), {"--title", "Sky", "--uninstall-entry"}).code, 0);
    // A version or publisher that is neither given nor found in the screensaver is a usage error
    // naming the switch to give.
    EXPECT_EQ(RunTool(Args({"--publisher", "Glimmerdeck"})).err,
              "scrpack: the screensaver carries no version resource with a version: give --version\n");
    EXPECT_EQ(RunTool(Args({"--version", "1.0"})).err,
              "scrpack: the screensaver's version resource names no company: give --publisher\n");
    EXPECT_EQ(RunTool(Args({"--version", "1.0"})).code, 2);
    EXPECT_FALSE(fs::exists(dir / "m"));
}

// Installers that cannot be read or described fail with code 1, unlike usage errors, and write
// nothing.
TEST_F(Manifest, InstallersThatCannotBeDescribedFailWithoutWriting) {
    const std::string installer = ReadAll(dir / "out.exe");
    std::string damaged = installer;
    // Flipping one bit in the middle of the image changes the screensaver's bytes, so its checksum
    // no longer matches.
    damaged[damaged.size() / 2] ^= 1;  // inside the screensaver: the checksum differs
    WriteAll(dir / "damaged.exe", damaged);
    WriteAll(dir / "bare.exe", PeStub(512));
    std::string arm = installer;
    // Writes another 2-byte value at offset 0x84 of the image, the case labelled "another
    // machine".
    PutLe(arm, 0x80 + 4, 0x1C4, 2);
    WriteAll(dir / "arm.exe", arm);
    const std::pair<const char*, std::string> cases[] = {
        {"damaged", "damaged.exe"}, {"no package", "bare.exe"}, {"missing", "none.exe"}, {"another machine", "arm.exe"}};
    for (const auto& [name, file] : cases) {
        std::vector<std::string> args = Args({});
        // Only the installer path is swapped; every option stays valid.
        args[1] = Path(file);
        const Result r = RunTool(args);
        EXPECT_EQ(r.code, 1) << name << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "m")) << name;
    }
    // A one-character title cannot be a package name.
    ASSERT_EQ(Build(VersionedScreensaver({String(u"CompanyName", u"Co"), String(u"ProductVersion", u"1")}),
                    {"--title", "S", "--uninstall-entry"})
                  .code,
              0);
    // The title comes from the package rather than a switch, so the failure is code 1, not 2.
    EXPECT_EQ(RunTool(Args({})).code, 1);
    EXPECT_FALSE(fs::exists(dir / "m"));
}

// Without an uninstall entry the manifest is still written, with code 0, but a warning goes to
// stderr and the installer file carries no `AppsAndFeaturesEntries`.
TEST_F(Manifest, AnInstallerWithoutUninstallEntryGetsAWarningAndNoEntry) {
    ASSERT_EQ(Build(VersionedScreensaver({String(u"CompanyName", u"Co"), String(u"ProductVersion", u"1")}), {"--title", "Sky"})
                  .code,
              0);
    const Result r = RunTool(Args({}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("scrpack: warning: "), std::string::npos);
    EXPECT_EQ(File("Glimmerdeck.Sky.installer.yaml").find("AppsAndFeaturesEntries"), std::string::npos);
}

}  // namespace
