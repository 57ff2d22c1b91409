#include "screensaver_file.h"

#include <memory>
#include <new>

#include "../common/crc32.h"
#include "../common/lang.h"
#include "../common/text.h"
#include "../package/names.h"
#include "../package/package.h"
#include "../platform/system.h"
#include "../platform/ui.h"
#include "run_log.h"
#include "user_record.h"

namespace {

// One progress step per chunk of at most this many bytes: the steps installers of this kind
// have always moved their bar in, and one buffer small enough to hold for the whole copy.
constexpr std::size_t kCopyBufferSize = 100001;
// Numbered names end here: eight digits would leave no room for the name itself.
constexpr int kLastNumber = 9999999;
// The library's std::nothrow object would bring its new-handler functions along.
constexpr std::nothrow_t kNoThrow{};

constexpr char kMsgStayed[] = "%s could not be removed. Its files are in use or access is denied.";

// 100 x Position / Size, halves to the even neighbour: the rounding the bar's values have always
// had, so that a copy shows the same steps as before.
int ProgressPercent(std::int64_t position, std::int64_t size) {
    if (size <= 0) return 0;
    const double exact = 100.0 * static_cast<double>(position) / static_cast<double>(size);
    // Rounded down and tested for oddness in integers: the library's floor and fmod would be
    // linked for this alone.
    auto whole = static_cast<std::int64_t>(exact);
    if (static_cast<double>(whole) > exact) --whole;
    const double rest = exact - static_cast<double>(whole);
    if (rest > 0.5 || (rest == 0.5 && whole % 2 != 0)) ++whole;
    return static_cast<int>(whole);
}

// The sink hears of the copy's end however it ends.
class CopyScope {
public:
    explicit CopyScope(TProgressSink& sink) : sink_(sink) { sink_.CopyStarted(); }
    ~CopyScope() { sink_.CopyEnded(); }
    CopyScope(const CopyScope&) = delete;
    CopyScope& operator=(const CopyScope&) = delete;

private:
    TProgressSink& sink_;
};

constexpr char kDamaged[] = "Damaged package";

TStepFailure Damaged(InstallStep step) { return {step, 0, kDamaged, nullptr}; }

}  // namespace

TStepFailure CopyScreensaver(TSetupPackage& Package, platform::File* Target, const std::u16string& TargetName,
                             TProgressSink& Sink) {
    CopyScope scope(Sink);
    // The error code tells a failed read of the setup file (a network gone) from a failed write
    // (a full disk).
    const auto failed = [&] { return TStepFailure{InstallStep::CopyPayload, platform::LastError(), "Copy to", &TargetName}; };
    // The one allocation of any size: running short of memory here fails the installation.
    const std::unique_ptr<std::uint8_t[]> buffer(new (kNoThrow) std::uint8_t[kCopyBufferSize]);
    if (!buffer) return {InstallStep::CopyPayload, 0, nullptr, nullptr};
    std::uint32_t crc = 0;
    platform::File& source = Package.Self;
    const std::int64_t size = source.Size();
    std::int64_t position = PayloadStart(Package.SetupHeader, Package.FileEnd);
    std::int64_t remaining = PayloadLength(Package.SetupHeader);
    while (position < size && remaining > 0) {
        const auto chunk = static_cast<std::size_t>(remaining < static_cast<std::int64_t>(kCopyBufferSize)
                                                        ? remaining
                                                        : static_cast<std::int64_t>(kCopyBufferSize));
        const std::size_t got = source.ReadAt(position, buffer.get(), chunk);
        if (got == 0 || (Target && Target->Write(buffer.get(), got) != got)) return failed();
        position += static_cast<std::int64_t>(got);
        if (Package.Checksum) crc = platform::Crc32(crc, buffer.get(), got);
        remaining -= static_cast<std::int64_t>(got);
        Sink.CopyProgress(ProgressPercent(position, size));
    }
    // A file that ends early would leave a screensaver that cannot run.
    if (remaining != 0) return Damaged(InstallStep::CopyPayload);
    if (!Package.Checksum) return {};
    // The texts, the header and the trailer: small, and read for the sum alone.
    Crc32Sink rest(nullptr, platform::Crc32, crc);
    if (!CopyRange(source, position, Package.FileEnd - position, rest)) return failed();
    if (rest.crc == Package.Checksum->crc) return {};
    return Damaged(InstallStep::Checksum);
}

bool MakeUniqueFileName(std::u16string& FileName, const std::u16string& Dir, const std::u16string& Title) {
    if (!platform::FileExists(FileName)) return true;

    // Only the last installation's file in this very folder may be replaced.
    const std::u16string remembered = RememberedFileIn(Title, Dir, text::FileNamePart(FileName));
    if (!remembered.empty()) {
        FileName = remembered;
        return true;
    }

    const std::u16string name(text::FileNamePart(FileName));
    const std::size_t extLength = name.size() < 4 ? name.size() : 4;
    const std::u16string ext = name.substr(name.size() - extLength);
    std::u16string base = name.substr(0, name.size() - extLength);
    for (int counter = 1; counter <= kLastNumber; ++counter) {
        const std::u16string number = text::DecimalText(counter);
        if (base.size() + number.size() > 8) base.resize(8 - number.size());
        FileName = Dir + base + number + ext;
        if (!platform::FileExists(FileName)) return true;
    }
    return false;
}

std::u16string InstalledScreensaver(const std::u16string& Title, const std::u16string& Dir, const std::u16string& ScrName) {
    // The per-user record names the last installation of this title, which may be another one
    // in another folder: that one stays. Without a record here (another user installed it, or
    // the key was cleaned) the name the uninstaller was given tells it.
    const std::u16string installed = RememberedFileIn(Title, Dir, ScrName);
    return installed.empty() ? Dir + ScrName : installed;
}

Removal RemoveScreensaverFile(TInstallation& Installation) {
    // A screensaver that runs holds its file: it goes at the next start.
    const Removal removal = RemoveNowOrAtRestart(Installation.ScrPath);
    if (removal == Removal::Stayed && !Installation.Silent) {
        const std::u16string& Title = Installation.Title;
        platform::ShowMessage(text::ReplaceAll(LangStr(kMsgStayed), u"%s", Title), text::Spaced(Title, LangStr("Uninstall")),
                              platform::MB_ICONERROR_);
    }
    return removal;
}

bool ScreensaverFileNamesArePlain(const std::u16string&, const std::u16string& ScrName) { return IsPlainName(ScrName); }
