#include "setup_package.h"

#include <vector>

#include "../common/crc32.h"
#include "../common/lang.h"
#include "../common/text.h"
#include "../package/languages.h"
#include "../package/package.h"
#include "../platform/system.h"

namespace {

bool ReadUtf16(ByteSource& source, std::int64_t offset, std::int64_t bytes, std::u16string& text) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytes));
    if (bytes > 0 && !ReadExact(source, offset, raw.data(), raw.size())) return false;
    text = text::FromUtf16Le(raw.data(), raw.size());
    return true;
}

// A readme or licence with its line breaks as the edit boxes show them.
bool ReadShownText(ByteSource& source, std::int64_t offset, std::int64_t bytes, std::u16string& text) {
    if (!ReadUtf16(source, offset, bytes, text)) return false;
    text = text::NormalizeLineBreaks(text);
    return true;
}

bool ReadPackage(TSetupPackage& setup) {
    setup.Self = platform::File::OpenRead(platform::ModulePath(), platform::Share::DenyWrite);
    // The same headers are not enough: another package behind the same stub has them too.
    if (!setup.Self.IsOpen() || !setup.Self.IsRunningProgramFile() || !platform::IsRunningImage(setup.Self))
        return false;
    ByteSource& file = setup.Self;

    const TPackage package = LoadPackage(file);
    if (!package.readProblems.empty()) return false;
    setup.FileEnd = package.fileEnd;
    setup.SetupHeader = *package.header;
    setup.Role = package.role;
    setup.Checksum = package.records.checksum;
    setup.SignedUninstaller = package.records.uninstaller;
    setup.Translations = package.records.translations;
    // An uninstaller this setup wrote carries the name its installer already shortened;
    // shortening it again is not always harmless ("My.Screen.Saver.scr" -> "My_Screen_Saver.scr"
    // -> "My_Scree.scr"). A signed one carries the packer's header, as its installer does.
    if (setup.Role != TrailerKind::Uninstaller || (package.pe && package.pe->Signed()))
        ApplyShortNameRule(setup.SetupHeader, WindowsVersionClass(platform::OsVersion()));

    const TSetupHeader& header = setup.SetupHeader;
    const std::int64_t texts = TextsStart(header, setup.FileEnd);
    if (!ReadUtf16(file, texts + header.ReadmeSize() + header.LicenseSize(),
                   2 * static_cast<std::int64_t>(header.LanguageLength()), setup.LangText))
        return false;
    setup.LanguageRead = true;
    if (!package.roleProblems.empty()) return false;
    if (setup.Role != TrailerKind::Installer) return true;

    return (header.ReadmeSize() == 0 || ReadShownText(file, texts, header.ReadmeSize(), setup.Readme)) &&
           (!header.LicensePageInUse() || ReadShownText(file, texts + header.ReadmeSize(), header.LicenseSize(), setup.License));
}

}  // namespace

TSetupPackage LoadSetupPackage() {
    TSetupPackage setup;
    setup.Intact = ReadPackage(setup);
    return setup;
}

bool ChooseLanguage(TSetupPackage& Package, std::uint16_t Asked, std::u16string_view InstalledName) {
    const std::optional<TRecordBody>& record = Package.Translations;
    if (!record) return true;
    ByteSource& file = Package.Self;
    Crc32Sink crc(nullptr, platform::Crc32);
    if (!CopyRange(file, record->offset, record->size, crc) || crc.crc != record->crc) return false;
    const auto read = languages::ReadTranslations(file, record->offset, record->size);
    if (!read) return false;
    const std::vector<languages::TTranslation>& all = *read;
    // -1: the header's own text.
    int chosen = static_cast<int>(languages::Choose(all, Asked).value_or(static_cast<std::size_t>(-1)));
    const std::u16string own = Package.LangText;
    std::u16string name = text::AsciiLower(InstalledName);
    // An uninstaller speaks the language whose word for "Uninstall" begins its name: the one
    // asked for, else the header's own text, else each translation in turn; with none, the one
    // asked for.
    for (int i = chosen, next = -1;;) {
        if (i < 0) Package.LangText = own;
        else if (const languages::TTranslation& t = all[static_cast<std::size_t>(i)];
                 !ReadUtf16(file, t.LangAt, 2 * static_cast<std::int64_t>(t.LangUnits), Package.LangText))
            return false;
        if (name.empty()) break;
        LoadLangSection(Package.LangText, u"Setup");
        const std::u16string word = text::AsciiLower(LangStr("Uninstall")) + u' ';
        if (name.compare(0, word.size(), word) == 0) {
            chosen = i;
            break;
        }
        if (next == static_cast<int>(all.size())) name.clear(), i = chosen;
        else i = next++;
    }
    if (chosen < 0) return true;
    const languages::TTranslation& t = all[static_cast<std::size_t>(chosen)];
    Package.Language = t.Id;
    if (Package.Role != TrailerKind::Installer) return true;
    const TSetupHeader& header = Package.SetupHeader;
    return (t.ReadmeUnits == 0 || header.ReadmeSize() == 0 ||
            ReadShownText(file, t.ReadmeAt, 2 * static_cast<std::int64_t>(t.ReadmeUnits), Package.Readme)) &&
           (t.LicenseUnits == 0 || !header.LicensePageInUse() ||
            ReadShownText(file, t.LicenseAt, 2 * static_cast<std::int64_t>(t.LicenseUnits), Package.License));
}

bool IsUninstallerFile(const std::u16string& Path) {
    platform::File file = platform::File::OpenRead(Path, platform::Share::DenyNone);
    if (!file.IsOpen() || !file.IsDiskFile()) return false;
    const TPackage package = LoadPackage(file);
    return package.Intact() && package.role == TrailerKind::Uninstaller;
}
