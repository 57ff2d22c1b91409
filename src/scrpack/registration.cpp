// What an installation of a package registers, worked out as the setup does it. Where the
// setup asks the system (the Program Files folder, the user's local application data, a file
// name already taken), the text of the package or the folder's usual name stands.
#include <vector>

#include "common/lang.h"
#include "common/text.h"
#include "package/names.h"
#include "package/package.h"
#include "package/rules.h"
#include "scrpack.h"

namespace scrpack {

namespace {

std::u16string ReadText(ByteSource& image, std::int64_t offset, std::int64_t bytes, const char* what) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytes));
    if (bytes > 0 && !ReadExact(image, offset, raw.data(), raw.size()))
        throw EBuildError(std::string("the ") + what + " cannot be read");
    return text::FromUtf16Le(raw.data(), raw.size());
}

// The word the setup looks up in its language text's "Setup" section.
std::u16string TranslatedUninstall(std::u16string_view langText) {
    LoadLangSection(langText, u"Setup");
    std::u16string word = LangStr("Uninstall");
    FreeLangStrings();
    return word;
}

}  // namespace

std::int64_t ReadmeCopyBytes(std::u16string_view readme) {
    const std::u16string copy = text::NormalizeLineBreaks(readme);
    for (const char16_t c : copy)
        if (c >= 0x80) return 3 + static_cast<std::int64_t>(text::Utf16ToUtf8(copy).size());
    return static_cast<std::int64_t>(copy.size());
}

Registration DescribeRegistration(ByteSource& image, const TSetupHeader& h, std::int64_t fileEnd,
                                  std::int64_t uninstallerBytes, const std::optional<TVersionInfo>& scrVersion,
                                  TScope scope) {
    const std::int64_t texts = TextsStart(h, fileEnd);
    const std::u16string readme = ReadText(image, texts, h.ReadmeSize(), "readme");
    const std::u16string lang =
        ReadText(image, texts + h.ReadmeSize() + h.LicenseSize(), 2 * static_cast<std::int64_t>(h.LanguageLength()),
                 "language text");

    // Every Windows the setup runs on shortens the name (Windows 2000 and later).
    const std::u16string scrName = ShortScrName(text::FileNamePart(h.ScrFileName()));
    // An installation for the current user alone keeps to folders of its own.
    const std::u16string base = scope == TScope::User ? u"%LOCALAPPDATA%\\Programs" : h.DefaultBaseDir();
    const std::u16string folder = rules::DefaultFolderText(base, h.DefaultSubDir());
    const std::u16string uninstaller = folder + rules::UninstallerFileName(scrName, TranslatedUninstall(lang));

    const std::int64_t bytes = PayloadLength(h) + uninstallerBytes + (h.ReadmeSize() > 0 ? ReadmeCopyBytes(readme) : 0);

    Registration r;
    r.scope = scope;
    r.productCode = text::Utf16ToUtf8(UninstallKeyName(h.Title()));
    r.displayName = text::Utf16ToUtf8(h.Title());
    if (scrVersion) {
        r.displayVersion = text::Utf16ToUtf8(RegisteredVersion(*scrVersion));
        r.publisher = text::Utf16ToUtf8(RegisteredPublisher(*scrVersion));
    }
    if (rules::IsWebPage(h.LinkAddress())) r.urlInfoAbout = text::Utf16ToUtf8(h.LinkAddress());
    r.estimatedSizeKiB = rules::SizeInKiB(bytes);
    r.uninstallString = text::Utf16ToUtf8(rules::UninstallCommand(uninstaller));
    r.quietUninstallString = text::Utf16ToUtf8(rules::QuietUninstallCommand(uninstaller));
    r.displayIcon = text::Utf16ToUtf8(folder + scrName);
    r.installLocation = text::Utf16ToUtf8(rules::InstallLocation(folder));
    return r;
}

}  // namespace scrpack
