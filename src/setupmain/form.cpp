/*
 * Builds the setup wizard: a six-page notebook with a header band and a row of buttons, laid out
 * in the constructor and wired to member handlers. FormCreate translates the captions and picks
 * the start page, and NotebookPageChanged sets the header texts, the Next caption and shield, and
 * the Back and Cancel state for the current page. Next on the Directory or Ready page goes through
 * btnOKClick, which either starts the setup again elevated and closes, or runs the installation
 * with this form as its progress sink. After the window closes, RunOutcome combines
 * InstallationRan and outcome_ into the run's result.
 */
#include "form.h"

#include "../common/lang.h"
#include "../common/text.h"
#include "../platform/system.h"
#include "destination.h"
#include "scope.h"

using platform::ControlKind;

namespace {
constexpr int kImageBitmap = 2;  // resource of the header picture
constexpr int kImageIcon = 2;    // resource of the Directory page icon

// Between two repaints of the bar during the copy: 25 a second.
constexpr std::uint64_t kProgressPassMs = 40;
// Message keys passed to LangStr; where one holds %s, ReportInstallFailure replaces it with the
// package title.
constexpr char kMsgInstallError[] = "There was an error installing %s. Installation is not complete.";
constexpr char kMsgDiskFull[] = "There is not enough space on the disk.";
constexpr char kMsgAccessDeniedCause[] = "Access is denied.";
constexpr char kMsgDamagedDownload[] =
    "The setup file of %s is damaged and nothing was installed. Please download it again.";
// The captions of the controls that show their text alone.
constexpr char kMsgCancel[] = "Cancel";
constexpr char kMsgSelectFolder[] =
    "Select the folder where you would like the Screen Saver to be installed, then click Install.";
constexpr char kMsgReadLicense[] =
    "Please read the following License Agreement. You must accept the terms of this agreement before continuing "
    "with the installation.";
constexpr char kMsgClickNext[] = "When you are ready, click Next.";
constexpr char kMsgClickFinish[] = "Click Finish to exit Setup.";
constexpr char kMsgReady[] =
    "The Setup is ready to install Screen Saver on your computer. Click Install to continue, or Cancel to exit Setup.";
constexpr char kMsgAccept[] = "I &accept the agreement";
constexpr char kMsgNotAccept[] = "I &do not accept the agreement";
constexpr char kMsgJustMe[] = "Install just for &me";
constexpr char kMsgAllUsers[] = "Install for &all users";
// Shown to authors only, so never translated. Narrow: half the bytes.
constexpr char kPreviewNotice[] =
    "After successful installation screensaver setup would open Windows Screen Saver Settings. This window is "
    "not displayed in setup preview mode.";
}  // namespace

// Members are built in their declaration order, not the order written here, so each control's
// parent (Window, a notebook page, Panel2) is already built when the control is.
TSCRSetup::TSCRSetup(TSetupPackage& Package_, const TCommandLine& CommandLine)
    // The captions come with the translation (LangRenameControls).
    : btnNext(Window, {ControlKind::Button, {337, 352, 80, 25}}),
      btnCancel(Window, {ControlKind::Button, {424, 352, 81, 25}}),
      Notebook(Window, {ControlKind::Notebook, {8, 72, 497, 265}}, {u"License", u"Directory", u"Ready", u"Progress", u"Readme", u"Finished"}),
      Label2(Notebook.PageAt(kPageLicense), {ControlKind::Label, {32, 8, 433, 45}, platform::kWordWrap}),
      edLicense(Notebook.PageAt(kPageLicense), {ControlKind::Memo, {32, 56, 433, 145}, platform::kReadOnly}),
      rbAccept(Notebook.PageAt(kPageLicense), {ControlKind::RadioButton, {32, 208, 217, 17}}),
      rbNotAccept(Notebook.PageAt(kPageLicense), {ControlKind::RadioButton, {32, 228, 249, 17}}),
      Image1(Notebook.PageAt(kPageDirectory), {ControlKind::Picture, {32, 8, 32, 32}, platform::kIcon, kImageIcon}),
      Label1(Notebook.PageAt(kPageDirectory), {ControlKind::Label, {80, 8, 372, 30}, platform::kWordWrap}),
      btnBrowse(Notebook.PageAt(kPageDirectory), {ControlKind::Button, {384, 54, 83, 25}}),
      edDirectory(Notebook.PageAt(kPageDirectory), {ControlKind::Edit, {32, 56, 345, 23}}),
      rbJustMe(Notebook.PageAt(kPageDirectory), {ControlKind::RadioButton, {32, 100, 433, 17}}),
      rbAllUsers(Notebook.PageAt(kPageDirectory), {ControlKind::RadioButton, {32, 120, 433, 17}}),
      Label5(Notebook.PageAt(kPageReady), {ControlKind::Label, {32, 8, 433, 57}, platform::kWordWrap}),
      ProgressBar(Notebook.PageAt(kPageProgress), {ControlKind::ProgressBar, {32, 32, 433, 25}}),
      Label3(Notebook.PageAt(kPageReadme), {ControlKind::Label, {32, 8, 433, 25}, platform::kWordWrap}),
      edReadme(Notebook.PageAt(kPageReadme), {ControlKind::Memo, {32, 40, 433, 193}}),
      Label4(Notebook.PageAt(kPageFinished), {ControlKind::Label, {32, 8, 433, 49}}),
      btnBack(Window, {ControlKind::Button, {256, 352, 81, 25}}),
      Panel2(Window, {ControlKind::Panel, {0, 0, 513, 65}, platform::kWindowColour}),
      lbTitle(Panel2, {ControlKind::Label, {18, 11, 185, 20}, platform::kTitleFont | platform::kAutoSize}),
      lbDescription(Panel2, {ControlKind::Label, {40, 35, 210, 15}, platform::kAutoSize}),
      Image2(Panel2, {ControlKind::Picture, {456, 8, 48, 48}, platform::kStyleNone, kImageBitmap}),
      Bevel2(Window, {ControlKind::Bevel, {0, 65, 513, 9}}),
      Bevel1(Window, {ControlKind::Bevel, {0, 341, 513, 45}}),
      Link(Window, {ControlKind::Label, {16, 354, 109, 15}, platform::kLinkStyle | platform::kAutoSize}),
      Package(Package_),
      PreviewOnlyMode(CommandLine.PreviewOnly()),
      commandLine_(CommandLine),
      installOptions_(InstallOptionsFor(CommandLine)) {
    // The effective scope combines the package header's scope with the command line's; the
    // matching radio button is checked even when both are hidden below.
    installOptions_.ForMachine = InstallScope(Package.SetupHeader.Scope(), CommandLine.Scope) == TScope::Machine;
    (installOptions_.ForMachine ? rbAllUsers : rbJustMe).SetChecked(true);
    // A package that fixes who it is for shows no choice, nor does the run the user already
    // made it in before it started again elevated.
    if (Package.SetupHeader.Scope() != TScope::Choose || CommandLine.Elevated) {
        rbJustMe.SetVisible(false);
        rbAllUsers.SetVisible(false);
    }
    // Next stays disabled until rbAcceptClick or an installing page enables it.
    rbNotAccept.SetChecked(true);
    btnNext.SetEnabled(false);
    btnBack.SetVisible(false);

    // Both licence radio buttons share one handler, which reads only rbAccept, and both scope
    // buttons share rbScopeClick.
    btnNext.OnClick = platform::Handler::Of<&TSCRSetup::btnNextClick>(this);
    btnBack.OnClick = platform::Handler::Of<&TSCRSetup::btnBackClick>(this);
    btnCancel.OnClick = platform::Handler::Of<&TSCRSetup::btnCancelClick>(this);
    rbAccept.OnClick = platform::Handler::Of<&TSCRSetup::rbAcceptClick>(this);
    rbNotAccept.OnClick = platform::Handler::Of<&TSCRSetup::rbAcceptClick>(this);
    Link.OnClick = platform::Handler::Of<&TSCRSetup::LinkClick>(this);
    btnBrowse.OnClick = platform::Handler::Of<&TSCRSetup::btnBrowseClick>(this);
    rbJustMe.OnClick = platform::Handler::Of<&TSCRSetup::rbScopeClick>(this);
    rbAllUsers.OnClick = platform::Handler::Of<&TSCRSetup::rbScopeClick>(this);
    Notebook.OnPageChanged = platform::Handler::Of<&TSCRSetup::NotebookPageChanged>(this);
    Window.OnEscape = platform::Handler::Of<&TSCRSetup::FormKeyEscape>(this);
}

TSCRSetup::~TSCRSetup() = default;

namespace {
// Shared by LangRenameControls and NotebookPageChanged, so Next reads the same on every page that
// shows it.
std::u16string NextCaption() { return LangStr("Next") + u" >"; }
}  // namespace

void TSCRSetup::LangRenameControls() {
    btnBack.SetCaption(u"< " + LangStr("Back"));
    btnBrowse.SetCaption(LangStr("&Browse") + u"...");
    btnNext.SetCaption(NextCaption());
    // The others show their text alone: one table and one loop rather than a call each.
    static constexpr struct {
        // A pointer to a member, so one static table serves any instance of the form.
        platform::Control TSCRSetup::*control;
        const char* english;
    } kCaptions[] = {
        {&TSCRSetup::btnCancel, kMsgCancel},     {&TSCRSetup::Label1, kMsgSelectFolder},
        {&TSCRSetup::Label2, kMsgReadLicense},   {&TSCRSetup::Label3, kMsgClickNext},
        {&TSCRSetup::Label4, kMsgClickFinish},   {&TSCRSetup::Label5, kMsgReady},
        {&TSCRSetup::rbAccept, kMsgAccept},      {&TSCRSetup::rbNotAccept, kMsgNotAccept},
        {&TSCRSetup::rbJustMe, kMsgJustMe},      {&TSCRSetup::rbAllUsers, kMsgAllUsers},
    };
    for (const auto& c : kCaptions) (this->*c.control).SetCaption(LangStr(c.english));

    // Indexed by the page enum, from kPageLicense to kPageFinished: the order must match it, or
    // titles land on the wrong pages.
    static constexpr const char* kTitles[6] = {"License Agreement", "Select Destination Directory",
                                               "Ready to Install",  "Installing",
                                               "Information",       "Finish"};
    static constexpr const char* kDescriptions[6] = {
        "Please read the following important information before continuing.",
        "Where should Screen Saver be installed?",
        "Setup is ready to install Screen Saver.",
        "Please wait while Setup installs Screen Saver.",
        "Please read the following important information before continuing.",
        "The Setup has completed successfully."};
    for (std::size_t i = 0; i < 6; ++i) PageTitles[i] = LangStr(kTitles[i]);
    for (std::size_t i = 0; i < 6; ++i) PageDescriptions[i] = LangStr(kDescriptions[i]);
}

void TSCRSetup::NotebookPageChanged() {
    const int p = Notebook.PageIndex();
    // PageIndex is used unchecked as an index into the six-entry arrays, so it must lie in 0..5.
    lbTitle.SetCaption(PageTitles[static_cast<std::size_t>(p)]);
    lbDescription.SetCaption(PageDescriptions[static_cast<std::size_t>(p)]);
    btnNext.SetVisible(true);
    // Directory and Ready install; from the copy on there is no cancelling.
    const bool installs = p == kPageDirectory || p == kPageReady;
    // FillDefaultDirectory acts only the first time, so a directory the user edited survives a
    // move between Directory and Ready.
    if (installs) FillDefaultDirectory();
    // For example, page 4 (Readme) is neither an installing page nor past Finished, so it gets
    // "Next >"; page 5 gets "Finish".
    btnNext.SetCaption(installs ? LangStr("Install") : p >= kPageFinished ? LangStr("Finish") : NextCaption());
    if (installs) btnNext.SetEnabled(true);
    btnNext.SetShield(installs && NeedsElevation());
    btnBack.SetVisible(installs && Package.SetupHeader.LicensePageInUse());
    // Nothing here enables Cancel again, so once the Progress page has shown, Cancel stays
    // disabled.
    if (p >= kPageProgress) btnCancel.SetEnabled(false);
}

void TSCRSetup::FormCreate() {
    LangRenameControls();
    StartInstallerPages();
}

// Start page, readme and licence texts, caption and link of an installer.
void TSCRSetup::StartInstallerPages() {
    if (!Package.Readme.empty()) edReadme.SetCaption(Package.Readme);
    if (!Package.License.empty()) edLicense.SetCaption(Package.License);
    // Started again elevated, the wizard goes on where the user was: the licence is accepted.
    if (commandLine_.Elevated) rbAccept.SetChecked(true);
    // An elevated restart skips the licence; otherwise a header that skips the Directory page
    // starts on Ready.
    Notebook.SetPageIndex(Package.SetupHeader.LicensePageInUse() && !commandLine_.Elevated ? kPageLicense
                          : Package.SetupHeader.SkipDirectoryPage()                      ? kPageReady
                                                                                         : kPageDirectory);
    NotebookPageChanged();
    Window.SetCaption(text::Spaced(Package.SetupHeader.Title(), LangStr("Setup")));
    // Anything but a web address could make the shell start a program or open a file.
    const std::u16string link = Package.SetupHeader.LinkAddress();
    if (text::IsWebAddress(link)) Link.SetCaption(link);
    else Link.SetVisible(false);
}

void TSCRSetup::btnNextClick() {
    const int before = Notebook.PageIndex();
    // A refused directory has put the wizard back on the Directory page: nothing more to do.
    if ((before == kPageDirectory || before == kPageReady) && !btnOKClick()) return;
    // Read again because btnOKClick may have changed the page, for example to Progress or
    // Finished.
    const int p = Notebook.PageIndex();
    // Mirrors btnBackClick, which goes from Ready straight back to License.
    if (p == kPageLicense && Package.SetupHeader.SkipDirectoryPage()) Notebook.SetPageIndex(kPageReady);
    else if (p < kPageFinished) Notebook.SetPageIndex(p + 1);
    else Window.Close();
}

void TSCRSetup::btnBackClick() {
    const int p = Notebook.PageIndex();
    if (p == kPageReady) Notebook.SetPageIndex(kPageLicense);
    else if (p > 0) Notebook.SetPageIndex(p - 1);
}

void TSCRSetup::btnCancelClick() { Window.Close(); }

void TSCRSetup::rbAcceptClick() {
    // With no licence page mode the radio buttons leave Next as it is.
    if (!Package.SetupHeader.LicensePageMode()) return;
    const bool accepted = rbAccept.Checked();
    btnNext.SetEnabled(accepted);
    if (accepted) btnNext.SetFocus();
}

void TSCRSetup::LinkClick() {
    const std::u16string address = Link.Caption();
    // Checked again at the click, not only when the caption was set in StartInstallerPages.
    if (text::IsWebAddress(address))
        platform::ShellOpen(true, u"", address, u"", GetSystemDir(), platform::SW_SHOWNORMAL_);
}

void TSCRSetup::btnBrowseClick() {
    std::u16string folder = edDirectory.Caption();
    // The box's current text seeds the dialog, and it is replaced only when the user confirms a
    // folder.
    if (platform::BrowseForFolder(folder, LangStr("Browse"), 0)) edDirectory.SetCaption(folder);
}

void TSCRSetup::rbScopeClick() {
    const bool forMachine = rbAllUsers.Checked();
    if (forMachine == installOptions_.ForMachine) return;
    // The folder follows the choice, unless the user typed or chose another.
    const TSetupHeader& header = Package.SetupHeader;
    // For example, if the box still holds the per-user default and the user picks all users, it
    // becomes the machine default; a typed path is kept.
    if (edDirectory.Caption() == DefaultInstallDirectory(header, installOptions_.ForMachine))
        edDirectory.SetCaption(DefaultInstallDirectory(header, forMachine));
    installOptions_.ForMachine = forMachine;
    // The shield follows the new scope, since whether elevation is needed depends on it.
    btnNext.SetShield(NeedsElevation());
}

bool TSCRSetup::NeedsElevation() const { return ::NeedsElevation(installOptions_.ForMachine, commandLine_); }

void TSCRSetup::FormKeyEscape() {
    // The multi-line boxes keep Escape to themselves.
    if (edLicense.Focused() || edReadme.Focused()) return;
    // Order matters: Cancel while it is enabled, then Back, then Next, so from the Progress page
    // on, Escape reaches Back or Next instead.
    for (platform::Control* button : {&btnCancel, &btnBack, &btnNext}) {
        if (button->Visible() && button->Enabled()) {
            button->Click();
            return;
        }
    }
}

void TSCRSetup::FillDefaultDirectory() {
    if (directoryFilled_) return;
    directoryFilled_ = true;
    const std::u16string& preset = commandLine_.InstallDir;
    // A /D= directory from the command line wins over the header's default.
    edDirectory.SetCaption(!preset.empty() ? preset : DefaultInstallDirectory(Package.SetupHeader, installOptions_.ForMachine));
}

// Back on the Directory page, where the user can choose again.
void TSCRSetup::ReturnToDirectoryPage() {
    Notebook.SetPageIndex(kPageDirectory);
    NotebookPageChanged();
}

// Always false, so btnNextClick stops without moving past the Directory page.
bool TSCRSetup::RefuseDirectory(std::string_view messageKey) {
    platform::ShowMessage(LangStr(messageKey), kApplicationTitle, platform::MB_ICONERROR_);
    ReturnToDirectoryPage();
    return false;
}

void TSCRSetup::ReportInstallFailure(const TInstallResult& Result) {
    // Only a checksum failure gets the damaged-download text, which also says nothing was
    // installed.
    const char* const key = Result.FailedStep == InstallStep::Checksum ? kMsgDamagedDownload : kMsgInstallError;
    std::u16string message = text::ReplaceAll(LangStr(key), u"%s", Package.SetupHeader.Title());
    // The two causes a user can mend: room on the disk, and rights to the folder.
    const std::uint32_t cause = Result.Cause;
    // Two distinct system codes both mean a full disk and get the same added line.
    if (cause == platform::ERROR_DISK_FULL_ || cause == platform::ERROR_HANDLE_DISK_FULL_)
        message += u"\n\n" + LangStr(kMsgDiskFull);
    else if (cause == platform::ERROR_ACCESS_DENIED_)
        message += u"\n\n" + LangStr(kMsgAccessDeniedCause);
    platform::ShowMessage(message, Window.Caption(), platform::MB_ICONERROR_);
    Window.Close();
}

bool TSCRSetup::MakeUniqueFileName(std::u16string& FileName, const std::u16string& Dir) {
    // Forwards to the routine of the same name with this package's title as the extra argument.
    return ::MakeUniqueFileName(FileName, Dir, Package.SetupHeader.Title());
}

void TSCRSetup::CopyStarted() {
    // Clearing passed_ makes the first CopyProgress call repaint whatever lastPass_ still holds
    // from an earlier copy.
    passed_ = false;
    platform::Application::SetBusyCursor(true);
    Window.SetEnabled(false);
}

void TSCRSetup::CopyEnded() {
    Window.SetEnabled(true);
    platform::Application::SetBusyCursor(false);
}

void TSCRSetup::CopyProgress(int Percent) {
    // Setting the position only on a change saves a call when chunks are smaller than one percent.
    if (ProgressBar.Position() != Percent) ProgressBar.SetPosition(Percent);
    // Each repaint and message pass is a round trip to the window system: a few dozen a
    // second keep the window alive, one per chunk would slow a large copy down.
    const std::uint64_t now = platform::TickCount();
    // For example, with lastPass_ at 1000 a call at 1030 is skipped (30 < 40), and a call at 1040
    // repaints and passes messages.
    if (passed_ && now - lastPass_ < kProgressPassMs) return;
    passed_ = true;
    lastPass_ = now;
    ProgressBar.Repaint();
    platform::Application::ProcessMessages();
}

bool TSCRSetup::btnOKClick() {
    // The elevated run does the installation itself; this window only records its outcome and
    // closes.
    if (NeedsElevation()) {
        // A refused prompt leaves the user where the choice is made.
        const Outcome elevated = RunElevated(commandLine_, Package, edDirectory.Caption());
        // Any outcome but Relayed (a refused prompt, say) keeps the wizard on its page for another
        // try.
        if (elevated != Outcome::Relayed) return false;
        InstallationRan = true;
        outcome_ = elevated;
        Window.Close();
        // False even after closing, so btnNextClick changes no page on a closing window.
        return false;
    }
    // The bar's maximum of 100 matches the percentages CopyProgress receives.
    Notebook.SetPageIndex(kPageProgress);
    btnNext.SetVisible(false);
    ProgressBar.SetMax(100);

    const TInstallResult result = RunInstallation(Package, edDirectory.Caption(), installOptions_, *this);
    // The directory the installation settled on is written back even when it was refused, so the
    // box shows what was checked.
    if (!result.Directory.empty()) edDirectory.SetCaption(result.Directory);
    if (result.DirectoryRefused()) return RefuseDirectory(result.MessageKey);
    InstallationRan = true;
    outcome_ = result.ToOutcome();
    if (!result.Succeeded()) {
        // The message box comes before Window.Close inside ReportInstallFailure; true still lets
        // btnNextClick step from the Progress page.
        ReportInstallFailure(result);
        return true;
    }
    // Shown only after a successful installation, and only in preview mode.
    if (PreviewOnlyMode) platform::ShowMessage(text::Widen(kPreviewNotice), Package.SetupHeader.Title(), platform::MB_ICONINFORMATION_);
    // With a readme, the page stays on Progress and btnNextClick then steps from it (3) to Readme
    // (4).
    if (Package.SetupHeader.ReadmeSize() == 0) Notebook.SetPageIndex(kPageFinished);
    return true;
}

Outcome TSCRSetup::RunOutcome() const {
    // A window that closed with no installation, by Cancel or the elevation hand-off failing to
    // relay, counts as cancelled.
    if (Window.Closed() && !InstallationRan) return Outcome::Cancelled;
    return outcome_;
}

Outcome RunWizard(TSetupPackage& Package, const TCommandLine& CommandLine) {
    // FormCreate must come before Run: captions, texts and the start page are set there, not in
    // the constructor.
    TSCRSetup form(Package, CommandLine);
    form.FormCreate();
    form.Window.Run();
    // Read once Run returns, so it reflects the final state of InstallationRan and outcome_.
    return form.RunOutcome();
}
