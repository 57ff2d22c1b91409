/*
 * Writes and reads the package's translation record and chooses among language identifiers. The
 * record is a 32-bit count, one 16-byte entry per translation with a 16-bit id, two zero bytes and
 * three 32-bit lengths in UTF-16 units, then every text as UTF-16LE in entry order. RecordBody
 * writes this layout; ReadTranslations checks it and turns it into positions without reading any
 * text. Choose matches an asked identifier against the entries read, and CheckTranslation checks a
 * language text's Setup section against the fixed list of setup texts.
 */
#include "languages.h"

#include <algorithm>
#include <array>

#include "../common/lang.h"
#include "../common/text.h"

namespace languages {

namespace {

// The id (2 bytes), two zero bytes and three lengths (4 bytes each), as RecordBody writes them.
constexpr std::size_t kEntryBytes = 16;
// Ten thousand translations, or a body that cannot be one.
constexpr std::uint32_t kMaxTranslations = 10000;

constexpr std::uint16_t kPrimaryChinese = 0x04;
// Chinese identifiers of the traditional script: Taiwan, Hong Kong, Macao.
constexpr std::uint16_t kTraditionalChinese[] = {0x0404, 0x0C04, 0x1404, 0x7C04};

// The count in the type must equal the list: a shorter list would leave empty views that
// CheckTranslation then demands as keys.
constexpr std::array<std::string_view, 42> kSetupKeys = {
    "Back",
    "&Browse",
    "Cancel",
    "Next",
    "Install",
    "Finish",
    "Select the folder where you would like the Screen Saver to be installed, then click Install.",
    "Please read the following License Agreement. You must accept the terms of this agreement before continuing with the installation.",
    "When you are ready, click Next.",
    "Click Finish to exit Setup.",
    "The Setup is ready to install Screen Saver on your computer. Click Install to continue, or Cancel to exit Setup.",
    "I &accept the agreement",
    "I &do not accept the agreement",
    "License Agreement",
    "Select Destination Directory",
    "Ready to Install",
    "Installing",
    "Information",
    "Please read the following important information before continuing.",
    "Where should Screen Saver be installed?",
    "Setup is ready to install Screen Saver.",
    "Please wait while Setup installs Screen Saver.",
    "The Setup has completed successfully.",
    "Setup",
    "Browse",
    "The file is corrupted. Setup can not continue.",
    "Unable to create the directory. Please select a different directory.",
    "Invalid directory. Please select an existing directory.",
    "Unable to copy the files. Access is denied. Please select a different directory.",
    "There was an error installing %s. Installation is not complete.",
    "There is not enough space on the disk.",
    "Access is denied.",
    "The setup file of %s is damaged and nothing was installed. Please download it again.",
    "%s could not be removed. Its files are in use or access is denied.",
    "%s has been removed from your computer. Restart Windows to complete the removal.",
    "Readme",
    "Uninstall",
    "Preview",
    "Are you sure you want to remove %s and its components?",
    "%s has been successfully removed from your computer.",
    "Install just for &me",
    "Install for &all users"
};

void PutLe(std::string& out, std::uint32_t value, int bytes) {
    // Lowest byte first; bytes is at most 4 for a 32-bit value.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// The low ten bits of a Windows language identifier are its primary language, so 0x0C04 and 0x0404
// both give 0x04.
std::uint16_t Primary(std::uint16_t id) { return id & 0x3FF; }

bool Traditional(std::uint16_t id) {
    return std::find(std::begin(kTraditionalChinese), std::end(kTraditionalChinese), id) != std::end(kTraditionalChinese);
}

// Non-overlapping occurrences: Count(u"%s and %s", u"%s") is 2.
std::size_t Count(std::u16string_view text, std::u16string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::u16string_view::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

std::string RecordBody(const std::vector<TTranslationTexts>& Translations) {
    std::string body;
    PutLe(body, static_cast<std::uint32_t>(Translations.size()), 4);
    for (const TTranslationTexts& t : Translations) {
        PutLe(body, t.Id, 2);
        // Two zero bytes keep each entry 16 bytes; the reader skips them and reads the lengths
        // from entry + 4.
        PutLe(body, 0, 2);
        // Lengths are in UTF-16 units, not bytes; the reader doubles them.
        for (const std::u16string* s : {&t.Lang, &t.Readme, &t.License}) PutLe(body, static_cast<std::uint32_t>(s->size()), 4);
    }
    // All texts follow the whole entry table, in entry order, which is the order in which the
    // reader's running position finds them.
    for (const TTranslationTexts& t : Translations)
        for (const std::u16string* s : {&t.Lang, &t.Readme, &t.License}) text::AppendUtf16Le(body, *s);
    return body;
}

std::optional<std::vector<TTranslation>> ReadTranslations(ByteSource& Source, std::int64_t Offset, std::uint32_t Size) {
    std::uint8_t head[4];
    if (Size < 4 || Offset < 0 || Source.ReadAt(Offset, head, 4) != 4) return std::nullopt;
    const std::uint32_t count = Le32At(head);
    // The cap and the size test come before the vector of count entries is made, so a damaged
    // count asks for at most 10000; the product is 64-bit and cannot overflow.
    if (count > kMaxTranslations || 4 + static_cast<std::uint64_t>(count) * kEntryBytes > Size) return std::nullopt;
    std::vector<TTranslation> translations(count);
    // The texts begin right after the entry table: with Offset 100 and one entry, at 120.
    std::int64_t text = Offset + 4 + static_cast<std::int64_t>(count) * kEntryBytes;
    const std::int64_t end = Offset + Size;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t entry[kEntryBytes];
        if (Source.ReadAt(Offset + 4 + static_cast<std::int64_t>(i) * kEntryBytes, entry, kEntryBytes) != kEntryBytes)
            return std::nullopt;
        TTranslation& t = translations[i];
        t.Id = Le16At(entry);
        t.LangUnits = Le32At(entry + 4);
        t.ReadmeUnits = Le32At(entry + 8);
        t.LicenseUnits = Le32At(entry + 12);
        t.LangAt = text;
        // Each position follows the one before at twice its length in units: LangUnits 3 at 120
        // puts the readme at 126.
        t.ReadmeAt = t.LangAt + 2 * static_cast<std::int64_t>(t.LangUnits);
        t.LicenseAt = t.ReadmeAt + 2 * static_cast<std::int64_t>(t.ReadmeUnits);
        text = t.LicenseAt + 2 * static_cast<std::int64_t>(t.LicenseUnits);
        // A bad id or a text running past the record's end rejects the whole record.
        if (!IsLanguageId(t.Id) || text > end) return std::nullopt;
    }
    // The texts must fill the record exactly; bytes left over count as damage too.
    if (text != end) return std::nullopt;
    return translations;
}

// Over 16 bits, or a primary language of zero, is no identifier.
bool IsLanguageId(std::uint32_t Id) { return Id <= 0xFFFF && Primary(static_cast<std::uint16_t>(Id)) != 0; }

std::uint16_t ParseLanguageId(std::u16string_view Text) {
    // Only a lower-case "0x" with at least one digit after it is hex; "0x" alone is read as
    // decimal and fails on 'x'.
    const bool hex = Text.size() > 2 && Text[0] == u'0' && Text[1] == u'x';
    if (hex) Text.remove_prefix(2);
    std::uint32_t id = 0;
    for (const char16_t c : Text) {
        // 99 stands for a non-digit and is above either base; hex digits are lower-case only.
        const std::uint32_t digit = c >= u'0' && c <= u'9' ? c - u'0' : hex && c >= u'a' && c <= u'f' ? c - u'a' + 10 : 99;
        if (digit >= (hex ? 16u : 10u)) return 0;
        id = id * (hex ? 16 : 10) + digit;
        // Checked after every digit, so "65536" gives 0 before id can overflow.
        if (id > 0xFFFF) return 0;
    }
    // 0 means refused, since no valid identifier is 0; empty text gives 0 as well.
    return IsLanguageId(id) ? static_cast<std::uint16_t>(id) : 0;
}

// An exact id wins; otherwise the first entry of the same primary language, where Chinese must
// also share the script. Asked 0x0C04 with 0x0804 and 0x0404 available: 0x0804 is skipped as
// simplified, 0x0404 chosen.
std::optional<std::size_t> Choose(std::span<const TTranslation> Available, std::uint16_t Asked) {
    for (std::size_t i = 0; i < Available.size(); ++i)
        if (Available[i].Id == Asked) return i;
    for (std::size_t i = 0; i < Available.size(); ++i) {
        const std::uint16_t id = Available[i].Id;
        if (Primary(id) != Primary(Asked)) continue;
        if (Primary(Asked) == kPrimaryChinese && Traditional(id) != Traditional(Asked)) continue;
        return i;
    }
    return std::nullopt;
}

bool IsRightToLeft(std::uint16_t Id) {
    // By primary language, so every regional variant of these counts.
    switch (Primary(Id)) {
        case 0x01:  // Arabic
        case 0x0D:  // Hebrew
        case 0x20:  // Urdu
        case 0x29:  // Persian
        case 0x3D:  // Yiddish
        case 0x59:  // Sindhi
        case 0x5A:  // Syriac
        case 0x63:  // Pashto
        case 0x65:  // Divehi
        case 0x80:  // Uyghur
        case 0x92:  // Central Kurdish
            return true;
        default:
            return false;
    }
}

std::span<const std::string_view> SetupKeys() { return kSetupKeys; }

std::vector<TProblem> CheckTranslation(std::u16string_view Text) {
    std::vector<TProblem> problems;
    // The line of each key's first entry, 0 while unseen; lines are numbered from 1, so 0 never
    // clashes.
    std::vector<std::size_t> seenOn(kSetupKeys.size(), 0);
    std::u16string section;
    ForEachLangLine(Text, [&](std::u16string_view line, std::size_t lineNumber) {
        const std::size_t eq = line.find(u'=');
        if (eq == std::u16string_view::npos) {
            // Any line without '=' changes the section, an empty one too; only a section named
            // exactly "Setup" is checked.
            section.assign(line);
            // A byte-order mark read as a character stays in front of the first header.
            if (lineNumber == 1 && !section.empty() && section[0] == u'\uFEFF') section.erase(0, 1);
            return;
        }
        if (section != u"Setup") return;
        const std::u16string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        // Keys are compared as UTF-8 with the ASCII list, byte for byte.
        const std::string utf8 = text::Utf16ToUtf8(key);
        const auto known = std::find(kSetupKeys.begin(), kSetupKeys.end(), utf8);
        if (known == kSetupKeys.end()) {
            problems.push_back({lineNumber, "\"" + utf8 + "\" is no text of the setup"});
            return;
        }
        // The key's index in kSetupKeys selects its slot.
        std::size_t& seen = seenOn[static_cast<std::size_t>(known - kSetupKeys.begin())];
        if (seen != 0) {
            problems.push_back({lineNumber, "\"" + utf8 + "\" again (first on line " + std::to_string(seen) + ")"});
            return;
        }
        seen = lineNumber;
        const std::size_t wanted = Count(key, u"%s"), given = Count(value, u"%s");
        // The value needs as many %s as the key and no other %: "%s ... 100%" for a key with one
        // %s gives 1 against 2 percent signs and is reported.
        if (given != wanted || Count(value, u"%") != given)
            problems.push_back({lineNumber, "the translation of \"" + utf8 + "\" must hold %s " + std::to_string(wanted) +
                                                " time(s) and no other %, as its key does"});
    });
    for (std::size_t i = 0; i < kSetupKeys.size(); ++i)
        if (seenOn[i] == 0) problems.push_back({0, "no translation of \"" + std::string(kSetupKeys[i]) + "\" in section Setup"});
    return problems;
}

}  // namespace languages
