#include "scope.h"

#include "../common/text.h"
#include "../platform/files.h"
#include "../platform/system.h"
#include "run_log.h"

namespace {
int relayed = 0;
}  // namespace

TScope InstallScope(TScope Fixed, TScope Asked) {
    if (Fixed != TScope::Choose) return Fixed;
    if (Asked != TScope::Choose) return Asked;
    return platform::IsElevated() ? TScope::Machine : TScope::User;
}

bool NeedsElevation(bool ForMachine, const TCommandLine& CommandLine) {
    return ForMachine && !CommandLine.Elevated && !CommandLine.PreviewOnly() && !platform::IsElevated();
}

Outcome RunElevated(const TCommandLine& CommandLine, const TSetupPackage& Package, const std::u16string& Folder) {
    // Appended piece by piece: each sum of strings would be a temporary of its own.
    std::u16string parameters = kElevatedSwitch;
    if (CommandLine.Silent()) parameters += u" /S";
    parameters += u" /ALLUSERS";
    if (const std::uint16_t language = Package.Language ? Package.Language : CommandLine.Language) {
        parameters += u" /LANG=";
        parameters += text::DecimalText(language);
    }
    if (const std::u16string log = RunLogPath(); !log.empty()) {
        parameters += u" \"/LOG=";
        parameters += log;
        parameters += u'"';
    }
    if (!Folder.empty()) {
        // The elevated run works in a folder of the system's choosing: a relative folder means
        // the one this run was started in.
        parameters += u" /D=";
        parameters += platform::FullPath(Folder);
    }
    std::uint32_t code = 0;
    if (!platform::RunElevated(parameters, code)) {
        const std::uint32_t cause = platform::LastError();
        LogResult(cause, "Start elevated", parameters);
        return cause == platform::ERROR_CANCELLED_ ? Outcome::Cancelled : Outcome::InstallFailed;
    }
    LogLine("Elevated run ended", text::DecimalText(code));
    relayed = static_cast<int>(code);
    return Outcome::Relayed;
}

int RelayedExitCode() { return relayed; }
