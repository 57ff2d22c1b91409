#include "uninstall.h"

#include "../common/lang.h"
#include "../common/text.h"
#include "../platform/files.h"
#include "../platform/system.h"
#include "destination.h"
#include "readme_copy.h"
#include "scope.h"
#include "screensaver_file.h"
#include "traces.h"
#include "uninstall_entry.h"
#include "uninstaller_file.h"

namespace {
constexpr char kMsgQuestion[] = "Are you sure you want to remove %s and its components?";
}  // namespace

Outcome RunUninstall(TSetupPackage& Package, const TCommandLine& CommandLine) {
    const TSetupHeader& header = Package.SetupHeader;
    const std::u16string Title = header.Title();
    // The installation is where the uninstaller is: the screensaver and the readme lie beside it.
    const std::u16string self = platform::FullPath(platform::ModulePath());
    const std::u16string dir(text::DirPart(self));
    // One for all users is listed for the machine, or lies where only administrators write;
    // removing it takes their rights. One for its user alone never asks for them.
    const bool forMachine = ListedForMachine(Title, self) || InProtectedSystemFolder(dir);
    if (NeedsElevation(forMachine, CommandLine)) return RunElevated(CommandLine, Package, u"");
    if (!CommandLine.Silent()) {
        const std::u16string question = text::ReplaceAll(LangStr(kMsgQuestion), u"%s", Title);
        const int answer = platform::ShowMessage(question, text::Spaced(Title, LangStr("Uninstall")),
                                                 platform::MB_YESNO_ | platform::MB_ICONQUESTION_);
        if (answer != platform::IDYES_) return CommandLine.PreviewOnly() ? Outcome::Done : Outcome::Cancelled;
    }
    if (CommandLine.PreviewOnly()) return Outcome::Done;

    const std::u16string ScrName = InstalledScrName(text::FileNamePart(header.ScrFileName()), text::FileNamePart(self));
    TInstallation installation{Package, Title, dir, InstalledScreensaver(Title, dir, ScrName), self,
                               header.ReadmeSize() > 0 ? dir + ReadmeCopyName(Title) : u""};
    installation.Silent = CommandLine.Silent();
    installation.ForMachine = forMachine;
    return RemoveTraces(installation);
}
