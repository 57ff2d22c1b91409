/*
 * Runs a publisher's signing command on one file, with quoted paths put in place of its
 * placeholders. The constructor decides once whether the command signs in place ({file}) or writes
 * a copy ({in} to {out}). Sign builds the command line and runs it through the system shell. For
 * the copy form, it then moves the temporary ".signed.exe" file over the original. ShellQuoted
 * turns each path into a single word for /bin/sh or cmd.exe.
 */
#include "signing.h"

#include <cstdlib>
#include <system_error>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "fileio.h"
#include "scrpack.h"

namespace scrpack {

namespace {

std::string Replaced(std::string text, const std::string& placeholder, const std::string& value) {
    // The search resumes after the inserted value, so a value that itself contains the placeholder
    // is not replaced again.
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

// The command's exit code, or -1 when it could not run or did not end by itself.
int RunCommand(const std::string& command) {
#ifdef _WIN32
    // cmd.exe /c drops the outer quotes of a line that starts with one.
    const int status = std::system(("\"" + command + "\"").c_str());
    return status;
#else
    const int status = std::system(command.c_str());
    // std::system gives -1 when no shell could start, and a process ended by a signal is not
    // WIFEXITED; both cases report -1.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
#endif
}

}  // namespace

std::string ShellQuoted(const std::string& utf8) {
#ifdef _WIN32
    // A Windows path holds no double quote.
    return "\"" + utf8 + "\"";
#else
    std::string quoted = "'";
    for (const char c : utf8) {
        // A quote cannot stand inside single quotes, so it closes the quote, adds an escaped quote
        // and reopens: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
#endif
}

SigningCommand::SigningCommand(std::string commandLine) : commandLine_(std::move(commandLine)) {
    const bool file = commandLine_.find(kSignFile) != std::string::npos;
    const bool in = commandLine_.find(kSignIn) != std::string::npos;
    const bool out = commandLine_.find(kSignOut) != std::string::npos;
    // Only two forms pass: {file} alone, or {in} with {out} and no {file}. A command with no
    // placeholder or a mix of both forms throws.
    if (file && !in && !out) return;
    if (in && out && !file) {
        inPlace_ = false;
        return;
    }
    throw EUsageError(std::string("--sign: the command must name the file to sign as ") + kSignFile +
                      " (signed in place), or as " + kSignIn + " and " + kSignOut +
                      " (read from one, written to the other), not both ways");
}

void SigningCommand::Sign(const std::filesystem::path& file, const std::string& what) const {
    const std::string path = PathToUtf8(file);
    std::filesystem::path signedFile = file;
    std::string command;
    if (inPlace_) {
        command = Replaced(commandLine_, kSignFile, ShellQuoted(path));
    } else {
        signedFile += ".signed.exe";
        std::error_code ec;
        // Any stale copy is removed first, so the is_regular_file check below proves that this
        // run's command wrote the file.
        std::filesystem::remove(signedFile, ec);
        command = Replaced(Replaced(commandLine_, kSignIn, ShellQuoted(path)), kSignOut,
                           ShellQuoted(PathToUtf8(signedFile)));
    }
    // Whatever happens, no signed copy stays behind.
    struct Cleanup {
        const std::filesystem::path& path;
        bool active;
        // After a successful rename the path is gone and the removal error is ignored; on an
        // exception the leftover copy is deleted.
        ~Cleanup() {
            std::error_code ec;
            if (active) std::filesystem::remove(path, ec);
        }
    } cleanup{signedFile, !inPlace_};

    const int code = RunCommand(command);
    if (code != 0)
        throw EBuildError("--sign: signing " + what + " failed: the command " +
                          (code < 0 ? std::string("could not run or was ended") : "ended with exit code " + std::to_string(code)));
    if (inPlace_) return;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(signedFile, ec))
        throw EBuildError("--sign: signing " + what + " failed: the command wrote no file to " + std::string(kSignOut));
    // The signed copy replaces the original file under the original's name.
    std::filesystem::rename(signedFile, file, ec);
    if (ec) throw EBuildError("--sign: cannot put the signed file in place for " + what + ": " + ec.message());
}

}  // namespace scrpack
