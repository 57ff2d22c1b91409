/*
 * Names, encodes and writes the readme copy that the installation saves beside the screensaver,
 * and removes it for the uninstaller.
 */
#include "readme_copy.h"

#include "../common/lang.h"
#include "../common/text.h"
#include "../package/names.h"
#include "../platform/files.h"
#include "../platform/system.h"
#include "run_log.h"

std::u16string ReadmeCopyName(const std::u16string& Title) { return text::Spaced(Title, LangStr("Readme")) + u".txt"; }

std::string EncodeReadme(std::u16string_view text) {
    std::string out;
    if (platform::ToAnsiExact(text, out)) return out;
    // Some character has no exact form in the code page, so the UTF-8 bytes go out behind the
    // three-byte order mark that tells readers their encoding.
    return "\xEF\xBB\xBF" + text::Utf16ToUtf8(text);
}

bool WriteReadmeCopy(platform::File& File, std::u16string_view Text) {
    const std::string bytes = EncodeReadme(Text);
    // A short write counts as a failure: the installation then deletes the partly written copy.
    return File.Write(bytes.data(), bytes.size()) == bytes.size();
}

Removal RemoveReadmeCopy(TInstallation& Installation) { return RemoveNowOrAtRestart(Installation.ReadmePath); }

bool ReadmeCopyNamesArePlain(const std::u16string& Title, const std::u16string&) { return IsPlainName(ReadmeCopyName(Title)); }
