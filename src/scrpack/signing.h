// The publisher's signing command: keys live in tokens and key stores that only the publisher's
// own tools reach, so the packer runs a command line it is given for each file to sign.
#pragma once

#include <filesystem>
#include <string>

namespace scrpack {

// The placeholders a signing command names its files with.
inline constexpr char kSignFile[] = "{file}";  // signed in place (signtool)
inline constexpr char kSignIn[] = "{in}";      // read from here ...
inline constexpr char kSignOut[] = "{out}";    // ... and written here, a file that does not exist yet (osslsigncode)

// A path as one word of the command interpreter that runs the command: /bin/sh, or cmd.exe
// on Windows.
std::string ShellQuoted(const std::string& utf8);

class SigningCommand {
public:
    // Throws EUsageError when the command names no file: {file}, or {in} with {out}.
    explicit SigningCommand(std::string commandLine);

    // Signs the file in place; what names it in errors ("the uninstaller"). Throws EBuildError
    // when the command fails or leaves no file behind.
    void Sign(const std::filesystem::path& file, const std::string& what) const;

private:
    std::string commandLine_;
    bool inPlace_ = true;
};

}  // namespace scrpack
