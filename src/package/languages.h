// The translations a package carries beside the language text its header describes, each
// tagged with a Windows language identifier (LANGID), and how a run chooses among them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../common/bytes.h"

namespace languages {

// The record's body: the count of translations (32 bits), then for each its identifier (16 bits,
// and 16 reserved) and the lengths in UTF-16 units of its language text, readme and licence
// (32 bits each; 0 for the readme or licence: the package's own), then all the texts in that
// order, UTF-16LE. Little-endian throughout.
struct TTranslationTexts {
    std::uint16_t Id = 0;
    std::u16string Lang, Readme, License;
};
std::string RecordBody(const std::vector<TTranslationTexts>& Translations);

// One translation as it lies in the image.
struct TTranslation {
    std::uint16_t Id = 0;
    std::int64_t LangAt = 0, ReadmeAt = 0, LicenseAt = 0;  // file offsets
    std::uint32_t LangUnits = 0, ReadmeUnits = 0, LicenseUnits = 0;
};
// The translations of a body of Size bytes at Offset; nullopt when it does not add up.
std::optional<std::vector<TTranslation>> ReadTranslations(ByteSource& Source, std::int64_t Offset, std::uint32_t Size);

// A Windows language identifier: its primary language in the low ten bits, not 0.
bool IsLanguageId(std::uint32_t Id);
// The identifier a switch gives, in decimal ("1031") or hexadecimal ("0x0407", lower case);
// 0 when it is none.
std::uint16_t ParseLanguageId(std::u16string_view Text);

// The translation for the language Asked: the same identifier, else one of the same primary
// language (for Chinese, of the same script: Traditional for Taiwan, Hong Kong and Macao),
// else none, and the header's own text speaks.
std::optional<std::size_t> Choose(std::span<const TTranslation> Available, std::uint16_t Asked);

// A language written from right to left: Arabic, Hebrew, Persian, Urdu and the others of
// those scripts.
bool IsRightToLeft(std::uint16_t Id);

// The keys the setup asks its language text for, in section "Setup".
std::span<const std::string_view> SetupKeys();

// What is wrong with a translation against the setup's keys: a key missing, a key the setup
// never asks for, a key twice, a value whose %s differ from its key's. Line 0: the text as a whole.
struct TProblem {
    std::size_t Line = 0;
    std::string Message;
};
std::vector<TProblem> CheckTranslation(std::u16string_view Text);

}  // namespace languages
