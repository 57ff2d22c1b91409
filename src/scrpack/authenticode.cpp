/*
 * Reads the Authenticode signature of a Windows executable into a SignatureInfo. Read finds the
 * certificate table through ReadPeLayout, loads its first entry and walks the PKCS#7 SignedData
 * inside with DerReader along fixed paths. It then hashes the file's signed byte ranges with
 * SHA-256 or the local Sha1, compares the result with the signed digest, and renders the signer
 * certificate's subject and any timestamp as text. Every parse error goes through Fail as a
 * Malformed exception, which only ReadSignature catches and turns into the problem text. Bytes and
 * Tlv are views into the blob Read owns, so none may outlive that call.
 */
#include "authenticode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "package/package.h"
#include "sha256.h"

namespace scrpack {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Whatever cannot be read ends the reading; ReadSignature reports it as the problem.
struct Malformed {
    // Every caller passes a string literal, so the pointer is still valid after the throw unwinds
    // the stack.
    const char* what;
};

[[noreturn]] void Fail(const char* what) { throw Malformed{what}; }

// Identifier octets of the elements read here.
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kOid = 0x06;
constexpr std::uint8_t kUtf8String = 0x0C;
constexpr std::uint8_t kNumericString = 0x12;
constexpr std::uint8_t kPrintableString = 0x13;
constexpr std::uint8_t kT61String = 0x14;
constexpr std::uint8_t kIa5String = 0x16;
constexpr std::uint8_t kUtcTime = 0x17;
constexpr std::uint8_t kGeneralizedTime = 0x18;
constexpr std::uint8_t kVisibleString = 0x1A;
constexpr std::uint8_t kUniversalString = 0x1C;
constexpr std::uint8_t kBmpString = 0x1E;
constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kSet = 0x31;
constexpr std::uint8_t kContext0 = 0xA0;  // [0], constructed
constexpr std::uint8_t kContext1 = 0xA1;
constexpr std::uint8_t kContext3 = 0xA3;
constexpr std::uint8_t kImplicit0 = 0x80;  // [0], primitive
constexpr std::uint8_t kImplicit1 = 0x81;
constexpr std::uint8_t kImplicit2 = 0x82;

// Both spans view the buffer the reader was made from. whole lets a caller compare or re-parse an
// element together with its header, as issuer names and timestamp tokens need.
struct Tlv {
    std::uint8_t tag = 0;
    Bytes content;
    Bytes whole;  // identifier, length and content
};

// The elements of one level, one after the other. The structures read here are walked by
// fixed paths, never by recursion on what the input nests.
class DerReader {
public:
    explicit DerReader(Bytes bytes) : rest_(bytes) {}

    bool AtEnd() const { return rest_.empty(); }
    bool NextIs(std::uint8_t tag) const { return !rest_.empty() && rest_[0] == tag; }

    // Reads one element and moves past it. It fails with what on a truncated element, a high tag
    // number, an indefinite length or a length of more than four bytes. For example, bytes 30 82
    // 01 00 give tag 0x30, two length bytes and length 0x0100 = 256, so content is the 256 bytes
    // after the four header bytes.
    Tlv Next(const char* what) {
        if (rest_.size() < 2) Fail(what);
        const std::uint8_t tag = rest_[0];
        if ((tag & 0x1F) == 0x1F) Fail(what);  // high tag numbers occur in none of these structures
        std::size_t at = 1;
        std::size_t length = rest_[at++];
        if (length & 0x80) {
            const std::size_t count = length & 0x7F;
            // A count of zero is BER's indefinite length, which DER forbids.
            if (count == 0 || count > 4 || rest_.size() - at < count) Fail(what);
            length = 0;
            for (std::size_t i = 0; i < count; ++i) length = length << 8 | rest_[at++];
        }
        // Compared against the remaining size minus the header, which cannot underflow because at
        // never passes the end, instead of adding length to at.
        if (length > rest_.size() - at) Fail(what);
        const Tlv tlv{tag, rest_.subspan(at, length), rest_.first(at + length)};
        rest_ = rest_.subspan(at + length);
        return tlv;
    }

    Tlv Expect(std::uint8_t tag, const char* what) {
        const Tlv tlv = Next(what);
        if (tlv.tag != tag) Fail(what);
        return tlv;
    }

    // Returns nothing, and consumes nothing, when the next tag differs; a matching element that is
    // malformed still fails.
    std::optional<Tlv> Optional(std::uint8_t tag, const char* what) {
        if (!NextIs(tag)) return std::nullopt;
        return Next(what);
    }

private:
    Bytes rest_;
};

DerReader Inside(const Tlv& tlv) { return DerReader(tlv.content); }

bool Same(Bytes a, Bytes b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

// Each arc is base 128, with the high bit marking that more bytes follow; the first value holds
// the first two arcs as 40*X+Y. For example, 2A 86 48 86 F7 0D gives 42 = 1.2, then 6*128+72 =
// 840, then (6*128+119)*128+13 = 113549, hence 1.2.840.113549.
std::string OidText(Bytes oid, const char* what) {
    // An empty value, or one whose last byte still has the continuation bit set, ends in an
    // unfinished arc.
    if (oid.empty() || (oid.back() & 0x80)) Fail(what);
    std::string text;
    std::uint64_t value = 0;
    bool first = true;
    for (const std::uint8_t byte : oid) {
        // Checked before the shift, so an arc wider than 64 bits fails instead of wrapping around.
        if (value > (UINT64_MAX >> 7)) Fail(what);
        value = value << 7 | (byte & 0x7Fu);
        if (byte & 0x80) continue;
        if (first) {
            // Every first value of 80 or more belongs to top arc 2, whose second arc has no bound;
            // for example, 1079 becomes 2.999.
            const std::uint64_t top = value < 80 ? value / 40 : 2;
            text = std::to_string(top);
            value -= 40 * top;
            first = false;
        }
        text += '.';
        text += std::to_string(value);
        value = 0;
    }
    return text;
}

std::string ReadOid(DerReader& reader, const char* what) { return OidText(reader.Expect(kOid, what).content, what); }

// SHA-1 (FIPS 180-4): older signatures still name it.
class Sha1 {
public:
    // Buffers input into 64-byte blocks and compresses each block as it fills. Finish reads
    // totalBytes_ before it feeds its padding through here.
    void Update(const void* data, std::size_t count) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        totalBytes_ += count;
        while (count > 0) {
            const std::size_t n = std::min(count, pending_.size() - pendingCount_);
            std::memcpy(pending_.data() + pendingCount_, bytes, n);
            pendingCount_ += n;
            bytes += n;
            count -= n;
            if (pendingCount_ == pending_.size()) {
                Compress(pending_.data());
                pendingCount_ = 0;
            }
        }
    }

    // Appends a 0x80 byte, zeros until 56 bytes sit in the block, then the bit length in
    // big-endian order, which completes the last block. A 60-byte message therefore spills into a
    // second padded block. The object keeps its state afterwards, so each digest needs a fresh
    // Sha1.
    std::array<std::uint8_t, 20> Finish() {
        const std::uint64_t bits = totalBytes_ * 8;
        const std::uint8_t one = 0x80;
        Update(&one, 1);
        const std::uint8_t zero = 0;
        while (pendingCount_ != 56) Update(&zero, 1);
        std::uint8_t length[8];
        for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        Update(length, sizeof length);
        std::array<std::uint8_t, 20> digest{};
        // The five state words are written out big-endian, four bytes each.
        for (std::size_t i = 0; i < 20; ++i) digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
        return digest;
    }

private:
    static std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

    void Compress(const std::uint8_t* block) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
                   std::uint32_t{block[4 * i + 2]} << 8 | block[4 * i + 3];
        // Words 16 to 79 of the schedule are derived from earlier words with a one-bit left
        // rotation.
        for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const std::uint32_t t = Rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = Rotl(b, 30);
            b = a;
            a = t;
        }
        state_[0] += a;
        state_[1] += b;
        state_[2] += c;
        state_[3] += d;
        state_[4] += e;
    }

    std::array<std::uint32_t, 5> state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingCount_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// A half-open range [from, to) of file offsets; an empty or reversed range contributes nothing to
// the hash.
struct Range {
    std::int64_t from, to;
};

// The bytes Authenticode signs: the whole file but the checksum, the certificate table's
// directory entry and the table itself.
template <class Hash>
std::vector<std::uint8_t> ImageDigest(ByteSource& image, const std::array<Range, 4>& ranges) {
    // Hashes the ranges in order, 64 KiB at a time, so memory use does not grow with the file. A
    // short read fails the whole signature reading.
    Hash hash;
    constexpr std::int64_t kChunk = 64 * 1024;
    std::vector<std::uint8_t> buffer(kChunk);
    for (const Range& range : ranges) {
        for (std::int64_t at = range.from; at < range.to;) {
            const auto want = static_cast<std::size_t>(std::min(range.to - at, kChunk));
            if (!ReadExact(image, at, buffer.data(), want)) Fail("the signed bytes cannot be read");
            hash.Update(buffer.data(), want);
            at += static_cast<std::int64_t>(want);
        }
    }
    const auto digest = hash.Finish();
    return {digest.begin(), digest.end()};
}

// Returns a common name for the listed OIDs and the dotted OID itself for any other. Read computes
// a digest only for the SHA-256 and SHA-1 names.
std::string DigestName(const std::string& oid) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"1.3.14.3.2.26", "SHA-1"},           {"2.16.840.1.101.3.4.2.1", "SHA-256"},
        {"2.16.840.1.101.3.4.2.2", "SHA-384"}, {"2.16.840.1.101.3.4.2.3", "SHA-512"},
        {"2.16.840.1.101.3.4.2.4", "SHA-224"}, {"1.2.840.113549.2.5", "MD5"}};
    for (const auto& [id, name] : kNames)
        if (oid == id) return std::string(name);
    return oid;
}

// Attribute names of RFC 4514, and the e-mail address as Windows shows it.
std::string AttributeName(const std::string& oid) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"2.5.4.3", "CN"},  {"2.5.4.7", "L"},  {"2.5.4.8", "ST"},
        {"2.5.4.10", "O"},  {"2.5.4.11", "OU"}, {"2.5.4.6", "C"},
        {"2.5.4.9", "STREET"}, {"0.9.2342.19200300.100.1.25", "DC"}, {"0.9.2342.19200300.100.1.1", "UID"},
        {"1.2.840.113549.1.9.1", "E"}};
    for (const auto& [id, name] : kNames)
        if (oid == id) return std::string(name);
    return oid;
}

// A directory string as UTF-16; nullopt for a value of another type.
std::optional<std::u16string> DirectoryString(const Tlv& value) {
    const Bytes bytes = value.content;
    std::u16string text;
    // Each string type is decoded by its own encoding. The seven-bit types turn any byte of 0x80
    // or above into U+FFFD, T61 takes each byte as a code point, BMP is big-endian UTF-16 and
    // Universal is big-endian UTF-32. An odd trailing byte in the last two adds one U+FFFD.
    switch (value.tag) {
    case kUtf8String:
        return text::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    case kPrintableString:
    case kIa5String:
    case kNumericString:
    case kVisibleString:
        for (const std::uint8_t b : bytes) text += b < 0x80 ? char16_t{b} : u'\uFFFD';
        return text;
    case kT61String:  // in practice Latin-1
        for (const std::uint8_t b : bytes) text += char16_t{b};
        return text;
    case kBmpString:
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1]);
        if (bytes.size() % 2) text += u'\uFFFD';
        return text;
    case kUniversalString:
        for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
            const std::uint32_t c = std::uint32_t{bytes[i]} << 24 | std::uint32_t{bytes[i + 1]} << 16 |
                                    std::uint32_t{bytes[i + 2]} << 8 | bytes[i + 3];
            // Values beyond U+10FFFF, or in the surrogate range, are not characters of their own
            // and become U+FFFD.
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                text += u'\uFFFD';
            } else if (c >= 0x10000) {
                text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                text += static_cast<char16_t>(c);
            }
        }
        if (bytes.size() % 4) text += u'\uFFFD';
        return text;
    default:
        return std::nullopt;
    }
}

// RFC 4514 escaping; control characters are escaped too, as the text ends up on a terminal.
std::string EscapedValue(const std::u16string& value) {
    // The special characters anywhere, # or a space at the start and a space at the end get a
    // preceding backslash. Control characters become a backslash and two hex digits; for example,
    // a tab (0x09) becomes \09.
    std::u16string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        const bool special = c == u',' || c == u'+' || c == u'"' || c == u'\\' || c == u'<' || c == u'>' || c == u';';
        const bool edge = (i == 0 && (c == u'#' || c == u' ')) || (i + 1 == value.size() && c == u' ');
        if (c < 0x20 || c == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += u'\\';
            out += static_cast<char16_t>(kHex[c >> 4]);
            out += static_cast<char16_t>(kHex[c & 15]);
            continue;
        }
        if (special || edge) out += u'\\';
        out += c;
    }
    return text::Utf16ToUtf8(out);
}

// Used for values that are not directory strings: # followed by the hex of the whole encoding,
// header included.
std::string HexValue(Bytes der) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "#";
    for (const std::uint8_t b : der) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Attributes within one RDN set are joined with +, and the RDNs are joined with ", " in reverse
// order. An encoding of C=XX, then O=Org, then CN=Signer therefore reads CN=Signer, O=Org, C=XX.
std::string NameText(Bytes name) {
    constexpr const char* what = "the signer's certificate subject cannot be read";
    std::vector<std::string> rdns;
    DerReader sequence(name);
    while (!sequence.AtEnd()) {
        DerReader set = Inside(sequence.Expect(kSet, what));
        std::string rdn;
        while (!set.AtEnd()) {
            DerReader attribute = Inside(set.Expect(kSequence, what));
            const std::string type = ReadOid(attribute, what);
            const Tlv value = attribute.Next(what);
            if (!rdn.empty()) rdn += '+';
            rdn += AttributeName(type) + "=";
            const std::optional<std::u16string> string = DirectoryString(value);
            rdn += string ? EscapedValue(*string) : HexValue(value.whole);
        }
        rdns.push_back(std::move(rdn));
    }
    std::string text;
    for (auto it = rdns.rbegin(); it != rdns.rend(); ++it) {
        if (!text.empty()) text += ", ";
        text += *it;
    }
    return text;
}

// Also true for an empty view; TimeText checks lengths before each call.
bool Digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// UTCTime or GeneralizedTime in their DER forms (UTC, seconds present); fractions are dropped.
std::string TimeText(const Tlv& time, const char* what) {
    const std::string_view s(reinterpret_cast<const char*>(time.content.data()), time.content.size());
    if (s.empty() || s.back() != 'Z') Fail(what);
    std::string year;
    std::string_view rest;  // MMDDHHMMSS
    // A two-digit UTCTime year takes century 20 when its first digit is below 5, and century 19
    // otherwise.
    if (time.tag == kUtcTime && s.size() == 13 && Digits(s.substr(0, 2))) {
        year = (s[0] < '5' ? "20" : "19") + std::string(s.substr(0, 2));
        rest = s.substr(2, 10);
    } else if (time.tag == kGeneralizedTime && s.size() >= 15 && Digits(s.substr(0, 4))) {
        year = std::string(s.substr(0, 4));
        rest = s.substr(4, 10);
        // Anything between the seconds and the Z must be a dot followed by at least one digit; it
        // is checked and then left out of the text.
        const std::string_view fraction = s.substr(14, s.size() - 15);
        if (!fraction.empty() && (fraction.size() < 2 || fraction[0] != '.' || !Digits(fraction.substr(1)))) Fail(what);
    } else {
        Fail(what);
    }
    if (!Digits(rest)) Fail(what);
    // A second of 60 passes, which admits a leap second. The result has the form
    // YYYY-MM-DDTHH:MM:SSZ.
    const auto number = [&](std::size_t at) { return (rest[at] - '0') * 10 + (rest[at + 1] - '0'); };
    if (number(0) < 1 || number(0) > 12 || number(2) < 1 || number(2) > 31 || number(4) > 23 || number(6) > 59 ||
        number(8) > 60)
        Fail(what);
    const auto field = [&](std::size_t at) { return std::string(rest.substr(at, 2)); };
    return year + "-" + field(0) + "-" + field(2) + "T" + field(4) + ":" + field(6) + ":" + field(8) + "Z";
}

// These spans view the bytes passed to ReadSignedData and are valid only as long as those bytes
// are.
struct SignedData {
    std::string contentType;
    Bytes content;       // the encapsulated content's own encoding
    Bytes certificates;  // the content of the certificate set, empty without one
    Tlv signerInfo;      // the first signer's
};

// ContentInfo holding SignedData (RFC 5652; Authenticode's PKCS#7 1.5 form is read too).
SignedData ReadSignedData(Bytes der, const char* what) {
    // Walks a fixed path: the ContentInfo, its explicit [0], then SignedData's version,
    // digest-algorithm set, encapsulated content, optional certificates [0] and CRLs [1], and the
    // signer set. Only the first signer is kept. Any element out of that order fails with what.
    DerReader outer(der);
    DerReader contentInfo = Inside(outer.Expect(kSequence, what));
    if (ReadOid(contentInfo, what) != "1.2.840.113549.1.7.2") Fail(what);
    DerReader explicitContent = Inside(contentInfo.Expect(kContext0, what));
    DerReader signedData = Inside(explicitContent.Expect(kSequence, what));
    SignedData data;
    // The version and the digest-algorithm set are skipped without being checked.
    signedData.Expect(kInteger, what);
    signedData.Expect(kSet, what);
    DerReader encap = Inside(signedData.Expect(kSequence, what));
    data.contentType = ReadOid(encap, what);
    if (const std::optional<Tlv> content = encap.Optional(kContext0, what)) {
        DerReader inner = Inside(*content);
        const Tlv value = inner.Next(what);
        // CMS wraps the content in an OCTET STRING; PKCS#7 1.5, as Authenticode uses it, does not.
        data.content = value.tag == kOctetString ? value.content : value.whole;
    }
    if (const std::optional<Tlv> certificates = signedData.Optional(kContext0, what))
        data.certificates = certificates->content;
    signedData.Optional(kContext1, what);
    DerReader signers = Inside(signedData.Expect(kSet, what));
    if (signers.AtEnd()) Fail("the signature names no signer");
    data.signerInfo = signers.Expect(kSequence, what);
    return data;
}

struct Signer {
    Bytes issuer;  // the whole Name, empty when the key identifier names the certificate
    Bytes serial;
    Bytes keyId;
    Bytes signedAttributes;
    Bytes unsignedAttributes;
};

// The signer is named either by issuer and serial, a SEQUENCE that sets issuer, or by a key
// identifier under a primitive [0], which sets keyId. The digest and signature algorithms and the
// signature value are skipped.
Signer ReadSigner(const Tlv& signerInfo, const char* what) {
    DerReader reader = Inside(signerInfo);
    Signer signer;
    reader.Expect(kInteger, what);
    if (reader.NextIs(kSequence)) {
        DerReader id = Inside(reader.Next(what));
        signer.issuer = id.Expect(kSequence, what).whole;
        signer.serial = id.Expect(kInteger, what).content;
    } else {
        signer.keyId = reader.Expect(kImplicit0, what).content;
    }
    reader.Expect(kSequence, what);  // digestAlgorithm
    if (const std::optional<Tlv> attributes = reader.Optional(kContext0, what))
        signer.signedAttributes = attributes->content;
    reader.Expect(kSequence, what);  // signatureAlgorithm
    reader.Expect(kOctetString, what);
    if (const std::optional<Tlv> attributes = reader.Optional(kContext1, what))
        signer.unsignedAttributes = attributes->content;
    return signer;
}

// The first value of the attribute of that type, if there is one.
std::optional<Tlv> FindAttribute(Bytes attributes, std::string_view type, const char* what) {
    // Attributes are scanned in order, and the first one of a matching type wins; its further
    // values are ignored. A matching attribute with an empty value set fails.
    DerReader reader(attributes);
    while (!reader.AtEnd()) {
        DerReader attribute = Inside(reader.Expect(kSequence, what));
        // Skipping here is safe, because each attribute has its own reader and the outer reader
        // has already moved past it.
        if (ReadOid(attribute, what) != type) continue;
        DerReader values = Inside(attribute.Expect(kSet, what));
        return values.Next(what);
    }
    return std::nullopt;
}

// tbsRest is taken by value, positioned just after the subject, so the caller's reader is left
// where it was. After the public key and the optional unique identifiers, it looks for the
// extension whose octet string wraps a second octet string, and compares that inner string with
// keyId. Returns false when there are no extensions or no such extension.
bool NamesKey(DerReader tbsRest, Bytes keyId, const char* what) {
    tbsRest.Expect(kSequence, what);  // subjectPublicKeyInfo
    tbsRest.Optional(kImplicit1, what);
    tbsRest.Optional(kImplicit2, what);
    const std::optional<Tlv> explicitExtensions = tbsRest.Optional(kContext3, what);
    if (!explicitExtensions) return false;
    DerReader extensions = Inside(Inside(*explicitExtensions).Expect(kSequence, what));
    while (!extensions.AtEnd()) {
        DerReader extension = Inside(extensions.Expect(kSequence, what));
        const std::string id = ReadOid(extension, what);
        extension.Optional(0x01, what);  // critical
        const Tlv value = extension.Expect(kOctetString, what);
        if (id != "2.5.29.14") continue;
        DerReader inner(value.content);
        return Same(inner.Expect(kOctetString, what).content, keyId);
    }
    return false;
}

// The subject of the certificate the signer names.
std::string SignerSubject(Bytes certificates, const Signer& signer) {
    // Certificates are matched by issuer Name and serial compared as encodings, or by key
    // identifier when the signer gave no issuer. The first match's subject is rendered by
    // NameText. Elements not tagged as a SEQUENCE are skipped, and finding no match fails.
    constexpr const char* what = "the signature's certificates cannot be read";
    DerReader set(certificates);
    while (!set.AtEnd()) {
        const Tlv certificate = set.Next(what);
        if (certificate.tag != kSequence) continue;  // attribute and other certificate formats
        DerReader tbs = Inside(Inside(certificate).Expect(kSequence, what));
        // Optional because the explicit [0] version is absent in version 1 certificates.
        tbs.Optional(kContext0, what);  // version
        const Tlv serial = tbs.Expect(kInteger, what);
        tbs.Expect(kSequence, what);  // signature
        const Tlv issuer = tbs.Expect(kSequence, what);
        tbs.Expect(kSequence, what);  // validity
        const Tlv subject = tbs.Expect(kSequence, what);
        const bool named = signer.issuer.empty()
                               ? NamesKey(tbs, signer.keyId, what)
                               : Same(issuer.whole, signer.issuer) && Same(serial.content, signer.serial);
        if (named) return NameText(subject.content);
    }
    Fail("the signer's certificate is not in the signature");
}

// Tries two attributes in order. The first holds a whole SignedData whose content is read as a
// version, a policy, an imprint, a serial and then a GeneralizedTime. The second holds a
// SignerInfo whose signed attributes carry a time. Returns nullopt when neither attribute is
// present; one that is present but unreadable fails.
std::optional<std::string> Timestamp(Bytes unsignedAttributes) {
    constexpr const char* what = "the timestamp cannot be read";
    if (const std::optional<Tlv> token = FindAttribute(unsignedAttributes, "1.3.6.1.4.1.311.3.3.1", what)) {
        // whole is passed, header included, because ReadSignedData expects the ContentInfo element
        // itself rather than its contents.
        const SignedData data = ReadSignedData(token->whole, what);
        if (data.contentType != "1.2.840.113549.1.9.16.1.4") Fail(what);
        DerReader content(data.content);
        DerReader info = Inside(content.Expect(kSequence, what));
        info.Expect(kInteger, what);   // version
        info.Expect(kOid, what);       // policy
        info.Expect(kSequence, what);  // messageImprint
        info.Expect(kInteger, what);   // serialNumber
        return TimeText(info.Expect(kGeneralizedTime, what), what);
    }
    if (const std::optional<Tlv> counter = FindAttribute(unsignedAttributes, "1.2.840.113549.1.9.6", what)) {
        if (counter->tag != kSequence) Fail(what);
        const Signer countersigner = ReadSigner(*counter, what);
        // The value may be a UTCTime or a GeneralizedTime; TimeText tells them apart by tag.
        const std::optional<Tlv> time = FindAttribute(countersigner.signedAttributes, "1.2.840.113549.1.9.5", what);
        if (!time) Fail(what);
        return TimeText(*time, what);
    }
    return std::nullopt;
}

// Upper bound, 64 MiB, on the certificate table that Read will load into memory.
constexpr std::int64_t kMaxTableSize = 64 * 1024 * 1024;

// Fills info step by step: present, digestAlgorithm, digestMatches, subject, then timestamp. A
// failure therefore leaves the earlier fields set. An unsigned file returns before present is set.
void Read(ByteSource& image, SignatureInfo& info) {
    const std::int64_t size = image.Size();
    const std::optional<TPeLayout> pe = ReadPeLayout(image);
    if (!pe) Fail("the file is no Windows program");
    if (!pe->Signed()) return;
    info.present = true;
    // Written as a subtraction so the sum of offset and size cannot overflow; for example, size
    // 1000, offset 900 and table size 200 fail because 200 > 100.
    if (pe->certOffset > size || pe->certSize > size - pe->certOffset)
        Fail("the certificate table lies outside the file");
    // The table must start after the 8-byte security directory entry; otherwise the third hashed
    // range below would be reversed.
    if (pe->certOffset < pe->securityAt + 8) Fail("the certificate table overlaps the headers");
    if (pe->certSize > kMaxTableSize) Fail("the certificate table is too large");

    std::uint8_t header[8];
    if (pe->certSize < 8 || !ReadExact(image, pe->certOffset, header, sizeof header))
        Fail("the certificate table is too short");
    // The entry header is little-endian: a 32-bit length that counts these 8 bytes, then a 16-bit
    // revision and a 16-bit certificate type.
    const std::uint32_t length = header[0] | header[1] << 8 | header[2] << 16 | std::uint32_t{header[3]} << 24;
    const unsigned revision = header[4] | header[5] << 8;
    const unsigned type = header[6] | header[7] << 8;
    if (length < 8 || length > pe->certSize) Fail("the certificate table's entry has a wrong length");
    if (revision != 0x0200) Fail("the certificate table's entry has an unknown revision");
    if (type != 0x0002) Fail("the certificate table's entry holds no PKCS#7 signature");
    // Only the first entry is read, and its declared length, not the table size, decides how many
    // bytes are loaded.
    std::vector<std::uint8_t> blob(length - 8);
    if (!ReadExact(image, pe->certOffset + 8, blob.data(), blob.size())) Fail("the certificate table cannot be read");

    constexpr const char* what = "the signature's PKCS#7 data cannot be read";
    const SignedData data = ReadSignedData(blob, what);
    if (data.contentType != "1.3.6.1.4.1.311.2.1.4") Fail("the signature holds no Authenticode digest");
    constexpr const char* indirect = "the signature's Authenticode digest cannot be read";
    // The content is read as a sequence holding a sequence that names what was signed, skipped
    // without checks, and a digest info with the algorithm and the signed digest.
    DerReader content(data.content);
    DerReader spc = Inside(content.Expect(kSequence, indirect));
    spc.Expect(kSequence, indirect);  // what was signed: a PE image
    DerReader digestInfo = Inside(spc.Expect(kSequence, indirect));
    DerReader algorithm = Inside(digestInfo.Expect(kSequence, indirect));
    info.digestAlgorithm = DigestName(ReadOid(algorithm, indirect));
    const Bytes signedDigest = digestInfo.Expect(kOctetString, indirect).content;

    // The hash covers everything except the 4-byte checksum, the 8-byte security directory entry
    // and the table. For example, with checksumAt 216, securityAt 280 and a table from 4096 to
    // 6000 in a 6000-byte file, the ranges are [0,216), [220,280), [288,4096) and an empty fourth
    // range.
    const std::array<Range, 4> ranges{{{0, pe->checksumAt},
                                       {pe->checksumAt + 4, pe->securityAt},
                                       {pe->securityAt + 8, pe->certOffset},
                                       {pe->certOffset + pe->certSize, size}}};
    std::optional<std::vector<std::uint8_t>> digest;
    // Any other algorithm leaves digestMatches untouched, since a digest is compared only when one
    // was computed.
    if (info.digestAlgorithm == "SHA-256") digest = ImageDigest<Sha256>(image, ranges);
    else if (info.digestAlgorithm == "SHA-1") digest = ImageDigest<Sha1>(image, ranges);
    if (digest) info.digestMatches = Same(*digest, signedDigest);

    // Because this comes after the digest check, a malformed signer still leaves digestAlgorithm
    // and digestMatches filled.
    const Signer signer = ReadSigner(data.signerInfo, what);
    info.subject = SignerSubject(data.certificates, signer);
    info.timestamp = Timestamp(signer.unsignedAttributes);
}

}  // namespace

// Malformed never leaves this function. A parse failure, or an allocation failure such as one
// caused by a huge length in the table, becomes info.problem, and any fields already filled keep
// their values.
SignatureInfo ReadSignature(ByteSource& image) {
    SignatureInfo info;
    try {
        Read(image, info);
    } catch (const Malformed& malformed) {
        info.problem = malformed.what;
    } catch (const std::bad_alloc&) {
        info.problem = "the signature is too large to read";
    }
    return info;
}

}  // namespace scrpack
