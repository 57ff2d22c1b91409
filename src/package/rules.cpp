/*
 * Builds, from the package header's fields, the default folder text, the uninstaller's file name
 * and the values of its uninstall entry, using the shared text helpers for trimming, case and
 * file-name parts.
 */
#include "rules.h"

#include "../common/text.h"

namespace rules {

std::u16string DefaultFolderText(std::u16string_view base, std::u16string_view sub) {
    const std::u16string trimmed = text::TrimControl(sub);
    std::u16string_view tail = trimmed;
    // One backslash is dropped at each end so that joining with the base's trailing backslash
    // leaves exactly one between them: base "C:\Apps", sub "\Saver\" gives "C:\Apps\Saver\"; an
    // empty sub gives "C:\Apps\".
    if (!tail.empty() && tail.front() == u'\\') tail.remove_prefix(1);
    if (!tail.empty() && tail.back() == u'\\') tail.remove_suffix(1);
    std::u16string folder = text::WithTrailingBackslash(text::TrimControl(base));
    folder += tail;
    return text::WithTrailingBackslash(text::TrimControl(folder));
}

std::u16string UninstallerFileName(std::u16string_view scrName, std::u16string_view uninstallWord) {
    std::u16string name = text::AsciiLower(uninstallWord) + u" " + std::u16string(scrName);
    // Only a dot inside the file-name part counts as the extension's, so "uninstall Aurora1.scr"
    // becomes "uninstall Aurora1.exe", and a name without a dot just gets ".exe" added.
    const std::size_t nameStart = name.size() - text::FileNamePart(name).size();
    const std::size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot >= nameStart) name.erase(dot);
    return name + u".exe";
}

bool IsWebPage(std::u16string_view link) {
    // IsWebAddress lets http:, https: and mailto: through: the first letter tells them apart.
    return text::IsWebAddress(link) && (link.front() | 0x20) == u'h';
}

std::u16string InstallLocation(std::u16string folder) {
    // A root such as "C:\" (three units) keeps its backslash; "C:\Apps\" becomes "C:\Apps".
    if (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
    return folder;
}

std::u16string UninstallCommand(std::u16string_view uninstaller) {
    std::u16string command(1, u'"');
    command += uninstaller;
    command += u'"';
    return command;
}

std::u16string QuietUninstallCommand(std::u16string_view uninstaller) {
    return UninstallCommand(uninstaller) + u" -silent";
}

std::u16string_view UninstallerOf(std::u16string_view command) {
    // At least one unit must lie between the quotes, so a lone quote or an empty pair gives an
    // empty result.
    if (command.size() <= 2 || command.front() != u'"' || command.back() != u'"') return {};
    return command.substr(1, command.size() - 2);
}

}  // namespace rules
