/*
 * Table tests for two text helpers. IsWebAddress accepts only http, https and mailto, in any ASCII
 * letter case. It rejects other schemes, a missing or partial scheme, a leading blank, and
 * addresses holding a space, quote, tab or DEL. BeginsRightToLeft decides by the first character
 * that has a direction.
 */
#include <gtest/gtest.h>

#include "common/text.h"

namespace {

TEST(WebAddress, OnlyHttpHttpsAndMailto) {
    struct Case {
        std::u16string address;
        bool web;
    };
    const Case cases[] = {
        {u"https://example.com/aurora", true},
        {u"http://example.com", true},
        {u"mailto:aurora@example.com?subject=Setup&x=1", true},
        {u"HTTPS://EXAMPLE.COM", true},
        {u"MailTo:a@b.c", true},
        {u"https://example.com/\u00fcber", true},
        {u"", false},
        {u"calc.exe", false},
        {u"C:\\Windows\\notepad.exe", false},
        {u"file:///C:/windows/notepad.exe", false},
        {u"javascript:alert(1)", false},
        {u"ftp://example.com", false},
        {u"httpx://example.com", false},
        {u"https", false},
        {u"https:", false},
        {u"://example.com", false},
        {u" https://example.com", false},
        {u"\\\\server\\share\\https:x", false},
        // A non-ASCII letter is no letter of the scheme, whatever it folds to elsewhere.
        {u"http\u017f://example.com", false},
        {u"https://example.com/a b", false},
        {u"https://example.com/\" --flag", false},
        {u"https://example.com/\tx", false},
        {u"https://example.com/\x7f", false},
    };
    // Each failing case is reported by its UTF-8 form.
    for (const auto& c : cases) EXPECT_EQ(text::IsWebAddress(c.address), c.web) << text::Utf16ToUtf8(c.address);
}

}  // namespace

TEST(Text, TheFirstLetterWithADirectionTellsHowATextReads) {
    // Digits, blanks and brackets have no direction and are skipped, while a Latin word before
    // Arabic makes the text read left to right. Empty or digits-only text gives false.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"C:\\Program Files\\Starfield\\", false},
        {u"  12. \u0627\u062a\u0641\u0627\u0642\u064a\u0629", true},  // Arabic after digits and blanks
        {u"\u05e8\u05d9\u05e9\u05d9\u05d5\u05df", true},              // Hebrew
        {u"\ufeb3\ufee0\ufe8e\ufee1", true},                          // Arabic presentation forms
        {u"\u00c9cran de veille", false},
        {u"\u0421\u043e\u0433\u043b\u0430\u0448\u0435\u043d\u0438\u0435", false},  // Cyrillic
        {u"\u300c\u4f7f\u7528\u8a31\u8afe\u300d", false},                          // Japanese after a bracket
        {u"Starfield \u0627\u0644\u0625\u0639\u062f\u0627\u062f", false},
        {u"", false},
        {u"-- 2026 --", false},
    };
    // Structured binding over the table: the string and its expected right-to-left answer.
    for (const auto& [s, rtl] : cases) EXPECT_EQ(text::BeginsRightToLeft(s), rtl) << text::Utf16ToUtf8(s);
}
