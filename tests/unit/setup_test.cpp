#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/lang.h"
#include "image_builder.h"
#include "platform/standin/standin.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "entry/setup.h"
#include "setupmain/cmdline.h"
#include "setup_form.h"
#include "setupmain/setup_package.h"

namespace fs = std::filesystem;

namespace {

TEST(CommandLine, SplitsLikeTheProgramParameters) {
    struct Case {
        std::u16string line;
        std::vector<std::u16string> params;
    };
    const Case cases[] = {
        {u"setup.exe", {u"setup.exe"}},
        {u"\"C:\\Program Files\\setup.exe\" -silent", {u"C:\\Program Files\\setup.exe", u"-silent"}},
        {u"setup.exe   a\tb ", {u"setup.exe", u"a", u"b"}},
        {u"setup.exe \" -silent \"", {u"setup.exe", u" -silent "}},
        {u"setup.exe \"C:\\My Dir\\\" next", {u"setup.exe", u"C:\\My Dir\\", u"next"}},
        {u"setup.exe a\"b c\"d", {u"setup.exe", u"ab cd"}},
        {u"setup.exe \"\"", {u"setup.exe", u""}},
        {u"setup.exe \"unterminated text", {u"setup.exe", u"unterminated text"}},
        {u"", {}},
    };
    // The cases show the splitting rules. A backslash before a quote does not escape it, so "C:\My
    // Dir\" keeps its trailing backslash and the quote closes the parameter. Quoted pieces inside
    // a word join it, so a"b c"d gives ab cd. An unclosed quote runs to the end of the line. An
    // empty line yields no parameters, not even the program.
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.params) << text::Utf16ToUtf8(c.line);
}

TEST(CommandLine, ModeSelection) {
    struct Case {
        std::u16string line;
        bool delfile, silent, preview;
    };
    const Case cases[] = {
        {u"s", false, false, false},
        {u"s -silent", false, true, false},
        {u"s -SILENT", false, true, false},
        {u"s \" -silent \"", false, true, false},
        {u"s \"\t-Silent\x01\"", false, true, false},
        {u"s x -silent", false, false, false},
        {u"s -silentx", false, false, false},
        {u"s -previewonly", false, false, true},
        {u"s \"  -PreviewOnly\"", false, false, true},
        {u"s -delfile x", true, false, false},
        {u"s -delfile", false, false, false},
        {u"s -DelFile x", false, false, false},
        {u"s \" -delfile\" x", false, false, false},
        {u"s -delfile x y z w v", true, false, false},
    };
    for (const auto& c : cases) {
        // A switch counts only as the first parameter after the program: "s x -silent" stays a
        // wizard run. Its letter case does not matter, and quoting is allowed, with the
        // surrounding blanks and control characters trimmed. -delfile is the exception: it needs a
        // target and its exact lowercase spelling, or the run falls back to the wizard.
        const RunMode mode = ParseCommandLine(c.line).Mode;
        EXPECT_EQ(mode == RunMode::DelFile, c.delfile) << text::Utf16ToUtf8(c.line);
        EXPECT_EQ(mode == RunMode::Silent, c.silent) << text::Utf16ToUtf8(c.line);
        EXPECT_EQ(mode == RunMode::PreviewOnly, c.preview) << text::Utf16ToUtf8(c.line);
    }
}

// The switches deployment tools write: experience, log, the folder last.
TEST(CommandLine, DeploymentSwitches) {
    struct Case {
        std::u16string line;
        RunMode mode;
        std::u16string folder;  // a silent run's, or the one the wizard shows
        std::u16string log;
        TScope scope = TScope::Choose;
    };
    const Case cases[] = {
        {u"s /S", RunMode::Silent, u"", u""},
        {u"s /s", RunMode::Silent, u"", u""},
        {u"s /S /D=C:\\Program Files\\My Savers", RunMode::Silent, u"C:\\Program Files\\My Savers", u""},
        {u"s /S /D=C:\\Program Files\\My Savers \t ", RunMode::Silent, u"C:\\Program Files\\My Savers", u""},
        {u"s /D=C:\\Program Files\\My Savers", RunMode::Wizard, u"C:\\Program Files\\My Savers", u""},
        {u"s /d=C:\\x", RunMode::Wizard, u"C:\\x", u""},
        {u"s /LOG=C:\\logs\\x.log /D=C:\\My Dir", RunMode::Wizard, u"C:\\My Dir", u"C:\\logs\\x.log"},
        {u"s /S /LOG=\"C:\\my logs\\x.log\" /D=C:\\x", RunMode::Silent, u"C:\\x", u"C:\\my logs\\x.log"},
        {u"s \"/log=C:\\my logs\\x.log\" /S", RunMode::Silent, u"", u"C:\\my logs\\x.log"},
        {u"s -log \"C:\\my logs\\x.log\" -silent", RunMode::Silent, u"", u"C:\\my logs\\x.log"},
        {u"s -silent C:\\dir -LOG x.log", RunMode::Silent, u"C:\\dir", u"x.log"},
        {u"s -log", RunMode::Wizard, u"", u""},
        // /D= ends the command line: what follows belongs to the folder, quotes and all.
        {u"s /D=C:\\x /S", RunMode::Wizard, u"C:\\x /S", u""},
        {u"s /D=C:\\x /?", RunMode::Wizard, u"C:\\x /?", u""},
        {u"s /D=\"C:\\x y\"", RunMode::Wizard, u"\"C:\\x y\"", u""},
        {u"s /D=", RunMode::Wizard, u"", u""},
        // Quoted whole, as most programs pass it, it is the folder when it is the last parameter;
        // elsewhere it is ignored as any parameter no switch knows.
        {u"s \"/D=C:\\x\"", RunMode::Wizard, u"C:\\x", u""},
        {u"s /S \"/D=C:\\Program Files\\My Savers\" ", RunMode::Silent, u"C:\\Program Files\\My Savers", u""},
        {u"s \"/D=C:\\x\" /S", RunMode::Silent, u"", u""},
        // Who it is for: the last one given, in any letter case; not after /D=.
        {u"s /CURRENTUSER /S", RunMode::Silent, u"", u"", TScope::User},
        {u"s /allusers", RunMode::Wizard, u"", u"", TScope::Machine},
        {u"s /AllUsers /currentUser /S /D=C:\\x", RunMode::Silent, u"C:\\x", u"", TScope::User},
        {u"s /S /D=C:\\x /ALLUSERS", RunMode::Silent, u"C:\\x /ALLUSERS", u""},
        {u"s -silent C:\\a /D=C:\\b c", RunMode::Silent, u"C:\\b c", u""},
        // Unknown switches change nothing, wherever they stand.
        {u"s /foo /S", RunMode::Silent, u"", u""},
        {u"s /foo", RunMode::Wizard, u"", u""},
        {u"s /foo -silent", RunMode::Wizard, u"", u""},
        {u"s \" /S \"", RunMode::Wizard, u"", u""},
        {u"s /S -previewonly", RunMode::PreviewOnly, u"", u""},
        {u"s /?", RunMode::Help, u"", u""},
        {u"s -?", RunMode::Help, u"", u""},
        {u"s /S /LOG=x.log /?", RunMode::Help, u"", u"x.log"},
        {u"s -delfile \"C:\\u.exe\" \"/LOG=C:\\a b.log\"", RunMode::DelFile, u"", u"C:\\a b.log"},
    };
    for (const auto& c : cases) {
        const TCommandLine line = ParseCommandLine(c.line);
        EXPECT_EQ(line.Mode, c.mode) << text::Utf16ToUtf8(c.line);
        // Silent runs keep their folder in SilentDirectory and wizard runs in InstallDir, so each
        // case's expected folder is compared with the field its mode uses.
        EXPECT_EQ(line.Silent() ? line.SilentDirectory : line.InstallDir, c.folder) << text::Utf16ToUtf8(c.line);
        EXPECT_EQ(line.LogFile, c.log) << text::Utf16ToUtf8(c.line);
        EXPECT_EQ(line.Scope, c.scope) << text::Utf16ToUtf8(c.line);
        EXPECT_FALSE(line.Elevated) << text::Utf16ToUtf8(c.line);
    }
    // Only the setup itself starts a run that was elevated, and says so first.
    EXPECT_TRUE(ParseCommandLine(u"s -elevated /S /ALLUSERS").Elevated);
    // -elevated counts only in first place; after an unknown parameter it is ignored.
    EXPECT_FALSE(ParseCommandLine(u"s /foo -elevated").Elevated);
    // The temporary copy's parameters keep their places around the log switch.
    const TCommandLine box = ParseCommandLine(u"copy.exe -delfile C:\\u.exe Cap Done. /LOG=C:\\x.log");
    // /LOG= is taken out before the -delfile parameters are counted. That leaves program,
    // -delfile, target, caption and text, the five parameters that ask for the closing box.
    EXPECT_TRUE(box.DelFileBox());
    EXPECT_EQ(box.DelFileTarget(), u"C:\\u.exe");
    EXPECT_EQ(box.DelFileText(), u"Done.");
}

class SetupRun : public ::testing::Test {
protected:
    void SetUp() override {
        standin::Reset();
        // The process id in the folder name keeps test processes running side by side from sharing
        // one scratch folder.
        dir_ = fs::temp_directory_path() / ("setup_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        // Tests that created a form loaded the Setup section of their translation; freeing it here
        // keeps it from leaking into the next test.
        FreeLangStrings();
    }

    // Writes the bytes where the run looks for its own program and returns that path, which the
    // replaced-file test hands back to SetModulePath.
    std::u16string WriteExe(const std::string& bytes) { return InstallAsProgram(dir_ / "setup.exe", bytes); }

    // The program name is prefixed, so the arguments given start at the second parameter, the
    // place switches are read from.
    int Run(const std::u16string& args) { return SetupMain(u"setup.exe " + args); }

    static constexpr char16_t kCorrupt[] = u"The file is corrupted. Setup can not continue.";
    fs::path dir_;
};

TEST_F(SetupRun, BareStubReportsCorruptionInEnglish) {
    // Five thousand bytes of 'x' carry no package, so the run fails before any translation exists
    // and the message must be the built-in English text.
    WriteExe(std::string(5000, 'x'));
    EXPECT_EQ(Run(u""), kExitDamaged);
    ASSERT_EQ(standin::Messages().size(), 1u);
    EXPECT_EQ(standin::Messages()[0].text, kCorrupt);
    EXPECT_EQ(standin::Messages()[0].caption, u"Screensaver Setup");
    EXPECT_EQ(standin::Messages()[0].flags, platform::MB_ICONERROR_);
    EXPECT_TRUE(platform::Application::Terminated());
}

TEST_F(SetupRun, SilentFailureShowsNothing) {
    WriteExe(std::string(5000, 'x'));
    EXPECT_EQ(Run(u"-silent"), kExitDamaged);
    EXPECT_TRUE(standin::Messages().empty());
    // An empty title shows the silent failure ended the run before the application was set up, not
    // merely that no box was shown.
    EXPECT_TRUE(platform::Application::Title().empty()) << "it ends before the application and its window exist";
}

TEST_F(SetupRun, MissingProgramFileIsCorruption) {
    standin::SetModulePath(u"/nonexistent/setup.exe");
    EXPECT_EQ(Run(u""), kExitDamaged);
    EXPECT_EQ(standin::Messages().size(), 1u);
}

TEST_F(SetupRun, AFileThatIsNotTheRunningImageIsNotRead) {
    // Renamed and replaced between the start of the process and the read.
    WriteExe(BuildImage(TestPackage{}));
    // The file at the module path is marked as not being the running image, so its package must
    // not be trusted even though the bytes are valid.
    standin::SetRunningImage(false);
    EXPECT_EQ(Run(u""), kExitDamaged);
    EXPECT_EQ(standin::Messages().size(), 1u);

    standin::ResetProcess();
    // ResetProcess clears the mark, and the same bytes now read as a good package.
    EXPECT_EQ(Run(u""), kExitDone) << "the same file, when it is the one that runs";
    EXPECT_TRUE(standin::Messages().empty());
}

TEST_F(SetupRun, AnotherFileAtTheProgramsPathIsNotRead) {
    // Renamed away after the start, and another image of the same stub, with headers alike and
    // another package, put in its place.
    TestPackage mine, other;
    other.title = u"Borealis";
    const std::u16string path = WriteExe(BuildImage(mine));
    fs::rename(dir_ / "setup.exe", dir_ / "setup.old");
    // The package at the program's path is built from the same stub with another title. Only the
    // mismatch with the running image reveals the swap.
    std::ofstream(dir_ / "setup.exe", std::ios::binary) << BuildImage(other);
    standin::SetMessageAnswer(platform::IDYES_);
    EXPECT_EQ(Run(u"-silent"), kExitDamaged);
    EXPECT_EQ(Run(u""), kExitDamaged);
    // Only the wizard run shows a box; the silent run failed without one.
    ASSERT_EQ(standin::Messages().size(), 1u);
    EXPECT_EQ(standin::Messages()[0].text, kCorrupt);

    // Started from that file, it is read.
    standin::ResetProcess();
    standin::SetModulePath(path);
    // path names setup.exe, which now holds the other image. Started from it, that image is the
    // running one and reads cleanly.
    EXPECT_EQ(Run(u""), kExitDone);
    EXPECT_TRUE(standin::Messages().empty());
}

TEST_F(SetupRun, DamagedUninstallerShowsTranslatedMessage) {
    TestPackage pkg;
    pkg.trailer = TrailerKind::Uninstaller;
    pkg.lang = u"Setup\r\nThe file is corrupted. Setup can not continue.=Die Datei ist besch\u00e4digt.\r\n";
    auto h = MakeHeader(pkg);
    // Overwriting the uninstall marker damages the uninstaller after its translation was read. The
    // corruption box therefore comes out in German.
    h.SetChars(hdr::UninstallMarker, hdr::UninstallMarkerUnits, u"nothing");
    WriteExe(AssembleImage(pkg, h));
    EXPECT_EQ(Run(u""), kExitDamaged);
    ASSERT_EQ(standin::Messages().size(), 1u);
    EXPECT_EQ(standin::Messages()[0].text, u"Die Datei ist besch\u00e4digt.");
}

TEST_F(SetupRun, HeaderDamageBeforeTheLanguageIsLoadedStaysEnglish) {
    TestPackage pkg;
    pkg.lang = u"Setup\r\nThe file is corrupted. Setup can not continue.=Kaputt\r\n";
    auto h = MakeHeader(pkg);
    // Claiming two more bytes of texts than are stored breaks the header before the language
    // section can be read, so the message stays English.
    h.SetInt(hdr::TextsSize, h.TextsSize() + 2);
    WriteExe(AssembleImage(pkg, h));
    EXPECT_EQ(Run(u""), kExitDamaged);
    ASSERT_EQ(standin::Messages().size(), 1u);
    EXPECT_EQ(standin::Messages()[0].text, kCorrupt);
}

TEST_F(SetupRun, InstallerReadsTextsAndSetsCaption) {
    TestPackage pkg;
    pkg.readme = u"Read me\r\nplease";
    pkg.license = u"Licence terms";
    pkg.licenseMode = 2;
    pkg.lang = u"Setup\r\nSetup=Installation\r\n";
    // Three MiB of 'j' (3 << 20 bytes) follow the package. The check on FileEnd shows the package
    // ends where BuildImage ended and the trailing bytes are not part of it.
    WriteExe(BuildImage(pkg) + std::string(3 << 20, 'j'));
    const auto form = CreateSetupForm(u"setup.exe");
    EXPECT_TRUE(standin::Messages().empty());
    EXPECT_FALSE(platform::Application::Terminated());
    EXPECT_EQ(form->Package.Role, TrailerKind::Installer);
    // The Setup string is translated to Installation and follows the package title in the caption.
    EXPECT_EQ(form->Window.Caption(), u"Aurora Installation");
    EXPECT_EQ(form->edReadme.Caption(), pkg.readme);
    EXPECT_EQ(form->edLicense.Caption(), pkg.license);
    EXPECT_EQ(form->Package.FileEnd, static_cast<std::int64_t>(BuildImage(pkg).size()));
}

// The wizard speaks the translation for the user's language, with its own readme and licence
// where it has them, else the package's; without one for that language, the header's own text.
TEST_F(SetupRun, TheWizardSpeaksTheChosenTranslationWithItsReadmeAndLicence) {
    TestPackage pkg;
    pkg.readme = u"Read me";
    pkg.license = u"Licence terms";
    pkg.licenseMode = 2;
    pkg.lang = u"Setup\r\nSetup=Installation\r\n";
    // The package carries its own Setup text plus German (0x0407) and 0x040C translations. Only
    // the German one brings its own readme and licence; 0x040C's are empty.
    const std::string image =
        WithTranslations(BuildImage(pkg), pkg.stub.size(),
                         {{0x0407, u"Setup\r\nSetup=Einrichtung\r\n", u"Lies mich\nbitte", u"Lizenz"},
                          {0x040C, u"Setup\r\nSetup=Programme d'installation\r\n", u"", u""}});
    struct Case {
        std::uint16_t user;
        std::u16string caption, readme, license;
    };
    // 0x0407 matches exactly, and its readme's "\n" is shown as "\r\n". 0x080C has no translation
    // of its own and gets 0x040C's, which shares its low byte, together with the package's readme
    // and licence because that translation's are empty. 0x0411 matches nothing and uses the
    // header's text.
    const Case cases[] = {
        {0x0407, u"Aurora Einrichtung", u"Lies mich\r\nbitte", u"Lizenz"},
        {0x080C, u"Aurora Programme d'installation", u"Read me", u"Licence terms"},
        {0x0411, u"Aurora Installation", u"Read me", u"Licence terms"},
    };
    WriteExe(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        standin::ResetProcess();
        standin::SetInterfaceLanguage(c.user);
        const auto form = CreateSetupForm(u"setup.exe");
        EXPECT_TRUE(standin::Messages().empty());
        EXPECT_EQ(form->Window.Caption(), c.caption);
        EXPECT_EQ(form->edReadme.Caption(), c.readme);
        EXPECT_EQ(form->edLicense.Caption(), c.license);
        // Each form loads a Setup section. Freeing it before the next case keeps one case's
        // strings from answering for another.
        FreeLangStrings();
    }
}

// The windows of a run that speaks a language written from right to left are mirrored; the
// language chosen decides, not the user's.
TEST_F(SetupRun, ARightToLeftLanguageMirrorsTheWindows) {
    TestPackage pkg;
    const std::u16string text = u"Setup\r\nSetup=x\r\n";
    WriteExe(WithTranslations(BuildImage(pkg), pkg.stub.size(),
                              {{0x0401, text, u"", u""}, {0x040D, text, u"", u""}, {0x0429, text, u"", u""}, {0x0407, text, u"", u""}}));
    const std::pair<std::uint16_t, bool> cases[] = {
        {0x0C01, true},   // Arabic (Egypt): Arabic's
        {0x040D, true},   // Hebrew
        {0x0429, true},   // Persian
        {0x0407, false},  // German
        {0x0420, false},  // Urdu, which the package lacks: the header's own text
    };
    for (const auto& [user, mirrored] : cases) {
        SCOPED_TRACE(user);
        standin::ResetProcess();
        standin::SetInterfaceLanguage(user);
        // /? reads the package, chooses the language and ends, which is enough to settle the
        // window direction without building the wizard.
        EXPECT_EQ(Run(u"/?"), kExitDone);
        EXPECT_EQ(platform::Application::RightToLeft(), mirrored);
    }
}

// A /LANG= that names no language is refused as a wrong folder is, before anything is read or
// shown but the list of switches; one the package lacks is no error.
TEST_F(SetupRun, ALanguageSwitchThatNamesNoLanguageIsRefused) {
    TestPackage pkg;
    WriteExe(BuildImage(pkg));
    // Each value is refused whether or not the run is silent, including the empty string,
    // hexadecimal without digits, out-of-range numbers, signs and trailing junk. The switch is
    // quoted so that values with spaces stay in one parameter.
    for (const char16_t* value : {u"", u"0", u"0x", u"0x0400", u"abc", u"10 41", u"65536", u"0x10000", u"-1031", u"1031x"}) {
        SCOPED_TRACE(text::Utf16ToUtf8(value));
        for (const bool silent : {false, true}) {
            standin::ResetProcess();
            EXPECT_EQ(Run(std::u16string(silent ? u"/S " : u"") + u"\"/LANG=" + value + u"\""), kExitDirectoryRefused);
            EXPECT_TRUE(platform::Application::Title().empty()) << "no wizard";
            if (silent) {
                EXPECT_TRUE(standin::Messages().empty());
            } else {
                ASSERT_EQ(standin::Messages().size(), 1u);
                EXPECT_EQ(standin::Messages()[0].flags, platform::MB_ICONERROR_);
                // The wizard run's only box is the error listing the switches, recognised by its
                // /LANG=id entry.
                EXPECT_NE(standin::Messages()[0].text.find(u"/LANG=id\t"), std::u16string::npos);
            }
        }
    }
    standin::ResetProcess();
    EXPECT_EQ(Run(u"/LANG=1053 -previewonly"), kExitDone) << "Swedish, which the package lacks";
}

// Translations that differ from their checksum damage the package: nothing is installed.
TEST_F(SetupRun, DamagedTranslationsAreADamagedPackage) {
    TestPackage pkg;
    std::string image = WithTranslations(BuildImage(pkg), pkg.stub.size(), {{0x0407, u"Setup\r\nSetup=Einrichtung\r\n", u"", u""}});
    // Flips one bit 30 bytes past the stub's end, the offset handed to WithTranslations, so the
    // stored checksum no longer matches. The silent run shows nothing, and the wizard run shows
    // the English corruption box.
    image[pkg.stub.size() + 30] ^= 1;
    WriteExe(image);
    EXPECT_EQ(Run(u"/S"), kExitDamaged);
    standin::ResetProcess();
    EXPECT_EQ(Run(u""), kExitDamaged);
    ASSERT_EQ(standin::Messages().size(), 1u);
    EXPECT_EQ(standin::Messages()[0].text, kCorrupt);
}

TEST_F(SetupRun, LicenceNotReadOutsideLicenceModes) {
    // A licence mode of 2 shows the licence in the earlier test. Here 0, 4 and 200 each leave the
    // licence box empty while the rest of the package reads normally.
    for (std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{4}, std::uint8_t{200}}) {
        TestPackage pkg;
        pkg.license = u"Licence terms";
        pkg.licenseMode = mode;
        WriteExe(BuildImage(pkg));
        const auto form = CreateSetupForm(u"setup.exe");
        EXPECT_EQ(form->edLicense.Caption(), u"") << int(mode);
        EXPECT_EQ(form->Window.Caption(), u"Aurora Setup");
    }
}

TEST_F(SetupRun, ShortNameRuleFollowsTheVersion) {
    TestPackage pkg;
    pkg.scrName = u"My Screen Saver.scr";
    WriteExe(BuildImage(pkg));
    standin::SetOsVersion({true, 2, 6, 2, u""});
    EXPECT_EQ(LoadSetupPackage().SetupHeader.ScrFileName(), u"My_Scree.scr");

    standin::SetOsVersion({false, 0, 0, 0, u""});
    EXPECT_EQ(LoadSetupPackage().SetupHeader.ScrFileName(), u"My Screen Saver.scr");
}

// The installer wrote the shortened name into the uninstaller; shortening again would
// turn My_Screen_Saver.scr into My_Scree.scr and miss the installed file.
TEST_F(SetupRun, UninstallerKeepsTheNameItCarries) {
    TestPackage pkg;
    pkg.trailer = TrailerKind::Uninstaller;
    pkg.scrName = u"My_Screen_Saver.scr";
    WriteExe(BuildImage(pkg));
    standin::SetOsVersion({true, 2, 6, 2, u""});
    // LoadSetupPackage is called directly, with no form, so only the name rule of the uninstaller
    // role is tested.
    const TSetupPackage package = LoadSetupPackage();
    EXPECT_EQ(package.Role, TrailerKind::Uninstaller);
    EXPECT_EQ(package.SetupHeader.ScrFileName(), u"My_Screen_Saver.scr");
}

TEST_F(SetupRun, ValidUninstallerEndsWithoutWindow) {
    TestPackage pkg;
    pkg.trailer = TrailerKind::Uninstaller;
    WriteExe(BuildImage(pkg));
    standin::SetMessageAnswer(platform::IDNO_);
    // The uninstaller asks whether to uninstall. Answering No ends the run as cancelled, without
    // the main form ever being shown.
    EXPECT_EQ(Run(u""), kExitCancelled);
    EXPECT_EQ(standin::Messages().size(), 1u) << "the question alone";
    EXPECT_FALSE(platform::Application::ShowMainForm());
}

// The help lists every switch and exit code, for an installer, an uninstaller and a damaged
// file alike, and does nothing else.
TEST_F(SetupRun, HelpShowsTheSwitchesAndExitCodes) {
    TestPackage uninstaller;
    uninstaller.trailer = TrailerKind::Uninstaller;
    const std::pair<const char*, std::string> images[] = {
        {"installer", BuildImage(TestPackage{})},
        {"uninstaller", BuildImage(uninstaller)},
        {"damaged", std::string(5000, 'x')},
    };
    // Each image gets a fresh process, so the single box counted is the help alone. The damaged
    // image shows the help is given before the package is checked.
    for (const auto& [what, image] : images) {
        SCOPED_TRACE(what);
        standin::ResetProcess();
        WriteExe(image);
        EXPECT_EQ(Run(u"/?"), kExitDone);
        ASSERT_EQ(standin::Messages().size(), 1u);
        const auto& box = standin::Messages()[0];
        EXPECT_EQ(box.caption, u"Screensaver Setup");
        EXPECT_EQ(box.flags, platform::MB_ICONINFORMATION_);
        for (const char16_t* part : {u"/S\t", u"/D=folder\t", u"/LOG=file, -log file\t", u"-silent [folder]\t",
                                     u"-previewonly\t", u"\n0\tdone", u"\n1\tdamaged package", u"\n2\tfolder or language refused",
                                     u"\n3\tfailed", u"\n4\tcancelled", u"\n3010\tdone, restart to complete"})
            EXPECT_NE(box.text.find(part), std::u16string::npos) << text::Utf16ToUtf8(part);
        EXPECT_TRUE(platform::Application::Title().empty()) << "no wizard, no uninstallation";
        // No shell calls, together with the empty title, show the help neither started an
        // uninstallation nor built the wizard.
        EXPECT_TRUE(standin::ShellCalls().empty());
    }
}

class DelFile : public SetupRun {
protected:
    void SetUp() override {
        SetupRun::SetUp();
        standin::Reset();
        // Drive C resolves into the scratch folder, so the Windows paths below are real files
        // under it.
        standin::MapDrive(u'C', (dir_ / "c").string());
        fs::create_directories(dir_ / "c" / "Windows" / "Temp");
        fs::create_directories(dir_ / "c" / "Savers");
        // The temporary copy of an uninstaller runs.
        std::ofstream(dir_ / "c" / "Windows" / "Temp" / "Parvolinexuninst1.exe", std::ios::binary) << Uninstaller();
        standin::SetModulePath(kCopy);
    }
    static std::string Uninstaller() {
        TestPackage pkg;
        pkg.trailer = TrailerKind::Uninstaller;
        return BuildImage(pkg);
    }
    // The default victim is a valid uninstaller; other bytes test what -delfile refuses to delete.
    std::u16string MakeVictim(const std::string& bytes = Uninstaller()) {
        std::ofstream(dir_ / "c" / "Savers" / "uninstall Aurora.exe", std::ios::binary) << bytes;
        return kVictim;
    }
    bool VictimExists() const { return fs::exists(dir_ / "c" / "Savers" / "uninstall Aurora.exe"); }

    static constexpr char16_t kCopy[] = u"C:\\Windows\\Temp\\Parvolinexuninst1.exe";
    static constexpr char16_t kVictim[] = u"C:\\Savers\\uninstall Aurora.exe";
};

TEST_F(DelFile, DeletesTheUninstallerAndShowsTheBoxOnlyWithFourParameters) {
    struct Case {
        std::u16string extra;
        bool box;
    };
    // After the target come zero, one, two or three extra parameters. Only exactly caption and
    // text, two extras, show the closing box; every case still deletes.
    for (const Case& c : {Case{u"", false}, Case{u" \"Cap\"", false}, Case{u" \"Cap\" \"Done.\"", true},
                          Case{u" \"Cap\" \"Done.\" more", false}}) {
        standin::Messages().clear();
        MakeVictim();
        EXPECT_EQ(Run(u"-delfile \"" + std::u16string(kVictim) + u"\"" + c.extra), kExitDone);
        EXPECT_FALSE(VictimExists());
        ASSERT_EQ(standin::Messages().size(), c.box ? 1u : 0u) << text::Utf16ToUtf8(c.extra);
        if (c.box) {
            EXPECT_EQ(standin::Messages()[0].caption, u"Cap");
            EXPECT_EQ(standin::Messages()[0].text, u"Done.");
            EXPECT_EQ(standin::Messages()[0].flags, platform::MB_ICONINFORMATION_);
        }
    }
    // Four runs from the temporary copy leave its path in the reboot-deletion list just once.
    EXPECT_EQ(standin::RebootDeletions(), std::vector<std::u16string>{kCopy}) << "once, not once per run";
    EXPECT_FALSE(platform::Application::Terminated()) << "no wizard state is touched";
}

TEST_F(DelFile, RetriesUntilTheUninstallerHasEnded) {
    MakeVictim();
    standin::HoldAsRunningProgram(kVictim);
    int pauses = 0;
    // The ending uninstaller holds its file for three pauses.
    standin::SetSleepHook([&](unsigned) {
        // The file is released on the third pause, so the deletion succeeds right after it and
        // exactly three pauses are counted.
        if (++pauses == 3) standin::UnlockFile(kVictim);
    });
    EXPECT_EQ(Run(u"-delfile \"" + std::u16string(kVictim) + u"\" a b"), kExitDone);
    EXPECT_EQ(pauses, 3);
    EXPECT_FALSE(VictimExists());
    EXPECT_EQ(standin::Messages().size(), 1u);
}

TEST_F(DelFile, AFileThatStaysGivesNoBoxAndCodeThree) {
    MakeVictim();
    standin::HoldAsRunningProgram(kVictim);
    unsigned waited = 0;
    standin::SetSleepHook([&](unsigned ms) { waited += ms; });
    EXPECT_EQ(Run(u"-delfile \"" + std::u16string(kVictim) + u"\" a b"), kExitInstallFailed);
    // The file is never released, so the retries run out. The total time slept must fall between
    // 30 and 120 seconds.
    EXPECT_GE(waited, 30000u);
    EXPECT_LE(waited, 120000u);
    EXPECT_TRUE(VictimExists());
    EXPECT_TRUE(standin::Messages().empty());
    // The copy is scheduled for deletion at restart even when the target could not be deleted.
    EXPECT_EQ(standin::RebootDeletions(), std::vector<std::u16string>{kCopy});
}

TEST_F(DelFile, DeletesNothingButAnUninstaller) {
    TestPackage installer;
    const std::pair<const char*, std::string> victims[] = {
        {"installer", BuildImage(installer)},
        {"text", "my letter"},
        {"empty", ""},
    };
    for (const auto& [what, bytes] : victims) {
        SCOPED_TRACE(what);
        standin::Messages().clear();
        MakeVictim(bytes);
        // An installer, plain text and an empty file are all left in place with code 3 and no box,
        // even though a caption and text were given.
        EXPECT_EQ(Run(u"-delfile \"" + std::u16string(kVictim) + u"\" a b"), kExitInstallFailed);
        EXPECT_TRUE(VictimExists());
        EXPECT_TRUE(standin::Messages().empty());
    }
    // A folder as target also fails. With only two parameters, no box would be shown in any case.
    EXPECT_EQ(Run(u"-delfile C:\\Savers"), kExitInstallFailed) << "a folder";
    EXPECT_TRUE(standin::Messages().empty());
}

// An uninstaller that is gone already has had its end: the closing box, and done.
TEST_F(DelFile, AnUninstallerAlreadyGoneIsDone) {
    // Without caption and text the missing target ends silently with code 0; with them the closing
    // box still appears.
    EXPECT_EQ(Run(u"-delfile C:\\Savers\\missing.exe"), kExitDone);
    EXPECT_TRUE(standin::Messages().empty());
    EXPECT_EQ(Run(u"-delfile C:\\Savers\\missing.exe Cap Done."), kExitDone);
    ASSERT_EQ(standin::Messages().size(), 1u);
    EXPECT_EQ(standin::Messages()[0].caption, u"Cap");
    EXPECT_EQ(standin::Messages()[0].text, u"Done.");
}

TEST_F(DelFile, OnlyAnUninstallerReceivesIt) {
    // An installer given -delfile runs as an installer: nothing deleted, nothing scheduled.
    TestPackage installer;
    std::ofstream(dir_ / "c" / "Windows" / "Temp" / "Parvolinexuninst1.exe", std::ios::binary)
        << BuildImage(installer);
    MakeVictim();
    // The exit code is not checked; the wizard showing is the outcome under test.
    Run(u"-delfile \"" + std::u16string(kVictim) + u"\"");
    EXPECT_TRUE(VictimExists());
    EXPECT_TRUE(standin::RebootDeletions().empty());
    EXPECT_TRUE(platform::Application::ShowMainForm()) << "the wizard";

    // An uninstaller outside the temporary folder deletes, but never schedules itself.
    std::ofstream(dir_ / "c" / "Savers" / "other.exe", std::ios::binary) << Uninstaller();
    // The uninstaller now runs from C:\Savers, outside the temporary folder. It still deletes its
    // target but puts nothing on the reboot-deletion list.
    standin::SetModulePath(u"C:\\Savers\\other.exe");
    EXPECT_EQ(Run(u"-delfile \"" + std::u16string(kVictim) + u"\""), kExitDone);
    EXPECT_FALSE(VictimExists());
    EXPECT_TRUE(standin::RebootDeletions().empty());
}

TEST_F(DelFile, WrongSpellingRunsNormally) {
    const auto victim = MakeVictim();
    // The mis-cased switch is just an unknown parameter, so the running uninstaller asks its
    // question and the file stays.
    EXPECT_EQ(Run(u"-DelFile \"" + victim + u"\""), kExitCancelled) << "the uninstall question, answered No";
    EXPECT_TRUE(VictimExists());
    WriteExe(std::string(3000, 'x'));
    // -delfile without a target is not the delete mode. The run reads its package, here 3000 bytes
    // of 'x', and reports damage.
    EXPECT_EQ(Run(u"-delfile"), kExitDamaged);
}

}  // namespace
