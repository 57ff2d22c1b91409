#include "install.h"

#include <vector>

#include "../common/text.h"
#include "../package/package.h"
#include "../platform/files.h"
#include "../platform/system.h"
#include "destination.h"
#include "readme_copy.h"
#include "run_log.h"
#include "scope.h"
#include "staged_files.h"
#include "sysroutines.h"
#include "traces.h"
#include "uninstaller_file.h"
#include "uninstall_entry.h"

namespace {

// Files and folders this run created, removed again when it fails.
struct RunLeftovers {
    std::vector<std::u16string> files;
    std::vector<std::u16string> folders;  // outermost first

    void Remove() {
        for (auto it = files.rbegin(); it != files.rend(); ++it) LogRemoval(TryDeleteFile(*it), "Remove file", *it);
        // Only empty folders go: anything else in it is not ours.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            LogRemoval(platform::RemoveEmptyDirectory(*it), "Remove folder", *it);
    }
};

TInstallResult Refused(InstallStep step, std::string_view messageKey, const std::u16string& directory = {},
                       std::uint32_t cause = 0) {
    TInstallResult result;
    result.FailedStep = step;
    result.Cause = cause;
    result.MessageKey = messageKey;
    result.Directory = directory;
    return result;
}

}  // namespace

TInstallOptions InstallOptionsFor(const TCommandLine& CommandLine) {
    TInstallOptions options;
    options.PreviewOnly = CommandLine.PreviewOnly();
    options.OpenSettings = !CommandLine.PreviewOnly() && !CommandLine.Silent();
    return options;
}

TInstallResult RunInstallation(TSetupPackage& Package, const std::u16string& Directory, const TInstallOptions& Options,
                               TProgressSink& Sink) {
    const bool preview = Options.PreviewOnly;
    const TSetupHeader& header = Package.SetupHeader;
    LogLine(Options.ForMachine ? "For all users" : "For the current user");
    const TDirectoryCheck check = CheckDestinationDirectory(Directory, preview);
    if (!check.Accepted) {
        LogLine("Folder refused:", Directory);
        return Refused(InstallStep::Directory, check.MessageKey);
    }
    const std::u16string& Dir = check.Text;
    const std::u16string Title = header.Title();

    std::u16string TargetFileName = Dir + std::u16string(text::FileNamePart(header.ScrFileName()));
    if (!MakeUniqueFileName(TargetFileName, Dir, Title)) return Refused(InstallStep::FileName, KeyOf(kMsgAccessDenied), Dir);

    RunLeftovers written;
    written.folders = check.Created;
    // An earlier installation's files stay as they are until every new one is whole.
    TStagedFiles staged;
    platform::File target;
    std::u16string targetPath = TargetFileName;
    if (!preview) {
        // Only the remembered file of an earlier installation may be replaced; any other name
        // was free a moment ago and must still be. Until it is whole the file goes with its
        // handle, also when the process is ended.
        target = staged.Create(TargetFileName, targetPath);
        if (!target.IsOpen()) {
            LogResult(staged.Cause(), "Create file", targetPath);
            return Refused(InstallStep::Target, KeyOf(kMsgAccessDenied), Dir, staged.Cause());
        }
        written.files.push_back(targetPath);
    }

    TInstallResult result;
    result.Directory = Dir;
    const std::u16string ScrName(text::FileNamePart(TargetFileName));
    const bool hasReadme = header.ReadmeSize() > 0;
    std::int64_t uninstallerBytes = 0;
    // The files in their order; any that fails ends the installation.
    std::u16string path;
    const TStepFailure failure = [&]() -> TStepFailure {
        if (!Package.Self.IsOpen()) return {InstallStep::CopyPayload, 0, nullptr, nullptr};
        if (TStepFailure copied = CopyScreensaver(Package, preview ? nullptr : &target, targetPath, Sink);
            copied.Step != InstallStep::None)
            return copied;
        if (!preview && !target.SetDeleteOnClose(false))
            return {InstallStep::CopyPayload, platform::LastError(), "Copy to", &targetPath};
        target.Close();
        if (preview) return {};

        if (hasReadme) {
            platform::File readme = staged.Create(Dir + ReadmeCopyName(Title), path);
            if (!readme.IsOpen()) return {InstallStep::ReadmeCopy, staged.Cause(), "Create file", &path};
            written.files.push_back(path);
            if (!WriteReadmeCopy(readme, Package.Readme) || !readme.SetDeleteOnClose(false))
                return {InstallStep::ReadmeCopy, platform::LastError(), "Write file", &path};
        }
        platform::File uninstaller = staged.Create(Dir + UninstallerFileName(ScrName), path);
        if (!uninstaller.IsOpen()) return {InstallStep::Uninstaller, staged.Cause(), "Create file", &path};
        written.files.push_back(path);
        if (const InstallStep step = WriteUninstaller(Package, uninstaller); step == InstallStep::Checksum)
            return {step, 0, "Damaged package", nullptr};
        else if (step != InstallStep::None || !uninstaller.SetDeleteOnClose(false))
            return {InstallStep::Uninstaller, platform::LastError(), "Write file", &path};
        uninstallerBytes = uninstaller.Size();
        uninstaller.Close();
        // Every file is whole: now the earlier installation's give way. Commit logs its own steps.
        if (!staged.Commit()) return {InstallStep::Replace, staged.Cause(), nullptr, nullptr};
        return {};
    }();
    if (failure.Step != InstallStep::None) {
        if (failure.Subject) LogResult(failure.Cause, failure.Action, *failure.Subject);
        else if (failure.Action) LogLine(failure.Action);
        result.FailedStep = failure.Step;
        result.Cause = failure.Cause;
        // Nothing of a failed installation stays: no files, and nothing registered that
        // would point at them.
        target.Close();
        if (!preview) written.Remove();
        return result;
    }
    if (preview) return result;
    result.RestartNeeded = staged.RestartNeeded();

    // Full paths from here on: a relative folder would mean another one to whoever reads them.
    const std::u16string folder = platform::FullPath(Dir);
    if (Options.OpenSettings) {
        // Once every file is in place: the settings open on the new screensaver, never on the
        // earlier one an upgrade replaces; in the installation folder, never the one the setup
        // was started from.
        platform::ShellOpen(false, u"install", folder + ScrName, u"", folder, platform::SW_SHOWNOACTIVATE_);
    }
    TInstallation installation{Package, Title, folder, folder + ScrName, folder + UninstallerFileName(ScrName),
                               hasReadme ? folder + ReadmeCopyName(Title) : u""};
    installation.ForMachine = Options.ForMachine;
    // The readme copy counted at a byte a character, as most of it is written.
    installation.Bytes =
        PayloadLength(header) + uninstallerBytes + static_cast<std::int64_t>(Package.Readme.size());
    WriteTraces(installation);
    return result;
}

std::u16string DefaultInstallDirectory(const TSetupHeader& Header, bool ForMachine) {
    const std::u16string registered = RegisteredInstallLocation(Header.Title(), ForMachine);
    if (!registered.empty()) return registered;
    if (ForMachine) return ComposeDefaultDir(Header.DefaultBaseDir(), Header.DefaultSubDir());
    // The user's own programs folder, where Windows keeps FOLDERID_UserProgramFiles unless it was
    // moved; that name is not known to every system the setup runs on. None without the
    // folder it lies in: a relative one would be the current folder's.
    const std::u16string local = GetShellFolderDir(platform::CSIDL_LOCAL_APPDATA_);
    return local.empty() ? local : ComposeDefaultDir(local + u"Programs", Header.DefaultSubDir());
}

Outcome InstallSilently(TSetupPackage& Package, const TCommandLine& CommandLine) {
    TInstallOptions options = InstallOptionsFor(CommandLine);
    options.ForMachine = InstallScope(Package.SetupHeader.Scope(), CommandLine.Scope) == TScope::Machine;
    const std::u16string& Directory = CommandLine.SilentDirectory;
    if (NeedsElevation(options.ForMachine, CommandLine)) return RunElevated(CommandLine, Package, Directory);
    const std::u16string folder = Directory.empty() ? DefaultInstallDirectory(Package.SetupHeader, options.ForMachine) : Directory;
    struct Unattended final : TProgressSink {} unattended;
    return RunInstallation(Package, folder, options, unattended).ToOutcome();
}
