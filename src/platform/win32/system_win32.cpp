/*
 * Win32 versions of the platform layer's system functions: process and OS queries, token checks
 * for elevation and the system account, clocks, CRC-32, a byte comparison of a file with the
 * running executable's headers, exact conversion to the ANSI code page, message boxes, shell
 * launches, an elevated rerun of this program and a folder chooser. The functions keep no state of
 * their own. Those that show a window take win32::MainWindow() as owner. Text crosses the API as
 * UTF-16 through win32::W and win32::U, without conversion.
 */
#include "../system.h"
#include "../ui.h"

#include "crc32_clmul.h"
#include "win32.h"

#include <cstring>

namespace platform {

// The system's command-line buffer is copied into the returned string, so the result does not
// depend on that buffer.
std::u16string CommandLine() { return win32::U(GetCommandLineW()); }

// Every field but ok is filled only when GetVersionExW succeeds; on failure the others keep
// OsVersionInfo's own initial values.
OsVersionInfo OsVersion() {
    OSVERSIONINFOW info{};
    // GetVersionExW needs the structure's size set before the call, so it can tell which structure
    // it was given.
    info.dwOSVersionInfoSize = sizeof(info);
    OsVersionInfo out;
#if defined(_MSC_VER)
#pragma warning(suppress : 4996)
#endif
    out.ok = GetVersionExW(&info) != 0;
    if (out.ok) {
        out.platformId = info.dwPlatformId;
        out.major = info.dwMajorVersion;
        out.minor = info.dwMinorVersion;
        out.servicePack = win32::U(info.szCSDVersion);
    }
    return out;
}

// sid stays null when the token cannot be opened or read. On success sid points into info_, whose
// union leaves room for a TOKEN_USER followed by the largest SID. The SID therefore lives only as
// long as this object, which is why copying is deleted.
win32::AccountSid::AccountSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(win32::kThisProcess, TOKEN_QUERY, &token)) return;
    // Owns the token, so it is closed on every return after this point.
    const win32::HandlePtr owned(token);
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, &info_, sizeof info_, &size)) sid = info_.user.User.Sid;
}

// True only when the user SID could be read and equals the well-known local system SID; an
// unreadable token gives false.
bool IsSystemAccount() {
    const win32::AccountSid account;
    return account.sid && IsWellKnownSid(account.sid, WinLocalSystemSid);
}

bool IsElevated() {
    // The system's own notion: a token is elevated when it holds the Administrators group or
    // a privilege UAC takes from a filtered token (backup, restore, taking ownership,
    // debugging, ...), as an administrator's does after the consent prompt or without UAC.
    // The system account's is; asking for it as well keeps that plain.
    HANDLE token = nullptr;
    // A token that cannot be opened counts as elevated, as does one whose elevation cannot be
    // queried below.
    if (!OpenProcessToken(win32::kThisProcess, TOKEN_QUERY, &token)) return true;
    const win32::HandlePtr owned(token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return !GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) ||
           elevation.TokenIsElevated != 0 || IsSystemAccount();
}

std::uint16_t UserInterfaceLanguage() { return GetUserDefaultUILanguage(); }

std::uint64_t TickCount() { return GetTickCount64(); }

std::uint32_t LastError() { return GetLastError(); }
std::uint32_t ProcessId() { return GetCurrentProcessId(); }

DateTime LocalTime() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return {{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}};
}

std::uint64_t PerformanceCounter() {
    LARGE_INTEGER value;
    // The clock TickCount reads: one function fewer to import.
    if (!QueryPerformanceCounter(&value)) return GetTickCount64();
    return static_cast<std::uint64_t>(value.QuadPart);
}

std::uint32_t Crc32(std::uint32_t Crc, const void* Data, std::size_t Size) { return Crc32Clmul(Crc, Data, Size); }

// Reads the first SizeOfHeaders bytes of the file and compares them byte for byte with the headers
// mapped for this process's executable. Before comparing, the ImageBase field in the file's copy
// is overwritten with the mapped value. Returns false when there is no module handle, when the
// read comes up short or when the field lies outside the headers.
bool IsRunningImage(ByteSource& file) {
    const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    if (!image) return false;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    // e_lfanew is the offset of the NT headers from the start of the mapped image.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    const DWORD size = nt->OptionalHeader.SizeOfHeaders;
    std::string bytes(size, '\0');
    if (file.ReadAt(0, bytes.data(), size) != size) return false;
    // The loader writes the address it chose into the mapped header's ImageBase.
    const auto base = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&nt->OptionalHeader.ImageBase) - image);
    // The field must lie within the bytes read, or the copy below would write past the end of the
    // buffer.
    if (base + sizeof nt->OptionalHeader.ImageBase > size) return false;
    std::memcpy(bytes.data() + base, image + base, sizeof nt->OptionalHeader.ImageBase);
    return std::memcmp(bytes.data(), image, size) == 0;
}

// Succeeds only when every character has an exact mapping in the active ANSI code page; on false,
// out is empty. Empty input succeeds with an empty out.
bool ToAnsiExact(std::u16string_view text, std::string& out) {
    out.clear();
    if (text.empty()) return true;
    const auto* in = reinterpret_cast<const wchar_t*>(text.data());
    const int units = static_cast<int>(text.size());
    // A UTF-8 system code page takes neither the flag nor the default-character report.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* used = utf8 ? nullptr : &usedDefault;
    // This first pass only measures. With no buffer, the call returns the byte count needed, and
    // usedDefault reports whether any character would have been replaced.
    const int bytes = WideCharToMultiByte(CP_ACP, flags, in, units, nullptr, 0, nullptr, used);
    if (bytes <= 0 || usedDefault) return false;
    out.resize(static_cast<std::size_t>(bytes));
    // The second pass must produce the same count and still need no default character; otherwise
    // the partial output is discarded.
    if (WideCharToMultiByte(CP_ACP, flags, in, units, out.data(), bytes, nullptr, used) != bytes || usedDefault) {
        out.clear();
        return false;
    }
    return true;
}

// The main window owns the box only while it is visible. Without an owner, MB_TASKMODAL disables
// the thread's top-level windows instead. Right-to-left reading and alignment are added when the
// application is set right to left.
int ShowMessage(const std::u16string& text, const std::u16string& caption, unsigned flags) {
    HWND owner = win32::MainWindow();
    if (owner && !(GetWindowLongPtrW(owner, GWL_STYLE) & WS_VISIBLE)) owner = nullptr;
    if (Application::RightToLeft()) flags |= MB_RTLREADING | MB_RIGHT;
    return MessageBoxW(owner, win32::W(text), win32::W(caption), flags | (owner ? 0 : MB_TASKMODAL));
}

}  // namespace platform

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "../files.h"

namespace platform {

// Returns whether ShellExecuteExW succeeded. An empty verb, parameters or directory is passed as
// null, so the shell uses its default, for example the file's default verb. SEE_MASK_FLAG_NO_UI
// keeps the shell from showing error dialogs of its own.
bool ShellOpen(bool ownedByMainForm, const std::u16string& verb, const std::u16string& file,
               const std::u16string& parameters, const std::u16string& directory, int showCommand) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Without NOASYNC the start may still be under way on another thread when the call
    // returns, and the caller may end, or let go of the file, right after.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = ownedByMainForm ? win32::MainWindow() : nullptr;
    info.lpVerb = verb.empty() ? nullptr : win32::W(verb);
    info.lpFile = win32::W(file);
    info.lpParameters = parameters.empty() ? nullptr : win32::W(parameters);
    info.lpDirectory = directory.empty() ? nullptr : win32::W(directory);
    info.nShow = showCommand;
    return ShellExecuteExW(&info) != FALSE;
}

// Starts this program's own executable again through the runas verb with the given parameters,
// then waits for it to end while still handling this process's messages. Returns false only when
// the start fails, as it does when the elevation prompt is declined; otherwise exitCode receives
// the child's exit code. The main window is hidden while the child runs and is not shown again
// here.
bool RunElevated(const std::u16string& parameters, std::uint32_t& exitCode) {
    const std::u16string self = ModulePath();
    HWND window = win32::MainWindow();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.hwnd = window;
    info.lpVerb = L"runas";
    info.lpFile = win32::W(self);
    info.lpParameters = win32::W(parameters);
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return false;
    // Owns the process handle that SEE_MASK_NOCLOSEPROCESS makes the shell return, so it is closed
    // when the function returns.
    const win32::HandlePtr process(info.hProcess);
    if (window) ShowWindow(window, SW_HIDE);
    // A window that stops answering would hold up whoever sends a message to every window.
    while (MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
        Application::ProcessMessages();
    // Reached when the wait returns anything but pending input, normally because the process
    // handle is signalled as the child ends.
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    exitCode = code;
    return true;
}

namespace {

// Keeps CoInitialize and CoUninitialize balanced for one scope: the destructor uninitialises only
// after a successful initialise, and a copy would uninitialise twice.
struct ComScope {
    ComScope() : ok(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComScope() {
        if (ok) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool ok;
};

// Returns false for a null list or for an item with no file system path, such as a virtual shell
// folder.
bool FolderPath(PCIDLIST_ABSOLUTE pidl, std::u16string& path) {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (!pidl || !SHGetPathFromIDListW(pidl, buffer)) return false;
    path = win32::U(buffer);
    return true;
}

// data is the lParam that BrowseForFolder passes, a pointer to its Folder string. On
// initialisation the dialog is centred on the screen and, if that folder exists, preselected. On
// each selection change, OK is enabled only for an item that resolves to an existing directory.
int CALLBACK BrowseCallback(HWND dialog, UINT msg, LPARAM lp, LPARAM data) noexcept {
    const auto* folder = reinterpret_cast<const std::u16string*>(data);
    if (msg == BFFM_INITIALIZED) {
        RECT r;
        GetWindowRect(dialog, &r);
        const int w = r.right - r.left, h = r.bottom - r.top;
        SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2,
                     0, 0, SWP_NOSIZE | SWP_NOZORDER);
        if (!folder->empty() && DirectoryExists(*folder))
            SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(win32::W(*folder)));
    } else if (msg == BFFM_SELCHANGED) {
        std::u16string path;
        const bool ok = FolderPath(reinterpret_cast<PCIDLIST_ABSOLUTE>(lp), path) && DirectoryExists(path);
        SendMessageW(dialog, BFFM_ENABLEOK, 0, ok ? 1 : 0);
    }
    return 0;
}

}  // namespace

// Folder is both the starting selection and the result. It changes only when the user picks an
// item with a file system path; cancelling, or an item without one, returns false.
bool BrowseForFolder(std::u16string& Folder, const std::u16string& Text, int HelpContext) {
    (void)HelpContext;  // the folder dialog has no help button
    ComScope com;
    HWND active = GetActiveWindow();
    wchar_t display[MAX_PATH + 1] = {};
    BROWSEINFOW info{};
    info.hwndOwner = win32::MainWindow();
    info.pidlRoot = nullptr;
    info.pszDisplayName = display;
    info.lpszTitle = win32::W(Text);
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(&Folder);
    win32::PidlPtr chosen(SHBrowseForFolderW(&info));
    // Gives activation back to the window that had it before the dialog, but only if that window
    // still exists.
    if (active && IsWindow(active)) SetActiveWindow(active);
    std::u16string path;
    if (!chosen || !FolderPath(chosen.get(), path)) return false;
    const bool driveRoot = path.size() == 3 && path[1] == u':' && path[2] == u'\\';
    if (!driveRoot && !path.empty() && path.back() == u'\\') path.pop_back();
    Folder = path;
    return true;
}

}  // namespace platform
