// Who an installation is for: the folder, the list and the links each run chooses, and when
// the setup or its uninstaller has to start again elevated.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/lang.h"
#include "common/text.h"
#include "entry/exit_codes.h"
#include "entry/setup.h"
#include "image_builder.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/standin/standin.h"
#include "platform/system.h"
#include "setup_form.h"
#include "setupmain/sysroutines.h"
#include "system_folders.h"

namespace fs = std::filesystem;
using platform::RegRoot;

namespace {

constexpr char16_t kLocalAppData[] = u"C:\\Users\\me\\AppData\\Local";
constexpr char16_t kCommonPrograms[] = u"C:\\ProgramData\\Start Menu\\Programs";
constexpr char16_t kMachineDir[] = u"C:\\Program Files\\Aurora\\";
constexpr char16_t kUserDir[] = u"C:\\Users\\me\\AppData\\Local\\Programs\\Aurora\\";
constexpr char16_t kSetup[] = u"C:\\Setup\\setup.exe";

class Scope : public ::testing::Test {
protected:
    void SetUp() override { Folders(); }
    void TearDown() override {
        form_.reset();
        FreeLangStrings();
    }

    // The folders of the machine, as a new process finds them.
    void Folders() {
        MakeSystemFolders(drive_);
        for (const auto* folder : {kLocalAppData, kCommonPrograms}) fs::create_directories(drive_.Host(folder));
        standin::SetSpecialFolder(platform::CSIDL_LOCAL_APPDATA_, kLocalAppData);
        standin::SetSpecialFolder(platform::CSIDL_COMMON_PROGRAMS_, kCommonPrograms);
        drive_.WriteFile(u"C:\\Windows\\system32\\powercfg.exe", "MZ");
    }

    static std::string Image(TScope fixed = TScope::Choose) {
        TestPackage pkg;
        TSetupHeader header = MakeHeader(pkg);
        for (const auto flag : {hdr::UninstallEntryFlag, hdr::MenuShortcutsFlag, hdr::PowerRequestOverride})
            header.Raw[flag] = 1;
        header.Raw[hdr::Scope] = static_cast<std::uint8_t>(fixed);
        return AssembleImage(pkg, header);
    }

    // A run of the setup as a new process of the given rights.
    int RunSetup(const std::u16string& args, bool elevated, bool system = false, const std::string& image = Image()) {
        FreeLangStrings();
        standin::ResetProcess();
        Folders();
        standin::SetElevated(elevated);
        standin::SetSystemAccount(system);
        standin::SetElevatedRunAnswer(prompt_);
        fs::create_directories(drive_.Host(u"C:\\Setup"));
        drive_.WriteFile(kSetup, image);
        standin::SetModulePath(kSetup);
        return SetupMain(std::u16string(kSetup) + u" " + args);
    }
    int RunUninstaller(const std::u16string& dir, const std::u16string& args, bool elevated) {
        FreeLangStrings();
        standin::ResetProcess();
        Folders();
        standin::SetElevated(elevated);
        standin::SetElevatedRunAnswer(prompt_);
        standin::SetModulePath(dir + u"uninstall Aurora.exe");
        return SetupMain(u"\"" + dir + u"uninstall Aurora.exe\" " + args);
    }

    bool Installed(const std::u16string& dir) const { return drive_.Exists(dir + u"Aurora.scr"); }
    std::optional<std::u16string> Listed(RegRoot root) const {
        return standin::RegString(root, kUninstallKey, u"InstallLocation");
    }
    bool LinkIn(const std::u16string& programs) const {
        return drive_.Exists(programs + u"\\Aurora\\Preview Aurora.lnk");
    }

    TempDrive drive_;
    std::unique_ptr<TestForm> form_;
    // How the next run's elevated run ends: its exit code, or nullopt for a refused prompt.
    std::optional<std::uint32_t> prompt_ = 0;
};

// A silent run: the scope from the package, the switch or the rights of the run, and a restart
// only where an installation for all users lacks them.
TEST_F(Scope, ASilentRunInstallsForWhomItIsAskedAndStartsAgainElevatedOnlyWhenItMust) {
    enum class Where { Machine, User, Nowhere };
    struct Case {
        const char* name;
        std::u16string args;
        bool elevated;
        bool system = false;
        TScope fixed = TScope::Choose;
        std::optional<std::uint32_t> prompt = 0;  // the elevated run's exit code; none: refused
        int exitCode = kExitDone;
        Where where = Where::Nowhere;
        std::u16string restart = u"";  // the elevated run's parameters; empty: none
    };
    const Case cases[] = {
        {"an elevated administrator", u"/S", true, false, TScope::Choose, 0, kExitDone, Where::Machine},
        {"the system account", u"/S", true, true, TScope::Choose, 0, kExitDone, Where::Machine},
        {"an administrator not elevated, or a standard user", u"/S", false, false, TScope::Choose, 0, kExitDone,
         Where::User},
        {"just for me, elevated", u"/S /currentuser", true, false, TScope::Choose, 0, kExitDone, Where::User},
        {"for all users, not elevated", u"/S /ALLUSERS /D=C:\\Savers", false, false, TScope::Choose, 0, kExitDone,
         Where::Nowhere, u"-elevated /S /ALLUSERS /D=C:\\Savers"},
        {"the same, with the language and log", u"-silent C:\\Savers /ALLUSERS /LANG=0x407 /LOG=x.log", false, false,
         TScope::Choose, 3010, kExitRestartNeeded, Where::Nowhere,
         u"-elevated /S /ALLUSERS /LANG=1031 \"/LOG=C:\\x.log\" /D=C:\\Savers"},
        {"a relative folder, as the run that was started sees it", u"/S /ALLUSERS /D=Savers", false, false,
         TScope::Choose, 0, kExitDone, Where::Nowhere, u"-elevated /S /ALLUSERS /D=C:\\Savers"},
        {"for all users, the prompt refused", u"/S /ALLUSERS", false, false, TScope::Choose, std::nullopt,
         kExitCancelled, Where::Nowhere, u"-elevated /S /ALLUSERS"},
        {"the elevated run failed", u"/S /ALLUSERS", false, false, TScope::Choose, 3, kExitInstallFailed,
         Where::Nowhere, u"-elevated /S /ALLUSERS"},
        {"started elevated, it never asks again", u"-elevated /S /ALLUSERS", false, false, TScope::Choose, 0,
         kExitDone, Where::Machine},
        {"a package for its user alone", u"/S /ALLUSERS", true, false, TScope::User, 0, kExitDone, Where::User},
        {"a package for all users, not elevated", u"/S", false, false, TScope::Machine, 0, kExitDone, Where::Nowhere,
         u"-elevated /S /ALLUSERS"},
        {"a preview asks for nothing", u"-previewonly /S /ALLUSERS", false, false, TScope::Choose, 0, kExitDone,
         Where::Nowhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin::Reset();
        standin::MapDrive(u'C', drive_.Root());
        prompt_ = c.prompt;
        EXPECT_EQ(RunSetup(c.args, c.elevated, c.system, Image(c.fixed)), c.exitCode);
        EXPECT_EQ(standin::ElevatedRuns(),
                  c.restart.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.restart});
        const bool machine = c.where == Where::Machine, user = c.where == Where::User;
        EXPECT_EQ(Installed(kMachineDir), machine);
        EXPECT_EQ(Installed(kUserDir), user);
        // Nothing of a per-user installation where other users would see it.
        EXPECT_EQ(Listed(RegRoot::LocalMachine).has_value(), machine);
        EXPECT_EQ(Listed(RegRoot::CurrentUser).has_value(), user);
        EXPECT_EQ(LinkIn(kCommonPrograms), machine && c.system);
        EXPECT_EQ(LinkIn(kPrograms), user || (machine && !c.system));
        // The power override is the machine's: set for all users only.
        const auto& calls = standin::ShellCalls();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const standin::ShellCall& call) { return call.file.ends_with(u"powercfg.exe"); }),
                  machine ? 1 : 0);
        for (const auto* dir : {kMachineDir, kUserDir}) fs::remove_all(drive_.Host(dir));
        fs::remove_all(drive_.Host(std::u16string(kPrograms) + u"\\Aurora"));
        fs::remove_all(drive_.Host(std::u16string(kCommonPrograms) + u"\\Aurora"));
        standin::ResetRegistry();
    }
}

// The same title for the user and for all users: two installations, each found by its own
// upgrade and removed by its own uninstaller, the other one left whole.
TEST_F(Scope, BothScopesOfATitleStayApart) {
    ASSERT_EQ(RunSetup(u"/S /CURRENTUSER", true), kExitDone);
    ASSERT_EQ(RunSetup(u"/S /ALLUSERS", true), kExitDone);
    EXPECT_EQ(Listed(RegRoot::CurrentUser), u"C:\\Users\\me\\AppData\\Local\\Programs\\Aurora");
    EXPECT_EQ(Listed(RegRoot::LocalMachine), u"C:\\Program Files\\Aurora");

    // Each upgrade goes where its own scope's entry says, and replaces its own file there,
    // though the user's record names the other installation's.
    fs::rename(drive_.Host(u"C:\\Users\\me\\AppData\\Local\\Programs\\Aurora"), drive_.Host(u"C:\\Users\\me\\Mine"));
    for (const auto* value : {u"InstallLocation", u"DisplayIcon", u"UninstallString"}) {
        const std::u16string moved = text::ReplaceAll(standin::RegString(RegRoot::CurrentUser, kUninstallKey, value).value(),
                                                      u"AppData\\Local\\Programs\\Aurora", u"Mine");
        standin::SetRegValue(RegRoot::CurrentUser, kUninstallKey, value, moved);
    }
    ASSERT_EQ(RunSetup(u"/S", false), kExitDone);
    EXPECT_EQ(standin::RegString(RegRoot::CurrentUser, kUninstallKey, u"DisplayIcon"), u"C:\\Users\\me\\Mine\\Aurora.scr");
    EXPECT_FALSE(Installed(kUserDir));

    // In the same account's Start menu the links of both have the same names: they start the
    // files of the last one installed, and the other's uninstaller leaves them.
    EXPECT_EQ(ShortcutTarget(std::u16string(kPrograms) + u"\\Aurora\\Preview Aurora.lnk"),
              u"C:\\Users\\me\\Mine\\Aurora.scr");
    EXPECT_EQ(RunUninstaller(kMachineDir, u"/S", true), kExitDone);
    EXPECT_FALSE(Installed(kMachineDir));
    EXPECT_FALSE(Listed(RegRoot::LocalMachine).has_value());
    EXPECT_TRUE(Installed(u"C:\\Users\\me\\Mine\\"));
    EXPECT_TRUE(Listed(RegRoot::CurrentUser).has_value());
    EXPECT_TRUE(LinkIn(kPrograms));

    // The user's own uninstaller asks for nothing, even where a prompt would be refused.
    prompt_ = std::nullopt;
    EXPECT_EQ(RunUninstaller(u"C:\\Users\\me\\Mine\\", u"/S", false), kExitDone);
    EXPECT_TRUE(standin::ElevatedRuns().empty());
    EXPECT_FALSE(Installed(u"C:\\Users\\me\\Mine\\"));
    EXPECT_FALSE(Listed(RegRoot::CurrentUser).has_value());
    EXPECT_FALSE(LinkIn(kPrograms));
}

// The uninstaller of an installation for all users started without elevation starts itself
// again elevated, and a refused prompt removes nothing; one for the user never asks.
TEST_F(Scope, AnUninstallerForAllUsersAsksForElevationAndOneForItsUserNever) {
    struct Case {
        const char* name;
        std::u16string args;
        std::optional<std::uint32_t> prompt;
        int exitCode;
        std::u16string restart;
    };
    const Case cases[] = {
        {"silent, allowed", u"/S", 0, kExitDone, u"-elevated /S /ALLUSERS"},
        {"with its question, refused", u"", std::nullopt, kExitCancelled, u"-elevated /ALLUSERS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt_ = 0;
        ASSERT_EQ(RunSetup(u"/S", true), kExitDone);
        prompt_ = c.prompt;
        EXPECT_EQ(RunUninstaller(kMachineDir, c.args, false), c.exitCode);
        EXPECT_EQ(standin::ElevatedRuns(), std::vector<std::u16string>{c.restart});
        EXPECT_TRUE(standin::Messages().empty()) << "the elevated run asks the question";
        EXPECT_TRUE(Installed(kMachineDir)) << "this run removes nothing itself";
        EXPECT_TRUE(Listed(RegRoot::LocalMachine).has_value());
    }
    // Without an entry, where only administrators write, it asks all the same.
    standin::ResetRegistry();
    EXPECT_EQ(RunUninstaller(kMachineDir, u"/S", false), kExitCancelled);
    EXPECT_EQ(standin::ElevatedRuns().size(), 1u);

    // Elevated, it removes at once.
    EXPECT_EQ(RunUninstaller(kMachineDir, u"/S", true), kExitDone);
    EXPECT_TRUE(standin::ElevatedRuns().empty());
    EXPECT_FALSE(Installed(kMachineDir));
}

// The wizard's choice: where the folder box points, the shield on Install, and the elevated
// run that goes on from the folder page.
TEST_F(Scope, TheWizardsChoiceMovesTheFolderAndElevatesOnlyForAllUsers) {
    fs::create_directories(drive_.Host(u"C:\\Setup"));
    drive_.WriteFile(kSetup, Image());
    standin::SetModulePath(kSetup);
    standin::SetElevated(false);
    form_ = CreateSetupForm(u"setup.exe");
    TestForm& f = *form_;
    ASSERT_EQ(f.Notebook.PageIndex(), kPageDirectory);
    EXPECT_TRUE(f.rbJustMe.Visible() && f.rbAllUsers.Visible());
    EXPECT_TRUE(f.rbJustMe.Checked()) << "not elevated: for the user, without a prompt";
    EXPECT_EQ(f.rbJustMe.Caption(), u"Install just for &me");
    EXPECT_EQ(f.rbAllUsers.Caption(), u"Install for &all users");
    EXPECT_EQ(f.edDirectory.Caption(), kUserDir);
    EXPECT_FALSE(f.btnNext.Shield());

    f.rbAllUsers.Click();
    EXPECT_EQ(f.edDirectory.Caption(), kMachineDir);
    EXPECT_TRUE(f.btnNext.Shield());
    f.rbJustMe.Click();
    EXPECT_EQ(f.edDirectory.Caption(), kUserDir);
    EXPECT_FALSE(f.btnNext.Shield());
    // A folder of the user's own stays whatever the choice.
    f.edDirectory.SetCaption(u"D:\\Savers");
    f.rbAllUsers.Click();
    EXPECT_EQ(f.edDirectory.Caption(), u"D:\\Savers");

    // A refused prompt leaves the user where the choice is made.
    standin::SetElevatedRunAnswer(std::nullopt);
    f.btnNext.Click();
    EXPECT_EQ(standin::ElevatedRuns(), std::vector<std::u16string>{u"-elevated /ALLUSERS /D=D:\\Savers"});
    EXPECT_EQ(f.Notebook.PageIndex(), kPageDirectory);
    EXPECT_FALSE(f.Window.Closed());
    EXPECT_FALSE(Installed(u"D:\\Savers\\"));

    // Allowed, the elevated run does the rest and this one ends as it did.
    standin::SetElevatedRunAnswer(3010);
    f.btnNext.Click();
    EXPECT_TRUE(f.Window.Closed());
    EXPECT_EQ(f.ExitCode(), kExitRestartNeeded);
}

// The elevated run goes on from the folder page with the choice made, and a package that fixes
// who it is for shows no choice at all.
TEST_F(Scope, TheElevatedWizardAndAFixedScopeShowNoChoice) {
    TestPackage licensed;
    licensed.license = u"Terms";
    licensed.licenseMode = 1;
    fs::create_directories(drive_.Host(u"C:\\Setup"));
    drive_.WriteFile(kSetup, BuildImage(licensed));
    standin::SetModulePath(kSetup);
    form_ = CreateSetupForm(u"setup.exe -elevated /ALLUSERS /D=C:\\Savers");
    EXPECT_EQ(form_->Notebook.PageIndex(), kPageDirectory) << "the licence was accepted before";
    EXPECT_TRUE(form_->rbAccept.Checked());
    EXPECT_EQ(form_->edDirectory.Caption(), u"C:\\Savers");
    EXPECT_FALSE(form_->rbJustMe.Visible() || form_->rbAllUsers.Visible());
    form_.reset();
    FreeLangStrings();

    for (const TScope fixed : {TScope::User, TScope::Machine}) {
        drive_.WriteFile(kSetup, Image(fixed));
        standin::SetElevated(false);
        form_ = CreateSetupForm(u"setup.exe /ALLUSERS");
        EXPECT_FALSE(form_->rbJustMe.Visible() || form_->rbAllUsers.Visible());
        EXPECT_EQ(form_->edDirectory.Caption(), fixed == TScope::User ? kUserDir : kMachineDir);
        EXPECT_EQ(form_->btnNext.Shield(), fixed == TScope::Machine);
        form_.reset();
        FreeLangStrings();
    }
}

}  // namespace
