#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "authenticode.h"
#include "common/bytes.h"
#include "common/text.h"
#include "package/package.h"

// The images were signed once by tests/fixtures/authenticode/make.sh, whose names and times
// the expectations below repeat.
namespace {

using scrpack::ReadSignature;
using scrpack::SignatureInfo;

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(FIXTURE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

SignatureInfo Read(const std::string& image) {
    MemorySource source(image);
    return ReadSignature(source);
}

TPeLayout Layout(const std::string& image) {
    MemorySource source(image);
    const std::optional<TPeLayout> layout = ReadPeLayout(source);
    EXPECT_TRUE(layout);
    return layout.value_or(TPeLayout{});
}

void Put32(std::string& s, std::int64_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(at) + i] = static_cast<char>(value >> (8 * i));
}

void Put16(std::string& s, std::int64_t at, std::uint16_t value) {
    for (int i = 0; i < 2; ++i) s[static_cast<std::size_t>(at) + i] = static_cast<char>(value >> (8 * i));
}

void Flip(std::string& s, std::int64_t at) { s[static_cast<std::size_t>(at)] ^= 0x5A; }

const char* const kSigner = "CN=Müller Bildschirmschoner, O=Müller\\, Söhne GmbH, L=München, ST=Bayern, C=DE";

TEST(Authenticode, UnsignedImageHasNoSignature) {
    const SignatureInfo info = Read(Fixture("unsigned.exe"));
    EXPECT_FALSE(info.present);
    EXPECT_EQ(info.problem, "");
    EXPECT_EQ(info.subject, "");
    EXPECT_FALSE(info.digestMatches.has_value());
}

TEST(Authenticode, NoWindowsProgramIsSaidSo) {
    const SignatureInfo info = Read(std::string(600, 'x'));
    EXPECT_FALSE(info.present);
    EXPECT_NE(info.problem, "");
}

struct SignedCase {
    const char* file;
    const char* subject;
    const char* algorithm;
    std::optional<std::string> timestamp;
};

TEST(Authenticode, SignedImagesAreDescribed) {
    const SignedCase cases[] = {
        // The signer's own signingTime (2024-02-29) is no timestamp.
        {"signed.exe", kSigner, "SHA-256", std::nullopt},
        // The token's genTime, not the signingTime the authority adds to its own signature.
        {"timestamped.exe", kSigner, "SHA-256", "2025-03-14T15:09:26Z"},
        // T61String, BMPString, IA5String, a two-valued RDN and a type without a name.
        {"sha1.exe", "CN=Zürich Söhne, E=info@example.pl, OU=Büro+OU=Grafik, O=Zakład Łódź, 2.5.4.5=HRB 4711, C=PL",
         "SHA-1", std::nullopt},
        // PE32, as the 32-bit stub is: its directories lie 16 bytes earlier.
        {"signed32.exe", kSigner, "SHA-256", std::nullopt},
        // The older kind of timestamp: a countersignature's signingTime, a UTCTime.
        {"countersigned.exe", kSigner, "SHA-256", "2024-03-01T08:09:10Z"},
        // The signer named by its key identifier; the CA's certificate, listed first, has one too.
        {"keyid.exe", kSigner, "SHA-256", std::nullopt},
        // The outer signature; the nested SHA-1 one is not followed.
        {"nested.exe", kSigner, "SHA-256", std::nullopt},
    };
    for (const SignedCase& c : cases) {
        SCOPED_TRACE(c.file);
        const SignatureInfo info = Read(Fixture(c.file));
        EXPECT_TRUE(info.present);
        EXPECT_EQ(info.problem, "");
        EXPECT_EQ(info.subject, c.subject);
        EXPECT_EQ(info.digestAlgorithm, c.algorithm);
        EXPECT_EQ(info.timestamp, c.timestamp);
        EXPECT_EQ(info.digestMatches, std::optional<bool>(true));
    }
}

struct ChangeCase {
    const char* name;
    const char* file;
    void (*change)(std::string& image, const TPeLayout& pe);
    bool matches;
};

TEST(Authenticode, DigestCoversAllButChecksumAndTable) {
    const ChangeCase cases[] = {
        {"checksum", "signed.exe",
         [](std::string& s, const TPeLayout& pe) { Put32(s, pe.checksumAt, 0xDEADBEEF); }, true},
        // The neighbours of the two fields left out.
        {"before the checksum", "signed.exe", [](std::string& s, const TPeLayout& pe) { Flip(s, pe.checksumAt - 1); }, false},
        {"after the checksum", "signed.exe", [](std::string& s, const TPeLayout& pe) { Flip(s, pe.checksumAt + 4); }, false},
        {"before the entry", "signed.exe", [](std::string& s, const TPeLayout& pe) { Flip(s, pe.securityAt - 1); }, false},
        {"after the entry", "signed.exe", [](std::string& s, const TPeLayout& pe) { Flip(s, pe.securityAt + 8); }, false},
        {"after the headers", "signed.exe", [](std::string& s, const TPeLayout&) { Flip(s, 0x200); }, false},
        // The bytes behind the sections, where an installer's package lies.
        {"overlay", "signed.exe", [](std::string& s, const TPeLayout& pe) { Flip(s, pe.overlayStart + 3); }, false},
        // The padding signing added in front of the table is signed too.
        {"padding", "signed.exe", [](std::string& s, const TPeLayout& pe) { Flip(s, pe.certOffset - 1); }, false},
        {"after the table", "signed.exe", [](std::string& s, const TPeLayout&) { s += "appended"; }, false},
        {"overlay of SHA-1", "sha1.exe", [](std::string& s, const TPeLayout& pe) { Flip(s, pe.overlayStart); }, false},
        {"checksum of SHA-1", "sha1.exe",
         [](std::string& s, const TPeLayout& pe) { Put32(s, pe.checksumAt, 1); }, true},
        {"checksum of PE32", "signed32.exe",
         [](std::string& s, const TPeLayout& pe) { Put32(s, pe.checksumAt, 0xDEADBEEF); }, true},
        {"after the entry of PE32", "signed32.exe",
         [](std::string& s, const TPeLayout& pe) { Flip(s, pe.securityAt + 8); }, false},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = Fixture(c.file);
        const TPeLayout pe = Layout(image);
        ASSERT_LT(pe.overlayStart + 3, pe.certOffset);
        c.change(image, pe);
        const SignatureInfo info = Read(image);
        EXPECT_EQ(info.problem, "");
        EXPECT_EQ(info.digestMatches, std::optional<bool>(c.matches));
        EXPECT_FALSE(info.subject.empty());
    }
}

// The algorithm SpcIndirectDataContent names, changed in place: the signed digest is then
// neither believed nor doubted.
TEST(Authenticode, UncomputedAlgorithmsLeaveTheDigestOpen) {
    const std::pair<char, const char*> cases[] = {{'\x02', "SHA-384"}, {'\x7F', "2.16.840.1.101.3.4.2.127"}};
    for (const auto& [last, name] : cases) {
        SCOPED_TRACE(name);
        std::string image = Fixture("signed.exe");
        const std::size_t indirect = image.find(std::string("\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x04", 10));
        const std::size_t sha256 = image.find(std::string("\x60\x86\x48\x01\x65\x03\x04\x02\x01", 9), indirect);
        ASSERT_NE(sha256, std::string::npos);
        image[sha256 + 8] = last;
        const SignatureInfo info = Read(image);
        EXPECT_EQ(info.problem, "");
        EXPECT_EQ(info.digestAlgorithm, name);
        EXPECT_FALSE(info.digestMatches.has_value());
        EXPECT_EQ(info.subject, kSigner);
    }
}

struct BrokenCase {
    const char* name;
    void (*change)(std::string& image, const TPeLayout& pe);
    const char* problem;  // found in the text
};

TEST(Authenticode, BrokenTablesAreReported) {
    const BrokenCase cases[] = {
        {"table past the end",
         [](std::string& s, const TPeLayout& pe) { Put32(s, pe.securityAt + 4, static_cast<std::uint32_t>(pe.certSize + 8)); },
         "outside the file"},
        {"table offset past the end",
         [](std::string& s, const TPeLayout& pe) { Put32(s, pe.securityAt, static_cast<std::uint32_t>(s.size() + 16)); },
         "outside the file"},
        {"table in the headers", [](std::string& s, const TPeLayout& pe) { Put32(s, pe.securityAt, 0x40); },
         "overlaps the headers"},
        {"table of 4 bytes", [](std::string& s, const TPeLayout& pe) { Put32(s, pe.securityAt + 4, 4); }, "too short"},
        {"entry shorter than its header", [](std::string& s, const TPeLayout& pe) { Put32(s, pe.certOffset, 7); },
         "wrong length"},
        {"entry longer than the table",
         [](std::string& s, const TPeLayout& pe) { Put32(s, pe.certOffset, static_cast<std::uint32_t>(pe.certSize + 1)); },
         "wrong length"},
        {"revision 1.0", [](std::string& s, const TPeLayout& pe) { Put16(s, pe.certOffset + 4, 0x0100); },
         "unknown revision"},
        {"X.509 entry", [](std::string& s, const TPeLayout& pe) { Put16(s, pe.certOffset + 6, 0x0001); },
         "no PKCS#7"},
        {"garbage",
         [](std::string& s, const TPeLayout& pe) {
             for (auto i = pe.certOffset + 8; i < pe.certOffset + pe.certSize; ++i)
                 s[static_cast<std::size_t>(i)] = static_cast<char>(i * 37 + 11);
         },
         "PKCS#7"},
        // The ContentInfo's type: enveloped instead of signed data.
        {"not signed data",
         [](std::string& s, const TPeLayout& pe) {
             const auto at = s.find(std::string("\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 9), static_cast<std::size_t>(pe.certOffset));
             s[at + 8] = 3;
         },
         "PKCS#7"},
        // The encapsulated content's type: data instead of Authenticode's.
        {"not Authenticode",
         [](std::string& s, const TPeLayout& pe) {
             const auto at = s.find(std::string("\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x04", 10), static_cast<std::size_t>(pe.certOffset));
             s[at + 9] = 5;
         },
         "no Authenticode digest"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = Fixture("signed.exe");
        c.change(image, Layout(image));
        const SignatureInfo info = Read(image);
        EXPECT_TRUE(info.present);
        EXPECT_NE(info.problem.find(c.problem), std::string::npos) << info.problem;
        EXPECT_EQ(info.subject, "");
    }
}

// A table cut short, with the directory and the entry saying so: no reading past the cut.
TEST(Authenticode, TruncatedSignaturesAreReported) {
    for (const char* file : {"signed.exe", "timestamped.exe"}) {
        const std::string image = Fixture(file);
        const TPeLayout pe = Layout(image);
        const auto blobSize = static_cast<std::size_t>(pe.certSize - 8);
        for (const std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{64},
                                       std::size_t{1000}, blobSize / 2, blobSize - 300, blobSize - 40}) {
            SCOPED_TRACE(std::string(file) + " keeping " + std::to_string(keep));
            std::string cut = image.substr(0, static_cast<std::size_t>(pe.certOffset) + 8 + keep);
            Put32(cut, pe.securityAt + 4, static_cast<std::uint32_t>(8 + keep));
            Put32(cut, pe.certOffset, static_cast<std::uint32_t>(8 + keep));
            const SignatureInfo info = Read(cut);
            EXPECT_TRUE(info.present);
            EXPECT_NE(info.problem, "");
            EXPECT_FALSE(info.digestMatches.has_value());
        }
    }
}

// Every byte of a signature altered in turn: lengths and tags at every depth go wrong. Whatever
// the reader then says comes without a problem only when it is complete, and is valid UTF-8.
TEST(Authenticode, AlteredSignaturesNeverReadAmiss) {
    std::set<std::string> problems;
    for (const char* file : {"timestamped.exe", "countersigned.exe", "keyid.exe"}) {
        const std::string image = Fixture(file);
        const TPeLayout pe = Layout(image);
        for (auto at = pe.certOffset + 8; at < pe.certOffset + pe.certSize; ++at) {
            for (const char mask : {'\x01', '\x80'}) {
                SCOPED_TRACE(std::string(file) + " at " + std::to_string(at));
                std::string altered = image;
                altered[static_cast<std::size_t>(at)] ^= mask;
                const SignatureInfo info = Read(altered);
                ASSERT_TRUE(info.present);
                ASSERT_EQ(text::Utf16ToUtf8(text::Utf8ToUtf16(info.subject)), info.subject);
                if (info.problem.empty()) {
                    ASSERT_FALSE(info.subject.empty());
                    ASSERT_FALSE(info.digestAlgorithm.empty());
                }
                problems.insert(info.problem);
            }
        }
    }
    // The errors deep inside were met and told apart, not only the outer ones.
    EXPECT_TRUE(problems.count("the timestamp cannot be read"));
    EXPECT_TRUE(problems.count("the signature's certificates cannot be read"));
    EXPECT_TRUE(problems.count("the signature's Authenticode digest cannot be read"));
}

}  // namespace
