#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "common/lang.h"
#include "image_builder.h"
#include "entry/setup.h"
#include "setup_form.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/standin/standin.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "setupmain/cmdline.h"
#include "package/package.h"
#include "setupmain/install.h"
#include "setupmain/readme_copy.h"
#include "setupmain/uninstaller_file.h"
#include "setupmain/form.h"
#include "system_folders.h"

namespace fs = std::filesystem;
using platform::RegRoot;

namespace {

// The text of the error box after a failed copy; FailedCopyLeavesNothing appends the disk-full
// sentence to it when the disk ran out.
constexpr char16_t kInstallError[] = u"There was an error installing Aurora. Installation is not complete.";
// Shown when the target cannot be used. The wizard then stays on the Directory page, so the user
// can pick another folder.
constexpr char16_t kAccessDenied[] =
    u"Unable to copy the files. Access is denied. Please select a different directory.";

// Deterministic bytes whose pattern does not repeat every 256 bytes, so a chunk read from the
// wrong place shows up. i*7 alone would repeat with period 256; the i/251 term differs by at least
// 1 between any i and i+256. Example: byte 0 is 0, while byte 256 is (1792 + 1) mod 256 = 1.
std::string Payload(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
    return s;
}

// Fixture that owns the temp drive and the form. Tests reach the form through form_ from
// message-pump callbacks that run during a click.
class Install : public ::testing::Test {
protected:
    // Creates the system folders the setup expects on the temp drive. Looping tests call it again
    // after standin::Reset.
    void SetUp() override {
        MakeSystemFolders(drive_);
    }
    // Releases the form first, then the loaded language strings, so the next test starts with no
    // translation in effect.
    void TearDown() override {
        form_.reset();
        FreeLangStrings();
    }

    // A package with a readme and a license. licenseMode 1 puts the license page first, so the
    // wizard needs rbAccept clicked before Next. The readme's 16 UTF-16 units are saved as 16
    // bytes, which the EstimatedSize sums below rely on.
    static TestPackage Everything() {
        TestPackage pkg;
        pkg.readme = u"Read me\r\nplease";
        pkg.license = u"Terms";
        pkg.licenseMode = 1;
        return pkg;
    }
    // Sets four header bytes to 1: the uninstall entry, the menu shortcuts, the desktop shortcut
    // and the power request override. The powercfg call only appears where a test has also created
    // powercfg.exe.
    static TSetupHeader AllFlags(const TestPackage& pkg) {
        TSetupHeader h = MakeHeader(pkg);
        for (const auto flag : {hdr::UninstallEntryFlag, hdr::MenuShortcutsFlag, hdr::DesktopShortcutFlag,
                                hdr::PowerRequestOverride})
            h.Raw[flag] = 1;
        return h;
    }

    TestForm& Start(const TestPackage& pkg, const std::u16string& commandLine = u"setup.exe") {
        return StartImage(BuildImage(pkg), commandLine);
    }
    // Keeps the image and the program's host path, because some cases change the file after the
    // form exists, for example by cutting it short. The form is held in form_ so pump callbacks
    // can read its controls.
    TestForm& StartImage(const std::string& image, const std::u16string& commandLine = u"setup.exe") {
        image_ = image;
        program_ = fs::path(drive_.Root()) / "setup.exe";
        InstallAsProgram(program_, image);
        form_ = CreateSetupForm(commandLine);
        return *form_;
    }
    // Install clicked on the Directory page with the given folder.
    TestForm& InstallInto(const TestPackage& pkg, const std::u16string& dir) {
        // With a default package the form starts on the Directory page, so the single click below
        // is the one that installs.
        auto& f = Start(pkg);
        f.edDirectory.SetCaption(dir);
        f.btnNext.Click();
        return f;
    }

    // Returns bare file names, and an empty set for a missing folder. Tests can therefore compare
    // a folder that must not exist against an empty set.
    std::set<std::string> FilesIn(const std::u16string& dir) const {
        std::set<std::string> names;
        if (fs::is_directory(drive_.Host(dir)))
            for (const auto& e : fs::directory_iterator(drive_.Host(dir))) names.insert(e.path().filename().string());
        return names;
    }
    // Writes a file, making its folder first.
    void Put(const std::u16string& path, const std::string& content) const {
        fs::create_directories(drive_.Host(path).parent_path());
        drive_.WriteFile(path, content);
    }
    std::string Link(const std::u16string& path) const { return drive_.ReadFile(path); }
    static std::string LinkTo(const std::u16string& target) {
        // The expected link text: the target, and an icon at index 0 of that same file.
        return "target=" + text::Utf16ToUtf8(target) + "\nicon=" + text::Utf16ToUtf8(target) + ",0\n";
    }

    // Maps Windows paths to host paths through Host and reads and writes files on them.
    TempDrive drive_;
    // Host path of setup.exe at the drive root; the cut-short case resizes this file.
    fs::path program_;
    std::string image_;
    std::unique_ptr<TestForm> form_;
};

// /D= without /S: the wizard shows that folder where it would show the default, also when
// it starts on the Ready page, and installs there.
TEST_F(Install, FolderFromTheCommandLineFillsTheWizard) {
    // With skipDirectoryPage the form opens on the Ready page, yet edDirectory still holds the /D=
    // folder and the install goes there.
    for (const bool skipDirectoryPage : {false, true}) {
        SCOPED_TRACE(skipDirectoryPage);
        TestPackage pkg;
        pkg.skipDirectoryPage = skipDirectoryPage;
        auto& f = Start(pkg, u"setup.exe /D=C:\\Program Files\\My Savers");
        EXPECT_EQ(f.Notebook.PageIndex(), skipDirectoryPage ? kPageReady : kPageDirectory);
        EXPECT_EQ(f.edDirectory.Caption(), u"C:\\Program Files\\My Savers");
        f.btnNext.Click();
        EXPECT_EQ(f.ExitCode(), kExitDone);
        EXPECT_EQ(drive_.ReadFile(u"C:\\Program Files\\My Savers\\Aurora.scr"), pkg.scr);
        EXPECT_FALSE(drive_.Exists(u"C:\\Program Files\\Aurora")) << "not the default";
        // Removed so that the second pass's file is written by that pass and not left over from
        // the first.
        fs::remove_all(drive_.Host(u"C:\\Program Files\\My Savers"));
    }
}

TEST_F(Install, EverythingTheHeaderAsksFor) {
    const TestPackage pkg = Everything();
    const TSetupHeader header = AllFlags(pkg);
    // Only with this file present does the power request override produce its shell call.
    std::ofstream(drive_.Host(u"C:\\Windows\\system32\\powercfg.exe")) << "MZ";
    auto& f = StartImage(AssembleImage(pkg, header));
    // The license page comes first: accept, go on to Directory, then install into C:\Savers.
    f.rbAccept.Click();
    f.btnNext.Click();
    f.edDirectory.SetCaption(u"C:\\Savers");
    f.btnNext.Click();

    EXPECT_TRUE(standin::Messages().empty());
    // The accepted folder is stored with a trailing backslash.
    EXPECT_EQ(f.edDirectory.Caption(), u"C:\\Savers\\");
    EXPECT_EQ(f.Notebook.PageIndex(), kPageReadme) << "Next goes on to the readme";
    EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\Aurora.scr"), pkg.scr);
    EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\Aurora Readme.txt"), "Read me\r\nplease");

    // The uninstaller: stub, texts, the header as held, the uninstaller's signature.
    TestPackage asUninstaller = pkg;
    asUninstaller.trailer = TrailerKind::Uninstaller;
    // The uninstaller is the same header assembled with the uninstaller trailer. AssembleImage
    // leaves out the screensaver bytes for that trailer, so the uninstaller holds the stub, the
    // texts and the header only.
    EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\uninstall Aurora.exe"), AssembleImage(asUninstaller, header));

    EXPECT_EQ(standin::RegString(RegRoot::LocalMachine, kUninstallKey, u"DisplayName"), u"Aurora");
    EXPECT_EQ(standin::RegString(RegRoot::LocalMachine, kUninstallKey, u"UninstallString"),
              u"\"C:\\Savers\\uninstall Aurora.exe\"");
    // What deployment tools read: a silent removal, the icon, the folder, the size in KiB.
    EXPECT_EQ(standin::RegString(RegRoot::LocalMachine, kUninstallKey, u"QuietUninstallString"),
              u"\"C:\\Savers\\uninstall Aurora.exe\" -silent");
    EXPECT_EQ(standin::RegString(RegRoot::LocalMachine, kUninstallKey, u"DisplayIcon"), u"C:\\Savers\\Aurora.scr");
    EXPECT_EQ(standin::RegString(RegRoot::LocalMachine, kUninstallKey, u"InstallLocation"), u"C:\\Savers");
    // The sum of the screensaver, the uninstaller and the 16 readme bytes, rounded up to KiB by (n
    // + 1023) / 1024. A total of 1025 bytes gives 2.
    const auto installed = pkg.scr.size() + AssembleImage(asUninstaller, header).size() + 16;  // "Read me\r\nplease"
    EXPECT_EQ(standin::RegDword(RegRoot::LocalMachine, kUninstallKey, u"EstimatedSize"), (installed + 1023) / 1024);
    EXPECT_EQ(standin::RegDword(RegRoot::LocalMachine, kUninstallKey, u"NoModify"), 1u);
    EXPECT_EQ(standin::RegDword(RegRoot::LocalMachine, kUninstallKey, u"NoRepair"), 1u);
    // The eight values are DisplayName, UninstallString, QuietUninstallString, DisplayIcon,
    // InstallLocation, EstimatedSize, NoModify and NoRepair.
    EXPECT_EQ(standin::RegValueCount(RegRoot::LocalMachine, kUninstallKey), 8u)
        << "no web page, version or publisher to name";
    EXPECT_FALSE(standin::RegKeyExists(RegRoot::CurrentUser, kUninstallKey));
    // The full path of the installed screensaver, remembered under the user key.
    // MakeUniqueFileName reads it in later runs.
    EXPECT_EQ(standin::RegString(RegRoot::CurrentUser, kUserKey, u"FileName_"), u"C:\\Savers\\Aurora.scr");

    const std::u16string menu = std::u16string(kPrograms) + u"\\Aurora\\";
    EXPECT_EQ(FilesIn(menu), (std::set<std::string>{"Preview Aurora.lnk", "Readme.lnk", "Uninstall Aurora.lnk"}));
    EXPECT_EQ(Link(menu + u"Preview Aurora.lnk"), LinkTo(u"C:\\Savers\\Aurora.scr"));
    EXPECT_EQ(Link(menu + u"Readme.lnk"), LinkTo(u"C:\\Savers\\Aurora Readme.txt"));
    EXPECT_EQ(Link(menu + u"Uninstall Aurora.lnk"), LinkTo(u"C:\\Savers\\uninstall Aurora.exe"));
    EXPECT_EQ(Link(std::u16string(kDesktop) + u"\\Preview Aurora.lnk"), LinkTo(u"C:\\Savers\\Aurora.scr"));
    // Each COM initialisation made for the links has been undone.
    EXPECT_EQ(standin::PendingComInitialisations(), 0);

    // Exactly two shell calls, in this order: the install verb on the screensaver, then powercfg.
    ASSERT_EQ(standin::ShellCalls().size(), 2u);
    const auto& install = standin::ShellCalls()[0];
    EXPECT_EQ(install.verb, u"install");
    EXPECT_EQ(install.file, u"C:\\Savers\\Aurora.scr");
    EXPECT_EQ(install.parameters, u"");
    EXPECT_EQ(install.showCommand, platform::SW_SHOWNOACTIVATE_);
    // Started without activation and not owned by the main form.
    EXPECT_FALSE(install.ownedByMainForm);
    // Never the folder the setup was started from (the stand-in's is C:\).
    EXPECT_EQ(install.directory, u"C:\\Savers\\");
    const auto& power = standin::ShellCalls()[1];
    EXPECT_EQ(power.verb, u"");
    EXPECT_EQ(power.file, u"C:\\Windows\\system32\\powercfg.exe");
    // powercfg gets only the screensaver's file name, is started in system32 and runs hidden.
    EXPECT_EQ(power.parameters, u"/requestsoverride process Aurora.scr display");
    EXPECT_EQ(power.directory, u"C:\\Windows\\system32");
    EXPECT_EQ(power.showCommand, platform::SW_HIDE_);

    // On the readme page, Next leads to the Finished page. The window closes only on the following
    // Next.
    f.btnNext.Click();
    EXPECT_EQ(f.Notebook.PageIndex(), kPageFinished);
    EXPECT_FALSE(f.Window.Closed());
    f.btnNext.Click();
    EXPECT_TRUE(f.Window.Closed());
    EXPECT_EQ(form_->ExitCode(), kExitDone);
}

TEST_F(Install, ARelativeFolderIsHandedToTheShellInFull) {
    // The shell would take a relative name from the folder it starts the verb in. The
    // setup's own working folder here is C:\\, where the existing folder is given.
    fs::create_directories(drive_.Host(u"C:\\Savers"));
    auto& f = InstallInto(TestPackage{}, u"Savers");
    EXPECT_EQ(f.Notebook.PageIndex(), kPageFinished);
    ASSERT_EQ(standin::ShellCalls().size(), 1u);
    EXPECT_EQ(standin::ShellCalls()[0].verb, u"install");
    EXPECT_EQ(standin::ShellCalls()[0].file, u"C:\\Savers\\Aurora.scr");
    EXPECT_EQ(standin::ShellCalls()[0].directory, u"C:\\Savers\\");
}

TEST_F(Install, WithoutReadmeTheProgramEndsAtOnce) {
    TestPackage pkg;
    TSetupHeader header = MakeHeader(pkg);
    header.Raw[hdr::MenuShortcutsFlag] = 1;
    auto& f = StartImage(AssembleImage(pkg, header));
    f.edDirectory.SetCaption(u"C:\\Savers\\");
    f.btnNext.Click();
    EXPECT_EQ(f.Notebook.PageIndex(), kPageFinished);
    // With no readme page to show, the form closes as soon as the install reaches Finished.
    EXPECT_TRUE(f.Window.Closed());
    EXPECT_EQ(form_->ExitCode(), kExitDone);
    // Menu shortcuts add no files to the install folder.
    EXPECT_EQ(FilesIn(u"C:\\Savers"), (std::set<std::string>{"Aurora.scr", "uninstall Aurora.exe"}));
    EXPECT_EQ(FilesIn(std::u16string(kPrograms) + u"\\Aurora"),
              (std::set<std::string>{"Preview Aurora.lnk", "Uninstall Aurora.lnk"}))
        << "no readme link without a readme";
    EXPECT_FALSE(standin::RegKeyExists(RegRoot::LocalMachine, kUninstallKey)) << "not asked for";
    // No desktop flag was set, so the desktop gets no link.
    EXPECT_TRUE(FilesIn(kDesktop).empty());
    ASSERT_EQ(standin::ShellCalls().size(), 1u) << "no powercfg either";
}

TEST_F(Install, TranslatedNames) {
    TestPackage pkg = Everything();
    pkg.license.clear();
    // The language text begins with the section name Setup, followed by key=value lines. The
    // error-message key carries %s for the title.
    pkg.lang = u"Setup\r\nUninstall=D\u00c9INSTALLIEREN\r\nReadme=Liesmich\r\nPreview=Vorschau\r\n"
               u"There was an error installing %s. Installation is not complete.=Fehler bei %s.\r\n";
    auto& f = StartImage(AssembleImage(pkg, AllFlags(pkg)));
    f.edDirectory.SetCaption(u"C:\\Savers");
    f.btnNext.Click();
    // Only A to Z are lower-cased in the uninstaller's name; the link keeps the translation.
    EXPECT_EQ(FilesIn(u"C:\\Savers"),
              (std::set<std::string>{"Aurora.scr", "Aurora Liesmich.txt", "d\u00c9installieren Aurora.exe"}));
    EXPECT_EQ(FilesIn(std::u16string(kPrograms) + u"\\Aurora"),
              (std::set<std::string>{"Vorschau Aurora.lnk", "Liesmich.lnk", "D\u00c9INSTALLIEREN Aurora.lnk"}));
    EXPECT_EQ(FilesIn(kDesktop), (std::set<std::string>{"Vorschau Aurora.lnk"}));
}

// A plain test with no fixture TearDown. It frees the strings first so the untranslated word is
// used whatever an earlier test loaded. The last extension is replaced by .exe, a name without one
// gets .exe added, and a trailing dot is dropped.
TEST(UninstallerFileName, ReplacesTheExtension) {
    FreeLangStrings();
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"Aurora1.scr", u"uninstall Aurora1.exe"},
        {u"My.Saver.scr", u"uninstall My.Saver.exe"},
        {u"Aurora", u"uninstall Aurora.exe"},
        {u"Aurora.", u"uninstall Aurora.exe"},
    };
    for (const auto& [scr, expected] : cases) EXPECT_EQ(UninstallerFileName(scr), expected);
}

TEST_F(Install, UniqueFileNames) {
    struct Case {
        const char* what;
        std::u16string scrName;
        std::vector<std::u16string> taken;
        std::u16string remembered;
        std::u16string expected;
    };
    // Aurora1 to Aurora9 are taken. withNine also takes Aurora.scr, so the next free name is
    // Aurora10.scr. ninetyNine goes up to Aurora99, so 100 is next. Stem and number are kept to
    // eight characters, so the stem is cut to Auror and gives Auror100.scr. The same rule turns
    // MyWonder with 1 into MyWonde1.
    std::vector<std::u16string> nine;
    for (int i = 1; i <= 9; ++i) nine.push_back(u"Aurora" + text::DecimalText(i) + u".scr");
    auto withNine = nine;
    withNine.push_back(u"Aurora.scr");
    std::vector<std::u16string> ninetyNine = withNine;
    for (int i = 10; i <= 99; ++i) ninetyNine.push_back(u"Aurora" + text::DecimalText(i) + u".scr");
    const Case cases[] = {
        {"free", u"Aurora.scr", {}, u"", u"Aurora.scr"},
        {"taken", u"Aurora.scr", {u"Aurora.scr"}, u"", u"Aurora1.scr"},
        {"ten", u"Aurora.scr", withNine, u"", u"Aurora10.scr"},
        {"hundred", u"Aurora.scr", ninetyNine, u"", u"Auror100.scr"},
        // Shortened to MyWonder.scr on reading.
        {"long name", u"MyWonderfulSaver.scr", {u"MyWonder.scr"}, u"", u"MyWonde1.scr"},
        {"remembered here", u"Aurora.scr", {u"Aurora.scr"}, u"C:\\Savers\\Old.scr", u"Old.scr"},
        {"remembered, free name", u"Aurora.scr", {}, u"C:\\Savers\\Old.scr", u"Aurora.scr"},
        {"remembered elsewhere", u"Aurora.scr", {u"Aurora.scr"}, u"C:\\Other\\Aurora.scr", u"Aurora1.scr"},
        // The same folder in other letters; the name goes into the folder as typed.
        {"remembered, other case", u"Aurora.scr", {u"Aurora.scr"}, u"C:\\SAVERS\\Old.scr", u"Old.scr"},
        {"remembered, climbing out", u"Aurora.scr", {u"Aurora.scr"}, u"C:\\Savers\\../Other/Old.scr", u"Aurora1.scr"},
        {"remembered, out and back", u"Aurora.scr", {u"Aurora.scr"}, u"C:\\Savers\\x\\..\\Old.scr", u"Old.scr"},
        {"remembered, no screensaver", u"Aurora.scr", {u"Aurora.scr", u"notes.txt"}, u"C:\\Savers\\notes.txt",
         u"Aurora1.scr"},
    };
    // Each case starts from an empty folder and an empty registry, so taken files and remembered
    // values do not leak between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(drive_.Host(u"C:\\Savers"));
        fs::create_directories(drive_.Host(u"C:\\Savers"));
        for (const auto& name : c.taken) drive_.WriteFile(u"C:\\Savers\\" + name, "theirs");
        standin::ResetRegistry();
        if (!c.remembered.empty()) standin::SetRegValue(RegRoot::CurrentUser, kUserKey, u"FileName_", c.remembered);
        TestPackage pkg;
        pkg.scrName = c.scrName;
        pkg.title = u"Aurora";
        auto& f = Start(pkg);
        // The name from the header, already shortened on reading, placed in the folder.
        std::u16string name = u"C:\\Savers\\" + std::u16string(text::FileNamePart(f.Package.SetupHeader.ScrFileName()));
        // Edits name in place; the result must match what the real install then picks.
        ASSERT_TRUE(f.MakeUniqueFileName(name, u"C:\\Savers\\"));
        EXPECT_EQ(name, u"C:\\Savers\\" + c.expected);

        // The installation itself must choose the same name and leave the files of the taken names
        // untouched.
        f.edDirectory.SetCaption(u"C:\\Savers\\");
        f.btnNext.Click();
        EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\" + c.expected), pkg.scr);
        for (const auto& other : c.taken)
            if (other != c.expected) EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\" + other), "theirs");
        // The remembered value now names the file just written.
        EXPECT_EQ(standin::RegString(RegRoot::CurrentUser, kUserKey, u"FileName_"), u"C:\\Savers\\" + c.expected);
    }
}

TEST_F(Install, RememberedValueOfAnotherTypeCountsAsNone) {
    Put(u"C:\\Savers\\Aurora.scr", "theirs");
    // The value is written as another type than a string. It is ignored, so the taken Aurora.scr
    // leads to Aurora1.scr without any message.
    standin::SetRegValue(RegRoot::CurrentUser, kUserKey, u"FileName_", u"C:\\Savers\\Aurora.scr", false);
    auto& f = InstallInto(TestPackage{}, u"C:\\Savers");
    EXPECT_TRUE(standin::Messages().empty());
    EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\Aurora.scr"), "theirs");
    EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\Aurora1.scr"), TestPackage{}.scr);
    EXPECT_TRUE(f.Window.Closed());
}

TEST_F(Install, CopyRunsInChunksWithProgressWhileBusy) {
    TestPackage pkg;
    // 250000 bytes copy in chunks of 100001, 100001 and 49998.
    pkg.scr = Payload(250000);
    const std::string image = BuildImage(pkg);
    struct Pass {
        int position;
        bool busy, formEnabled;
        std::size_t copied;
    };
    std::vector<Pass> passes;
    // Runs once per pass of the copy loop and records the bar, the busy cursor, whether the form
    // is enabled and how far the file has grown.
    standin::SetMessagePump([&] {
        passes.push_back({form_->ProgressBar.Position(), standin::BusyCursor(), form_->Window.Enabled(),
                          static_cast<std::size_t>(fs::file_size(drive_.Host(u"C:\\Savers\\Aurora.scr")))});
    });
    // Each clock read advances 40 ms, so every chunk lets the pump run once, giving three passes.
    standin::SetClockStep(40);  // a chunk takes as long as the bar may go unpainted
    auto& f = StartImage(image);
    f.ProgressBar.SetPosition(42);  // the bar is not reset before the copy
    f.edDirectory.SetCaption(u"C:\\Savers");
    f.btnNext.Click();

    const std::int64_t start = static_cast<std::int64_t>(pkg.stub.size());
    const std::int64_t size = static_cast<std::int64_t>(image.size());
    const std::size_t chunks[] = {100001, 100001, 49998};
    ASSERT_EQ(passes.size(), 3u);
    std::int64_t position = start;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        position += static_cast<std::int64_t>(chunks[i]);
        copied += chunks[i];
        // The bar measures the position reached in the whole image, starting after the stub,
        // rounded to the nearest percent. It therefore never starts at 0.
        EXPECT_EQ(passes[i].position, static_cast<int>(std::nearbyint(100.0 * double(position) / double(size))));
        EXPECT_TRUE(passes[i].busy);
        EXPECT_FALSE(passes[i].formEnabled);
        EXPECT_EQ(passes[i].copied, copied);
    }
    // The busy cursor and the disabled form wrap the whole copy and are undone in reverse order.
    EXPECT_EQ(standin::UiTrace(), (std::vector<std::string>{"busy", "form disabled", "form enabled", "idle"}));
    EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\Aurora.scr"), pkg.scr);
    EXPECT_TRUE(f.Window.Enabled());
}

TEST_F(Install, EmptyPayloadInstallsAnEmptyFile) {
    TestPackage pkg;
    pkg.scr.clear();
    auto& f = Start(pkg);
    f.ProgressBar.SetPosition(7);
    f.edDirectory.SetCaption(u"C:\\Savers");
    f.btnNext.Click();
    EXPECT_TRUE(standin::Messages().empty());
    EXPECT_TRUE(fs::is_regular_file(drive_.Host(u"C:\\Savers\\Aurora.scr")));
    EXPECT_EQ(fs::file_size(drive_.Host(u"C:\\Savers\\Aurora.scr")), 0u);
    // With no bytes to copy the loop never runs, so the bar keeps its old value, yet an empty file
    // is still created.
    EXPECT_EQ(f.ProgressBar.Position(), 7) << "the loop did not run";
}

// Each way the copy can fail leaves nothing of the installation behind.
TEST_F(Install, FailedCopyLeavesNothing) {
    TestPackage pkg = Everything();
    pkg.license.clear();
    const TSetupHeader header = AllFlags(pkg);
    // Free-space limits that stop the writing in a chosen part. payload/2 stops inside the
    // screensaver. payload + readme + 30 passes the screensaver and the readme, then stops in the
    // uninstaller's 64-byte stub. Adding uninstallerHead + 100 passes the stub and the texts and
    // stops in the header.
    const auto payload = static_cast<long long>(pkg.scr.size());
    const auto readme = static_cast<long long>(pkg.readme.size());  // saved as 8-bit text
    const auto uninstallerHead = static_cast<long long>(pkg.stub.size() + TextsBlock(pkg).size());
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool beforeStart;  // a silent run installs while the form is created
        bool diskFull;     // the message says so: the user can make room
    };
    const Case cases[] = {
        {"disk full in the screensaver", [&] { standin::SetFreeSpace(payload / 2); }, true, true},
        {"disk full in the uninstaller's stub", [&] { standin::SetFreeSpace(payload + readme + 30); }, true, true},
        {"disk full in the uninstaller's header",
         [&] { standin::SetFreeSpace(payload + readme + uninstallerHead + 100); }, true, true},
        {"readme cannot be saved", [] { standin::LockFile(u"C:\\Savers\\New\\Aurora Readme.txt"); }, true, false},
        {"uninstaller cannot be created", [] { standin::LockFile(u"C:\\Savers\\New\\uninstall Aurora.exe"); }, true,
         false},
        {"program file cut short", [&] { fs::resize_file(program_, 64 + pkg.scr.size() / 2); }, false, false},
    };
    for (const bool silent : {false, true}) {
        for (const auto& c : cases) {
            // Silent runs install during creation, so only cases arranged before the start can
            // apply to them.
            if (silent && !c.beforeStart) continue;
            SCOPED_TRACE(std::string(c.what) + (silent ? ", silent" : ""));
            standin::Reset();
            SetUp();
            fs::remove_all(drive_.Host(u"C:\\Savers"));
            fs::create_directories(drive_.Host(u"C:\\Savers"));
            std::ofstream(drive_.Host(u"C:\\Windows\\system32\\powercfg.exe")) << "MZ";
            int exitCode = kExitDone;
            if (silent) {
                // For a silent run the arrangement must come before the program runs, because
                // SetupMain installs immediately.
                program_ = fs::path(drive_.Root()) / "setup.exe";
                c.arrange();
                InstallAsProgram(program_, AssembleImage(pkg, header));
                // A silent run shows no message and no main form; the exit code is its only
                // report.
                exitCode = SetupMain(u"setup.exe -silent C:\\Savers\\New");
                EXPECT_TRUE(standin::Messages().empty());
                EXPECT_FALSE(platform::Application::ShowMainForm());
            } else {
                auto& f = StartImage(AssembleImage(pkg, header));
                c.arrange();
                f.edDirectory.SetCaption(u"C:\\Savers\\New");
                f.btnNext.Click();
                ASSERT_EQ(standin::Messages().size(), 1u);
                EXPECT_EQ(standin::Messages()[0].text,
                          kInstallError + std::u16string(c.diskFull ? u"\n\nThere is not enough space on the disk." : u""));
                EXPECT_EQ(standin::Messages()[0].caption, u"Aurora Setup");
                EXPECT_EQ(standin::Messages()[0].flags, platform::MB_ICONERROR_);
                EXPECT_TRUE(f.Window.Closed());
                exitCode = f.ExitCode();
            }
            EXPECT_EQ(exitCode, kExitInstallFailed);
            // The folder New did not exist before the run. The setup made it and must remove it
            // again.
            EXPECT_FALSE(fs::exists(drive_.Host(u"C:\\Savers\\New"))) << "the folder it made goes too";
            EXPECT_FALSE(standin::RegKeyExists(RegRoot::LocalMachine, kUninstallKey));
            EXPECT_FALSE(standin::RegKeyExists(RegRoot::CurrentUser, kUserKey));
            EXPECT_FALSE(fs::exists(drive_.Host(std::u16string(kPrograms) + u"\\Aurora")));
            EXPECT_TRUE(FilesIn(kDesktop).empty());
            // powercfg.exe exists, yet no powercfg call is made for a failed installation.
            for (const auto& call : standin::ShellCalls()) EXPECT_EQ(call.verb, u"install") << "no powercfg";
        }
    }
}

TEST_F(Install, FailureKeepsWhatWasThereBefore) {
    // The remembered file of an earlier installation would be replaced, but only by a whole one.
    Put(u"C:\\Savers\\Aurora.scr", "earlier");
    drive_.WriteFile(u"C:\\Savers\\notes.txt", "mine");
    // Remembered path in the same folder as the taken name, so the installation targets Aurora.scr
    // itself. With 3 bytes free the copy fails, and the earlier file and its record must survive.
    standin::SetRegValue(RegRoot::CurrentUser, kUserKey, u"FileName_", u"C:\\Savers\\Aurora.scr");
    standin::SetFreeSpace(3);
    auto& f = InstallInto(TestPackage{}, u"C:\\Savers");
    EXPECT_EQ(form_->ExitCode(), kExitInstallFailed);
    EXPECT_TRUE(f.Window.Closed());
    // No temporary or partial file remains beside the two originals.
    EXPECT_EQ(FilesIn(u"C:\\Savers"), (std::set<std::string>{"Aurora.scr", "notes.txt"}));
    EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\Aurora.scr"), "earlier");
    EXPECT_EQ(standin::RegString(RegRoot::CurrentUser, kUserKey, u"FileName_"), u"C:\\Savers\\Aurora.scr")
        << "the record of the earlier installation stays";
}

TEST_F(Install, TargetThatCannotBeCreatedReturnsToTheDirectoryPage) {
    Put(u"C:\\Savers\\Old.scr", "earlier");
    drive_.WriteFile(u"C:\\Savers\\Aurora.scr", "theirs");
    standin::SetRegValue(RegRoot::CurrentUser, kUserKey, u"FileName_", u"C:\\Savers\\Old.scr");
    // The new file cannot be made beside the earlier one.
    standin::LockFile(u"C:\\Savers\\Old.scr.new");
    // The target cannot be created, so this is not an install error: the wizard returns to the
    // Directory page with the access-denied message.
    auto& f = InstallInto(TestPackage{}, u"C:\\Savers");
    ASSERT_EQ(standin::Messages().size(), 1u);
    EXPECT_EQ(standin::Messages()[0].text, kAccessDenied);
    // The caption names no title, unlike the install-error box, which reads "Aurora Setup".
    EXPECT_EQ(standin::Messages()[0].caption, u"Screensaver Setup");
    EXPECT_EQ(f.Notebook.PageIndex(), kPageDirectory);
    // The caption shows the folder as accepted, with its trailing backslash.
    EXPECT_EQ(f.edDirectory.Caption(), u"C:\\Savers\\") << "the folder as it was accepted";
    EXPECT_TRUE(f.btnNext.Visible());
    EXPECT_FALSE(f.Window.Closed());
    EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\Aurora.scr"), "theirs");
    EXPECT_EQ(FilesIn(u"C:\\Savers"), (std::set<std::string>{"Aurora.scr", "Old.scr"}));

    // Another folder then works.
    standin::Messages().clear();
    f.edDirectory.SetCaption(u"C:\\Other");
    f.btnNext.Click();
    EXPECT_TRUE(standin::Messages().empty());
    EXPECT_EQ(drive_.ReadFile(u"C:\\Other\\Aurora.scr"), TestPackage{}.scr);
    EXPECT_EQ(form_->ExitCode(), kExitDone);
}

// An elevated run refuses a folder other users prepared as one it cannot write to: back to
// the Directory page with the message, nothing written into it; another folder then works.
TEST_F(Install, ElevatedRunRefusesAFolderOthersPrepared) {
    standin::SetElevated(true);
    Put(u"C:\\Savers\\Aurora.scr", "theirs");
    // Marks the folder as prepared by other users; an elevated run refuses to write into it.
    standin::SetOthersAccess(u"C:\\Savers", platform::kOthersOwnIt);
    auto& f = InstallInto(TestPackage{}, u"C:\\Savers");
    ASSERT_EQ(standin::Messages().size(), 1u);
    EXPECT_EQ(standin::Messages()[0].text, kAccessDenied);
    EXPECT_EQ(f.Notebook.PageIndex(), kPageDirectory);
    // Here the caption keeps the folder as typed, without the trailing backslash the
    // failed-creation case shows.
    EXPECT_EQ(f.edDirectory.Caption(), u"C:\\Savers");
    EXPECT_EQ(FilesIn(u"C:\\Savers"), (std::set<std::string>{"Aurora.scr"}));
    EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\Aurora.scr"), "theirs");

    standin::Messages().clear();
    f.edDirectory.SetCaption(u"C:\\Other");
    f.btnNext.Click();
    EXPECT_TRUE(standin::Messages().empty());
    EXPECT_EQ(drive_.ReadFile(u"C:\\Other\\Aurora.scr"), TestPackage{}.scr);
    EXPECT_EQ(form_->ExitCode(), kExitDone);
}

TEST_F(Install, PreviewReadsButChangesNothing) {
    for (const bool withReadme : {false, true}) {
        SCOPED_TRACE(withReadme ? "readme" : "no readme");
        standin::Reset();
        SetUp();
        TestPackage pkg;
        pkg.scr = Payload(150000);
        if (withReadme) pkg.readme = u"Hi";
        // -previewonly reads the whole package and moves the bar but writes nothing. An
        // information box stands in for the settings dialog.
        auto& f = StartImage(AssembleImage(pkg, AllFlags(pkg)), u"setup.exe -previewonly");
        f.edDirectory.SetCaption(u"");
        f.btnNext.Click();
        ASSERT_EQ(standin::Messages().size(), 1u);
        EXPECT_EQ(standin::Messages()[0].text,
                  u"After successful installation screensaver setup would open Windows Screen Saver Settings. This "
                  u"window is not displayed in setup preview mode.");
        EXPECT_EQ(standin::Messages()[0].caption, u"Aurora");
        EXPECT_EQ(standin::Messages()[0].flags, platform::MB_ICONINFORMATION_);
        // An empty folder caption comes back as a single backslash.
        EXPECT_EQ(f.edDirectory.Caption(), u"\\");
        EXPECT_GT(f.ProgressBar.Position(), 90) << "the bar moved with the reading";
        EXPECT_EQ(f.Notebook.PageIndex(), withReadme ? kPageReadme : kPageFinished);
        // Without a readme the form closes on the Finished page; with one it stays open on the
        // readme page.
        EXPECT_EQ(f.Window.Closed(), !withReadme);
        EXPECT_TRUE(standin::ShellCalls().empty());
        EXPECT_FALSE(standin::RegKeyExists(RegRoot::LocalMachine, kUninstallKey));
        EXPECT_FALSE(standin::RegKeyExists(RegRoot::CurrentUser, kUserKey));
        EXPECT_TRUE(FilesIn(kDesktop).empty());
        EXPECT_TRUE(FilesIn(kPrograms).empty());
        EXPECT_EQ(form_->ExitCode(), kExitDone);
    }
}

TEST_F(Install, SilentInstallsWithoutWindowOrSettingsDialog) {
    TestPackage pkg = Everything();
    InstallAsProgram(fs::path(drive_.Root()) / "setup.exe", AssembleImage(pkg, AllFlags(pkg)));
    EXPECT_EQ(SetupMain(u"setup.exe -silent C:\\Silent"), kExitDone);
    EXPECT_TRUE(standin::Messages().empty());
    EXPECT_FALSE(platform::Application::ShowMainForm());
    EXPECT_EQ(drive_.ReadFile(u"C:\\Silent\\Aurora.scr"), pkg.scr);
    EXPECT_TRUE(FilesIn(u"C:\\Silent").count("uninstall Aurora.exe"));
    EXPECT_EQ(standin::RegString(RegRoot::LocalMachine, kUninstallKey, u"UninstallString"),
              u"\"C:\\Silent\\uninstall Aurora.exe\"");
    // A silent run does not open the screensaver settings.
    for (const auto& call : standin::ShellCalls()) EXPECT_NE(call.verb, u"install");
}

TEST_F(Install, RegistrationFailuresAreSwallowed) {
    TestPackage pkg;
    // Per-machine registry writes fail and the programs folder points to a drive that does not
    // exist. The install must still finish without a message.
    standin::DenyRegistryWrites(RegRoot::LocalMachine);
    standin::SetSpecialFolder(platform::CSIDL_PROGRAMS_, u"Q:\\Nowhere");
    standin::FailShellLink(standin::LinkStep::None, 0);
    auto& f = StartImage(AssembleImage(pkg, AllFlags(pkg)));
    f.edDirectory.SetCaption(u"C:\\Savers");
    f.btnNext.Click();
    EXPECT_TRUE(standin::Messages().empty());
    EXPECT_EQ(form_->ExitCode(), kExitDone);
    EXPECT_FALSE(standin::RegKeyExists(RegRoot::LocalMachine, kUninstallKey));
    EXPECT_EQ(FilesIn(kDesktop), (std::set<std::string>{"Preview Aurora.lnk"})) << "the desktop link still comes";
    // The user's remembered path is still written.
    EXPECT_EQ(standin::RegString(RegRoot::CurrentUser, kUserKey, u"FileName_"), u"C:\\Savers\\Aurora.scr");
    for (const auto& call : standin::ShellCalls()) EXPECT_EQ(call.verb, u"install") << "no powercfg.exe here";
}

TEST_F(Install, EachMenuLinkStandsAlone) {
    TestPackage pkg = Everything();
    pkg.license.clear();
    // The readme link's target folder cannot hold the link: a name too long for the shell.
    pkg.title = std::u16string(31, u'T');
    auto& f = StartImage(AssembleImage(pkg, AllFlags(pkg)));
    f.edDirectory.SetCaption(u"C:\\Savers");
    // Set after the form exists and before the click, so only the link-making step sees the long
    // folder.
    standin::SetSpecialFolder(platform::CSIDL_PROGRAMS_, u"C:\\" + std::u16string(190, u'p'));
    fs::create_directories(drive_.Host(u"C:\\" + std::u16string(190, u'p')));
    f.btnNext.Click();
    const std::u16string menu = u"C:\\" + std::u16string(190, u'p') + u"\\" + pkg.title;
    // "Preview <title>" and "Uninstall <title>" exceed 260 units with this folder, "Readme" does not.
    EXPECT_EQ(FilesIn(menu), (std::set<std::string>{"Readme.lnk"}));
    // The failed links still leave no COM initialisation open.
    EXPECT_EQ(standin::PendingComInitialisations(), 0);
}

// Names come from a package nobody vouches for: one that is no plain Windows name would put a
// file or a link outside its folder, or make the uninstall entry the key of every program's.
TEST_F(Install, ANameThatIsNoPlainNameDamagesThePackage) {
    struct Case {
        const char* what;
        std::u16string title, scrName, lang;
    };
    const Case cases[] = {
        {"title a backslash", u"\\", u"Aurora.scr", u""},
        {"title climbing", u"..\\Aurora", u"Aurora.scr", u""},
        {"title empty", u"", u"Aurora.scr", u""},
        {"title dots", u"..", u"Aurora.scr", u""},
        {"title a device", u"NUL", u"Aurora.scr", u""},
        {"file name dots", u"Aurora", u"..", u""},
        {"file name a device", u"Aurora", u"COM1.scr", u""},
        {"file name in a folder, dots", u"Aurora", u"sub\\..", u""},
        {"translated Readme climbing", u"Aurora", u"Aurora.scr", u"Setup\r\nReadme=..\\..\\Notes\r\n"},
        {"translated Preview with a slash", u"Aurora", u"Aurora.scr", u"Setup\r\nPreview=a/b\r\n"},
        {"translated Uninstall with a colon", u"Aurora", u"Aurora.scr", u"Setup\r\nUninstall=x:y\r\n"},
    };
    // Another program's uninstall entry. A bad title must not reach it or its parent key.
    const std::u16string other = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other";
    for (const TrailerKind role : {TrailerKind::Installer, TrailerKind::Uninstaller}) {
        for (const bool silent : {true, false}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.what) + (role == TrailerKind::Uninstaller ? ", uninstaller" : "") +
                             (silent ? ", silent" : ""));
                standin::Reset();
                SetUp();
                standin::SetRegValue(RegRoot::LocalMachine, other, u"DisplayName", u"Other");
                TestPackage pkg;
                pkg.readme = u"Read me";
                pkg.title = c.title;
                pkg.scrName = c.scrName;
                pkg.lang = c.lang;
                pkg.trailer = role;
                fs::create_directories(drive_.Host(u"C:\\Savers"));
                // An uninstaller runs from inside C:\Savers, so that folder already holds one
                // file, the program itself.
                const std::u16string program = role == TrailerKind::Installer ? u"C:\\setup.exe" : u"C:\\Savers\\uninstall.exe";
                drive_.WriteFile(program, AssembleImage(pkg, AllFlags(pkg)));
                standin::SetModulePath(program);
                // Any question box is answered Yes, so a refusal cannot come from the user.
                standin::SetMessageAnswer(platform::IDYES_);

                // Every case ends as a damaged package, whatever the role and whether or not the
                // run is silent.
                EXPECT_EQ(SetupMain(u"setup.exe" + std::u16string(silent ? u" -silent C:\\Savers" : u"")), kExitDamaged);
                if (silent) {
                    EXPECT_TRUE(standin::Messages().empty());
                } else {
                    ASSERT_EQ(standin::Messages().size(), 1u);
                    EXPECT_EQ(standin::Messages()[0].text, u"The file is corrupted. Setup can not continue.");
                }
                EXPECT_EQ(FilesIn(u"C:\\Savers").size(), role == TrailerKind::Installer ? 0u : 1u) << "nothing made";
                EXPECT_EQ(standin::RegString(RegRoot::LocalMachine, other, u"DisplayName"), u"Other");
                EXPECT_FALSE(standin::RegKeyExists(RegRoot::CurrentUser, u"Software\\Glimmerdeck"));
                EXPECT_TRUE(FilesIn(kPrograms).empty());
                EXPECT_TRUE(FilesIn(kDesktop).empty());
                // Nothing is placed in the temp folder for a later step to run.
                EXPECT_TRUE(FilesIn(kTemp).empty()) << "no hand-off";
                EXPECT_TRUE(standin::ShellCalls().empty());
            }
        }
    }
}

TEST(Readme, SavedAsAnsiWhenExactElseUtf8) {
    // Text whose every character maps exactly to the 8-bit code page is saved in it, here ü and ß
    // as single bytes. Empty text stays empty, with no BOM. Text with characters outside the code
    // page is saved as UTF-8 behind a BOM.
    EXPECT_EQ(EncodeReadme(u"Gr\u00fc\u00dfe\r\n"), "Gr\xfc\xdf" "e\r\n");
    EXPECT_EQ(EncodeReadme(u""), "");
    EXPECT_EQ(EncodeReadme(u"\u65e5\u672c \u00fc"), "\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC \xC3\xBC");
}

TEST(UnsignStubHeaders, ClearsOnlyTheCertificateEntryAndChecksum) {
    // A minimal PE32 header: e_lfanew 0x80, 16 data directories.
    std::string pe = PeStub(0x200);
    const std::size_t opt = 0x80 + 24;
    // The checksum field, at offset 64 of the optional header.
    for (std::size_t i = opt + 64; i < opt + 68; ++i) pe[i] = '\x55';         // checksum
    // All 16 directory entries filled, so the certificate entry, the fifth at opt + 96 + 32, is
    // non-zero.
    for (std::size_t i = opt + 96; i < opt + 96 + 128; ++i) pe[i] = '\x11';   // every directory
    std::string expected = pe;
    std::fill_n(expected.begin() + static_cast<long>(opt + 64), 4, '\0');
    // Expected result: only the 4 checksum bytes and the 8 bytes of the certificate entry are
    // cleared; every other directory keeps its 0x11 bytes.
    std::fill_n(expected.begin() + static_cast<long>(opt + 96 + 32), 8, '\0');

    std::string signedHeaders = pe;
    UnsignStubHeaders(reinterpret_cast<std::uint8_t*>(signedHeaders.data()), signedHeaders.size());
    EXPECT_EQ(signedHeaders, expected);

    // With the certificate entry already zero, nothing is cleared, not even the checksum.
    std::string unsignedHeaders = pe;  // no certificate table: the checksum stays
    std::fill_n(unsignedHeaders.begin() + static_cast<long>(opt + 96 + 32), 8, '\0');
    std::string copy = unsignedHeaders;
    UnsignStubHeaders(reinterpret_cast<std::uint8_t*>(copy.data()), copy.size());
    EXPECT_EQ(copy, unsignedHeaders);

    // Headers cut at 0x40, before the PE headers, or inside the certificate entry are left as they
    // are.
    for (const std::size_t cut : {std::size_t{0x40}, opt + 96 + 36}) {  // headers cut short
        std::string shortHeaders = pe.substr(0, cut);
        UnsignStubHeaders(reinterpret_cast<std::uint8_t*>(shortHeaders.data()), shortHeaders.size());
        EXPECT_EQ(shortHeaders, pe.substr(0, cut));
    }
    std::string fewDirectories = pe;  // four directories: no certificate entry at all
    // NumberOfRvaAndSizes at opt + 92 set to 4, so directory index 4, the certificate entry, does
    // not exist and nothing is cleared.
    fewDirectories[opt + 92] = 4;
    copy = fewDirectories;
    UnsignStubHeaders(reinterpret_cast<std::uint8_t*>(copy.data()), copy.size());
    EXPECT_EQ(copy, fewDirectories);
}

}  // namespace

// An installer that carries a checksum installs only the bytes it was built with: a damaged
// download is refused after the copy, in any of its parts, and leaves nothing behind.
TEST_F(Install, ChecksumRefusesADamagedPackage) {
    constexpr char16_t kDamaged[] =
        u"The setup file of Aurora is damaged and nothing was installed. Please download it again.";
    TestPackage pkg = Everything();
    pkg.license.clear();
    pkg.scr = Payload(250000);
    const TSetupHeader header = AllFlags(pkg);
    const std::string intact = WithChecksum(AssembleImage(pkg, header), pkg.stub.size());
    // The image runs stub, checksum record, payload, texts, then header and trailer. These are the
    // payload's and the texts' offsets.
    const std::size_t payloadAt = pkg.stub.size() + kChecksumRecordSize;
    const std::size_t textsAt = payloadAt + pkg.scr.size();
    auto flipped = [&](std::size_t at) {
        std::string image = intact;
        image[at] = static_cast<char>(image[at] ^ 0x01);
        return image;
    };
    struct Case {
        const char* what;
        std::string image;
    };
    // One flipped bit in each checked region: the first payload byte; the last payload byte, in
    // the final short chunk; a readme byte; a reserved header byte, found from the image's end;
    // and the last byte of the checksum record itself.
    const Case damaged[] = {
        {"first payload byte", flipped(payloadAt)},
        {"payload byte in the last chunk", flipped(textsAt - 1)},
        {"readme text", flipped(textsAt + 1)},
        {"reserved header byte", flipped(intact.size() - kHeaderAndTrailer + hdr::Reserved3)},
        {"stated checksum", flipped(payloadAt - 1)},
    };
    for (const bool silent : {false, true}) {
        for (const auto& c : damaged) {
            SCOPED_TRACE(std::string(c.what) + (silent ? ", silent" : ""));
            standin::Reset();
            SetUp();
            fs::remove_all(drive_.Host(u"C:\\Savers"));
            fs::create_directories(drive_.Host(u"C:\\Savers"));
            int exitCode = kExitDone;
            if (silent) {
                InstallAsProgram(fs::path(drive_.Root()) / "setup.exe", c.image);
                exitCode = SetupMain(u"setup.exe -silent C:\\Savers\\New");
                EXPECT_TRUE(standin::Messages().empty());
            } else {
                auto& f = StartImage(c.image);
                f.edDirectory.SetCaption(u"C:\\Savers\\New");
                f.btnNext.Click();
                ASSERT_EQ(standin::Messages().size(), 1u);
                EXPECT_EQ(standin::Messages()[0].text, kDamaged);
                EXPECT_EQ(standin::Messages()[0].flags, platform::MB_ICONERROR_);
                EXPECT_TRUE(f.Window.Closed());
                exitCode = f.ExitCode();
            }
            EXPECT_EQ(exitCode, kExitDamaged);
            EXPECT_FALSE(fs::exists(drive_.Host(u"C:\\Savers\\New")));
            EXPECT_FALSE(standin::RegKeyExists(RegRoot::LocalMachine, kUninstallKey));
            EXPECT_FALSE(standin::RegKeyExists(RegRoot::CurrentUser, kUserKey));
            EXPECT_TRUE(FilesIn(kDesktop).empty());
            // A damaged screensaver does not get the settings dialog.
            EXPECT_TRUE(standin::ShellCalls().empty()) << "no settings opened for a damaged screensaver";
        }
    }

    // The intact installer installs, and its uninstaller carries no record of its own.
    standin::Reset();
    SetUp();
    auto& f = StartImage(intact);
    f.edDirectory.SetCaption(u"C:\\Savers");
    f.btnNext.Click();
    EXPECT_TRUE(standin::Messages().empty());
    EXPECT_EQ(f.ExitCode(), kExitDone);
    EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\Aurora.scr"), pkg.scr);
    TestPackage asUninstaller = pkg;
    asUninstaller.trailer = TrailerKind::Uninstaller;
    // The uninstaller is written without the checksum record: it equals the plain uninstaller
    // assembly.
    EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\uninstall Aurora.exe"), AssembleImage(asUninstaller, header));
}

// A package may carry its uninstaller as the publisher signed it: the installation writes those
// bytes and no others, and refuses them damaged as it refuses a damaged screensaver.
TEST_F(Install, ASignedUninstallerIsWrittenAsItIs) {
    TestPackage pkg = Everything();
    pkg.license.clear();
    pkg.stub = PeStub(1024);
    const TSetupHeader header = AllFlags(pkg);
    TestPackage asUninstaller = pkg;
    asUninstaller.trailer = TrailerKind::Uninstaller;
    // Signed pads the uninstaller to eight bytes, appends the table and fills its certificate
    // entry and checksum. The install must copy these bytes exactly.
    const std::string signedUninstaller = Signed(AssembleImage(asUninstaller, header), "CERTIFICATES");
    // The image runs stub, signed uninstaller, its tail record, checksum record, package.
    const std::string intact = WithSignedUninstaller(WithChecksum(AssembleImage(pkg, header), pkg.stub.size()),
                                                     pkg.stub.size(), signedUninstaller);
    // No flip, then one bit flipped in the uninstaller's PE headers, in its last byte inside the
    // table, and twelve bytes past its end.
    for (const std::size_t flip : {std::string::npos, pkg.stub.size() + 0x90, pkg.stub.size() + signedUninstaller.size() - 1,
                                   pkg.stub.size() + signedUninstaller.size() + 12}) {
        SCOPED_TRACE(flip);
        standin::Reset();
        SetUp();
        fs::remove_all(drive_.Host(u"C:\\Savers"));
        std::string image = intact;
        if (flip != std::string::npos) image[flip] = static_cast<char>(image[flip] ^ 0x01);
        auto& f = StartImage(image);
        f.edDirectory.SetCaption(u"C:\\Savers");
        f.btnNext.Click();
        if (flip == std::string::npos) {
            EXPECT_TRUE(standin::Messages().empty());
            EXPECT_EQ(f.ExitCode(), kExitDone);
            EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\uninstall Aurora.exe"), signedUninstaller);
            // EstimatedSize counts the signed uninstaller's bytes.
            const auto installed = pkg.scr.size() + signedUninstaller.size() + 16;  // "Read me\r\nplease"
            EXPECT_EQ(standin::RegDword(RegRoot::LocalMachine, kUninstallKey, u"EstimatedSize"), (installed + 1023) / 1024);
        } else {
            ASSERT_EQ(standin::Messages().size(), 1u);
            EXPECT_EQ(standin::Messages()[0].text,
                      u"The setup file of Aurora is damaged and nothing was installed. Please download it again.");
            EXPECT_EQ(f.ExitCode(), kExitDamaged);
            // The folder removed before the run is not there afterwards.
            EXPECT_EQ(FilesIn(u"C:\\Savers"), std::set<std::string>{});
            EXPECT_FALSE(standin::RegKeyExists(RegRoot::LocalMachine, kUninstallKey));
        }
    }
}

// While it is written the screensaver goes with its handle, so that an ended process leaves
// no partial file; once whole it stays.
TEST_F(Install, TheScreensaverStaysOnlyOnceWhole) {
    TestPackage pkg;
    pkg.scr = Payload(250000);
    std::vector<bool> pending;
    // Each pass of the copy loop records whether the screensaver is still set to go when its
    // handle closes.
    standin::SetMessagePump([&] { pending.push_back(standin::DeleteOnClosePending(u"C:\\Savers\\Aurora.scr")); });
    standin::SetClockStep(40);
    auto& f = InstallInto(pkg, u"C:\\Savers");
    EXPECT_EQ(f.ExitCode(), kExitDone);
    // 250000 bytes take three chunks, and the file is marked as temporary in every pass.
    EXPECT_EQ(pending, std::vector<bool>(3, true));
    // Once the copy is whole the mark is cleared, and the uninstaller never had one.
    EXPECT_FALSE(standin::DeleteOnClosePending(u"C:\\Savers\\Aurora.scr"));
    EXPECT_FALSE(standin::DeleteOnClosePending(u"C:\\Savers\\uninstall Aurora.exe"));
    EXPECT_EQ(drive_.ReadFile(u"C:\\Savers\\Aurora.scr"), pkg.scr);
    EXPECT_TRUE(fs::exists(drive_.Host(u"C:\\Savers\\uninstall Aurora.exe")));
}

// A fast copy repaints the bar and passes the messages on at a bounded rate, not after every
// chunk; the bar still ends on the last chunk's percentage.
TEST_F(Install, ProgressIsRepaintedAtABoundedRate) {
    TestPackage pkg;
    constexpr std::size_t kChunk = 100001, kChunks = 30;
    pkg.scr = Payload(kChunk * kChunks);
    const std::string image = BuildImage(pkg);
    std::vector<int> passes;
    int repaints = 0;
    standin::SetMessagePump([&] { passes.push_back(form_->ProgressBar.Position()); });
    // At 10 ms a chunk and 40 ms between repaints, the pump runs after chunks 1, 5, 9, 13, 17, 21,
    // 25 and 29, eight times.
    standin::SetClockStep(10);  // each chunk takes 10 ms
    auto& f = StartImage(image);
    // Counts only the repaints made during the install click.
    const int paintsBefore = standin::RepaintCount(f.ProgressBar);
    f.edDirectory.SetCaption(u"C:\\Savers");
    f.btnNext.Click();
    repaints = standin::RepaintCount(f.ProgressBar) - paintsBefore;

    const auto size = static_cast<double>(image.size());
    auto percentAfter = [&](std::size_t chunks) {
        return static_cast<int>(std::nearbyint(100.0 * double(pkg.stub.size() + chunks * kChunk) / size));
    };
    // 40 ms apart at least: the first chunk, then every fourth.
    std::vector<int> expected;
    for (std::size_t chunk = 1; chunk <= kChunks; chunk += 4) expected.push_back(percentAfter(chunk));
    EXPECT_EQ(passes, expected);
    EXPECT_EQ(repaints, static_cast<int>(expected.size()));
    // Chunk 30 comes without a pass, yet the bar still ends on its percentage.
    EXPECT_EQ(f.ProgressBar.Position(), percentAfter(kChunks));
    EXPECT_EQ(f.ExitCode(), kExitDone);
}
