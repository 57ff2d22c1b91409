#include "../system.h"

#include "../../common/crc32.h"
#include "../ui.h"
#include "standin.h"

namespace {

struct State {
    std::u16string commandLine = u"setup.exe";
    OsVersionInfo os{true, 2, 6, 1, u""};
    std::vector<standin::MessageRecord> messages;
    int answer = platform::IDOK_;
    std::u16string title;
    bool showMainForm = true;
    bool rightToLeft = false;
    bool terminated = false;
    std::vector<standin::ShellCall> shellCalls;
    std::vector<std::u16string> elevatedRuns;
    // An elevated run succeeds with exit code 0 unless a test sets nullopt, which RunElevated
    // treats as a refused prompt.
    std::optional<std::uint32_t> elevatedExitCode = 0;
    // BrowseForFolder answers Cancel until SetBrowseAnswer gives it a folder.
    bool browseAnswers = false;
    std::u16string browseAnswer, browseStart, browseText;
    int browseCount = 0;
    bool busy = false;
    std::uint64_t counter = 12345;
    // With step 0 the clock stands at 1000; with step 5, successive TickCount calls give 1005,
    // 1010, and so on.
    std::uint64_t ticks = 1000, tickStep = 0;
    bool systemAccount = false;
    // An administrator's elevated run, as most tests picture the setup's.
    bool elevated = true;
    std::uint16_t interfaceLanguage = 0x0409;
    bool runningImage = true;
    std::vector<std::string> trace;
    std::function<void()> pump;
    std::uint32_t lastError = 0;
    std::uint32_t processId = 4711;
    platform::DateTime time{{2024, 5, 6, 7, 8, 9, 10}};
};

// The State is made on first use, so setters called from any test or static initialiser find it
// already built.
State& S() {
    static State state;
    return state;
}

}  // namespace

namespace standin {
void SetCommandLine(const std::u16string& commandLine) { S().commandLine = commandLine; }
void SetOsVersion(const OsVersionInfo& info) { S().os = info; }
void SetLastError(std::uint32_t code) { S().lastError = code; }
std::vector<MessageRecord>& Messages() { return S().messages; }
void SetMessageAnswer(int answer) { S().answer = answer; }
std::vector<ShellCall>& ShellCalls() { return S().shellCalls; }
std::vector<std::u16string>& ElevatedRuns() { return S().elevatedRuns; }
void SetElevatedRunAnswer(std::optional<std::uint32_t> exitCode) { S().elevatedExitCode = exitCode; }
// The chosen folder is copied, so the pointer need not outlive the call.
void SetBrowseAnswer(const std::u16string* chosen) {
    S().browseAnswers = chosen != nullptr;
    S().browseAnswer = chosen ? *chosen : std::u16string();
}
const std::u16string& LastBrowseStart() { return S().browseStart; }
const std::u16string& LastBrowseText() { return S().browseText; }
int BrowseCount() { return S().browseCount; }
bool BusyCursor() { return S().busy; }
void SetPerformanceCounter(std::uint64_t value) { S().counter = value; }
void SetClockStep(std::uint64_t ms) { S().tickStep = ms; }
void SetSystemAccount(bool system) { S().systemAccount = system; }
void SetElevated(bool elevated) { S().elevated = elevated; }
void SetInterfaceLanguage(std::uint16_t id) { S().interfaceLanguage = id; }
void SetRunningImage(bool matches) { S().runningImage = matches; }
std::vector<std::string>& UiTrace() { return S().trace; }
void SetMessagePump(std::function<void()> pump) { S().pump = std::move(pump); }
// Keeps the OS version, counter, time and interface language, and moves the process id on (4711
// becomes 4712). Every other field, including the command line, elevation and system account,
// returns to its default.
void ResetProcess() {
    State fresh;
    fresh.os = S().os;
    fresh.counter = S().counter;
    fresh.processId = S().processId + 1;
    fresh.time = S().time;
    // The user's, not the process's.
    fresh.interfaceLanguage = S().interfaceLanguage;
    S() = std::move(fresh);
}
void Reset() {
    S() = State{};
    RebootDeletions().clear();
    RebootReplacements().clear();
    SetSleepHook(nullptr);
    ResetControls();
    ResetFileLocks();
    ResetShell();
    ResetRegistry();
}
}  // namespace standin

namespace platform {

std::u16string CommandLine() { return S().commandLine; }
OsVersionInfo OsVersion() { return S().os; }
bool IsSystemAccount() { return S().systemAccount; }
// The system account counts as elevated even after SetElevated(false).
bool IsElevated() { return S().elevated || S().systemAccount; }
std::uint16_t UserInterfaceLanguage() { return S().interfaceLanguage; }

// Advances the clock before returning, so the first reading already includes one step.
std::uint64_t TickCount() { return S().ticks += S().tickStep; }
std::uint32_t LastError() { return S().lastError; }
std::uint32_t ProcessId() { return S().processId; }
DateTime LocalTime() { return S().time; }

std::uint64_t PerformanceCounter() { return S().counter; }
bool IsRunningImage(ByteSource&) { return S().runningImage; }

std::uint32_t Crc32(std::uint32_t Crc, const void* Data, std::size_t Size) { return ::Crc32(Crc, Data, Size); }

// The stand-in's 8-bit code page is ISO 8859-1: every unit up to U+00FF, nothing else.
bool ToAnsiExact(std::u16string_view text, std::string& out) {
    out.clear();
    for (const char16_t c : text) {
        // For example, U+00E9 becomes the single byte 0xE9, while U+20AC fails. On failure the
        // output is emptied, so no partial text is left behind.
        if (c > 0xFF) {
            out.clear();
            return false;
        }
        out.push_back(static_cast<char>(c));
    }
    return true;
}

// Every message receives the same scripted answer, IDOK_ by default.
int ShowMessage(const std::u16string& text, const std::u16string& caption, unsigned flags) {
    S().messages.push_back({text, caption, flags});
    return S().answer;
}

void Application::SetTitle(const std::u16string& title) { S().title = title; }
const std::u16string& Application::Title() { return S().title; }
void Application::SetShowMainForm(bool show) { S().showMainForm = show; }
bool Application::ShowMainForm() { return S().showMainForm; }
void Application::Terminate() { S().terminated = true; }
bool Application::Terminated() { return S().terminated; }
void Application::ProcessMessages() {
    if (S().pump) S().pump();
}
void Application::SetRightToLeft() { S().rightToLeft = true; }
bool Application::RightToLeft() { return S().rightToLeft; }
void Application::SetBusyCursor(bool busy) {
    S().busy = busy;
    S().trace.push_back(busy ? "busy" : "idle");
}

bool ShellOpen(bool ownedByMainForm, const std::u16string& verb, const std::u16string& file,
               const std::u16string& parameters, const std::u16string& directory, int showCommand) {
    // Always reports success; nothing is started.
    S().shellCalls.push_back({ownedByMainForm, verb, file, parameters, directory, showCommand});
    return true;
}

bool RunElevated(const std::u16string& parameters, std::uint32_t& exitCode) {
    S().elevatedRuns.push_back(parameters);
    // A refused prompt sets the error code and leaves exitCode untouched.
    if (!S().elevatedExitCode) {
        S().lastError = ERROR_CANCELLED_;
        return false;
    }
    exitCode = *S().elevatedExitCode;
    return true;
}

// The call, its starting folder and its text are recorded before answering; on Cancel, Folder
// keeps its value. The help context is ignored.
bool BrowseForFolder(std::u16string& Folder, const std::u16string& Text, int) {
    ++S().browseCount;
    S().browseStart = Folder;
    S().browseText = Text;
    if (!S().browseAnswers) return false;
    Folder = S().browseAnswer;
    return true;
}

Form::Form() : caption_(u"Screen Saver Setup") {}
Form::~Form() = default;
void Form::SetCaption(const std::u16string& caption) { caption_ = caption; }
std::u16string Form::Caption() const { return caption_; }
bool Form::IsVisible() const { return visible_; }
// Marking the form closed keeps a later Run from showing it.
void Form::Close() {
    closed_ = true;
    visible_ = false;
}
void Form::SetEnabled(bool enabled) {
    enabled_ = enabled;
    S().trace.push_back(enabled ? "form enabled" : "form disabled");
}
// Tests drive the form directly; the stand-in loop only shows it.
void Form::Run() {
    // Returns at once instead of looping. Terminate, Close or a hidden main form leave the form
    // invisible.
    if (!S().terminated && !closed_ && S().showMainForm) visible_ = true;
}

}  // namespace platform
