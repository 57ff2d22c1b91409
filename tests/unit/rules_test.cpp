// What an installation shows the outside world (package/rules.h).
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "package/rules.h"

namespace {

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
    const std::pair<std::u16string, bool> cases[] = {
        {u"https://example.org/sky", true}, {u"HTTP://EXAMPLE.com", true}, {u"hTtPs://x", true},
        {u"http:x", true},                   {u"mailto:a@example.org", false}, {u"MAILTO:a@example.org", false},
        {u"https:", false},                  {u"ftp://example.org", false},    {u"https://a b", false},
        {u"", false},
    };
    for (const auto& [link, page] : cases) EXPECT_EQ(rules::IsWebPage(link), page) << Utf8(link);
}

TEST(Rules, InstallLocationDropsTheBackslashButADrivesRoots) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"C:\\Savers\\", u"C:\\Savers"},
        {u"C:\\", u"C:\\"},
        {u"\\\\server\\share\\Sky\\", u"\\\\server\\share\\Sky"},
        {u"<Program Files>\\Sky\\", u"<Program Files>\\Sky"},
    };
    for (const auto& [folder, location] : cases) EXPECT_EQ(rules::InstallLocation(folder), location) << Utf8(folder);
}

TEST(Rules, SizeInKiBCountsAPartOfOneWhole) {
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
        EXPECT_EQ(rules::UninstallerOf(command), path);
    }
    // Whatever else an entry may say starts no uninstaller of ours.
    for (const std::u16string other : {u"", u"\"\"", u"\"", u"C:\\x.exe", u"\"C:\\x.exe\" -silent", u"\"C:\\x.exe"})
        EXPECT_EQ(rules::UninstallerOf(other), u"") << Utf8(other);
}

}  // namespace
