#include "power_override.h"

#include "../common/text.h"
#include "../platform/files.h"
#include "../platform/system.h"
#include "run_log.h"
#include "uninstall_entry.h"
#include "user_record.h"

namespace {

// powercfg /requestsoverride process <name> [request types]: without types the override goes.
void RunPowercfg(const TInstallation& installation, const char16_t* types) {
    // The override is the machine's: an installation for its user alone neither sets nor clears it.
    if (!installation.ForMachine) return;
    const std::u16string system = GetSystemDir();
    std::u16string program = system;
    if (program.empty() || program.back() != u'\\') program += u'\\';
    program += u"powercfg.exe";
    if (!platform::FileExists(program)) return;
    const std::u16string name(text::FileNamePart(installation.ScrPath));
    // The name is one parameter of powercfg even when it holds a blank.
    const std::u16string parameters = u"/requestsoverride process " +
                                      (name.find(u' ') == std::u16string::npos ? name : u"\"" + name + u"\"") + types;
    LogStep(platform::ShellOpen(false, u"", program, parameters, system, platform::SW_HIDE_), "Run",
            text::Spaced(program, parameters));
}

}  // namespace

void RequestPowerOverride(const TInstallation& Installation) { RunPowercfg(Installation, u" display"); }

Removal ReleasePowerOverride(TInstallation& Installation) {
    const std::u16string name = text::AsciiLower(text::FileNamePart(Installation.ScrPath));
    const std::u16string& Title = Installation.Title;
    for (const std::u16string& other :
         {LoadInstalledFileName(Title), RegisteredScreensaver(Title, true), RegisteredScreensaver(Title, false)}) {
        if (text::AsciiLower(text::FileNamePart(other)) == name &&
            !SamePath(std::u16string(text::DirPart(other)), Installation.Dir) && platform::FileExists(other)) {
            LogLine("Keep the power override (another installation's screensaver has the name)", other);
            return Removal::Done;
        }
    }
    RunPowercfg(Installation, u"");
    return Removal::Done;
}
