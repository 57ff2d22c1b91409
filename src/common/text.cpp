/*
 * Converts and inspects UTF-16 text for the rest of the program: conversions to and from UTF-8 and
 * UTF-16LE bytes, ASCII-only case and widening, path splitting, replacing, number formatting and a
 * few tests on what a text holds. Every function works on its arguments alone and shares no state.
 * The UTF converters never fail: malformed input becomes U+FFFD.
 */
#include "text.h"

namespace text {

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        // cp starts as U+FFFD and len as 1, so a byte that is neither ASCII nor a lead from 0xC2
        // to 0xF4 gives one replacement and skips that byte alone.
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xF4) {
            const std::size_t need = c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 4);
            char32_t v = c & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
            std::size_t k = 1;
            for (; k < need && i + k < n; ++k) {
                const auto cc = static_cast<unsigned char>(s[i + k]);
                if ((cc & 0xC0) != 0x80) break;
                v = (v << 6) | (cc & 0x3F);
            }
            if (k == need) {
                // Two-byte overlongs need no test: their leads 0xC0 and 0xC1 never reach this
                // branch. E0 80 80 decodes to 0, below 0x800, and becomes one U+FFFD over three
                // bytes; F4 90 80 80 exceeds 0x10FFFF and does the same over four.
                const bool overlong = (need == 3 && v < 0x800) || (need == 4 && v < 0x10000);
                const bool surrogate = v >= 0xD800 && v <= 0xDFFF;
                if (!overlong && !surrogate && v <= 0x10FFFF) cp = v;
                len = need;
            } else {
                // A cut-off sequence becomes one U+FFFD over the lead and the continuation bytes
                // read; the byte that stopped it is decoded next, so E2 82 41 gives U+FFFD then
                // 'A'.
                len = k;
            }
        }
        // Above the 16-bit range a surrogate pair is written: U+1F600 less 0x10000 is 0xF600,
        // giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // A high surrogate followed by a low one is combined and both units consumed; any
        // surrogate left unpaired is written as U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string AsciiLower(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return out;
}

std::u16string Widen(std::string_view ascii) {
    std::u16string out;
    out.reserve(ascii.size());
    // Each byte becomes the unit of the same value, so a byte above 0x7F turns into U+0080 to
    // U+00FF; this is no UTF-8 decoding.
    for (char c : ascii) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

std::u16string TrimControl(std::u16string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] <= u' ') ++b;
    while (e > b && s[e - 1] <= u' ') --e;
    return std::u16string(s.substr(b, e - b));
}

static std::size_t AfterLastSeparator(std::u16string_view path) {
    // A forward slash is no separator here; a colon is, so C:name splits after the colon.
    const auto p = path.find_last_of(u"\\:");
    return p == std::u16string_view::npos ? 0 : p + 1;
}

std::u16string_view FileNamePart(std::u16string_view path) { return path.substr(AfterLastSeparator(path)); }

// DirPart keeps the separator, so DirPart and FileNamePart joined give the path back.
std::u16string_view DirPart(std::u16string_view path) { return path.substr(0, AfterLastSeparator(path)); }

std::u16string WithTrailingBackslash(std::u16string s) {
    if (s.empty() || s.back() != u'\\') s.push_back(u'\\');
    return s;
}

std::u16string Spaced(const std::u16string& first, const std::u16string& second) {
    std::u16string out = first;
    out += u' ';
    out += second;
    return out;
}

std::u16string ReplaceAll(std::u16string_view s, std::u16string_view from, std::u16string_view to) {
    std::u16string out;
    // An empty pattern would match at every position without advancing, so the text is returned
    // unchanged.
    if (from.empty()) return std::u16string(s);
    std::size_t pos = 0;
    for (;;) {
        const auto hit = s.find(from, pos);
        if (hit == std::u16string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        // The search resumes after the match, so replaced text is never searched again: "aa" to
        // "b" in "aaa" gives "ba".
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

std::u16string FromUtf16Le(const std::uint8_t* bytes, std::size_t count) {
    // count / 2 units, so the last byte of an odd count is never read.
    std::u16string out(count / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

void AppendUtf16Le(std::string& out, std::u16string_view s) {
    for (char16_t c : s) {
        // Low byte first, as UTF-16LE requires.
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
}

std::u16string DecimalText(std::int64_t value) {
    const bool neg = value < 0;
    // The magnitude is taken in unsigned arithmetic, so the smallest int64 value, whose magnitude
    // has no signed form, still prints.
    auto v = neg ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::u16string out;
    // The do-while gives "0" for zero; each digit goes in front, so 120 builds "0", "20", "120".
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    } while (v);
    if (neg) out.insert(out.begin(), u'-');
    return out;
}

std::u16string NormalizeLineBreaks(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size() + s.size() / 16);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'\r') {
            // CR LF counts as one break: "a\r\n\nb" becomes "a\r\n\r\nb".
            if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
            out += u"\r\n";
        } else if (s[i] == u'\n') {
            out += u"\r\n";
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

bool IsWebAddress(std::u16string_view address) {
    const std::size_t colon = address.find(u':');
    // No colon or nothing after it fails, so "mailto:" alone is refused.
    if (colon == std::u16string_view::npos || colon + 1 == address.size()) return false;
    const std::u16string scheme = AsciiLower(address.substr(0, colon));
    if (scheme != u"http" && scheme != u"https" && scheme != u"mailto") return false;
    // The test runs over the whole address, scheme included.
    for (char16_t c : address)
        if (c <= u' ' || c == u'\x7F' || c == u'"') return false;
    return true;
}

bool BeginsRightToLeft(std::u16string_view s) {
    for (const char16_t c : s) {
        // The right-to-left ranges are tested first because Hebrew and Arabic lie inside the
        // U+00C0 to U+1FFF range below; units in neither test, digits and blanks among them, are
        // skipped, so "12 " then a Hebrew letter gives true.
        if ((c >= 0x0590 && c < 0x0900) || (c >= 0xFB1D && c < 0xFE00) || (c >= 0xFE70 && c < 0xFF00)) return true;
        // Latin, Greek, Cyrillic and the scripts of Asia.
        if (((c | 0x20) >= u'a' && (c | 0x20) <= u'z') || (c >= 0x00C0 && c < 0x2000) || (c >= 0x3040 && c < 0xFB1D))
            return false;
    }
    // Reached for an empty text or one with no letter of a tested script.
    return false;
}

}  // namespace text
