// The setup's switches and exit codes, one table each: its help box, the winget manifest of an
// installer and the documentation all say what these say.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// How a run ended, for unattended deployment.
enum ExitCodes : int {
    kExitDone = 0,
    kExitDamaged = 1,
    kExitDirectoryRefused = 2,
    kExitInstallFailed = 3,
    kExitCancelled = 4,
    // The code Windows installers give for "done, a restart completes it" (ERROR_SUCCESS_REBOOT_REQUIRED).
    kExitRestartNeeded = 3010,
};

struct TExitCodeRow {
    ExitCodes Code;
    std::string_view Help;  // the help box's words
    // winget's ReturnResponse for it; empty for success, which a manifest does not list.
    std::string_view WingetResponse;
};

inline constexpr TExitCodeRow kExitCodeTable[] = {
    {kExitDone, "done", ""},
    // winget has checked the file's hash, so a damaged package is the published file itself:
    // only its publisher can mend it.
    {kExitDamaged, "damaged package", "contactSupport"},
    // The folder, given or the default, cannot be created or used: another one is the answer.
    // So is a switch's value it does not know.
    {kExitDirectoryRefused, "folder or language refused", "invalidParameter"},
    // One code for several causes (a full disk, a file in use, no memory), each undone: no
    // narrower response fits them all.
    {kExitInstallFailed, "failed", "custom"},
    {kExitCancelled, "cancelled", "cancelledByUser"},
    // A file in use is replaced or removed at the next start.
    {kExitRestartNeeded, "done, restart to complete", "rebootRequiredToFinish"},
};

// What the command line makes of a switch.
enum class SwitchEffect { Silent, Folder, Log, PreviewOnly, Language, Scope };

// The keys of a winget manifest's InstallerSwitches, in the order winget writes them: the
// folder last, as /D= has to be. A switch serves those whose bits (1 << index) it has.
inline constexpr std::string_view kWingetSwitchKeys[] = {"Silent", "SilentWithProgress", "Log", "InstallLocation"};
enum : unsigned {
    kWingetSilent = 1u << 0,
    kWingetSilentWithProgress = 1u << 1,
    kWingetLog = 1u << 2,
    kWingetInstallLocation = 1u << 3,
};

struct TSwitchRow {
    // As the help box shows it: "folder" and "file" stand for the argument, brackets for an
    // optional one, ", " between two spellings.
    std::string_view Usage;
    std::string_view Help;
    SwitchEffect Effect;
    unsigned Winget = 0;
    // The manifest's value, with winget's <INSTALLPATH> or <LOGPATH> for the argument.
    std::string_view WingetValue = {};
};

inline constexpr TSwitchRow kSwitchTable[] = {
    // Without the wizard there is no progress to show: both silent modes are /S.
    {"/S", "silent", SwitchEffect::Silent, kWingetSilent | kWingetSilentWithProgress, "/S"},
    // The rest of the command line as it stands, which winget's folder last and unquoted is.
    {"/D=folder", "the folder: last, unquoted", SwitchEffect::Folder, kWingetInstallLocation, "/D=<INSTALLPATH>"},
    {"/LOG=file, -log file", "log to file", SwitchEffect::Log, kWingetLog, "/LOG=\"<LOGPATH>\""},
    {"-silent [folder]", "/S [/D=folder]", SwitchEffect::Silent},
    {"-previewonly", "change nothing", SwitchEffect::PreviewOnly},
    {"/LANG=id", "language: 1031 or 0x0407", SwitchEffect::Language},
    {"/CURRENTUSER", "for the current user", SwitchEffect::Scope},
    {"/ALLUSERS", "for all users (elevated)", SwitchEffect::Scope},
};

namespace usage_detail {

// Writes the help box's text to out, or only counts it when out is null; returns its length.
constexpr std::size_t WriteHelpText(char* out) {
    std::size_t length = 0;
    const auto put = [&](std::string_view s) {
        for (const char c : s) {
            if (out) out[length] = c;
            ++length;
        }
    };
    for (const TSwitchRow& row : kSwitchTable) {
        put(row.Usage);
        put("\t");
        put(row.Help);
        put("\n");
    }
    put("\nExit codes:");
    for (const TExitCodeRow& row : kExitCodeTable) {
        char digits[10] = {};
        std::size_t first = sizeof digits;
        for (auto value = static_cast<unsigned>(row.Code); first == sizeof digits || value; value /= 10)
            digits[--first] = static_cast<char>('0' + value % 10);
        put("\n");
        put(std::string_view(digits + first, sizeof digits - first));
        put("\t");
        put(row.Help);
    }
    return length;
}

}  // namespace usage_detail

// The help box's text, NUL-terminated, made while compiling: a line for each switch, then the
// exit codes.
constexpr std::array<char, usage_detail::WriteHelpText(nullptr) + 1> HelpBoxText() {
    std::array<char, usage_detail::WriteHelpText(nullptr) + 1> text{};
    usage_detail::WriteHelpText(text.data());
    return text;
}
