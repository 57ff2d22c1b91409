// What an installation shows the outside world (package/rules.h), and the setup's switches and
// exit codes (package/usage.h) against its command line and its documentation.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "entry/exit_codes.h"
#include "package/names.h"
#include "package/rules.h"
#include "package/usage.h"
#include "setupmain/cmdline.h"

namespace {

// Used only to print UTF-16 values in failure messages.
std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

// The default folder of the packer's prediction: the setup's, with the placeholders kept
// (destination_test.cpp has the trimming with the placeholders replaced).
TEST(Rules, DefaultFolderTextKeepsThePlaceholders) {
    struct Case {
        std::u16string base, sub, expected;
    };
    const Case cases[] = {
        {u"<Program Files>", u"Aurora", u"<Program Files>\\Aurora\\"},
        {u" <Windows>\\ ", u"\\Savers\\", u"<Windows>\\Savers\\"},
        {u"C:\\", u" \t", u"C:\\"},
        {u"\\\\server\\share", u"Night Sky ", u"\\\\server\\share\\Night Sky\\"},
        {u"D:\\Savers", u"Sky \\", u"D:\\Savers\\Sky\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rules::DefaultFolderText(c.base, c.sub), c.expected) << Utf8(c.base) << " + " << Utf8(c.sub);
}

// Only the part before the first dot counts, without its trailing blanks, in any letter case;
// COM and LPT need a digit from 1 to 9.
TEST(Names, DeviceNamesAreReserved) {
    struct Case {
        std::u16string name;
        bool reserved;
    };
    // " con" stays ordinary because leading blanks are kept, while in "nul .tar.gz" the first part
    // "nul " loses its trailing blank and is reserved. "com0" and "com:" lack a digit from 1 to 9.
    const Case cases[] = {
        {u"con", true},    {u"PRN", true},      {u"Aux.scr", true}, {u"nul .tar.gz", true}, {u"COM1", true},
        {u"lpt9.scr", true}, {u"Com5  ", true}, {u"com0", false},   {u"com", false},        {u"lpt", false},
        {u"com:", false},  {u"comx", false},    {u"cons", false},   {u"prn1", false},       {u"lpt1x", false},
        {u" con", false},  {u"co", false},      {u"c\u00d6n", false}, {u"nul1", false},     {u"ulc", false},
        {u"nulcom1", false}, {u"", false},
    };
    for (const auto& c : cases) {
        // IsReservedDeviceName and CheckWindowsName must agree on every case.
        EXPECT_EQ(IsReservedDeviceName(c.name), c.reserved) << Utf8(c.name);
        EXPECT_EQ(CheckWindowsName(c.name).Problem == NameProblem::ReservedDevice, c.reserved) << Utf8(c.name);
    }
}

TEST(Rules, UninstallerFileNameLowersAToZAndTakesTheExtensionsPlace) {
    struct Case {
        std::u16string scr, word, expected;
    };
    const Case cases[] = {
        {u"Aurora1.scr", u"Uninstall", u"uninstall Aurora1.exe"},
        {u"My.Saver.scr", u"Uninstall", u"uninstall My.Saver.exe"},
        {u"noext", u"Deinstallieren", u"deinstallieren noext.exe"},
        {u"Aurora.", u"Uninstall", u"uninstall Aurora.exe"},
        {u"Night_Sk.scr", u"\u00DCBER Alles", u"\u00DCber alles Night_Sk.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rules::UninstallerFileName(c.scr, c.word), c.expected) << Utf8(c.word) << " " << Utf8(c.scr);
}

TEST(Rules, OnlyHttpAndHttpsAddressesAreWebPages) {
    // The scheme matches in any letter case and needs something after it: "http:x" passes, but
    // "https:" alone and an address with a blank do not.
    const std::pair<std::u16string, bool> cases[] = {
        {u"https://example.org/sky", true}, {u"HTTP://EXAMPLE.com", true}, {u"hTtPs://x", true},
        {u"http:x", true},                   {u"mailto:a@example.org", false}, {u"MAILTO:a@example.org", false},
        {u"https:", false},                  {u"ftp://example.org", false},    {u"https://a b", false},
        {u"", false},
    };
    for (const auto& [link, page] : cases) EXPECT_EQ(rules::IsWebPage(link), page) << Utf8(link);
}

TEST(Rules, InstallLocationDropsTheBackslashButADrivesRoots) {
    // Only a drive root like "C:\\" keeps its backslash; UNC and placeholder folders lose it.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"C:\\Savers\\", u"C:\\Savers"},
        {u"C:\\", u"C:\\"},
        {u"\\\\server\\share\\Sky\\", u"\\\\server\\share\\Sky"},
        {u"<Program Files>\\Sky\\", u"<Program Files>\\Sky"},
    };
    for (const auto& [folder, location] : cases) EXPECT_EQ(rules::InstallLocation(folder), location) << Utf8(folder);
}

TEST(Rules, SizeInKiBCountsAPartOfOneWhole) {
    // Rounds up to whole KiB: 1025 bytes give 2, and 5 GiB + 1 byte gives (5 << 20) + 1, a byte
    // count past the 32-bit range.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0}, {1, 1}, {1023, 1}, {1024, 1}, {1025, 2}, {(std::int64_t{5} << 30) + 1, (5 << 20) + 1},
    };
    for (const auto& [bytes, kib] : cases) EXPECT_EQ(rules::SizeInKiB(bytes), kib) << bytes;
}

TEST(Rules, UninstallCommandsQuoteThePathAndReadBack) {
    for (const std::u16string path : {u"C:\\Savers\\uninstall Aurora.exe", u"\\\\server\\share\\x.exe"}) {
        const std::u16string command = rules::UninstallCommand(path);
        EXPECT_EQ(command, u"\"" + path + u"\"");
        EXPECT_EQ(rules::QuietUninstallCommand(path), command + u" -silent");
        // UninstallerOf must undo UninstallCommand exactly.
        EXPECT_EQ(rules::UninstallerOf(command), path);
    }
    // Whatever else an entry may say starts no uninstaller of ours.
    for (const std::u16string other : {u"", u"\"\"", u"\"", u"C:\\x.exe", u"\"C:\\x.exe\" -silent", u"\"C:\\x.exe"})
        EXPECT_EQ(rules::UninstallerOf(other), u"") << Utf8(other);
}

// A switch's forms as the help box shows it.
std::vector<std::string> Forms(std::string_view usage) {
    // Splits at each ", ": "a, b" gives "a" and "b". find's npos is clamped to the end so the last
    // form is kept, and an empty usage gives one empty form.
    std::vector<std::string> forms;
    for (std::size_t start = 0; start <= usage.size();) {
        const std::size_t comma = std::min(usage.find(", ", start), usage.size());
        forms.emplace_back(usage.substr(start, comma - start));
        // Skipping the comma and blank pushes start past the end after the last form, ending the
        // loop.
        start = comma + 2;
    }
    return forms;
}

// Each form as a command line with a path for its argument word ("folder", "file"), and one
// without where the argument is optional ("[folder]").
struct Spelling {
    std::u16string line;
    std::u16string argument;
};

std::vector<Spelling> Spellings(std::string_view usage) {
    std::vector<Spelling> out;
    for (const std::string& form : Forms(usage)) {
        const std::size_t word = form.find_last_of(" =[") + 1;  // 0 without an argument
        // As a number, optional is 1 exactly when a closing bracket must be cut from the argument.
        const bool optional = form.ends_with("]");
        const std::string argument = form.substr(word, form.size() - word - optional);
        // Forms whose last word is none of the three argument words go into the command line as
        // they stand.
        if (argument != "folder" && argument != "file" && argument != "id") {
            out.push_back({u"setup.exe " + text::Widen(form), u""});
            continue;
        }
        // For an optional form the opening bracket is dropped as well. "/X [folder]" gives
        // "setup.exe /X " alone and with "C:\\Savers\\x" appended.
        const std::u16string head = u"setup.exe " + text::Widen(form.substr(0, optional ? word - 1 : word));
        const std::u16string path = argument == "file" ? u"C:\\Logs\\x.log" : argument == "id" ? u"1041" : u"C:\\Savers\\x";
        if (optional) out.push_back({head, u""});
        out.push_back({head + path, path});
    }
    return out;
}

TEST(Usage, EverySwitchOfTheHelpBoxDoesWhatTheTableSays) {
    // Every spelling of every row must parse to the mode the row's effect names and carry the
    // argument that was supplied.
    for (const TSwitchRow& row : kSwitchTable) {
        const std::vector<Spelling> spellings = Spellings(row.Usage);
        ASSERT_FALSE(spellings.empty()) << row.Usage;
        for (const Spelling& s : spellings) {
            SCOPED_TRACE(Utf8(s.line));
            const TCommandLine line = ParseCommandLine(s.line);
            switch (row.Effect) {
                case SwitchEffect::Silent:
                    EXPECT_EQ(line.Mode, RunMode::Silent);
                    EXPECT_EQ(line.SilentDirectory, s.argument);
                    break;
                case SwitchEffect::Folder:
                    EXPECT_EQ(line.Mode, RunMode::Wizard);
                    EXPECT_EQ(line.InstallDir, s.argument);
                    EXPECT_FALSE(s.argument.empty());
                    break;
                case SwitchEffect::Log:
                    EXPECT_EQ(line.Mode, RunMode::Wizard);
                    EXPECT_EQ(line.LogFile, s.argument);
                    EXPECT_FALSE(s.argument.empty());
                    break;
                case SwitchEffect::PreviewOnly:
                    EXPECT_EQ(line.Mode, RunMode::PreviewOnly);
                    break;
                case SwitchEffect::Language:
                    EXPECT_EQ(line.Mode, RunMode::Wizard);
                    // The "id" forms supply 1041, so the parsed language must be that value and
                    // not refused.
                    EXPECT_EQ(line.Language, 1041);
                    EXPECT_FALSE(line.LanguageRefused);
                    break;
                case SwitchEffect::Scope:
                    EXPECT_EQ(line.Mode, RunMode::Wizard);
                    // Only the row whose usage is exactly "/CURRENTUSER" is expected to choose the
                    // user scope.
                    EXPECT_EQ(line.Scope, row.Usage == "/CURRENTUSER" ? TScope::User : TScope::Machine);
                    break;
            }
        }
    }
}

// The manifest's switches, put together as winget does (its keys' order, the paths in place
// of its tokens), make the run they stand for.
TEST(Usage, TheCommandLineWingetMakesFromTheManifestIsARunOfThatKind) {
    // Gives the WingetValue of the single row whose bit for this key is set, with the log and
    // install tokens replaced by paths that contain blanks.
    const auto value = [](std::size_t key) {
        std::vector<std::string_view> values;
        for (const TSwitchRow& row : kSwitchTable)
            if (row.Winget & (1u << key)) values.push_back(row.WingetValue);
        EXPECT_EQ(values.size(), 1u) << "one switch for " << kWingetSwitchKeys[key];
        std::u16string v = values.empty() ? u"" : text::Widen(values.front());
        v = text::ReplaceAll(v, u"<LOGPATH>", u"C:\\my logs\\x.log");
        return text::ReplaceAll(v, u"<INSTALLPATH>", u"C:\\Program Files\\My Savers");
    };
    // Keys 0 and 1 are tried as alternatives, each followed by keys 2 and 3. Every run must be
    // silent with the log file and directory filled in.
    ASSERT_EQ(std::size(kWingetSwitchKeys), 4u);
    for (const std::size_t silent : {0u, 1u}) {
        SCOPED_TRACE(kWingetSwitchKeys[silent]);
        const TCommandLine line = ParseCommandLine(u"setup.exe " + value(silent) + u" " + value(2) + u" " + value(3));
        EXPECT_EQ(line.Mode, RunMode::Silent);
        EXPECT_EQ(line.LogFile, u"C:\\my logs\\x.log");
        EXPECT_EQ(line.SilentDirectory, u"C:\\Program Files\\My Savers");
    }
}

// Every way a run ends has a code of the table, and so one the documentation explains.
TEST(Usage, EveryOutcomeEndsWithACodeOfTheTable) {
    const auto listed = [](int code) {
        return std::any_of(std::begin(kExitCodeTable), std::end(kExitCodeTable),
                           [&](const TExitCodeRow& row) { return row.Code == code; });
    };
    for (const Outcome outcome : {Outcome::Done, Outcome::Damaged, Outcome::DirectoryRefused, Outcome::InstallFailed,
                                  Outcome::Cancelled, Outcome::FileStayed, Outcome::RestartNeeded})
        EXPECT_TRUE(listed(ExitCodeFor(outcome))) << ExitCodeFor(outcome);
    // The out-of-memory code comes from no Outcome, so it is checked on its own.
    EXPECT_TRUE(listed(kExitOutOfMemory));
}

std::vector<std::string> Lines(const std::string& file) {
    // SOURCE_DIR comes from the build. A file that fails to open fails the test and yields no
    // lines.
    std::ifstream in(std::string(SOURCE_DIR) + "/" + file);
    EXPECT_TRUE(in) << file;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Trims blanks only, not tabs.
std::string Trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// The cells of the Markdown table whose header line starts with header.
std::vector<std::vector<std::string>> TableRows(const std::vector<std::string>& lines, std::string_view header) {
    std::vector<std::vector<std::string>> rows;
    auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(header); });
    EXPECT_NE(line, lines.end()) << header;
    if (line == lines.end()) return rows;
    // Skips the header line and the separator under it, then reads rows until a line no longer
    // starts with '|'.
    for (line += 2; line != lines.end() && line->starts_with("|"); ++line) {
        std::vector<std::string> cells;
        // Dropping the leading '|' makes the first cell the first column, and getline adds no
        // empty cell for a trailing '|'.
        std::istringstream in(line->substr(1));
        for (std::string cell; std::getline(in, cell, '|');) cells.push_back(Trimmed(cell));
        rows.push_back(cells);
    }
    return rows;
}

std::string Quoted(std::string_view response) { return "`" + std::string(response) + "`"; }

// The tables of the documentation say what the setup and scrpack manifest do.
TEST(Usage, TheDocumentationsExitCodesAreTheTables) {
    std::vector<std::pair<std::string, std::string>> setup, manifest;
    for (const TExitCodeRow& row : kExitCodeTable) {
        const std::string code = std::to_string(row.Code);
        // Codes with no winget response appear as "success" in the README table and are left out
        // of the manifest table.
        setup.emplace_back(code, row.WingetResponse.empty() ? "success" : Quoted(row.WingetResponse));
        if (!row.WingetResponse.empty()) manifest.emplace_back(code, Quoted(row.WingetResponse));
    }

    std::vector<std::pair<std::string, std::string>> readme;
    for (const auto& cells : TableRows(Lines("README.md"), "| Code | Meaning | winget"))
        readme.emplace_back(cells.at(0), cells.at(2));
    EXPECT_EQ(readme, setup) << "README.md, Exit codes";

    // Its first cell starts with the code, then says what it means.
    std::vector<std::pair<std::string, std::string>> docs;
    for (const auto& cells : TableRows(Lines("docs/scrpack.md"), "| Exit code | `ReturnResponse`"))
        docs.emplace_back(cells.at(0).substr(0, cells.at(0).find(' ')), cells.at(1));
    EXPECT_EQ(docs, manifest) << "docs/scrpack.md, ExpectedReturnCodes";
}

TEST(Usage, TheReadmeShowsTheManifestsSwitches) {
    std::vector<std::string> expected;
    // Expected lines follow the key order of kWingetSwitchKeys, each as "Key: value".
    for (std::size_t key = 0; key < std::size(kWingetSwitchKeys); ++key)
        for (const TSwitchRow& row : kSwitchTable)
            if (row.Winget & (1u << key))
                expected.push_back(std::string(kWingetSwitchKeys[key]) + ": " + std::string(row.WingetValue));
    const std::vector<std::string> lines = Lines("README.md");
    // Each entry's; the switch of its scope (Custom) is scrpack's, held to the manifest in manifest_test.
    int blocks = 0;
    // Each search starts where the previous block ended, and every block found is counted.
    for (auto line = std::find(lines.begin(), lines.end(), "  InstallerSwitches:"); line != lines.end();
         line = std::find(line, lines.end(), "  InstallerSwitches:"), ++blocks) {
        std::vector<std::string> shown;
        for (++line; line != lines.end() && line->starts_with("    "); ++line)
            if (!line->starts_with("    Custom: ")) shown.push_back(Trimmed(*line));
        EXPECT_EQ(shown, expected);
    }
    EXPECT_GT(blocks, 0);

    // The table of the command line names each form, its argument in capitals.
    const auto section = std::find(lines.begin(), lines.end(), "## Command line of setup.exe");
    ASSERT_NE(section, lines.end());
    std::string table;
    // The section runs up to the next "## " heading.
    for (auto l = section + 1; l != lines.end() && !l->starts_with("## "); ++l) table += *l + "\n";
    for (const TSwitchRow& row : kSwitchTable) {
        for (const std::string& form : Forms(row.Usage)) {
            // "folder" becomes DIR, "file" FILE and "=id" =ID, and each form must appear followed
            // by a closing backtick.
            std::string documented = Utf8(text::ReplaceAll(text::Widen(form), u"folder", u"DIR"));
            documented = Utf8(text::ReplaceAll(text::Widen(documented), u"file", u"FILE"));
            documented = Utf8(text::ReplaceAll(text::Widen(documented), u"=id", u"=ID"));
            EXPECT_NE(table.find(documented + "`"), std::string::npos) << documented;
        }
    }
}

}  // namespace
