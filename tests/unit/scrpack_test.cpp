/*
 * Tests a packer that turns a Windows stub program and a screensaver into an installer image, and
 * reads such images back. Most tests write inputs into a fresh temporary folder through the
 * Scrpack fixture, run the tool's build or info command with RunTool, and check the exit code, the
 * messages and the bytes written. A build lays out the stub, any translations, a checksum record,
 * the screensaver, the UTF-16LE texts, a fixed-size header and a trailer signature. info reads an
 * image back into JSON or text, listing blocks, header fields, checksum state and problems.
 * Refused builds must exit 1 or 2, print nothing on stdout, and leave the earlier output in place
 * with no temporary file. Other tests cover stub architectures, text decoding, atomic output,
 * damaged images, signing through an external command, and bundled or publisher translations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/crc32.h"
#include "common/text.h"
#include "fileio.h"
#include "image_builder.h"
#include "scrpack.h"
#include "bundled.h"
#include "package/languages.h"
#include "scrpack_run.h"
#include "signing.h"
#include "package/package.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Encodes each UTF-16 unit as two little-endian bytes, so u"ab" gives 4 bytes. Texts and
// signatures are stored in the image in this form, and the expected bytes in these tests are built
// with it.
std::string Utf16Le(std::u16string_view s) {
    std::string out;
    text::AppendUtf16Le(out, s);
    return out;
}

// Just enough of a Windows program: PE headers, then section bytes up to size.
std::string FakeStub(PeFormat format = PeFormat::Pe32, std::size_t size = 512) {
    // PeStub supplies the headers. The loop fills every byte from 0x200 up to size with a
    // 23-letter cycle, so a stub copied to the wrong place fails the byte comparisons. With the
    // default size of 512 the loop does nothing, and the stub is exactly what PeStub wrote.
    std::string s = PeStub(size, format);
    for (std::size_t i = 0x200; i < size; ++i) s[i] = static_cast<char>('a' + i % 23);
    return s;
}

// A file that only starts like a Windows program: MZ, and "PE" at lfanew if that fits.
std::string MzOnly(std::uint32_t lfanew) {
    // The whole file gets the same 23-letter filler first, so the only structure in it is what the
    // next lines write.
    const std::size_t size = 512;
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 23);
    s[0] = 'M';
    s[1] = 'Z';
    // Stores lfanew little-endian in the four bytes at 0x3C, the DOS header field that gives the
    // PE header's offset.
    for (int i = 0; i < 4; ++i) s[0x3C + i] = static_cast<char>(lfanew >> (8 * i));
    // The signature is only written when it fits inside the 512 bytes. MzOnly(4096) therefore
    // leaves an offset that points past the end, which the StubPeOutside refusal needs.
    if (lfanew + 4 <= size) s.replace(lfanew, 4, std::string("PE\0\0", 4));
    return s;
}

std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    // i*131 alone would repeat every 256 bytes. Adding i/256 shifts each 256-byte run, so a block
    // copied 256 bytes off would not compare equal.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    return s;
}

// Gives each test its own folder holding a 512-byte fake stub and a 70000-byte patterned
// screensaver. It also provides the helpers that build the command line, run info and list files a
// run left behind.
class Scrpack : public ::testing::Test {
protected:
    void SetUp() override {
        // The static counter makes folder names unique across the whole run, even when two tests
        // share a name.
        static std::atomic<int> counter{0};
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterised test names contain '/', which would otherwise create a subfolder.
        std::replace(name.begin(), name.end(), '/', '_');
        dir = fs::temp_directory_path() / ("scrpack-test-" + std::to_string(counter++) + "-" + name);
        // Clears anything a crashed earlier run left under the same name before the fixture's
        // inputs are written.
        fs::remove_all(dir);
        fs::create_directories(dir);
        stubBytes = FakeStub();
        scrBytes = Pattern(70000);  // more than one copy chunk
        WriteAll(Path("stub.exe"), stubBytes);
        WriteAll(Path("sky.scr"), scrBytes);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Paths are passed to the tool as UTF-8 strings, the same form the tool's own messages use.
    std::string Path(const std::string& name) const { return scrpack::PathToUtf8(dir / name); }

    // The fixture's stub, screensaver and output come first and the test's options follow. --title
    // is left to each test, because some tests need to omit it.
    std::vector<std::string> BuildArgs(std::vector<std::string> extra) const {
        std::vector<std::string> args{"build", "--stub", Path("stub.exe"), "--scr", Path("sky.scr"), "-o", Path("out.exe")};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // The exit code is checked with EXPECT, not ASSERT, so the output is still parsed and shown.
    // json::parse throws if info printed anything other than JSON, which fails the test.
    json Info(const std::string& file, int expectedCode = 0) const {
        const Result r = RunTool({"info", file, "--json"});
        EXPECT_EQ(r.code, expectedCode) << r.out << r.err;
        return json::parse(r.out);
    }

    // Names in the folder other than the fixture's inputs: what a build left behind.
    std::vector<std::string> Leftovers(const std::set<std::string>& inputs) const {
        // Only names are compared. An empty result means no temporary file, partial installer or
        // sign log was left behind.
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir))
            if (!inputs.count(e.path().filename().string())) found.push_back(e.path().filename().string());
        return found;
    }

    fs::path dir;
    std::string stubBytes, scrBytes;
};

TEST_F(Scrpack, BuildsTheImageByteForByteAndInfoDecodesEveryField) {
    // The three text files use three encodings: UTF-8 with a BOM, UTF-16BE and UTF-16LE. Each is
    // stored in the image as UTF-16LE.
    WriteAll(Path("readme.txt"), "\xEF\xBB\xBFRead me\r\n\xC3\x84rger \xF0\x9F\x98\x80\n");  // UTF-8 with BOM
    WriteAll(Path("license.txt"), std::string("\xFE\xFF\x00L\x00i\x00\xE9", 8));          // UTF-16BE
    WriteAll(Path("lang.txt"), std::string("\xFF\xFESx=y", 6));                            // UTF-16LE
    // Every build option is given, so every header field takes a value that differs from its
    // default.
    const Result r = RunTool(BuildArgs({"--title", "Sky \xC3\x9C", "--readme", Path("readme.txt"), "--license",
                                    Path("license.txt"), "--license-mode", "3", "--lang", Path("lang.txt"), "--link",
                                    "https://example.org/s", "--base-dir", "D:\\Savers", "--sub-dir", "Sky\\Demo",
                                    "--scr-name", "Sky Saver.scr", "--uninstall-entry", "--menu-shortcuts",
                                    "--desktop-shortcut", "--skip-directory-page", "--power-request-override"}));
    ASSERT_EQ(r.code, 0) << r.err;

    // Expected texts after decoding. The BOM is dropped, CRLF is kept, and the astral character
    // becomes a surrogate pair.
    const std::string readme = Utf16Le(u"Read me\r\n\u00C4rger \U0001F600\n");
    const std::string license = Utf16Le(u"Li\u00E9");
    const std::string lang = std::string("Sx=y", 4);  // stored as read: the file already was UTF-16LE
    // The texts block is readme, then licence, then language, back to back with no separators.
    const std::string texts = readme + license + lang;

    const std::string image = ReadAll(Path("out.exe"));
    // The checksum record lies between the program and the screensaver and covers the rest.
    const std::size_t recordAt = stubBytes.size(), scrAt = recordAt + kChecksumRecordSize;
    // Worked layout: the stub takes 512 bytes, so the record starts at 512. The screensaver starts
    // after the record, and the texts start 70000 bytes after that. The header and trailer
    // together close the file.
    const std::size_t textsAt = scrAt + scrBytes.size(), headerAt = textsAt + texts.size();
    ASSERT_EQ(image.size(), headerAt + kHeaderAndTrailer);
    EXPECT_EQ(image.substr(0, recordAt), stubBytes);
    const std::string covered = image.substr(scrAt);
    // The record states the size and CRC-32 of everything from the screensaver to the end of the
    // file, header and trailer included. The CRC-32 is seeded with 0.
    const auto record = ChecksumRecordBytes({static_cast<std::uint32_t>(covered.size()), Crc32(0, covered.data(), covered.size())});
    EXPECT_EQ(image.substr(recordAt, kChecksumRecordSize), std::string(record.begin(), record.end()));
    // The first 8 bytes of the record are its ASCII tag.
    EXPECT_EQ(image.substr(recordAt, 8), "ScrCRC32");
    EXPECT_EQ(image.substr(scrAt, scrBytes.size()), scrBytes);
    EXPECT_EQ(image.substr(textsAt, texts.size()), texts);
    // The trailer is the UTF-16LE text "Parvol.sig", 20 bytes long, in the last kTrailerSize bytes
    // of the file.
    EXPECT_EQ(image.substr(image.size() - kTrailerSize), Utf16Le(u"Parvol.sig"));

    TSetupHeader h;
    // Copies the raw header bytes out of the image at headerAt, to check fields that info does not
    // decode.
    image.copy(reinterpret_cast<char*>(h.Raw.data()), kHeaderSize, headerAt);
    EXPECT_EQ(h.UninstallMarker(), u"SCRSet.sig");
    // Reserved4 spans three bytes, so the two bytes after it are checked too. Each one must be
    // written as zero.
    for (std::size_t reserved : {hdr::Reserved1, hdr::Reserved2, hdr::Reserved3, hdr::Reserved4, hdr::Reserved4 + 1, hdr::Reserved4 + 2})
        EXPECT_EQ(h.Raw[reserved], 0) << "reserved byte at " << reserved;
    // Length byte plus UTF-8, not UTF-16.
    EXPECT_EQ(h.Raw[hdr::DefaultBaseDir], 9);
    // The length byte of 9 matches the nine bytes of D:\Savers that follow it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h.Raw[hdr::DefaultBaseDir + 1]), 9), "D:\\Savers");

    const json info = Info(Path("out.exe"));
    EXPECT_EQ(info["role"], "installer");
    EXPECT_EQ(info["fileEnd"], image.size());
    EXPECT_EQ(info["problems"], json::array());
    // PackageSize counts the screensaver, the texts and a fixed 1356. LanguageLength counts UTF-16
    // units, so the 4 language bytes give 2. TextsSize, ReadmeSize and LicenseSize are byte
    // counts.
    const json expectedHeader = {
        {"PackageSize", scrBytes.size() + texts.size() + 1356},
        {"ScrFileName", "Sky Saver.scr"},
        {"Title", "Sky \xC3\x9C"},
        {"LinkAddress", "https://example.org/s"},
        {"UninstallEntryFlag", true},
        {"MenuShortcutsFlag", true},
        {"DesktopShortcutFlag", true},
        {"Reserved1", 0},
        {"TextsSize", texts.size()},
        {"ReadmeSize", readme.size()},
        {"LicenseSize", license.size()},
        {"LanguageLength", lang.size() / 2},
        {"Reserved2", 0},
        {"DefaultBaseDir", "D:\\Savers"},
        {"DefaultSubDir", "Sky\\Demo"},
        {"SkipDirectoryPage", true},
        {"UninstallMarker", "SCRSet.sig"},
        {"LicenseMode", 3},
        {"Reserved3", 0},
        {"PowerRequestOverride", true},
        {"Reserved4", {0, 0, 0}},
    };
    EXPECT_EQ(info["header"], expectedHeader);

    const json& b = info["blocks"];
    // Looks up a named block in info's "blocks" object and returns it as an (offset, size) pair,
    // for direct comparison with the computed layout.
    auto at = [&](const char* name) { return std::pair{b[name]["offset"].get<std::size_t>(), b[name]["size"].get<std::size_t>()}; };
    EXPECT_EQ(at("stub"), std::pair(std::size_t{0}, recordAt));
    EXPECT_EQ(at("checksum"), std::pair(recordAt, kChecksumRecordSize));
    EXPECT_EQ(info["checksum"]["verified"], true);
    EXPECT_EQ(info["checksum"]["stated"], info["checksum"]["computed"]);
    EXPECT_EQ(at("screensaver"), std::pair(scrAt, scrBytes.size()));
    EXPECT_EQ(at("texts"), std::pair(textsAt, texts.size()));
    // The readme starts where the texts block starts. The licence and language blocks follow at
    // running offsets.
    EXPECT_EQ(at("readme"), std::pair(textsAt, readme.size()));
    EXPECT_EQ(at("license"), std::pair(textsAt + readme.size(), license.size()));
    EXPECT_EQ(at("language"), std::pair(textsAt + readme.size() + license.size(), lang.size()));
    EXPECT_EQ(at("header"), std::pair(headerAt, kHeaderSize));
    EXPECT_EQ(at("trailer"), std::pair(image.size() - kTrailerSize, kTrailerSize));
    // The file ends exactly at the trailer, so info reports no bytes after it.
    EXPECT_FALSE(b.contains("afterTrailer"));

    // The text form carries the same facts.
    const Result text = RunTool({"info", Path("out.exe")});
    EXPECT_EQ(text.code, 0);
    EXPECT_NE(text.out.find("Role:     installer"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("LicenseMode           3"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(", verified"), std::string::npos) << text.out;
}

// With only --title given, each field falls back to a value derived from the title or the --scr
// file, or to an empty or false setting.
TEST_F(Scrpack, DefaultsComeFromTheTitleAndTheScreensaverFile) {
    ASSERT_EQ(RunTool(BuildArgs({"--title", "Aurora"})).code, 0);
    const json h = Info(Path("out.exe"))["header"];
    // The installed file name comes from the --scr file's own name.
    EXPECT_EQ(h["ScrFileName"], "sky.scr");
    EXPECT_EQ(h["DefaultBaseDir"], "<Program Files>");
    EXPECT_EQ(h["DefaultSubDir"], "Aurora");
    EXPECT_EQ(h["LinkAddress"], "");
    EXPECT_EQ(h["LicenseMode"], 0);
    EXPECT_EQ(h["TextsSize"], 0);
    // With no texts, PackageSize is just the screensaver plus 1356.
    EXPECT_EQ(h["PackageSize"], scrBytes.size() + 1356);
    for (const char* flag : {"UninstallEntryFlag", "MenuShortcutsFlag", "DesktopShortcutFlag", "SkipDirectoryPage", "PowerRequestOverride"})
        EXPECT_EQ(h[flag], false) << flag;

    // A licence turns the licence page on unless a mode is given.
    WriteAll(Path("license.txt"), "Terms");
    ASSERT_EQ(RunTool(BuildArgs({"--title", "Aurora", "--license", Path("license.txt")})).code, 0);
    EXPECT_EQ(Info(Path("out.exe"))["header"]["LicenseMode"], 1);
    ASSERT_EQ(RunTool(BuildArgs({"--title", "Aurora", "--license", Path("license.txt"), "--license-mode", "0"})).code, 0);
    EXPECT_EQ(Info(Path("out.exe"))["header"]["LicenseMode"], 0);
}

// Each value sits exactly at its limit. The title has 31 UTF-16 units, the name 251+4 = 255 units,
// and the link 8+93 = 101 units. The base and sub folders have 250 UTF-8 bytes each, and the sub
// folder has only 125 characters.
TEST_F(Scrpack, AcceptsEveryValueAtItsLimit) {
    const std::string title(31, 'T');
    const std::string name(251, 'n');
    const std::string link = "https://" + std::string(93, 'l');
    const std::string base(250, 'b');
    // 125 two-byte characters: 250 UTF-8 bytes.
    std::string sub;
    for (int i = 0; i < 125; ++i) sub += "\xC3\xA9";
    ASSERT_EQ(RunTool(BuildArgs({"--title", title, "--scr-name", name + ".scr", "--link", link, "--base-dir", base, "--sub-dir", sub})).code, 0);
    const json h = Info(Path("out.exe"))["header"];
    EXPECT_EQ(h["Title"], title);
    EXPECT_EQ(h["ScrFileName"], name + ".scr");
    EXPECT_EQ(h["LinkAddress"], link);
    EXPECT_EQ(h["DefaultBaseDir"], base);
    EXPECT_EQ(h["DefaultSubDir"], sub);
}

TEST_F(Scrpack, KeepsWebLinksOfEverySchemeAsGiven) {
    // http, https and mailto are accepted whatever their letter case, and each link must come back
    // from info unchanged.
    for (const std::string link : {"http://example.org", "HTTPS://Example.org/Aurora", "MailTo:saver@example.org?subject=Aurora&x=1"}) {
        ASSERT_EQ(RunTool(BuildArgs({"--title", "Aurora", "--link", link})).code, 0) << link;
        EXPECT_EQ(Info(Path("out.exe"))["header"]["LinkAddress"], link);
    }
}

TEST_F(Scrpack, ScopeGoesIntoItsHeaderByteAndInfoTellsIt) {
    struct Case {
        std::vector<std::string> option;
        std::uint8_t byte;
        const char* name;
        const char* text;
    };
    // No --scope and --scope choose both write 0. user writes 'U' and machine writes 'M'. info
    // must name each scope in JSON and describe it in text.
    const Case cases[] = {
        {{}, 0, "choose", "Scope:    chosen at installation (for the current user only or for all users)\n"},
        {{"--scope", "choose"}, 0, "choose", "Scope:    chosen at installation (for the current user only or for all users)\n"},
        {{"--scope", "user"}, 'U', "user", "Scope:    for the current user only\n"},
        {{"--scope", "machine"}, 'M', "machine", "Scope:    for all users\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> extra{"--title", "Aurora"};
        extra.insert(extra.end(), c.option.begin(), c.option.end());
        ASSERT_EQ(RunTool(BuildArgs(extra)).code, 0);
        const std::string image = ReadAll(Path("out.exe"));
        // The header starts kHeaderAndTrailer bytes before the end of the file, so this reads the
        // scope byte straight from the image.
        EXPECT_EQ(static_cast<std::uint8_t>(image[image.size() - kHeaderAndTrailer + hdr::Scope]), c.byte);
        const json info = Info(Path("out.exe"));
        EXPECT_EQ(info["scope"], c.name);
        // The raw dump keeps the field's name.
        EXPECT_EQ(info["header"]["Reserved3"], c.byte);
        const std::string text = RunTool({"info", Path("out.exe")}).out;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }

    // A package of another tool with something else in the byte leaves the choice open; its
    // uninstaller decides nothing.
    TestPackage pkg;
    // MakeHeader and AssembleImage build an image by hand, so the header byte can hold a value the
    // tool never writes.
    pkg.stub = FakeStub();
    TSetupHeader h = MakeHeader(pkg);
    // A lowercase 'u' matches neither 'U' nor 'M', so info reports "choose" while still dumping
    // the raw byte.
    h.Raw[hdr::Scope] = 'u';
    WriteAll(Path("other.exe"), AssembleImage(pkg, h));
    EXPECT_EQ(Info(Path("other.exe"))["scope"], "choose");
    EXPECT_EQ(Info(Path("other.exe"))["header"]["Reserved3"], 'u');
    // With the uninstaller trailer, scope is reported as null even though the byte holds 'U', and
    // the text form prints no Scope line at all.
    pkg.trailer = TrailerKind::Uninstaller;
    h.Raw[hdr::Scope] = 'U';
    WriteAll(Path("uninstaller.exe"), AssembleImage(pkg, h));
    EXPECT_TRUE(Info(Path("uninstaller.exe"))["scope"].is_null());
    EXPECT_EQ(RunTool({"info", Path("uninstaller.exe")}).out.find("Scope:"), std::string::npos);
}

// One parameter of the architecture test: the stub's PE format, the machine value written into it,
// and how the JSON and text outputs name the result.
struct ArchCase {
    const char* name;
    PeFormat format;
    std::uint16_t machine;
    const char* architecture;  // as the JSON names it
    const char* arch;          // as the text names it
};

// gtest calls this to print a failing parameter by its name, not as raw bytes.
void PrintTo(const ArchCase& c, std::ostream* os) { *os << c.name; }

class ScrpackStubArchitecture : public Scrpack, public ::testing::WithParamInterface<ArchCase> {};

TEST_P(ScrpackStubArchitecture, BuildInfoAndSignedInstallerNameIt) {
    const ArchCase& c = GetParam();
    stubBytes = FakeStub(c.format);
    // Overwrites two little-endian bytes at 0x80 + 4 with the case's machine value, then rewrites
    // the stub file. Build and info report the architecture from this value.
    PutLe(stubBytes, 0x80 + 4, c.machine, 2);
    WriteAll(Path("stub.exe"), stubBytes);

    const Result built = RunTool(BuildArgs({"--title", "Aurora"}));
    ASSERT_EQ(built.code, 0) << built.err;
    const std::string installer = ReadAll(Path("out.exe"));
    // On success, build's only output is the file, its size in bytes and the stub's architecture.
    EXPECT_EQ(built.out, Path("out.exe") + ": installer written, " + std::to_string(installer.size()) + " bytes (" +
                             c.architecture + " stub)\n");
    EXPECT_EQ(installer.substr(0, stubBytes.size()), stubBytes);

    const json info = Info(Path("out.exe"));
    EXPECT_EQ(info["architecture"], c.architecture);
    const Result text = RunTool({"info", Path("out.exe")});
    EXPECT_NE(text.out.find(std::string("\nArch:     ") + c.arch + "\n"), std::string::npos) << text.out;

    // Signed, the package is the one ending where the certificates begin.
    WriteAll(Path("signed.exe"), Signed(installer, std::string(16, 'C') + Utf16Le(u"Parvol.sig"), c.format, 3));
    const json s = Info(Path("signed.exe"));
    EXPECT_EQ(s["architecture"], c.architecture);
    EXPECT_EQ(s["fileEnd"], installer.size());
    // The padding starts where the installer ends, and the certificates start 3 bytes later.
    EXPECT_EQ(s["blocks"]["padding"], (json{{"offset", installer.size()}, {"size", 3}}));
    EXPECT_EQ(s["blocks"]["certificates"], (json{{"offset", installer.size() + 3}, {"size", 36}}));
    EXPECT_FALSE(s["blocks"].contains("afterTrailer"));
}

// 0x14C, 0x8664 and 0xAA64 are the PE machine values for x86, x64 and arm64. 0x1C4 is none of
// those three, so both outputs show it in lowercase hex. The last argument names each generated
// test after its case.
INSTANTIATE_TEST_SUITE_P(
    Stubs, ScrpackStubArchitecture,
    ::testing::Values(ArchCase{"X86", PeFormat::Pe32, 0x14C, "x86", "x86 (PE32)"},
                      ArchCase{"X64", PeFormat::Pe32Plus, 0x8664, "x64", "x64 (PE32+)"},
                      ArchCase{"Arm64", PeFormat::Pe32Plus, 0xAA64, "arm64", "arm64 (PE32+)"},
                      ArchCase{"OtherMachine", PeFormat::Pe32, 0x1C4, "machine 0x1c4", "machine 0x1c4 (PE32)"}),
    [](const auto& info) { return std::string(info.param.name); });

// One input for DecodeTextFile: a name for the test, the raw file bytes, and the UTF-16 text
// expected back.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class ScrpackDecodeText : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ScrpackDecodeText, GivesTheUtf16Text) {
    // "f" is only the label DecodeTextFile puts into error messages. It does not affect successful
    // decoding.
    EXPECT_EQ(scrpack::DecodeTextFile(GetParam().bytes, "f"), GetParam().expected);
}

// A BOM selects UTF-8, UTF-16LE or UTF-16BE and is dropped, so a BOM alone decodes to empty text.
// Without a BOM the bytes are read as UTF-8. The big-endian surrogate pair must come back as the
// same two units.
INSTANTIATE_TEST_SUITE_P(
    Encodings, ScrpackDecodeText,
    ::testing::Values(DecodeCase{"Empty", "", u""},
                      DecodeCase{"Utf8", "a\xC3\xA9\xE2\x82\xAC", u"a\u00E9\u20AC"},
                      DecodeCase{"Utf8Bom", "\xEF\xBB\xBF" "a\r\nb", u"a\r\nb"},
                      DecodeCase{"Utf8BomOnly", "\xEF\xBB\xBF", u""},
                      DecodeCase{"Utf8Astral", "\xF0\x9F\x98\x80", u"\U0001F600"},
                      DecodeCase{"Utf16Le", std::string("\xFF\xFE" "a\x00\xAC\x20", 6), u"a\u20AC"},
                      DecodeCase{"Utf16Be", std::string("\xFE\xFF\x00" "a\x20\xAC", 6), u"a\u20AC"},
                      DecodeCase{"Utf16BeSurrogates", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), u"\U0001F600"},
                      DecodeCase{"Utf16LeBomOnly", "\xFF\xFE", u""}),
    [](const auto& info) { return info.param.name; });

TEST(ScrpackDecodeTextRefusal, NamesTheFileAndTheProblem) {
    // The first three inputs have no BOM and are bytes UTF-8 does not allow, so they match neither
    // encoding. The last has a UTF-16LE BOM followed by a single byte, which leaves an odd count.
    for (const auto& [bytes, problem] : {std::pair<std::string, const char*>{"caf\xE9", "neither UTF-8 nor UTF-16"},
                                         {"\xC0\xAF", "neither UTF-8 nor UTF-16"},
                                         {"\xED\xA0\x80", "neither UTF-8 nor UTF-16"},
                                         {"\xFF\xFE" "a", "odd number of bytes"}}) {
        try {
            scrpack::DecodeTextFile(bytes, "--readme: r.txt");
            // Reached only if no exception was thrown, meaning the bad input was accepted.
            ADD_FAILURE() << "accepted " << ::testing::PrintToString(bytes);
        } catch (const scrpack::EBuildError& e) {
            // The message must carry the caller's label, so a user can tell which option's file
            // was rejected.
            EXPECT_NE(std::string(e.what()).find("--readme: r.txt"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(problem), std::string::npos) << e.what();
        }
    }
}

// One refused build. code is the expected exit status: 2 for command-line and value errors, 1 for
// problems with input or output files. message is text that stderr must contain.
struct RefusalCase {
    const char* name;
    std::vector<std::string> extra;  // "@x" is the fixture file x
    int code;
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ScrpackRefusal : public Scrpack, public ::testing::WithParamInterface<RefusalCase> {
protected:
    // Writes the malformed inputs the cases point at with "@". The fixture's own stub, screensaver
    // and output still exist as well.
    void SetUp() override {
        Scrpack::SetUp();
        WriteAll(Path("text.exe"), "just some text, no program at all, but long enough to hold a DOS header ....");
        // Starts with a valid MZ file whose offset is 0x40, then replaces the signature with "NE".
        // The stub has a PE offset but the wrong signature at 64.
        WriteAll(Path("mz-only.exe"), MzOnly(0x40).replace(0x40, 4, std::string("NE\0\0", 4)));
        WriteAll(Path("mz-far.exe"), MzOnly(4096));
        // A stub with an installer trailer followed by more bytes, and one ending in the
        // uninstaller signature. Both must be refused as already carrying a package.
        WriteAll(Path("packed.exe"), FakeStub() + Utf16Le(u"Parvol.sig") + "tail");
        WriteAll(Path("unpacked-uninstaller.exe"), FakeStub() + Utf16Le(u"ScUnin.sig"));
        WriteAll(Path("empty.scr"), "");
        WriteAll(Path("a:b.scr"), "x");
        WriteAll(Path("latin1.txt"), "caf\xE9");
        // A folder named like a screensaver, for the ScrIsAFolder case.
        fs::create_directories(dir / "folder.scr");
    }

    std::vector<std::string> Args(const RefusalCase& c) const {
        std::vector<std::string> extra;
        // "@x" becomes the full path of fixture file x. Any other argument is passed through
        // unchanged.
        for (const auto& a : c.extra) extra.push_back(a.starts_with("@") ? Path(a.substr(1)) : a);
        // The fixture's stub, screensaver and output unless the case names its own.
        std::vector<std::string> args{"build"};
        // Adds a fixture default only when the case does not supply that option. StubWithoutMz
        // gives its own --stub, so only --scr and -o are added.
        for (const auto& [option, file] : {std::pair{"--stub", "stub.exe"}, {"--scr", "sky.scr"}, {"-o", "out.exe"}})
            if (std::find(extra.begin(), extra.end(), option) == extra.end()) args.insert(args.end(), {option, Path(file)});
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

TEST_P(ScrpackRefusal, ExitsWithItsCodeAndMessageAndWritesNothing) {
    const RefusalCase& c = GetParam();
    // Fills the output with known content, so the test can prove that a refusal leaves it
    // untouched.
    WriteAll(Path("out.exe"), "previous installer");
    // The set of names before the run. Anything new afterwards is a leftover.
    const std::set<std::string> before = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }();

    const Result r = RunTool(Args(c));
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A refusal prints only on stderr. Nothing may appear on stdout.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadAll(Path("out.exe")), "previous installer");
    EXPECT_EQ(Leftovers(before), std::vector<std::string>{});
}

// 30 ASCII characters plus one astral character make 31 characters but 32 UTF-16 units, one over
// the title limit. This shows the limit counts units.
const std::string k32Units = std::string(30, 'x') + "\xF0\x9F\x98\x80";  // 31 characters, 32 UTF-16 units

// Worked lengths: ScrNameOver255 is 252+4 = 256 units, and LinkOver101 is 102.
// SubDirCountsBytesNotUnits has 248 bytes plus a three-byte character, 251 bytes but only 249
// units. MzOnly(0x40) puts the offset at 64, which the StubWithoutPe message names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrpackRefusal,
    ::testing::Values(
        // Command line.
        RefusalCase{"MissingTitle", {}, 2, "--title is required"},
        RefusalCase{"UnknownOption", {"--title", "T", "--colour", "red"}, 2, "--colour"},
        RefusalCase{"LicenseModeOutOfRange", {"--title", "T", "--license-mode", "256"}, 2, "--license-mode"},
        RefusalCase{"LicenseModeNotANumber", {"--title", "T", "--license-mode", "one"}, 2, "--license-mode"},
        RefusalCase{"ScopeUnknown", {"--title", "T", "--scope", "everyone"}, 2, "--scope \"everyone\" is no scope: user, machine or choose"},
        RefusalCase{"ScopeInCapitals", {"--title", "T", "--scope", "Machine"}, 2, "--scope \"Machine\" is no scope"},
        RefusalCase{"ScopeEmpty", {"--title", "T", "--scope", ""}, 2, "--scope \"\" is no scope"},
        RefusalCase{"ScopeWithoutValue", {"--title", "T", "--scope"}, 2, "--scope"},
        // Values the header cannot hold.
        RefusalCase{"EmptyTitle", {"--title", ""}, 2, "--title is empty"},
        RefusalCase{"TitleOver31Units", {"--title", k32Units}, 2, "--title is too long: 32 UTF-16 units, the limit is 31"},
        RefusalCase{"TitleWithColon", {"--title", "Sky: Night"}, 2, "contains ':'"},
        RefusalCase{"TitleWithBackslash", {"--title", "Sky\\Night"}, 2, "contains '\\'"},
        RefusalCase{"TitleWithQuestionMark", {"--title", "Sky?"}, 2, "contains '?'"},
        RefusalCase{"TitleWithControl", {"--title", "Sky\tNight"}, 2, "control character"},
        RefusalCase{"TitleDotDot", {"--title", ".."}, 2, "dots and spaces only"},
        RefusalCase{"TitleDevice", {"--title", "Con"}, 2, "reserved Windows device name"},
        RefusalCase{"TitleNotUtf8", {"--title", "caf\xE9"}, 2, "--title is not valid UTF-8"},
        RefusalCase{"ScrNameOver255", {"--title", "T", "--scr-name", std::string(252, 'n') + ".scr"}, 2, "--scr-name is too long: 256 UTF-16 units, the limit is 255"},
        RefusalCase{"ScrNameEmpty", {"--title", "T", "--scr-name", ""}, 2, "--scr-name is empty"},
        RefusalCase{"ScrNameWithSlash", {"--title", "T", "--scr-name", "sub/sky.scr"}, 2, "contains '/'"},
        RefusalCase{"ScrNameDevice", {"--title", "T", "--scr-name", "nul.scr"}, 2, "reserved Windows device name"},
        RefusalCase{"ScrFileNameWithColon", {"--title", "T", "--scr", "@a:b.scr"}, 2, "--scr-name (taken from the --scr file name) \"a:b.scr\" contains ':'"},
        RefusalCase{"LinkOver101", {"--title", "T", "--link", std::string(102, 'l')}, 2, "--link is too long: 102 UTF-16 units, the limit is 101"},
        RefusalCase{"LinkToAFile", {"--title", "T", "--link", "file:///C:/windows/notepad.exe"}, 2, "--link \"file:///C:/windows/notepad.exe\" is not a web address"},
        RefusalCase{"LinkToAProgram", {"--title", "T", "--link", "calc.exe"}, 2, "--link \"calc.exe\" is not a web address"},
        RefusalCase{"LinkWithAnotherScheme", {"--title", "T", "--link", "javascript:alert(1)"}, 2, "is not a web address"},
        RefusalCase{"LinkBreakingOutOfQuotes", {"--title", "T", "--link", "https://x\" --flag"}, 2, "is not a web address"},
        RefusalCase{"BaseDirOver250Bytes", {"--title", "T", "--base-dir", std::string(251, 'b')}, 2, "--base-dir is too long: 251 UTF-8 bytes, the limit is 250"},
        RefusalCase{"SubDirCountsBytesNotUnits", {"--title", "T", "--sub-dir", std::string(248, 's') + "\xE2\x82\xAC"}, 2, "--sub-dir is too long: 251 UTF-8 bytes"},
        // Inputs.
        RefusalCase{"MissingStub", {"--title", "T", "--stub", "@none.exe"}, 1, "--stub: cannot open"},
        RefusalCase{"MissingScr", {"--title", "T", "--scr", "@none.scr"}, 1, "--scr: cannot open"},
        RefusalCase{"ScrIsAFolder", {"--title", "T", "--scr", "@folder.scr"}, 1, "is a folder"},
        RefusalCase{"MissingReadme", {"--title", "T", "--readme", "@none.txt"}, 1, "--readme: cannot open"},
        RefusalCase{"MissingLang", {"--title", "T", "--lang", "@none.txt"}, 1, "--lang: cannot open"},
        RefusalCase{"LicenseNotUtf8", {"--title", "T", "--license", "@latin1.txt"}, 1, "--license: "},
        RefusalCase{"EmptyScr", {"--title", "T", "--scr", "@empty.scr"}, 1, "is empty"},
        RefusalCase{"StubWithoutMz", {"--title", "T", "--stub", "@text.exe"}, 1, "not a Windows program (no MZ header)"},
        RefusalCase{"StubTooShort", {"--title", "T", "--stub", "@empty.scr"}, 1, "not a Windows program"},
        RefusalCase{"StubWithoutPe", {"--title", "T", "--stub", "@mz-only.exe"}, 1, "no PE signature at offset 64"},
        RefusalCase{"StubPeOutside", {"--title", "T", "--stub", "@mz-far.exe"}, 1, "PE header offset 4096 lies outside"},
        RefusalCase{"StubIsAnInstaller", {"--title", "T", "--stub", "@packed.exe"}, 1, "already carries a package"},
        RefusalCase{"StubIsAnUninstaller", {"--title", "T", "--stub", "@unpacked-uninstaller.exe"}, 1, "already carries a package"},
        RefusalCase{"OutputFolderMissing", {"--title", "T", "-o", "@no/such/folder/out.exe"}, 1, "--output: cannot create"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Scrpack, UsageErrorsWithoutABuildExitWith2) {
    // Each of these fails as usage: no command, an unknown command, info without a file, and info
    // with two files. All exit 2 with a message.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"pack"}, {"info"}, {"info", "a", "b"}}) {
        const Result r = RunTool(args);
        EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args);
        EXPECT_FALSE(r.err.empty());
    }
    // --help is no error. It exits 0 and lists even the last of the build options.
    const Result help = RunTool({"build", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--power-request-override"), std::string::npos);
}

TEST_F(Scrpack, ScreensaverTooLargeForPackageSizeIsRefusedBeforeWriting) {
    // Sparse, so it costs no disk space: with the readme's two bytes, one past the limit.
    {
        // Creates an empty file. The block closes it before the resize.
        std::ofstream f(dir / "huge.scr", std::ios::binary);
    }
    // resize_file extends the file without writing data. The screensaver size plus the readme's
    // UTF-16 bytes plus the fixed 1356 puts PackageSize past 2147483647, and the tool must refuse
    // before writing anything.
    fs::resize_file(dir / "huge.scr", 2147483647ull - 1356);
    WriteAll(Path("readme.txt"), "x");
    const Result r = RunTool({"build", "--stub", Path("stub.exe"), "--scr", Path("huge.scr"), "-o", Path("out.exe"),
                          "--title", "T", "--readme", Path("readme.txt")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("PackageSize is limited to 2147483647"), std::string::npos) << r.err;
    // The exact list of inputs, so any output or temporary file would show up as a leftover.
    EXPECT_EQ(Leftovers({"stub.exe", "sky.scr", "huge.scr", "readme.txt"}), std::vector<std::string>{});
}

#ifndef _WIN32
// A write that fails half-way (here: the file-size limit) must leave neither a partial
// installer nor a temporary file, and must not touch the previous output.
TEST_F(Scrpack, FailedWriteLeavesThePreviousOutputAndNoTemporaryFile) {
    // The previous output that the failed write must leave unchanged.
    WriteAll(Path("out.exe"), "previous installer");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default, exceeding RLIMIT_FSIZE sends SIGXFSZ, which ends the process. Ignoring the
    // signal makes the write fail with an error instead, which the tool must report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 40000;  // inside the screensaver copy
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Result r = RunTool(BuildArgs({"--title", "T"}));
    // The limit and handler are restored right after the run, before any assertion, so a failure
    // cannot leave later tests capped.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(Path("out.exe")), "previous installer");
    // Neither the temporary file nor a partial installer may remain, and out.exe still holds the
    // old bytes.
    EXPECT_EQ(Leftovers({"stub.exe", "sky.scr", "out.exe"}), std::vector<std::string>{});
}
#endif

TEST_F(Scrpack, OutputReplacesAnExistingFileAndMayBeAnInput) {
    WriteAll(Path("out.exe"), std::string(300000, 'o'));  // longer than the new image
    ASSERT_EQ(RunTool(BuildArgs({"--title", "T"})).code, 0);
    const std::string first = ReadAll(Path("out.exe"));
    // With no texts, the image is stub plus record plus screensaver plus header and trailer.
    // Matching that size shows the longer old file was replaced, not overwritten in place.
    EXPECT_EQ(first.size(), stubBytes.size() + kChecksumRecordSize + scrBytes.size() + kHeaderAndTrailer);

    // Packing the screensaver into its own file name replaces it with the installer.
    const Result r = RunTool({"build", "--stub", Path("stub.exe"), "--scr", Path("sky.scr"), "-o", Path("sky.scr"), "--title", "T"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The inputs and options match the first build, so the bytes must match it too.
    EXPECT_EQ(ReadAll(Path("sky.scr")), first);
    EXPECT_EQ(Leftovers({"stub.exe", "sky.scr", "out.exe"}), std::vector<std::string>{});
}

TEST(ScrpackAtomicOutput, NothingAppearsUntilCommitAndAFailedCommitCleansUp) {
    const fs::path dir = fs::temp_directory_path() / "scrpack-atomic-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string target = scrpack::PathToUtf8(dir / "out.exe");
    {
        // Written bytes go somewhere other than the target, and Write returns the count it wrote.
        scrpack::AtomicOutput out(target);
        EXPECT_EQ(out.Write("abc", 3), 3u);
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
    }
    // Leaving scope without Commit must remove whatever was written, leaving the folder empty.
    EXPECT_TRUE(fs::is_empty(dir)) << "an abandoned output must be removed";

    {
        scrpack::AtomicOutput out(target);
        out.Write("abc", 3);
        // The rename fails when a folder has taken the name meanwhile.
        fs::create_directories(dir / "out.exe" / "inside");
        // The failed commit throws EFileError. The destructor must still remove the temporary
        // file.
        EXPECT_THROW(out.Commit(), scrpack::EFileError);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "only the folder may remain";
    fs::remove_all(dir);
}

// Images made by hand or by the setup itself; info reports what it can and exits 1 when damaged.
TEST_F(Scrpack, InfoDescribesUninstallersAndDamagedImages) {
    WriteAll(Path("readme.txt"), "Hello");
    ASSERT_EQ(RunTool(BuildArgs({"--title", "T", "--readme", Path("readme.txt")})).code, 0);
    const std::string installer = ReadAll(Path("out.exe"));

    // The uninstaller the setup writes: stub, texts, header, other signature.
    {
        // Builds the uninstaller the setup would write, from the installer itself. The header is
        // read from the position kHeaderAndTrailer bytes before the end.
        scrpack::InputFile in(Path("out.exe"));
        scrpack::AtomicOutput sink(Path("uninst.exe"));
        TSetupHeader h;
        ASSERT_TRUE(ReadExact(in, in.Size() - static_cast<std::int64_t>(kHeaderAndTrailer), h.Raw.data(), kHeaderSize));
        ASSERT_TRUE(WriteUninstallerImage(in, sink, in.Size(), h));
        // The uninstaller appears under its name only once Commit succeeds.
        sink.Commit();
    }
    const json u = Info(Path("uninst.exe"));
    EXPECT_EQ(u["role"], "uninstaller");
    EXPECT_EQ(u["problems"], json::array());
    EXPECT_EQ(u["blocks"]["stub"]["size"], stubBytes.size());
    EXPECT_EQ(u["blocks"]["readme"]["offset"], stubBytes.size());
    // An uninstaller has the stub, texts, header and trailer but no screensaver. Its readme
    // therefore starts right after the stub.
    EXPECT_FALSE(u["blocks"].contains("screensaver"));

    // Bytes after the trailer (a signature, say) are shown and ignored.
    WriteAll(Path("signed.exe"), installer + std::string(1000, '\x7F'));
    const json s = Info(Path("signed.exe"));
    // fileEnd stays at the trailer, and the extra 1000 bytes are reported as their own block.
    EXPECT_EQ(s["fileEnd"], installer.size());
    EXPECT_EQ(s["blocks"]["afterTrailer"], (json{{"offset", installer.size()}, {"size", 1000}}));

    const std::size_t headerAt = installer.size() - kHeaderAndTrailer;
    // Returns a copy of the intact installer with the given bytes written over it at offset, so
    // each damage case changes one field.
    auto patched = [&](std::size_t offset, std::string bytes) {
        std::string image = installer;
        image.replace(offset, bytes.size(), bytes);
        return image;
    };
    // One damaged image: the role and architecture info should still report, and a text its
    // problem list must contain. The default stub reports x86.
    struct Damage {
        const char* name;
        std::string image;
        const char* role;
        const char* problem;
        json architecture = "x86";
    };
    // The texts case writes 9 while "Hello" is 10 UTF-16LE bytes. 0x7F000000 as PackageSize is far
    // larger than the file, so the screensaver would start before byte 0. The last case turns the
    // installer into an uninstaller and breaks the first unit of its marker.
    const Damage cases[] = {
        {"bare stub", stubBytes, "none", "no installer or uninstaller signature found"},
        {"signature only", Utf16Le(u"Parvol.sig"), "installer", "before the start of the file", nullptr},
        {"texts size", patched(headerAt + hdr::TextsSize, std::string("\x09\0\0\0", 4)), "installer", "TextsSize differs"},
        {"package size", patched(headerAt + hdr::PackageSize, std::string("\x00\x00\x00\x7F", 4)), "installer", "screensaver lies before the start"},
        {"empty title", patched(headerAt + hdr::Title, std::string(2, '\0')), "installer", "Title is empty"},
        {"uninstaller marker", patched(installer.size() - kTrailerSize, Utf16Le(u"ScUnin.sig")).replace(headerAt + hdr::UninstallMarker, 2, std::string("X\0", 2)),
         "uninstaller", "UninstallMarker"},
    };
    for (const auto& c : cases) {
        WriteAll(Path("damaged.exe"), c.image);
        const json d = Info(Path("damaged.exe"), 1);
        EXPECT_EQ(d["role"], c.role) << c.name;
        EXPECT_EQ(d["architecture"], c.architecture) << c.name;
        EXPECT_NE(d["problems"].dump().find(c.problem), std::string::npos) << c.name << ": " << d["problems"];
        // The header is still decoded for any image whose role was found and that is long enough
        // to hold the header and trailer.
        if (std::string(c.role) != "none" && c.image.size() >= kHeaderAndTrailer)
            EXPECT_TRUE(d["header"].is_object()) << c.name << ": the header is still shown";
        const Result text = RunTool({"info", Path("damaged.exe")});
        EXPECT_EQ(text.code, 1) << c.name;
        EXPECT_NE(text.out.find(c.problem), std::string::npos) << c.name << ": " << text.out;
        // In text form, a missing architecture is printed as "-".
        if (c.architecture.is_null()) EXPECT_NE(text.out.find("\nArch:     -\n"), std::string::npos) << c.name << ": " << text.out;
    }

    // A file that cannot be opened is also exit 1, with the reason on stderr.
    const Result missing = RunTool({"info", Path("none.exe")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
}

}  // namespace

// info recomputes the checksum: one changed byte anywhere in the package is a damaged image.
TEST_F(Scrpack, InfoVerifiesTheChecksum) {
    WriteAll(Path("readme.txt"), "Read me");
    ASSERT_EQ(RunTool(BuildArgs({"--title", "T", "--readme", Path("readme.txt")})).code, 0);
    const std::string image = ReadAll(Path("out.exe"));
    const std::size_t payloadAt = stubBytes.size() + kChecksumRecordSize;
    // The three positions are the screensaver's first byte, the second byte of the texts, and the
    // last byte before the trailer. Each one lies inside the checksum's range.
    for (const std::size_t at : {payloadAt, payloadAt + scrBytes.size() + 1, image.size() - kTrailerSize - 1}) {
        SCOPED_TRACE(at);
        std::string damaged = image;
        // XOR with 0x40 flips a single bit, so the file size and the layout stay as they were.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x40);
        WriteAll(Path("damaged.exe"), damaged);
        const json info = Info(Path("damaged.exe"), 1);
        EXPECT_EQ(info["checksum"]["verified"], false);
        EXPECT_NE(info["checksum"]["stated"], info["checksum"]["computed"]);
        EXPECT_NE(info["problems"].dump().find("differs from its checksum"), std::string::npos) << info["problems"];
        const Result text = RunTool({"info", Path("damaged.exe")});
        EXPECT_EQ(text.code, 1);
        EXPECT_NE(text.out.find("MISMATCH"), std::string::npos) << text.out;
    }
}

#ifndef _WIN32
namespace {

// The packer's signing step, with a stand-in for the publisher's tool (tools/fake_signer.py)
// that logs each file it is given and signs it as a signing tool does.
class ScrpackSign : public Scrpack {
protected:
    // The command runs the fake signer with its log file and the behaviour to act out. {file}, or
    // {in} and {out}, is left for the packer to fill in. ShellQuoted keeps paths with spaces or
    // quotes, like "it's here", as single arguments.
    std::string Command(const std::string& behaviour, bool inPlace) const {
        const std::string tool = "python3 " + scrpack::ShellQuoted(std::string(TOOLS_DIR) + "/fake_signer.py") + " " +
                                 scrpack::ShellQuoted(Path("signed.log")) + " " + behaviour;
        return tool + (inPlace ? " {file}" : " {in} {out}");
    }
    // Returns the log one line per file. The order of lines is the order of the signing calls.
    std::vector<std::string> Signed() const {
        std::vector<std::string> lines;
        std::istringstream log(ReadAll(Path("signed.log")));
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }
};

}  // namespace

// The uninstaller is signed first and carried inside the installer, which is signed last, so
// that its signature covers the signed uninstaller too. Both command forms, into a folder whose
// name needs quoting.
TEST_F(ScrpackSign, SignsTheUninstallerAndThenTheInstallerThatCarriesIt) {
    WriteAll(Path("readme.txt"), "Hello");
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "{file}" : "{in} {out}");
        // The folder is made afresh for each command form, so the check on its contents sees only
        // this run's output.
        fs::remove_all(dir / "it's here");
        fs::create_directories(dir / "it's here");
        fs::remove(dir / "signed.log");
        const std::string output = scrpack::PathToUtf8(dir / "it's here" / "out.exe");
        const Result r = RunTool({"build", "--stub", Path("stub.exe"), "--scr", Path("sky.scr"), "-o", output, "--title",
                                  "Sky", "--readme", Path("readme.txt"), "--sign", Command("sign", inPlace)});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string installer = ReadAll(output);
        EXPECT_EQ(r.out, output + ": installer written, " + std::to_string(installer.size()) +
                             " bytes (x86 stub; it and its uninstaller signed)\n");
        const std::vector<std::string> files = Signed();
        ASSERT_EQ(files.size(), 2u);
        // The uninstaller is signed first, under a name ending ".uninstaller.exe". The installer
        // is signed as a ".tmp.exe" file in the output's own folder.
        EXPECT_TRUE(files[0].ends_with(".uninstaller.exe")) << files[0];
        EXPECT_TRUE(files[1].ends_with(".tmp.exe")) << files[1];
        EXPECT_EQ(fs::path(files[1]).parent_path(), dir / "it's here");
        // Only out.exe may remain in the output folder once signing is done.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "it's here"), {}), 1) << "no temporary file stays";

        MemorySource image(installer);
        // LoadPackage reads the installer in memory the same way info reads a file, exposing the
        // PE headers and the records of carried blocks.
        const TPackage package = LoadPackage(image);
        ASSERT_TRUE(package.Intact());
        ASSERT_TRUE(package.pe && package.pe->Signed());
        ASSERT_TRUE(package.records.uninstaller);
        // Signing changes the headers' checksum and certificate entry and nothing else before the end.
        const auto headersAside = [](std::string image, std::size_t size) {
            // Cuts the image to the given size, then zeroes the PE header checksum and the
            // certificate table entry of the data directories. What remains must match the
            // unsigned bytes.
            image.resize(size);
            PutLe(image, 0x80 + 24 + 64, 0, 4);
            PutLe(image, DataDirectories(PeFormat::Pe32) + 8 * 4, 0, 8);
            return image;
        };
        EXPECT_TRUE(headersAside(installer, stubBytes.size()) == stubBytes);
        // The carried uninstaller starts right after the stub.
        EXPECT_EQ(package.records.uninstaller->offset, static_cast<std::int64_t>(stubBytes.size()));

        // The carried uninstaller is the one an installation would compose, signed.
        const std::string carried = installer.substr(stubBytes.size(), package.records.uninstaller->size);
        const std::string header = installer.substr(package.fileEnd - kHeaderAndTrailer, kHeaderSize);
        // The same order WriteUninstallerImage produced earlier: stub, readme as UTF-16LE, the
        // installer's header, then the uninstaller signature.
        const std::string composed = stubBytes + Utf16Le(u"Hello") + header + Utf16Le(u"ScUnin.sig");
        EXPECT_TRUE(headersAside(carried, composed.size()) == composed);
        MemorySource uninstaller(carried);
        const TPackage carriedPackage = LoadPackage(uninstaller);
        EXPECT_TRUE(carriedPackage.Intact());
        EXPECT_EQ(carriedPackage.role, TrailerKind::Uninstaller);
        EXPECT_TRUE(carriedPackage.pe && carriedPackage.pe->Signed());

        const json info = Info(output);
        EXPECT_EQ(info["signature"]["signed"], true);
        EXPECT_EQ(info["uninstaller"]["carried"], true);
        EXPECT_EQ(info["uninstaller"]["size"], carried.size());
        EXPECT_EQ(info["uninstaller"]["checksum"]["verified"], true);
        EXPECT_EQ(info["uninstaller"]["signature"]["signed"], true);
        EXPECT_EQ(info["checksum"]["verified"], true);
        EXPECT_EQ(info["blocks"]["uninstaller"], (json{{"offset", stubBytes.size()}, {"size", carried.size()}}));
        // What the entry's size counts is the uninstaller the installation writes.
        const std::int64_t bytes = static_cast<std::int64_t>(scrBytes.size() + carried.size() + 5);
        // Without --uninstall-entry, info reports no registry values at all.
        EXPECT_EQ(info["registers"], json(nullptr)) << "no entry asked for";
        const Result withEntry =
            RunTool({"build", "--stub", Path("stub.exe"), "--scr", Path("sky.scr"), "-o", output, "--title", "Sky",
                     "--readme", Path("readme.txt"), "--uninstall-entry", "--sign", Command("sign", inPlace)});
        ASSERT_EQ(withEntry.code, 0) << withEntry.err;
        // EstimatedSize is that byte count in KiB, rounded up. 1025 bytes would give
        // (1025+1023)/1024 = 2.
        EXPECT_EQ(Info(output)["registers"]["EstimatedSize"], (bytes + 1023) / 1024);
    }
}

// A signing step that fails names the step, exits 1 and leaves the earlier output and no
// temporary file; a command that names no file is refused before anything is read.
TEST_F(ScrpackSign, FailuresNameTheStepAndLeaveNothing) {
    struct Case {
        const char* behaviour;
        bool inPlace;
        const char* message;
    };
    // The fake signer fails with exit code 3, leaves a file unsigned, breaks the package, or
    // writes nothing to {out}. Each message must name which of the two signing steps went wrong.
    const Case cases[] = {
        {"fail:uninstaller", true, "signing the uninstaller failed: the command ended with exit code 3"},
        {"fail:installer", false, "signing the installer failed: the command ended with exit code 3"},
        {"unsigned:uninstaller", true, "the command left the uninstaller unsigned"},
        {"unsigned:installer", true, "the command left the installer unsigned"},
        {"break:uninstaller", true, "the uninstaller is no intact uninstaller once signed"},
        {"break:installer", true, "the installer is no intact installer once signed"},
        {"noout:installer", false, "signing the installer failed: the command wrote no file to {out}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Restored each round, since the same output must survive every failure.
        WriteAll(Path("out.exe"), "earlier installer");
        fs::remove(dir / "signed.log");
        const Result r = RunTool(BuildArgs({"--title", "Sky", "--sign", Command(c.behaviour, c.inPlace)}));
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(Path("out.exe")), "earlier installer");
        EXPECT_EQ(Leftovers({"stub.exe", "sky.scr", "out.exe", "signed.log"}), std::vector<std::string>{});
    }

    // One command names no file, one mixes {file} with {out}, and one has {in} without {out}. Each
    // is refused with 2 and leaves the earlier output as it was.
    for (const char* command : {"signtool sign /a", "tool {file} {out}", "tool {in}"}) {
        SCOPED_TRACE(command);
        const Result r = RunTool(BuildArgs({"--title", "Sky", "--sign", command}));
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("--sign: the command must name the file to sign as {file}"), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(Path("out.exe")), "earlier installer");
    }
}
#endif

namespace {

// Returns the bytes of the bundled translation with this tag. If there is none, the test is marked
// failed and gets empty bytes, so it continues instead of crashing.
std::string BundledBytes(std::string_view tag) {
    for (const auto& b : scrpack::BundledTranslations())
        if (b.tag == tag) return std::string(b.bytes);
    ADD_FAILURE() << "no bundled " << tag;
    return {};
}

}  // namespace

// Tagged translations lie between the stub and the checksum record, the publisher's own
// winning over a bundled one of its language; info lists them.
TEST_F(Scrpack, TranslationsGoIntoTheInstallerAndInfoListsThem) {
    // Starts from the bundled German text and changes the Back line. The result shows whether the
    // publisher's file or the bundled one was used.
    std::string mine = BundledBytes("de");
    const std::string back = "\r\nBack=Zur\xC3\xBC" "ck\r\n";
    ASSERT_NE(mine.find(back), std::string::npos);
    mine.replace(mine.find(back), back.size(), "\r\nBack=Eins zur\xC3\xBC" "ck\r\n");
    WriteAll(Path("mine.lng"), mine);
    // --languages sets the order fr, de, ja. --lang-for supplies the publisher's file for 0x0407,
    // which replaces the bundled de.
    const Result r = RunTool(BuildArgs({"--title", "Sky", "--languages", "fr,de,ja", "--lang-for", "0x0407", Path("mine.lng")}));
    ASSERT_EQ(r.code, 0) << r.err;

    const std::string installer = ReadAll(Path("out.exe"));
    MemorySource image(installer);
    const TPackage package = LoadPackage(image);
    ASSERT_TRUE(package.Intact());
    ASSERT_TRUE(package.records.translations);
    EXPECT_EQ(package.records.translations->offset, static_cast<std::int64_t>(stubBytes.size()));
    const auto read = languages::ReadTranslations(image, package.records.translations->offset, package.records.translations->size);
    ASSERT_TRUE(read);
    std::vector<std::uint16_t> ids;
    for (const auto& t : *read) ids.push_back(t.Id);
    // Ids in the order --languages gave them, with the publisher's German still in de's place.
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{0x040C, 0x0407, 0x0411}));
    const auto& de = (*read)[1];
    // LangAt is a byte offset in the image and LangUnits a count of UTF-16 units, so the length in
    // bytes is twice the count.
    const std::u16string deText = text::FromUtf16Le(reinterpret_cast<const std::uint8_t*>(installer.data() + de.LangAt), 2 * de.LangUnits);
    EXPECT_NE(deText.find(u"Back=Eins zurück"), std::u16string::npos);

    const json info = Info(Path("out.exe"));
    EXPECT_EQ(info["languages"], (json::array({{{"id", "0x040C"}, {"tag", "fr"}, {"readme", false}, {"license", false}},
                                               {{"id", "0x0407"}, {"tag", "de"}, {"readme", false}, {"license", false}},
                                               {{"id", "0x0411"}, {"tag", "ja"}, {"readme", false}, {"license", false}}})));
    EXPECT_EQ(info["blocks"]["translations"]["size"], package.records.translations->size);
    EXPECT_EQ(info["checksum"]["verified"], true);
    EXPECT_NE(RunTool({"info", Path("out.exe")}).out.find("\nLanguages: 0x040C (fr), 0x0407 (de), 0x0411 (ja)\n"),
              std::string::npos);

    // A changed byte among the translations is damage.
    std::string damaged = installer;
    // Flips one bit 40 bytes into the translations. info must report that block's own checksum as
    // the only problem.
    damaged[package.records.translations->offset + 40] ^= 1;
    WriteAll(Path("damaged.exe"), damaged);
    const json told = Info(Path("damaged.exe"), 1);
    EXPECT_EQ(told["problems"], json::array({"the translations differ from their checksum: the installer file is damaged"}));
}

TEST_F(Scrpack, TranslationsThatDoNotFitAreRefusedBeforeWriting) {
    std::string wrongPlaceholder = BundledBytes("fr");
    // Finds the French translation of the error line and replaces its %s with %d, so the
    // placeholder no longer matches the setup's text.
    const std::size_t line = wrongPlaceholder.find("\r\nThere was an error installing %s.");
    const std::size_t at = wrongPlaceholder.find("%s", wrongPlaceholder.find('=', line));
    wrongPlaceholder.replace(at, 2, "%d");
    WriteAll(Path("fr.lng"), wrongPlaceholder);
    // A short file with one known key, one unknown key, and most keys missing.
    WriteAll(Path("short.lng"), "Setup\r\nBack=Zur\xC3\xBC" "ck\r\nBogus=1\r\n");
    WriteAll(Path("out.exe"), "earlier");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    // 1036 and 0x040c are the same id, so the second one is "given twice". Errors on the command
    // line exit 2, while files that do not fit the setup exit 1 and list each problem with its
    // line.
    const Case cases[] = {
        {{"--lang-for", "0", Path("short.lng")}, 2, "--lang-for 0 is no Windows language identifier"},
        {{"--lang-for", "0x1FFFF", Path("short.lng")}, 2, "--lang-for 0x1FFFF is no Windows language identifier"},
        {{"--lang-for", "1036", Path("fr.lng"), "--lang-for", "0x040c", Path("fr.lng")}, 2, "--lang-for 0x040c is given twice"},
        {{"--languages", "de,xx"}, 2, "--languages: \"xx\" is no bundled translation; there are: all, de, fr, es,"},
        {{"--lang-for", "0x040C", Path("fr.lng")}, 1,
         "--lang-for 0x040C " + Path("fr.lng") + " does not fit the setup:\n  line 31: the translation of \"There was an "
         "error installing %s. Installation is not complete.\" must hold %s 1 time(s)"},
        {{"--lang-for", "1031", Path("short.lng")}, 1, "line 3: \"Bogus\" is no text of the setup\n  no translation of \"&Browse\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args{"--title", "Sky"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = RunTool(BuildArgs(args));
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(Path("out.exe")), "earlier");
        EXPECT_EQ(Leftovers({"stub.exe", "sky.scr", "out.exe", "fr.lng", "short.lng"}), std::vector<std::string>{});
    }
}

// A translation may bring its own readme and licence; the package's own stand for the others.
TEST_F(Scrpack, ATranslationMayHaveItsOwnReadmeAndLicence) {
    WriteAll(Path("readme.txt"), "Read me");
    WriteAll(Path("license.txt"), "Be kind");
    // A UTF-8 readme for Japanese. German gets a licence, given by its decimal id 1031, which is
    // 0x0407.
    WriteAll(Path("ja-readme.txt"), "\xE3\x81\x8A\xE8\xAA\xAD\xE3\x81\xBF\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84");
    WriteAll(Path("de-license.txt"), "Sei nett");
    const Result r = RunTool(BuildArgs({"--title", "Sky", "--readme", Path("readme.txt"), "--license", Path("license.txt"),
                                        "--languages", "de,ja", "--readme-for", "0x0411", Path("ja-readme.txt"),
                                        "--license-for", "1031", Path("de-license.txt")}));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string installer = ReadAll(Path("out.exe"));
    MemorySource image(installer);
    const TPackage package = LoadPackage(image);
    ASSERT_TRUE(package.Intact() && package.records.translations);
    const auto read = languages::ReadTranslations(image, package.records.translations->offset, package.records.translations->size);
    ASSERT_TRUE(read && read->size() == 2);
    const auto text = [&](std::int64_t at, std::uint32_t units) {
        return text::FromUtf16Le(reinterpret_cast<const std::uint8_t*>(installer.data() + at), 2 * units);
    };
    const auto& de = (*read)[0];
    const auto& ja = (*read)[1];
    // German brings no readme of its own, so its slot is empty and info reports readme false.
    // Japanese has no licence of its own in the same way.
    EXPECT_EQ((text(de.ReadmeAt, de.ReadmeUnits)), u"");
    EXPECT_EQ((text(de.LicenseAt, de.LicenseUnits)), u"Sei nett");
    EXPECT_EQ((text(ja.ReadmeAt, ja.ReadmeUnits)), u"お読みください");
    EXPECT_EQ((text(ja.LicenseAt, ja.LicenseUnits)), u"");
    EXPECT_EQ(Info(Path("out.exe"))["languages"],
              (json::array({{{"id", "0x0407"}, {"tag", "de"}, {"readme", false}, {"license", true}},
                            {{"id", "0x0411"}, {"tag", "ja"}, {"readme", true}, {"license", false}}})));

    // Fills the output with known content, so each refusal below can be checked for leaving it
    // unchanged.
    WriteAll(Path("out.exe"), "earlier");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // A per-language readme without a package readme; a licence for a language not in --languages;
    // and 1031 and 0x407 naming the same id twice. Each is exit 2.
    const Case refused[] = {
        {{"--languages", "de", "--readme-for", "0x0407", Path("readme.txt")}, "--readme-for needs --readme"},
        {{"--license", Path("license.txt"), "--languages", "de", "--license-for", "0x0411", Path("license.txt")},
         "--license-for 0x0411: the package has no translation of that language"},
        {{"--readme", Path("readme.txt"), "--languages", "de", "--readme-for", "1031", Path("readme.txt"), "--readme-for",
          "0x407", Path("readme.txt")},
         "--readme-for 0x407 is given twice"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args{"--title", "Sky"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result refusal = RunTool(BuildArgs(args));
        EXPECT_EQ(refusal.code, 2);
        EXPECT_NE(refusal.err.find(c.message), std::string::npos) << refusal.err;
        EXPECT_EQ(ReadAll(Path("out.exe")), "earlier");
    }
}
