// The translation table: English texts in the program, translations from the package.
#pragma once

#include <string>
#include <string_view>

// Calls Line(line, number) for each line of a language text as the setup reads it: up to its
// first NUL, lines ending at CR LF, a lone CR or a lone LF, numbered from 1.
template <class F>
void ForEachLangLine(std::u16string_view Text, F&& Line) {
    const auto nul = Text.find(u'\0');
    if (nul != std::u16string_view::npos) Text = Text.substr(0, nul);
    std::size_t number = 0;
    for (std::size_t pos = 0; pos < Text.size();) {
        std::size_t end = pos;
        while (end < Text.size() && Text[end] != u'\r' && Text[end] != u'\n') ++end;
        const std::u16string_view line = Text.substr(pos, end - pos);
        pos = end;
        if (pos < Text.size()) {
            if (Text[pos] == u'\r' && pos + 1 < Text.size() && Text[pos + 1] == u'\n') ++pos;
            ++pos;
        }
        Line(line, ++number);
    }
}

// Builds the table from Text, keeping the entries of the sections whose header line
// equals Section exactly; an empty Section keeps every entry.
void LoadLangSection(std::u16string_view Text, std::u16string_view Section);

// The translation of English (ASCII, as every text the program is written with), or English
// itself.
std::u16string LangStr(std::string_view English);
// The same for a literal: its length is found here once, not at each of the many callers.
std::u16string LangStr(const char* English);

// Releases the table; lookups then return their English text.
void FreeLangStrings();
