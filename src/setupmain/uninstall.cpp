#include "uninstall.h"

#include "../common/lang.h"
#include "../common/text.h"
#include "../platform/files.h"
#include "../platform/system.h"
#include "readme_copy.h"
#include "screensaver_file.h"
#include "traces.h"
#include "uninstaller_file.h"

namespace {
constexpr char kMsgQuestion[] = "Are you sure you want to remove %s and its components?";
}  // namespace

Outcome RunUninstall(TSetupPackage& Package, const TCommandLine& CommandLine) {
    const TSetupHeader& header = Package.SetupHeader;
    const std::u16string Title = header.Title();
    if (!CommandLine.Silent()) {
        const std::u16string question = text::ReplaceAll(LangStr(kMsgQuestion), u"%s", Title);
        const int answer = platform::ShowMessage(question, text::Spaced(Title, LangStr("Uninstall")),
                                                 platform::MB_YESNO_ | platform::MB_ICONQUESTION_);
        if (answer != platform::IDYES_) return CommandLine.PreviewOnly() ? Outcome::Done : Outcome::Cancelled;
    }
    if (CommandLine.PreviewOnly()) return Outcome::Done;

    // The installation is where the uninstaller is: the screensaver and the readme lie beside it.
    const std::u16string self = platform::FullPath(platform::ModulePath());
    const std::u16string dir(text::DirPart(self));
    const std::u16string ScrName = InstalledScrName(text::FileNamePart(header.ScrFileName()), text::FileNamePart(self));
    TInstallation installation{Package, Title, dir, InstalledScreensaver(Title, dir, ScrName), self,
                               header.ReadmeSize() > 0 ? dir + ReadmeCopyName(Title) : u""};
    installation.Silent = CommandLine.Silent();
    return RemoveTraces(installation);
}
