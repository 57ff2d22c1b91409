#include "setup.h"

#include "../common/lang.h"
#include "../common/text.h"
#include "../package/languages.h"
#include "../package/usage.h"
#include "../platform/system.h"
#include "../platform/ui.h"
#include "../setupmain/cmdline.h"
#include "../setupmain/form.h"
#include "../setupmain/handoff.h"
#include "../setupmain/install.h"
#include "../setupmain/traces.h"
#include "../setupmain/run_log.h"
#include "../setupmain/scope.h"
#include "../setupmain/setup_package.h"
#include "../setupmain/uninstall.h"
#include "exit_codes.h"

namespace {

constexpr char kMsgCorrupted[] = "The file is corrupted. Setup can not continue.";
// Never translated, as the switches themselves. Narrow: half the bytes. Made while compiling,
// so that the tables cost the stub nothing.
constexpr auto kHelp = HelpBoxText();

// One handler for every failure from the first read on: nothing is installed. The message
// is translated once the package's language could be read.
Outcome ReportCorruptedPackage() {
    platform::ShowMessage(LangStr(kMsgCorrupted), kApplicationTitle, platform::MB_ICONERROR_);
    platform::Application::Terminate();
    return Outcome::Damaged;
}

// What the run is, as its log names it.
const char* RunName(const TCommandLine& commandLine, const TSetupPackage& package, bool delFile) {
    if (commandLine.Mode == RunMode::Help) return "Help";
    if (delFile) return "Uninstaller removal";
    // The same words as a package found damaged during the copy.
    if (!package.Intact) return "Damaged package";
    const bool uninstaller = package.IsUninstaller();
    if (commandLine.Silent()) return uninstaller ? "Silent uninstall" : "Silent install";
    if (commandLine.PreviewOnly()) return "Preview";
    return uninstaller ? "Uninstall" : "Wizard";
}

Outcome Run(const TCommandLine& commandLine, TSetupPackage& package) {
    // Only an uninstaller receives the hand-off; any other image runs as it always does.
    const bool delFile = commandLine.Mode == RunMode::DelFile && package.IsUninstaller();
    // An uninstaller's temporary copy speaks as the uninstaller it removes.
    const std::u16string installedName(text::FileNamePart(delFile ? commandLine.DelFileTarget()
                                                          : package.IsUninstaller() ? platform::ModulePath()
                                                                                    : std::u16string()));
    if (package.Intact &&
        !ChooseLanguage(package, commandLine.Language ? commandLine.Language : platform::UserInterfaceLanguage(), installedName))
        package.Intact = false;
    if (languages::IsRightToLeft(package.Language)) platform::Application::SetRightToLeft();
    if (!delFile) {
        if (package.LanguageRead) LoadLangSection(package.LangText, u"Setup");
        // A name that is no plain name damages the package as much as a wrong size.
        if (package.Intact && !PackageNamesArePlain(package)) package.Intact = false;
    }
    LogLine(RunName(commandLine, package, delFile));
    const bool refused = commandLine.LanguageRefused;
    if (commandLine.Mode == RunMode::Help || refused) {
        if (refused) LogLine("Language refused");
        // A switch it does not know is answered with the ones it does.
        if (!commandLine.Silent() || !refused)
            platform::ShowMessage(text::Widen(kHelp.data()), kApplicationTitle,
                                  refused ? platform::MB_ICONERROR_ : platform::MB_ICONINFORMATION_);
        return refused ? Outcome::SwitchRefused : Outcome::Done;
    }
    if (package.Intact) LogLine("Language", package.Language ? text::DecimalText(package.Language) : u"default");
    if (delFile) return RunDelFile(commandLine, package);
    // A silent run of a damaged package has nothing to show and nothing to do: it ends before
    // the application and its window are made.
    if (commandLine.Silent() && !package.Intact) return Outcome::Damaged;

    platform::Application::SetTitle(kApplicationTitle);
    if (!package.Intact) return ReportCorruptedPackage();
    if (commandLine.Silent() || package.IsUninstaller()) platform::Application::SetShowMainForm(false);
    if (package.IsUninstaller()) return RunUninstall(package, commandLine);
    if (commandLine.Silent()) return InstallSilently(package, commandLine);
    return RunWizard(package, commandLine);
}

}  // namespace

int SetupMain(std::u16string_view commandLine) {
    const TCommandLine line = ParseCommandLine(commandLine);
    const TRunLog log(line.LogFile, std::u16string(commandLine));
    TSetupPackage package = LoadSetupPackage();
    const Outcome outcome = Run(line, package);
    // Built by the run from the package, released here whatever the run was.
    FreeLangStrings();
    const int code = outcome == Outcome::Relayed ? RelayedExitCode() : ExitCodeFor(outcome);
    LogLine("Exit code", text::DecimalText(code));
    return code;
}
