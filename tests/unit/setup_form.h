// The wizard of a run with the given command line, made as the program's entry makes it: the
// command line and the package read once, the translations built, the form created.
#pragma once

#include <memory>
#include <string>

#include "common/lang.h"
#include "platform/system.h"
#include "entry/exit_codes.h"
#include "setupmain/cmdline.h"
#include "setupmain/form.h"
#include "setupmain/scope.h"
#include "setupmain/setup_package.h"

struct EntryState {
    explicit EntryState(const std::u16string& commandLine)
        : entryLine_(ParseCommandLine(commandLine)), entryPackage_(LoadSetupPackage()) {
        const std::uint16_t asked = entryLine_.Language ? entryLine_.Language : platform::UserInterfaceLanguage();
        if (entryPackage_.Intact && !ChooseLanguage(entryPackage_, asked, u"")) entryPackage_.Intact = false;
        if (entryPackage_.LanguageRead) LoadLangSection(entryPackage_.LangText, u"Setup");
    }
    TCommandLine entryLine_;
    TSetupPackage entryPackage_;
};

class TestForm final : private EntryState, public TSCRSetup {
public:
    explicit TestForm(const std::u16string& commandLine)
        : EntryState(commandLine), TSCRSetup(entryPackage_, entryLine_) {
        FormCreate();
    }
    // The exit code the run would end with now.
    int ExitCode() const {
        const Outcome outcome = RunOutcome();
        return outcome == Outcome::Relayed ? RelayedExitCode() : ExitCodeFor(outcome);
    }
};

inline std::unique_ptr<TestForm> CreateSetupForm(const std::u16string& commandLine) {
    return std::make_unique<TestForm>(commandLine);
}
