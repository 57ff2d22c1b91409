/*
 * Tests the package code on in-memory images made by the image builder. Trailer search is checked
 * against a byte-by-byte reference scan. Headers are checked for consistency per role, names are
 * shortened by Windows version class, and uninstaller images are written to byte sinks. PE layouts
 * of signed and unsigned stubs are read back. Most tests build a TestPackage, derive its header
 * with MakeHeader and assemble an image from both, then read it back through a MemorySource. A
 * header changed after assembly therefore changes only what the checks or the writer receive, not
 * the image bytes. The PE tests run once per format through the PeFormats fixture.
 */
#include <gtest/gtest.h>

#include <random>

#include "image_builder.h"
#include "package/names.h"
#include "package/package.h"

namespace {

// Reference for LocateTrailer: tries every end position from the file's end down to 20 and
// classifies the 20 bytes that end there. It returns the first, and so largest, end that holds a
// signature; images shorter than 20 bytes skip the loop and give -1.
std::int64_t NaiveLocate(const std::string& img) {
    for (std::int64_t e = static_cast<std::int64_t>(img.size()); e >= 20; --e)
        if (ClassifyTrailer(reinterpret_cast<const std::uint8_t*>(img.data()) + e - 20) != TrailerKind::None) return e;
    return -1;
}

// Everything wrong with a header: the common problems and the role's.
std::vector<const char*> HeaderProblems(const TSetupHeader& h, std::int64_t fileEnd, TrailerKind role) {
    // Joins the role-independent problems with the role's own, so an empty result means the header
    // passes both sets of checks for that role and file end.
    auto problems = CommonHeaderProblems(h, fileEnd);
    for (const char* p : RoleProblems(h, fileEnd, role)) problems.push_back(p);
    return problems;
}

// -1 when the image holds no signature.
std::int64_t Locate(const std::string& img) {
    // Maps an absent result to -1 so the value compares directly with NaiveLocate's.
    MemorySource src(img);
    return LocateTrailer(src).value_or(-1);
}

TEST(Trailer, LastTwentyBytesGiveTheFileSize) {
    // The reported offset is just past the trailer, which for a bare image is its full length, not
    // the trailer's start.
    const auto img = BuildImage({});
    EXPECT_EQ(Locate(img), static_cast<std::int64_t>(img.size()));
}

TEST(Trailer, JunkAfterTheTrailerIsIgnored) {
    const auto img = BuildImage({});
    // 3 << 20 is 3 MiB of junk; the search must look back past all of it and still report the end
    // of the real trailer.
    EXPECT_EQ(Locate(img + std::string(3 << 20, 'j')), static_cast<std::int64_t>(img.size()));
    EXPECT_EQ(Locate(img + "x"), static_cast<std::int64_t>(img.size()));
}

TEST(Trailer, SignatureNearestTheEndWins) {
    const auto img = BuildImage({});
    // A second trailer of the other role sits 1000 bytes into the junk. Its end, img.size() + 1000
    // + 20, is reported because it lies nearer the file end than the image's own trailer.
    const auto junk = std::string(1000, 'j') + Trailer(TrailerKind::Uninstaller) + std::string(77, 'k');
    EXPECT_EQ(Locate(img + junk), static_cast<std::int64_t>(img.size() + 1000 + 20));
}

TEST(Trailer, NoSignatureFails) {
    // Large filler, fewer than 20 bytes and an empty image all give no position.
    EXPECT_EQ(Locate(std::string(200000, 'x')), -1);
    EXPECT_EQ(Locate("short"), -1);
    EXPECT_EQ(Locate(""), -1);
}

TEST(Trailer, SignatureAtTheVeryStart) {
    // The only signature fills bytes 0 to 19, so the search must run back over all 150000 filler
    // bytes and report end 20.
    EXPECT_EQ(Locate(Trailer(TrailerKind::Installer) + std::string(150000, 'z')), 20);
}

// The block scan must agree with a byte-by-byte scan everywhere, block edges included.
TEST(Trailer, BlockScanMatchesByteScan) {
    // A fixed seed keeps a failing round reproducible; size and round are printed with the
    // failure.
    std::mt19937 rng(7);
    // Sizes sit at, just below and just past multiples of 65536, including 19 and 20 bytes past,
    // where a signature can fall across a block boundary.
    const std::size_t sizes[] = {20, 21, 65535, 65536, 65555, 65556, 131072 + 19, 300000};
    for (std::size_t size : sizes) {
        for (int round = 0; round < 12; ++round) {
            std::string img(size, '\0');
            // About a quarter of the bytes are zero and the rest 'a' to 'c'; the second rng() draw
            // happens only for the non-zero bytes.
            for (auto& c : img) c = static_cast<char>(rng() % 4 == 0 ? 0 : 'a' + rng() % 3);
            const int count = static_cast<int>(rng() % 3);
            for (int k = 0; k < count; ++k) {
                const auto sig = Trailer(rng() % 2 ? TrailerKind::Installer : TrailerKind::Uninstaller);
                // With size - 19 possible starts the 20-byte signature always fits. replace
                // overwrites rather than inserts, so the size stays fixed, and a later signature
                // may cover part of an earlier one.
                const std::size_t at = rng() % (size - 19);
                img.replace(at, 20, sig);
            }
            EXPECT_EQ(Locate(img), NaiveLocate(img)) << size << " round " << round;
        }
    }
}

TEST(Trailer, SignatureStraddlingABlockEdge) {
    // Each tail puts the signature at a different distance from the end around the 65536-byte
    // mark: across it, ending on it, or wholly past it. The result must be 120 = 100 + 20 every
    // time.
    for (std::size_t tail : {65536u - 1, 65536u, 65536u + 9, 65536u + 19, 65536u + 20, 65536u + 21}) {
        const auto img = std::string(100, 'a') + Trailer(TrailerKind::Installer) + std::string(tail, 'b');
        EXPECT_EQ(Locate(img), 120) << tail;
    }
}

// One HeaderDamage parameter: a name for the test and its output, a function that corrupts a
// header in place, and the role the checks use after the damage.
struct DamageCase {
    const char* name;
    void (*damage)(TSetupHeader&);
    TrailerKind role;
};

// GoogleTest finds this by argument-dependent lookup, so failure output names the case instead of
// dumping its bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class HeaderDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(HeaderDamage, IsReported) {
    TestPackage pkg;
    // All three texts are non-empty so their sizes take part in the checks.
    pkg.readme = u"Read me";
    pkg.license = u"Licence";
    pkg.lang = u"Setup\r\nNext=Weiter";
    auto h = MakeHeader(pkg);
    const auto size = static_cast<std::int64_t>(AssembleImage(pkg, h).size());
    // The undamaged header is checked with a real role; for the NoRole case that is Installer, so
    // only the role None itself can make the later check fail.
    const auto healthy = GetParam().role == TrailerKind::None ? TrailerKind::Installer : GetParam().role;
    // Stopping here when the healthy header already has problems ensures a problem found after the
    // damage comes from the damage.
    ASSERT_TRUE(HeaderProblems(h, size, healthy).empty());
    GetParam().damage(h);
    EXPECT_FALSE(HeaderProblems(h, size, GetParam().role).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderDamage,
    ::testing::Values(
        DamageCase{"NegativeTextsSize", [](TSetupHeader& h) { h.SetInt(hdr::TextsSize, -2); }, TrailerKind::Installer},
        DamageCase{"NegativeReadme",
                   [](TSetupHeader& h) {
                       // Raising the license by 2 + 14 offsets the readme's drop to -2 from 14,
                       // keeping their sum, so only the negative readme size is left to find.
                       h.SetInt(hdr::ReadmeSize, -2);
                       h.SetInt(hdr::LicenseSize, h.LicenseSize() + 2 + 14);
                   },
                   TrailerKind::Installer},
        DamageCase{"OddReadme",
                   [](TSetupHeader& h) {
                       // 13 + 15 keeps the readme and license total at 28, so only the odd sizes
                       // are wrong.
                       h.SetInt(hdr::ReadmeSize, 13);
                       h.SetInt(hdr::LicenseSize, 15);
                   },
                   TrailerKind::Installer},
        DamageCase{"OddLicense",
                   [](TSetupHeader& h) {
                       // The same odd split, swapped and checked as an uninstaller, shows the rule
                       // holds for that role too.
                       h.SetInt(hdr::LicenseSize, 13);
                       h.SetInt(hdr::ReadmeSize, 15);
                   },
                   TrailerKind::Uninstaller},
        DamageCase{"NegativeLanguage", [](TSetupHeader& h) { h.SetInt(hdr::LanguageLength, -1); }, TrailerKind::Installer},
        DamageCase{"TextsSizeTooSmall", [](TSetupHeader& h) { h.SetInt(hdr::TextsSize, h.TextsSize() - 2); },
                   TrailerKind::Installer},
        DamageCase{"TextsSizeTooLarge", [](TSetupHeader& h) { h.SetInt(hdr::TextsSize, h.TextsSize() + 2); },
                   TrailerKind::Uninstaller},
        DamageCase{"TextsBeforeFileStart",
                   [](TSetupHeader& h) {
                       // TextsSize is raised by 2 << 20 together with the language, so the texts
                       // still add up. Yet this small image cannot hold them before its header.
                       h.SetInt(hdr::LanguageLength, 1 << 20);
                       h.SetInt(hdr::TextsSize, h.ReadmeSize() + h.LicenseSize() + (2 << 20));
                   },
                   TrailerKind::Uninstaller},
        DamageCase{"LanguageOverflow",
                   [](TSetupHeader& h) {
                       // 0x40000000 doubled is 2^31, past the int32 range, and TextsSize leaves
                       // the language out. The case expects a report rather than a sum that wraps
                       // into agreement.
                       h.SetInt(hdr::LanguageLength, 0x40000000);
                       h.SetInt(hdr::TextsSize, h.ReadmeSize() + h.LicenseSize());
                   },
                   TrailerKind::Installer},
        DamageCase{"BaseDirLength", [](TSetupHeader& h) { h.Raw[hdr::DefaultBaseDir] = 251; }, TrailerKind::Installer},
        DamageCase{"SubDirLength", [](TSetupHeader& h) { h.Raw[hdr::DefaultSubDir] = 255; }, TrailerKind::Uninstaller},
        DamageCase{"EmptyTitle", [](TSetupHeader& h) { h.SetChars(hdr::Title, hdr::TitleUnits, u""); },
                   TrailerKind::Uninstaller},
        DamageCase{"NegativePackage", [](TSetupHeader& h) { h.SetInt(hdr::PackageSize, -5); }, TrailerKind::Installer},
        DamageCase{"PayloadBeforeFileStart", [](TSetupHeader& h) { h.SetInt(hdr::PackageSize, 1 << 30); },
                   TrailerKind::Installer},
        DamageCase{"PackageSmallerThanTexts", [](TSetupHeader& h) { h.SetInt(hdr::PackageSize, h.TextsSize() + 1355); },
                   TrailerKind::Installer},
        DamageCase{"MarkerMissing", [](TSetupHeader& h) { h.SetChars(hdr::UninstallMarker, 11, u"SCRSet.siG"); },
                   TrailerKind::Uninstaller},
        DamageCase{"NoRole", [](TSetupHeader&) {}, TrailerKind::None}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderChecks, UninstallerIgnoresPackageSize) {
    TestPackage pkg;
    pkg.trailer = TrailerKind::Uninstaller;
    auto h = MakeHeader(pkg);
    // 1 << 30 fails the installer checks, as PayloadBeforeFileStart shows; with the uninstaller
    // role the package size is not checked at all.
    h.SetInt(hdr::PackageSize, 1 << 30);
    EXPECT_TRUE(HeaderProblems(h, static_cast<std::int64_t>(AssembleImage(pkg, h).size()), TrailerKind::Uninstaller).empty());
}

TEST(HeaderChecks, EmptyPayloadIsAccepted) {
    TestPackage pkg;
    // With no screensaver bytes the payload is empty, yet the header must pass and PayloadLength
    // must give 0.
    pkg.scr.clear();
    const auto h = MakeHeader(pkg);
    EXPECT_TRUE(HeaderProblems(h, static_cast<std::int64_t>(AssembleImage(pkg, h).size()), TrailerKind::Installer).empty());
    EXPECT_EQ(PayloadLength(h), 0);
}

struct ShortNameCase {
    std::u16string in, out;
};

TEST(ShortName, RuleOnClassFiveAndAbove) {
    const ShortNameCase cases[] = {
        {u"My Screen Saver.scr", u"My_Scree.scr"},
        {u"sky.scr", u"sky.scr"},
        {u"a-b.scr", u"a_b.scr"},
        {u"My.Screen.Saver.scr", u"My_Screen_Saver.scr"},
        {u"abcdefghij.SCR", u"abcdefgh.scr"},
        {u"abcdefgh.scr", u"abcdefgh.scr"},
        {u"C:\\Some Dir\\My Screen Saver.scr", u"C:\\Some Dir\\My_Scree.scr"},
        {u"dir:na me.scr", u"dir:na_me.scr"},
        {u"noextension-at-all", u"noextension_at-all"},
        {u"a b", u"a b"},
        {u"\u00e9t\u00e9.scr", u"_t_.scr"},
        {u"x\u4e2dy.scr", u"x_y.scr"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        // Classes 5 to 7 give the same result. "My Screen Saver.scr" loses its blank and is cut to
        // eight characters before the extension, and the extension comes out lower case.
        // Directories, and text before a colon, are kept.
        for (int cls : {5, 6, 7}) {
            TestPackage pkg;
            pkg.scrName = c.in;
            auto h = MakeHeader(pkg);
            ApplyShortNameRule(h, cls);
            EXPECT_EQ(h.ScrFileName(), c.out) << text::Utf16ToUtf8(c.in) << " class " << cls;
        }
        // Below class 5, -1 included, the name must come back exactly as it went in.
        for (int cls : {-1, 0, 1, 2, 3, 4}) {
            TestPackage pkg;
            pkg.scrName = c.in;
            auto h = MakeHeader(pkg);
            ApplyShortNameRule(h, cls);
            EXPECT_EQ(h.ScrFileName(), c.in) << "class " << cls;
        }
    }
}

// "abcdefgh." grows to "abcdefgh.scr": the field must stay terminated and leave Title alone.
TEST(ShortName, GrowingNameStaysInsideItsField) {
    TestPackage pkg;
    // 243 + 1 + 9 = 253 units, and the full "abcdefgh.scr" would make 256. The expected 255 units
    // show the name is cut short so its terminator still fits.
    pkg.scrName = std::u16string(243, u'd') + u"\\abcdefgh.";
    auto h = MakeHeader(pkg);
    ApplyShortNameRule(h, 7);
    EXPECT_EQ(h.ScrFileName(), std::u16string(243, u'd') + u"\\abcdefgh.sc");
    EXPECT_EQ(h.Title(), u"Aurora");
}

TEST(VersionClass, Table) {
    struct Case {
        OsVersionInfo v;
        int cls;
    };
    // -1 marks a version with no class. The service-pack text counts exactly: " A" gives class 2,
    // while " B" and "A" without the blank give 1.
    const Case cases[] = {
        {{false, 2, 6, 1, u""}, -1},  {{true, 1, 4, 0, u""}, 0},    {{true, 1, 4, 10, u" A"}, 2},
        {{true, 1, 4, 10, u" B"}, 1}, {{true, 1, 4, 10, u"A"}, 1},  {{true, 1, 4, 90, u""}, 3},
        {{true, 1, 5, 0, u""}, -1},   {{true, 2, 3, 51, u""}, 4},   {{true, 2, 4, 0, u""}, 4},
        {{true, 2, 5, 0, u""}, 5},    {{true, 2, 5, 1, u""}, 6},    {{true, 2, 5, 2, u""}, -1},
        {{true, 2, 6, 0, u""}, 7},    {{true, 2, 6, 2, u""}, 7},    {{true, 2, 10, 0, u""}, -1},
        {{true, 0, 6, 1, u""}, -1},   {{true, 3, 6, 1, u""}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowsVersionClass(c.v), c.cls)
            << c.v.platformId << " " << c.v.major << "." << c.v.minor << " " << text::Utf16ToUtf8(c.v.servicePack);
}

// Takes at most budget bytes over all calls and returns how many of each call it took. A writer
// can thus be made to fail at any chosen offset.
class FailingSink final : public ByteSink {
public:
    explicit FailingSink(std::size_t budget) : budget_(budget) {}
    std::size_t Write(const void*, std::size_t count) override {
        // Once the budget is spent every call returns 0.
        const std::size_t n = count < budget_ ? count : budget_;
        budget_ -= n;
        return n;
    }

private:
    std::size_t budget_;
};

TEST(UninstallerImage, ExactBytes) {
    TestPackage pkg;
    pkg.readme = u"Readme text";
    pkg.license = u"Licence text";
    pkg.lang = u"Setup\r\nNext=Weiter";
    pkg.scrName = u"My Screen Saver.scr";
    auto h = MakeHeader(pkg);
    // Non-zero reserved bytes let the test see the writer copy them through.
    h.Raw[hdr::Reserved1] = 0x11;
    h.Raw[hdr::Reserved4 + 2] = 0x44;
    // The 10 bytes of "junk after" lie beyond the file end passed below, so the writer must stop
    // at the real trailer.
    const auto img = AssembleImage(pkg, h) + "junk after";
    // Applied after assembling, so the source image keeps the long name and the short one can only
    // come from the header handed to the writer.
    ApplyShortNameRule(h, 7);

    MemorySource src(img);
    StringSink out;
    ASSERT_TRUE(WriteUninstallerImage(src, out, static_cast<std::int64_t>(img.size() - 10), h));

    // The screensaver payload is left out: stub, texts, the header as given, then an uninstaller
    // trailer.
    const std::string expected = pkg.stub + TextsBlock(pkg) +
                                 std::string(reinterpret_cast<const char*>(h.Raw.data()), h.Raw.size()) +
                                 Trailer(TrailerKind::Uninstaller);
    EXPECT_EQ(out.bytes, expected);

    // It reads back as an uninstaller carrying the shortened name and the reserved bytes.
    MemorySource back(out.bytes);
    const std::int64_t end = LocateTrailer(back).value_or(-1);
    EXPECT_EQ(end, static_cast<std::int64_t>(out.bytes.size()));
    TSetupHeader rh;
    // Reads the header from its fixed place before the end; it must carry the short name and
    // reserved byte and pass the uninstaller checks.
    ASSERT_TRUE(ReadExact(back, end - 1356, rh.Raw.data(), rh.Raw.size()));
    EXPECT_EQ(rh.ScrFileName(), u"My_Scree.scr");
    EXPECT_EQ(rh.Raw[hdr::Reserved1], 0x11);
    EXPECT_TRUE(HeaderProblems(rh, end, TrailerKind::Uninstaller).empty());
}

TEST(UninstallerImage, NoTextsGivesStubHeaderTrailer) {
    TestPackage pkg;
    const auto h = MakeHeader(pkg);
    const auto img = AssembleImage(pkg, h);
    MemorySource src(img);
    StringSink out;
    // With no readme, license or language, nothing is written between stub and header.
    ASSERT_TRUE(WriteUninstallerImage(src, out, static_cast<std::int64_t>(img.size()), h));
    EXPECT_EQ(out.bytes, pkg.stub + std::string(reinterpret_cast<const char*>(h.Raw.data()), h.Raw.size()) +
                             Trailer(TrailerKind::Uninstaller));
}

TEST(UninstallerImage, ShortWritesAndReadsFail) {
    TestPackage pkg;
    pkg.readme = u"Readme";
    const auto h = MakeHeader(pkg);
    const auto img = AssembleImage(pkg, h);
    // Budgets stop output at the very start, one byte short of the stub, three bytes past it, and
    // 40 bytes before the end. Each must give a false result.
    for (std::size_t budget : {std::size_t{0}, pkg.stub.size() - 1, pkg.stub.size() + 3, img.size() - 40}) {
        MemorySource src(img);
        FailingSink out(budget);
        EXPECT_FALSE(WriteUninstallerImage(src, out, static_cast<std::int64_t>(img.size()), h)) << budget;
    }
    // A source that ends early cannot supply the stub.
    const auto cut = img.substr(0, 10);
    MemorySource shortSrc(cut);
    StringSink out;
    // The stated file end is still the full image size, larger than the 10 bytes the source holds.
    EXPECT_FALSE(WriteUninstallerImage(shortSrc, out, static_cast<std::int64_t>(img.size()), h));
}

// Per PE format, the machine value and certificate-entry offset that ReadPeLayout is expected to
// report for a stub from PeStub.
struct PeFormatCase {
    const char* name;
    PeFormat format;
    std::uint16_t machine;
    std::int64_t securityAt;  // file offset of the certificate entry
};

void PrintTo(const PeFormatCase& c, std::ostream* os) { *os << c.name; }

class PeFormats : public ::testing::TestWithParam<PeFormatCase> {};

INSTANTIATE_TEST_SUITE_P(Stubs, PeFormats,
                         ::testing::Values(PeFormatCase{"Pe32", PeFormat::Pe32, 0x14C, 0x80 + 24 + 96 + 32},
                                           PeFormatCase{"Pe32Plus", PeFormat::Pe32Plus, 0x8664, 0x80 + 24 + 112 + 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PeFormats, LayoutNamesOverlayMachineAndCertificateEntry) {
    const PeFormatCase& c = GetParam();
    // The stub is built to end at 0x400, where anything appended becomes the overlay.
    const std::string stub = PeStub(0x400, c.format);
    MemorySource plain(stub);
    const std::optional<TPeLayout> layout = ReadPeLayout(plain);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->overlayStart, 0x400);
    EXPECT_EQ(layout->machine, c.machine);
    EXPECT_EQ(layout->pe32Plus, c.format == PeFormat::Pe32Plus);
    // The checksum offset is the same for both formats.
    EXPECT_EQ(layout->checksumAt, 0x80 + 24 + 64);
    EXPECT_EQ(layout->securityAt, c.securityAt);
    EXPECT_FALSE(layout->Signed());

    // Signs the stub plus the seven bytes of "package" with a 24-byte certificate; the overlay
    // start must not move.
    const std::string signedImage = Signed(stub + "package", std::string(24, 'c'), c.format);
    MemorySource src(signedImage);
    const std::optional<TPeLayout> signedLayout = ReadPeLayout(src);
    ASSERT_TRUE(signedLayout);
    EXPECT_TRUE(signedLayout->Signed());
    EXPECT_EQ(signedLayout->certOffset, 0x408);  // behind the package and one byte of padding
    EXPECT_EQ(signedLayout->certSize, 24);
    EXPECT_EQ(signedLayout->overlayStart, 0x400);

    // Four directories end before the certificate entry.
    std::string few = signedImage;
    // With the count byte set to 4 the layout must report no certificate entry: securityAt is 0
    // and Signed() is false, though the certificate bytes are still in the file.
    few[DataDirectories(c.format) - 4] = 4;
    MemorySource fewSrc(few);
    const std::optional<TPeLayout> fewLayout = ReadPeLayout(fewSrc);
    ASSERT_TRUE(fewLayout);
    EXPECT_FALSE(fewLayout->Signed());
    EXPECT_EQ(fewLayout->securityAt, 0);
}

TEST_P(PeFormats, PackageStartsWhereTheProgramEnds) {
    struct Case {
        const char* what;
        TrailerKind role;
        int shift;  // bytes the header's sizes move the package's start by
        bool intact;
    };
    const Case cases[] = {
        {"installer", TrailerKind::Installer, 0, true},
        {"uninstaller", TrailerKind::Uninstaller, 0, true},
        {"screensaver inside the stub", TrailerKind::Installer, -8, false},
        {"bytes between stub and screensaver", TrailerKind::Installer, 8, false},
        {"readme inside the stub", TrailerKind::Uninstaller, -8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestPackage pkg;
        pkg.stub = PeStub(0x400, GetParam().format);
        pkg.readme = u"Read me";
        pkg.trailer = c.role;
        TSetupHeader h = MakeHeader(pkg);
        if (c.role == TrailerKind::Installer) {
            // PackageSize - shift: -8 makes the package 8 bytes larger, so it would begin inside
            // the stub, and +8 leaves 8 bytes between stub and screensaver.
            h.SetInt(hdr::PackageSize, h.PackageSize() - c.shift);
        } else {
            // The readme grows into the stub, or shrinks to leave a gap; the texts still add up.
            const std::int32_t readme = h.ReadmeSize() - c.shift;
            // A shift of -8 grows the readme by 8 bytes so it would start inside the stub;
            // TextsSize moves by the same amount.
            h.SetInt(hdr::ReadmeSize, readme);
            h.SetInt(hdr::TextsSize, h.TextsSize() - c.shift);
        }
        const std::string image = AssembleImage(pkg, h);
        MemorySource src(image);
        const TPackage loaded = LoadPackage(src);
        // In every case the layout is read and the role found; only the shifted sizes decide
        // Intact, and the first role problem is shown on failure.
        ASSERT_TRUE(loaded.pe);
        EXPECT_EQ(loaded.pe->overlayStart, 0x400);
        EXPECT_EQ(loaded.role, c.role);
        EXPECT_EQ(loaded.Intact(), c.intact) << (loaded.roleProblems.empty() ? "" : loaded.roleProblems[0]);
    }
}

TEST_P(PeFormats, SignedBytesDecideThePackage) {
    const PeFormat format = GetParam().format;
    TestPackage signedPkg;
    signedPkg.stub = PeStub(0x400, format);
    signedPkg.title = u"Signed";
    const std::string image = BuildImage(signedPkg);
    TestPackage other;
    other.title = u"Appended";
    other.stub.clear();
    // A whole second package hidden inside the certificate table, which the signature does
    // not cover.
    const std::string table = std::string("\x10\x00\x00\x00\x00\x02\x02\x00", 8) + BuildImage(other);
    // Each padding from 0 to 8 is passed to Signed. Up to 7, the signed package must be found,
    // with fileEnd equal to the signed image's size before the certificate.
    for (std::size_t padding = 0; padding <= 8; ++padding) {
        SCOPED_TRACE(padding);
        const std::string withCert = Signed(image, table, format, padding);
        MemorySource src(withCert);
        const TPackage loaded = LoadPackage(src);
        if (padding > 7) {
            EXPECT_FALSE(loaded.Intact()) << "no trailer where the signed bytes end";
            EXPECT_FALSE(loaded.header);
            continue;
        }
        ASSERT_TRUE(loaded.Intact());
        EXPECT_EQ(loaded.fileEnd, static_cast<std::int64_t>(image.size()));
        EXPECT_EQ(loaded.header->Title(), u"Signed");
    }
    // Unsigned, the same bytes would have given the appended package.
    const std::string unsignedImage = image + std::string(8, '\0') + table;
    MemorySource plain(unsignedImage);
    // Without a certificate entry, the trailer nearest the end closes the appended package, so
    // that package is loaded.
    EXPECT_EQ(LoadPackage(plain).header->Title(), u"Appended");

    // A certificate entry pointing past the end of the file.
    std::string broken = Signed(image, table, format);
    // Dropping the last four bytes leaves the certificate entry reaching past the file end.
    broken.resize(broken.size() - 4);
    MemorySource cut(broken);
    EXPECT_FALSE(LoadPackage(cut).Intact());
}

TEST_P(PeFormats, UninstallerOfASignedInstallerCarriesNoSignatureFields) {
    const PeFormat format = GetParam().format;
    TestPackage pkg;
    pkg.stub = PeStub(0x400, format);
    pkg.readme = u"Read me";
    const TSetupHeader h = MakeHeader(pkg);
    const std::string signedImage = Signed(AssembleImage(pkg, h), std::string(40, 'C'), format);
    // Signing must change stub bytes, or the comparison below would not show the writer restoring
    // them.
    ASSERT_NE(signedImage.substr(0, 0x400), pkg.stub) << "signing must have changed the headers";

    MemorySource src(signedImage);
    const TPackage loaded = LoadPackage(src);
    ASSERT_TRUE(loaded.Intact());
    StringSink out;
    // The loaded header and file end both stop before the certificate table.
    ASSERT_TRUE(WriteUninstallerImage(src, out, loaded.fileEnd, *loaded.header));
    // The stub as it was before signing: every byte but the checksum and the entry kept.
    EXPECT_EQ(out.bytes, pkg.stub + TextsBlock(pkg) + std::string(reinterpret_cast<const char*>(h.Raw.data()), h.Raw.size()) +
                             Trailer(TrailerKind::Uninstaller));

    MemorySource back(out.bytes);
    const TPackage uninstaller = LoadPackage(back);
    EXPECT_TRUE(uninstaller.Intact());
    EXPECT_EQ(uninstaller.role, TrailerKind::Uninstaller);
    ASSERT_TRUE(uninstaller.pe);
    // The written uninstaller has no certificate, so its layout reads as unsigned.
    EXPECT_FALSE(uninstaller.pe->Signed());
}

}  // namespace

// The packer's checksum record lies between the program and the screensaver; anything else
// there still makes the package damaged, and the uninstaller leaves the record behind.
TEST_P(PeFormats, ChecksumRecordBetweenProgramAndPackage) {
    const PeFormat format = GetParam().format;
    TestPackage pkg;
    pkg.stub = PeStub(0x400, format);
    pkg.readme = u"Read me";
    const TSetupHeader h = MakeHeader(pkg);
    const std::string plain = AssembleImage(pkg, h);
    // The record goes at the stub's end, offset 0x400.
    const std::string withRecord = WithChecksum(plain, pkg.stub.size());
    std::string wrongCoverage = withRecord;
    // Changing the byte at 0x400 + 8 makes the record and the bytes it describes disagree.
    wrongCoverage[0x400 + 8] = static_cast<char>(wrongCoverage[0x400 + 8] + 1);
    std::string notAtProgramEnd = withRecord;  // the record sits 16 bytes behind the program
    // 16 filler bytes inserted at 0x400 move the record away from the program's end.
    notAtProgramEnd.insert(0x400, std::string(16, 'x'));
    struct Case {
        const char* what;
        std::string image;
        bool intact, checksum;
    };
    const Case cases[] = {
        {"no record", plain, true, false},
        {"record", withRecord, true, true},
        {"record covering other bytes", wrongCoverage, false, true},
        {"record not where the program ends", notAtProgramEnd, false, true},
        {"signed, with record", Signed(withRecord, std::string(40, 'C'), format), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySource src(c.image);
        const TPackage loaded = LoadPackage(src);
        EXPECT_EQ(loaded.Intact(), c.intact);
        ASSERT_EQ(loaded.records.checksum.has_value(), c.checksum);
        // Damaged images must still report a found record, but only intact ones go on to the CRC
        // and uninstaller checks.
        if (!c.intact) continue;
        if (c.checksum) {
            const std::string package = plain.substr(0x400);
            // The CRC covers everything the plain image holds after the stub, starting from a CRC
            // of 0.
            EXPECT_EQ(loaded.records.checksum->crc, Crc32(0, package.data(), package.size()));
        }
        StringSink out;
        // The expected bytes are the same with or without a record or signature: the record is not
        // copied.
        ASSERT_TRUE(WriteUninstallerImage(src, out, loaded.fileEnd, *loaded.header));
        EXPECT_EQ(out.bytes, pkg.stub + TextsBlock(pkg) + std::string(reinterpret_cast<const char*>(h.Raw.data()), h.Raw.size()) +
                                 Trailer(TrailerKind::Uninstaller));
    }
}

// Expected keys from an implementation of its own, which gives FNV-1a-128's published vectors
// ("" 6c62272e07bb014262b821756295c58d, "a" d228cb696f1a8caf78912b704e4a8964):
//   def fnv1a128(data):
//       h = 0x6c62272e07bb014262b821756295c58d
//       for b in data: h = ((h ^ b) * (2**88 + 0x13B)) % 2**128
//       return h
//   def key(title):
//       lower = "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in title)
//       b = bytearray(fnv1a128(("scrsetup-entry:" + lower).encode("utf-16-le")).to_bytes(16, "big"))
//       b[6] = b[6] & 0x0F | 0x80; b[8] = b[8] & 0x3F | 0x80
//       return "{%s}" % str(uuid.UUID(bytes=bytes(b))).upper()
TEST(UninstallKeyName, NameBasedUuidOfTheTitle) {
    // Titles include non-ASCII Latin letters and a character outside the BMP, held as a UTF-16
    // surrogate pair.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"Aurora", u"{7E9A7207-2FBC-8D7D-9900-3802E2DDB591}"},
        {u"Starfield", u"{2A512465-5D38-8CE2-9B44-047A2BA19385}"},
        {u"\u00C4rger \u00DC", u"{3BF569B9-9D02-846F-9758-FB3EFB9E7069}"},
        {u"\U0001F319 Moon", u"{194D249D-E9FB-8CB4-A9C4-7B2DE31001FC}"},
    };
    for (const auto& [title, key] : cases) EXPECT_EQ(UninstallKeyName(title), key) << text::Utf16ToUtf8(title);
}

// As with the title for a key, which the registry compares without case: A to Z only.
TEST(UninstallKeyName, LetterCaseOfAToZNamesOneKey) {
    EXPECT_EQ(UninstallKeyName(u"AURORA"), UninstallKeyName(u"aurora"));
    EXPECT_EQ(UninstallKeyName(u"Starfield"), UninstallKeyName(u"sTARFIELD"));
    EXPECT_NE(UninstallKeyName(u"\u00C4rger"), UninstallKeyName(u"\u00E4rger")) << "beyond A to Z: another title";
}
