#include "cmdline.h"

#include <string>

#include "../common/text.h"
#include "../package/languages.h"

namespace {

// Switches that may stand anywhere, as they are compared (lower case), one after the other.
// Narrow: half the bytes.
constexpr char kSwitches[] = "/s\0-log\0/currentuser\0/allusers\0/?\0-?\0";

// The word (in lower case) is the switch's name.
bool IsName(const std::u16string& word, const char* name) {
    std::size_t i = 0;
    for (; name[i]; ++i)
        if (i == word.size() || word[i] != static_cast<unsigned char>(name[i])) return false;
    return i == word.size();
}
enum : std::size_t { kSilentSwitch, kLogSwitch, kUserSwitch, kMachineSwitch, kSwitchCount = 6 };

// Splits s into parameters. Given folder, a parameter after the first that begins with /D=
// ends the list, and folder receives the rest of s after the "=".
std::vector<std::u16string> Split(std::u16string_view s, std::u16string* folder) {
    std::vector<std::u16string> out;
    std::size_t i = 0;
    for (;;) {
        while (i < s.size() && s[i] <= u' ') ++i;
        if (i >= s.size()) break;
        if (folder && !out.empty() && s.size() - i >= 3 && s[i] == u'/' && (s[i + 1] | 0x20) == u'd' &&
            s[i + 2] == u'=') {
            *folder = s.substr(i + 3);
            break;
        }
        std::u16string param;
        bool quoted = false;
        while (i < s.size() && (quoted || s[i] > u' ')) {
            if (s[i] == u'"') quoted = !quoted;
            else param.push_back(s[i]);
            ++i;
        }
        out.push_back(std::move(param));
    }
    return out;
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view s) { return Split(s, nullptr); }

std::u16string TCommandLine::ParamStr(int index) const {
    if (index < 0 || index >= static_cast<int>(Params.size())) return {};
    return Params[static_cast<std::size_t>(index)];
}

std::u16string TCommandLine::DelFileClosingWord() const {
    const std::u16string word = ParamStr(3);
    return ParamCount() == 3 && (word == kClosingRemoved || word == kClosingRemovedAtRestart) ? word : std::u16string();
}

TCommandLine ParseCommandLine(std::u16string_view commandLine) {
    TCommandLine line;
    std::u16string& folder = line.InstallDir;
    std::vector<std::u16string> params = Split(commandLine, &folder);
    while (!folder.empty() && folder.back() <= u' ') folder.pop_back();
    bool silent = false, help = false;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::u16string word = text::AsciiLower(params[i]);
        std::size_t which = 0;
        for (const char* name = kSwitches; i && *name && !IsName(word, name); ++which)
            name += std::char_traits<char>::length(name) + 1;
        if (i && which == kSwitchCount && word.compare(0, 5, u"/log=") == 0) {
            line.LogFile = params[i].substr(5);
        } else if (i && which == kSwitchCount && i + 1 == params.size() && word.compare(0, 3, u"/d=") == 0) {
            // In quotes, as most programs pass an argument with blanks, it counts when it is the
            // last: "/D=C:\Program Files\My Savers".
            folder = params[i].substr(3);
        } else if (i && which == kSwitchCount && word.compare(0, 6, u"/lang=") == 0) {
            line.Language = languages::ParseLanguageId(std::u16string_view(word).substr(6));
            line.LanguageRefused = line.Language == 0;
        } else if (!i || which == kSwitchCount) {
            line.Params.push_back(std::move(params[i]));
        } else if (which == kSilentSwitch) {
            silent = true;
        } else if (which == kUserSwitch || which == kMachineSwitch) {
            line.Scope = which == kUserSwitch ? TScope::User : TScope::Machine;
        } else if (which == kLogSwitch) {
            if (i + 1 < params.size()) line.LogFile = params[++i];
        } else {
            help = true;
        }
    }
    if (help) {
        line.Mode = RunMode::Help;
        return line;
    }
    // The receiver's switch is written by the uninstaller alone, exactly so.
    if (line.ParamCount() >= 2 && line.ParamStr(1) == u"-delfile") {
        line.Mode = RunMode::DelFile;
        return line;
    }
    line.Elevated = line.ParamStr(1) == kElevatedSwitch;
    // The first parameter's switches forgive stray blanks too, as they always have.
    const std::u16string first = text::AsciiLower(text::TrimControl(line.ParamStr(1)));
    // A preview changes nothing, whatever else is asked.
    if (first == u"-previewonly") line.Mode = RunMode::PreviewOnly;
    else if (silent || first == u"-silent") line.Mode = RunMode::Silent;
    if (first == u"-silent") line.SilentDirectory = line.ParamStr(2);
    if (!folder.empty()) line.SilentDirectory = folder;
    return line;
}
