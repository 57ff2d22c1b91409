/*
 * Tests the language support of the setup and the packer. They cover which carried translation
 * `Choose` picks for a requested identifier, how `ParseLanguageId` reads a switch's value, and how
 * a record body written by `RecordBody` reads back through `ReadTranslations` or is refused. They
 * also cover how `CheckTranslation` reports lines that do not fit the setup's keys. Finally, they
 * check that the bundled translations and the keys of `SetupKeys` agree with the texts the setup's
 * sources actually pass through `LangStr`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "bundled.h"
#include "common/bytes.h"
#include "common/text.h"
#include "package/languages.h"
#include "scrpack.h"

namespace {

using languages::Choose;

// One row of the choice table: `chosen` is the index into `available` that `Choose` must return,
// or nullopt when no carried translation may be used.
struct ChoiceCase {
    const char* what;
    std::vector<std::uint16_t> available;
    std::uint16_t asked;
    std::optional<std::size_t> chosen;
};

// An exact identifier wins over any of the same primary language, even one listed earlier.
// Otherwise a translation of the same primary language is taken. The Chinese rows show that
// sharing a primary language is not enough there: Hong Kong falls to the Traditional entry and
// Singapore to the Simplified one. Macao and Taiwan get nothing when only the Simplified one is
// carried.
TEST(Languages, ChooseTheSameIdentifierThenTheSamePrimaryLanguageElseNone) {
    const ChoiceCase cases[] = {
        {"exact", {0x0407, 0x040C, 0x0411}, 0x040C, 1},
        {"exact before an earlier one of the same primary language", {0x0416, 0x0816}, 0x0816, 1},
        {"Portuguese (Portugal) takes Brazil's", {0x0407, 0x0416}, 0x0816, 1},
        {"Swiss German takes German", {0x0407}, 0x0807, 0},
        {"Swedish not there", {0x0407, 0x040C}, 0x041D, std::nullopt},
        {"nothing carried", {}, 0x0409, std::nullopt},
        {"Hong Kong reads Traditional", {0x0804, 0x0404}, 0x0C04, 1},
        {"Singapore reads Simplified", {0x0404, 0x0804}, 0x1004, 1},
        {"Macao without Traditional gets none", {0x0804}, 0x1404, std::nullopt},
        {"Taiwan without Traditional gets none", {0x0804}, 0x0404, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<languages::TTranslation> available;
        // Only the identifier is set; `Choose` is expected to decide on it alone.
        for (const std::uint16_t id : c.available) available.push_back({id});
        EXPECT_EQ(Choose(available, c.asked), c.chosen) << c.what;
    }
}

// `ParseLanguageId` answers 0 for anything it refuses, so 0 is never a valid result. For example,
// "1031" and "0x0407" both give 0x0407, and leading zeros are allowed, so "00001041" gives 0x0411.
// "1024" is 0x0400, whose low ten bits (the primary language) are zero, so it is refused like "0".
TEST(Languages, ASwitchGivesAnIdentifierInDecimalOrHexadecimal) {
    const std::pair<const char16_t*, std::uint16_t> cases[] = {
        {u"1031", 0x0407}, {u"0x0407", 0x0407}, {u"0x411", 0x0411}, {u"0xc04", 0x0C04}, {u"65535", 0xFFFF},
        {u"00001041", 0x0411},
        // None: empty, no primary language, too large, signs, blanks, other digits.
        {u"", 0}, {u"0", 0}, {u"0x", 0}, {u"1024", 0}, {u"0x0400", 0}, {u"65536", 0}, {u"0x10000", 0},
        {u"99999999999", 0}, {u"+1031", 0}, {u"-1031", 0}, {u" 1031", 0}, {u"1031 ", 0}, {u"0x40g", 0}, {u"1O31", 0},
    };
    // The text is converted to UTF-8 only so that a failing case names itself in the output.
    for (const auto& [text, id] : cases) EXPECT_EQ(languages::ParseLanguageId(text), id) << text::Utf16ToUtf8(text);
}

// A body written from two translations must be read back with each text's offset and length. A
// body that is truncated, has trailing bytes, lacks its count, claims too many entries or carries
// identifier 0 must be refused as a whole.
TEST(Languages, RecordBodyReadsBackAndABrokenOneIsRefused) {
    const std::vector<languages::TTranslationTexts> texts = {
        {0x0407, u"Setup\r\nBack=Zurück", u"Lies mich", u""},
        {0x0411, u"Setup\r\nBack=戻る", u"", u"使用許諾"},
    };
    const std::string body = languages::RecordBody(texts);
    // The 7 bytes of "PROGRAM" in front make the offsets that `ReadTranslations` reports absolute
    // positions in the image, which is why the read starts at 7.
    const std::string image = "PROGRAM" + body + "SCREENSAVER";
    MemorySource source(image);
    const auto read = languages::ReadTranslations(source, 7, static_cast<std::uint32_t>(body.size()));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    // Lengths are in UTF-16 code units, so a text of n units occupies 2n bytes at its offset.
    const auto text = [&](std::int64_t at, std::uint32_t units) {
        return text::FromUtf16Le(reinterpret_cast<const std::uint8_t*>(image.data() + at), 2 * units);
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& t = (*read)[i];
        EXPECT_EQ(t.Id, texts[i].Id);
        EXPECT_EQ(text(t.LangAt, t.LangUnits), texts[i].Lang);
        EXPECT_EQ(text(t.ReadmeAt, t.ReadmeUnits), texts[i].Readme);
        EXPECT_EQ(text(t.LicenseAt, t.LicenseUnits), texts[i].License);
    }

    // Reads a possibly damaged body from offset 0 with the given declared size, and reports only
    // whether it was accepted.
    const auto broken = [&](std::string bytes, std::uint32_t size) {
        MemorySource s(bytes);
        return languages::ReadTranslations(s, 0, size).has_value();
    };
    const auto size = static_cast<std::uint32_t>(body.size());
    // One byte short of the declared size leaves the last text incomplete.
    EXPECT_FALSE(broken(body, size - 1)) << "a text cut short";
    EXPECT_FALSE(broken(body + "xx", size + 2)) << "bytes no translation accounts for";
    // Three bytes cannot even hold the count, which the following cases show occupies the body's
    // first bytes.
    EXPECT_FALSE(broken(body.substr(0, 3), 3)) << "no count";
    std::string many = body;
    // Raising the first byte of the count claims more translations than the body's bytes can
    // describe.
    many[0] = '\x7F';
    EXPECT_FALSE(broken(many, size)) << "more translations than the body holds";
    std::string noLanguage = body;
    // Bytes 4 and 5 are the first translation's identifier; zeroing them gives identifier 0, which
    // is not a language.
    noLanguage[4] = 0;
    noLanguage[5] = 0;
    EXPECT_FALSE(broken(noLanguage, size)) << "identifier 0";
}

// Every key, with a byte-order mark in front as a file read whole has it.
std::u16string Complete(const std::map<std::string, std::u16string>& changes = {}, bool mark = true) {
    // Every key's value defaults to the key itself between guillemets. It therefore carries
    // exactly the key's % placeholders and passes the placeholder check unless `changes` replaces
    // it.
    std::u16string text = std::u16string(mark ? u"\xFEFF" : u"") + u"Setup\r\n";
    for (const auto key : languages::SetupKeys()) {
        const auto changed = changes.find(std::string(key));
        text += text::Widen(key) + u"=" + (changed != changes.end() ? changed->second : u"«" + text::Widen(key) + u"»") + u"\r\n";
    }
    return text;
}

TEST(Languages, CheckTellsWhatDoesNotFitTheSetupByLine) {
    EXPECT_TRUE(languages::CheckTranslation(Complete()).empty());
    // Other sections belong to others (the screensaver's own texts) and are not looked at.
    EXPECT_TRUE(languages::CheckTranslation(u"\xFEFFSaver\r\nSpeed=Tempo\r\n" + Complete({}, false) + u"Saver\r\nBogus=1\r\n").empty());

    // Reduces each problem to its line and message so that whole lists can be compared.
    const auto problems = [](const std::u16string& text) {
        std::vector<std::pair<std::size_t, std::string>> out;
        for (const auto& p : languages::CheckTranslation(text)) out.emplace_back(p.Line, p.Message);
        return out;
    };
    using P = std::vector<std::pair<std::size_t, std::string>>;
    // The key holds one %s; a value with none is reported on that key's line.
    EXPECT_EQ(problems(Complete({{"Are you sure you want to remove %s and its components?", u"Wirklich entfernen?"}})),
              (P{{40, "the translation of \"Are you sure you want to remove %s and its components?\" must hold %s 1 "
                      "time(s) and no other %, as its key does"}}));
    // A key without placeholders must not gain one in its translation.
    EXPECT_EQ(problems(Complete({{"Back", u"%s zurück"}})),
              (P{{2, "the translation of \"Back\" must hold %s 0 time(s) and no other %, as its key does"}}));
    EXPECT_EQ(problems(Complete() + u"Next=Weiter\r\nBack =Zurück\r\n"),
              (P{{44, "\"Next\" again (first on line 5)"}, {45, "\"Back \" is no text of the setup"}}));
    const std::u16string text = Complete();
    const std::size_t cancel = text.find(u"Cancel=");
    // Cuts out the whole "Cancel=" line including its line break, so the key is absent rather than
    // empty.
    EXPECT_EQ(problems(text.substr(0, cancel) + text.substr(text.find(u"\r\n", cancel) + 2)),
              (P{{0, "no translation of \"Cancel\" in section Setup"}}));
}

// Every bundled translation fits the setup, as scrpack build checks it.
TEST(Languages, EveryBundledTranslationFits) {
    // Collects identifiers so that a second bundled translation with the same identifier fails the
    // insert.
    std::set<std::uint16_t> ids;
    for (const auto& b : scrpack::BundledTranslations()) {
        SCOPED_TRACE(std::string(b.tag));
        EXPECT_TRUE(ids.insert(b.id).second) << "one identifier each";
        EXPECT_TRUE(languages::IsLanguageId(b.id));
        // Each bundled file is decoded as the packer decodes it, then checked; every problem fails
        // the test with its line.
        const auto problems = languages::CheckTranslation(scrpack::DecodeTextFile(std::string(b.bytes), std::string(b.tag)));
        for (const auto& p : problems) ADD_FAILURE() << "line " << p.Line << ": " << p.Message;
    }
    // Besides the per-file checks, the count of distinct identifiers is pinned.
    EXPECT_EQ(ids.size(), 23u) << "the languages the packer promises";
}

// The setup's keys are the texts the setup passes through LangStr: read from its sources, so
// that a text added to the setup without its key (or a key left behind) shows here.
TEST(Languages, TheKeysAreTheTextsTheSetupTranslates) {
    std::set<std::string> asked;
    // Matches a single string literal passed to `LangStr`. The capture is the literal's source
    // spelling, so escape sequences stay as written rather than decoded.
    const std::regex call(R"re(LangStr\("((?:[^"\\]|\\.)*)"\))re");
    // Matches named message constants, which may be spelled as several adjacent literals before
    // the semicolon.
    const std::regex constant(R"re(constexpr char kMsg\w*\[\] =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);)re");
    // Matches the `kTitles` and `kDescriptions` arrays, whose elements are keys as well.
    const std::regex array(R"re(static constexpr const char\* k(?:Titles|Descriptions)\[\d+\] = \{([^}]*)\})re");
    const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    // Concatenates every literal in a piece of source, so "ab" "cd" yields "abcd", as the compiler
    // joins them.
    const auto literals = [&](const std::string& s) {
        std::string joined;
        for (auto it = std::sregex_iterator(s.begin(), s.end(), literal); it != std::sregex_iterator(); ++it) joined += (*it)[1];
        return joined;
    };
    for (const char* folder : {"src/setupmain", "src/entry"}) {
        // `SOURCE_DIR` points the test at the source tree, so it reads the real sources of both
        // folders rather than built files.
        for (const auto& e : std::filesystem::directory_iterator(std::string(SOURCE_DIR) + "/" + folder)) {
            std::ifstream in(e.path());
            const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator(); ++it)
                asked.insert((*it)[1]);
            for (auto it = std::sregex_iterator(source.begin(), source.end(), constant); it != std::sregex_iterator(); ++it)
                asked.insert(literals((*it)[1]));
            for (auto it = std::sregex_iterator(source.begin(), source.end(), array); it != std::sregex_iterator(); ++it)
                for (auto l = std::sregex_iterator((*it)[1].first, (*it)[1].second, literal); l != std::sregex_iterator(); ++l)
                    asked.insert((*l)[1]);
        }
    }
    // Split in the source across lines: asked in one piece.
    const std::regex split(R"re(LangStr\(("(?:[^"\\]|\\.)*"\s*)+\))re");
    // Calls whose argument spans several literals are matched only in this file and joined into
    // one key.
    for (const char* file : {"src/setupmain/form.cpp"}) {
        std::ifstream in(std::string(SOURCE_DIR) + "/" + file);
        const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The whole match includes the `LangStr(` text, but `literals` keeps only what lies
        // between quotes.
        for (auto it = std::sregex_iterator(source.begin(), source.end(), split); it != std::sregex_iterator(); ++it)
            asked.insert(literals(it->str()));
    }
    std::set<std::string> table;
    for (const auto key : languages::SetupKeys()) table.insert(std::string(key));
    std::vector<std::string> notInTable, neverAsked;
    // `set_difference` needs sorted ranges, which `std::set` guarantees. The two differences catch
    // a translated text without a key and a key no source asks for.
    std::set_difference(asked.begin(), asked.end(), table.begin(), table.end(), std::back_inserter(notInTable));
    std::set_difference(table.begin(), table.end(), asked.begin(), asked.end(), std::back_inserter(neverAsked));
    EXPECT_EQ(notInTable, std::vector<std::string>{});
    EXPECT_EQ(neverAsked, std::vector<std::string>{});
}

}  // namespace
