/*
 * Holds one translation table for the whole process: LoadLangSection builds a new one from a
 * language text and swaps it in, LangStr searches it for an English text, and FreeLangStrings
 * drops it, after which LangStr returns the English widened.
 */
#include "lang.h"

#include <memory>
#include <vector>

#include "text.h"

namespace {

struct LangTable {
    std::vector<std::u16string> LangKeys;
    std::vector<std::u16string> LangValues;
};

std::unique_ptr<LangTable> g_table;

constexpr std::u16string_view kCrLf = u"\r\n";
constexpr std::u16string_view kBreakCode = u"#13";

}  // namespace

void LoadLangSection(std::u16string_view Text, std::u16string_view Section) {
    auto table = std::make_unique<LangTable>();
    std::u16string current;
    ForEachLangLine(Text, [&](std::u16string_view line, std::size_t) {
        const auto eq = line.find(u'=');
        if (eq == std::u16string_view::npos) {
            // Any line without '=', an empty one too, names the section that the following entries
            // belong to.
            current.assign(line);
        } else if (Section.empty() || current == Section) {
            table->LangKeys.emplace_back(line.substr(0, eq));
            table->LangValues.emplace_back(line.substr(eq + 1));
        }
    });
    g_table = std::move(table);
}

std::u16string LangStr(std::string_view English) {
    std::u16string english = text::Widen(English);
    if (!g_table) return english;
    // Keys hold line breaks as #13, so the English CR LF is rewritten before comparing, and the
    // value found gets its CR LF back.
    const auto key = text::ReplaceAll(english, kCrLf, kBreakCode);
    for (std::size_t i = 0; i < g_table->LangKeys.size(); ++i)
        if (g_table->LangKeys[i] == key) return text::ReplaceAll(g_table->LangValues[i], kBreakCode, kCrLf);
    return english;
}

std::u16string LangStr(const char* English) { return LangStr(std::string_view(English)); }

void FreeLangStrings() { g_table.reset(); }
