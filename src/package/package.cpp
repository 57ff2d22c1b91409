/*
 * Finds the package appended to a setup image and judges it. LoadPackage fixes the package's end
 * in one of two ways: in a signed image, where the certificate table begins; otherwise, by a
 * backward signature scan in LocateTrailer. It then reads the fixed header before the trailer and
 * runs CommonHeaderProblems and RoleProblems. Only when the role's checks pass does it walk the
 * packer's records backwards with ReadPackageRecords. ReadPeLayout supplies the overlay start that
 * the records must meet and the certificate fields that UnsignStubHeaders clears.
 * WriteUninstallerImage reuses the record walk to cut the stub away from the installer's records
 * before writing an uninstaller.
 */
#include "package.h"

#include <algorithm>
#include <memory>

#include "../common/text.h"

namespace {

// The backward signature scan reads the file in 64 KiB blocks; one buffer of this size is
// allocated per scan.
constexpr std::size_t kScanBlock = 1 << 16;
constexpr std::size_t kCopyChunk = 1 << 16;
// The PE headers of the stub lie within its first page.
constexpr std::int64_t kStubHeadBytes = 4096;

// How far the next window may move down when the current one fails: the window's first
// byte must then fall on an equal byte of a signature, so windows in between cannot match.
struct ScanSkip {
    // by[b] is the smallest index i of at least 1 at which either signature holds byte b. It is
    // kTrailerSize when no signature holds b at any index past 0, so the next window can start
    // entirely below the failed one.
    std::uint8_t by[256];
};

// The table is built once, on the first call, by the static local's initialiser.
const ScanSkip& TheScanSkip() {
    static const ScanSkip table = [] {
        ScanSkip t{};
        // Index 0 is never entered. A shift of 0 would leave the window where it is and the scan
        // would not advance.
        for (auto& v : t.by) v = static_cast<std::uint8_t>(kTrailerSize);
        for (const TrailerKind kind : {TrailerKind::Installer, TrailerKind::Uninstaller}) {
            const auto sig = SignatureBytes(kind);
            // Lowering to the smaller index keeps the shortest safe shift when both signatures
            // share a byte. The loop stops at 1 because i is unsigned.
            for (std::size_t i = kTrailerSize - 1; i >= 1; --i)
                if (i < t.by[sig[i]]) t.by[sig[i]] = static_cast<std::uint8_t>(i);
        }
        return t;
    }();
    return table;
}

}  // namespace

// A negative offset is refused before any read. A short read counts as failure.
bool ReadExact(ByteSource& source, std::int64_t offset, void* buffer, std::size_t count) {
    return offset >= 0 && source.ReadAt(offset, buffer, count) == count;
}

std::optional<std::int64_t> LocateTrailer(ByteSource& source) {
    const std::int64_t size = source.Size();
    // A file shorter than one trailer cannot hold a signature.
    if (size < static_cast<std::int64_t>(kTrailerSize)) return std::nullopt;
    std::uint8_t last[kTrailerSize];
    if (!ReadExact(source, size - static_cast<std::int64_t>(kTrailerSize), last, kTrailerSize)) return std::nullopt;
    // This is the common case: the signature is the file's last bytes, and no scan is needed.
    if (ClassifyTrailer(last) != TrailerKind::None) return size;

    const ScanSkip& skip = TheScanSkip();
    // Scan backwards in large blocks; consecutive blocks overlap by 19 bytes so that
    // every 20-byte window is seen once. The highest window end wins.
    auto buffer = std::make_unique<std::uint8_t[]>(kScanBlock);
    // The window ending at size was tested just above, so the scan starts one byte lower.
    std::int64_t blockEnd = size - 1;  // the largest window end still to test
    while (blockEnd >= static_cast<std::int64_t>(kTrailerSize)) {
        // The buffer covers [blockStart, blockEnd), so buffer position end stands for absolute
        // window end blockStart + end.
        const std::int64_t blockStart =
            std::max<std::int64_t>(0, blockEnd - static_cast<std::int64_t>(kScanBlock));
        const auto len = static_cast<std::size_t>(blockEnd - blockStart);
        if (!ReadExact(source, blockStart, buffer.get(), len)) return std::nullopt;
        for (std::size_t end = len; end >= kTrailerSize;) {
            const std::uint8_t* w = buffer.get() + end - kTrailerSize;
            // Only a window starting with 'P' or 'S' and a zero byte is passed to ClassifyTrailer.
            // This cheap test of two bytes settles most positions.
            if ((w[0] == 'P' || w[0] == 'S') && w[1] == 0 && ClassifyTrailer(w) != TrailerKind::None)
                return blockStart + static_cast<std::int64_t>(end);
            // The skip is between 1 and kTrailerSize, so end stays at or above 0 and the loop
            // always advances.
            end -= skip.by[w[0]];
        }
        // Windows ending at or below blockStart + kTrailerSize - 1 did not fit whole in this
        // block, so the next block starts its tests there. Example: size 100000 tests ends 34483
        // to 99999 first, then from 34482 down.
        blockEnd = blockStart + static_cast<std::int64_t>(kTrailerSize) - 1;
        // A block that reached the file's start leaves no window untested.
        if (blockStart == 0) break;
    }
    return std::nullopt;
}

namespace {

// Signing aligns the certificate table to eight bytes.
constexpr std::int64_t kMaxCertPadding = 7;

}  // namespace

std::optional<TPeLayout> ReadPeLayout(ByteSource& source) {
    std::uint8_t dos[0x40];
    // The image must begin with "MZ". The DOS header's 32-bit value at 0x3C gives the offset of
    // the PE signature.
    if (source.ReadAt(0, dos, sizeof dos) != sizeof dos || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
    const std::int64_t pe = Le32At(dos + 0x3C);
    // Signature, file header and the optional header up to the end of its data directories.
    std::uint8_t head[24 + 240];
    // The read may come back short. got records how many bytes arrived, and every later field is
    // checked against it.
    const std::size_t got = source.ReadAt(pe, head, sizeof head);
    // The read must cover at least the PE signature, the 20-byte file header and the optional
    // header's magic.
    if (got < 24 + 2 || Le32At(head) != 0x00004550u) return std::nullopt;
    // NumberOfSections and SizeOfOptionalHeader sit at offsets 2 and 16 of the file header.
    const unsigned sections = Le16At(head + 6);
    const unsigned optionalSize = Le16At(head + 20);
    const std::uint8_t* optional = head + 24;
    const unsigned magic = Le16At(optional);
    std::size_t directories;
    // The data directories start 96 bytes into a PE32 optional header and 112 bytes into a PE32+
    // one. Any other magic means the headers are not PE.
    if (magic == 0x10B) directories = 96;
    else if (magic == 0x20B) directories = 112;
    else return std::nullopt;
    // Both the declared optional header and the bytes read must reach the directories.
    if (optionalSize < directories || 24 + directories > got) return std::nullopt;

    TPeLayout layout;
    layout.machine = Le16At(head + 4);
    layout.pe32Plus = magic == 0x20B;
    // NumberOfRvaAndSizes is the 32-bit value just before the directories.
    const std::uint32_t rvaCount = Le32At(optional + directories - 4);
    const std::size_t security = directories + 4 * 8;  // the certificate table's entry
    // The certificate entry is directory 4. It is read only when it is counted, declared and
    // actually read; otherwise certOffset and certSize stay 0 and Signed() is false.
    if (rvaCount > 4 && optionalSize >= security + 8 && 24 + security + 8 <= got) {
        layout.certOffset = Le32At(optional + security);
        layout.certSize = Le32At(optional + security + 4);
        // CheckSum lies at offset 64 of the optional header in both formats.
        layout.checksumAt = pe + 24 + 64;
        layout.securityAt = pe + 24 + static_cast<std::int64_t>(security);
    }
    // SizeOfHeaders is the starting point. Each section with raw data may push the overlay start
    // to its raw end, e.g. raw data at 0x400 of size 0x1200 gives 0x1600.
    layout.overlayStart = Le32At(optional + 60);  // SizeOfHeaders
    const std::int64_t table = pe + 24 + optionalSize;
    for (unsigned i = 0; i < sections; ++i) {
        std::uint8_t section[40];
        if (source.ReadAt(table + 40 * static_cast<std::int64_t>(i), section, sizeof section) != sizeof section)
            return std::nullopt;
        const std::int64_t rawSize = Le32At(section + 16);
        const std::int64_t rawStart = Le32At(section + 20);
        if (rawSize > 0 && rawStart + rawSize > layout.overlayStart) layout.overlayStart = rawStart + rawSize;
    }
    return layout;
}

TPackage LoadPackage(ByteSource& source) {
    TPackage pkg;
    // Each failure returns pkg itself, never a copy of it.
    auto fail = [&](const char* problem) { pkg.readProblems.push_back(problem); };
    const std::int64_t size = source.Size();
    pkg.pe = ReadPeLayout(source);
    if (pkg.pe && pkg.pe->Signed()) {
        const std::int64_t cert = pkg.pe->certOffset;
        // The table must lie within the file. certSize is compared against size - cert so that the
        // sum cannot overflow.
        if (cert > size || pkg.pe->certSize > size - cert) {
            fail(PACKAGE_PROBLEM("the certificate table lies outside the file"));
            return pkg;
        }
        // This is enough bytes for a trailer ending up to kMaxCertPadding bytes before the table.
        // It is clamped at the file's start, so length can be shorter.
        std::uint8_t window[kTrailerSize + kMaxCertPadding];
        const std::int64_t from = std::max<std::int64_t>(0, cert - static_cast<std::int64_t>(sizeof window));
        const auto length = static_cast<std::size_t>(cert - from);
        if (!ReadExact(source, from, window, length)) {
            fail(PACKAGE_PROBLEM("no installer or uninstaller signature found"));
            return pkg;
        }
        // Trailer ends are tried from the table's start downwards, so the one nearest the table
        // wins. Example: table at 0x5000 and trailer ending at 0x4FFC means 4 bytes of padding.
        for (std::size_t end = length; end >= kTrailerSize && length - end <= kMaxCertPadding; --end) {
            if (ClassifyTrailer(window + end - kTrailerSize) != TrailerKind::None) {
                pkg.fileEnd = from + static_cast<std::int64_t>(end);
                break;
            }
        }
        // fileEnd is still 0 only when no offset in the window held a trailer.
        if (pkg.fileEnd == 0) {
            fail(PACKAGE_PROBLEM("no package signature where the signed bytes end"));
            return pkg;
        }
    } else {
        const std::optional<std::int64_t> end = LocateTrailer(source);
        if (!end) {
            fail(PACKAGE_PROBLEM("no installer or uninstaller signature found"));
            return pkg;
        }
        pkg.fileEnd = *end;
    }

    const std::int64_t end = pkg.fileEnd;
    std::uint8_t trailer[kTrailerSize];
    // The trailer is read again at fileEnd because both paths above only give its end.
    if (source.ReadAt(end - static_cast<std::int64_t>(kTrailerSize), trailer, kTrailerSize) != kTrailerSize) {
        fail(PACKAGE_PROBLEM("the trailer cannot be read"));
        return pkg;
    }
    pkg.role = ClassifyTrailer(trailer);
    // The header and trailer must both fit in front of fileEnd before the header's offset can be
    // computed.
    if (end < static_cast<std::int64_t>(kHeaderAndTrailer)) {
        fail(PACKAGE_PROBLEM("the header lies before the start of the file"));
        return pkg;
    }
    TSetupHeader header;
    if (source.ReadAt(end - static_cast<std::int64_t>(kHeaderAndTrailer), header.Raw.data(), kHeaderSize) != kHeaderSize) {
        fail(PACKAGE_PROBLEM("the header cannot be read"));
        return pkg;
    }
    pkg.header = header;
    // Each earlier failure returned, so assigning here loses no problem already recorded.
    pkg.readProblems = CommonHeaderProblems(header, end);
    pkg.roleProblems = RoleProblems(header, end, pkg.role);
    std::int64_t start = RecordsEnd(header, end, pkg.role);
    // Records are read only when the role's checks passed. RecordsEnd rests on PackageSize or
    // TextsSize, which those checks validate.
    if (pkg.roleProblems.empty()) {
        pkg.records = ReadPackageRecords(source, start);
        start = pkg.records.programEnd;
        const std::optional<TPackageChecksum>& checksum = pkg.records.checksum;
        // An uninstaller carries the installer's translations alone.
        if (pkg.role == TrailerKind::Uninstaller && (checksum || pkg.records.uninstaller))
            pkg.roleProblems.push_back(PACKAGE_PROBLEM("an uninstaller carries an installer's record"));
        // The checksum must cover exactly the header's PackageSize, compared after the 32-bit
        // cast.
        if (checksum && checksum->covered != static_cast<std::uint32_t>(header.PackageSize()))
            pkg.roleProblems.push_back(PACKAGE_PROBLEM("the checksum record does not cover the package"));
    }
    // When the role's checks fail, start stays at RecordsEnd, so these comparisons use the
    // header's positions.
    if (pkg.pe) {
        // The package starts where the program ends: nothing it names lies inside the stub,
        // and nothing lies between the two but the records.
        if (pkg.role == TrailerKind::Installer && start != pkg.pe->overlayStart)
            pkg.roleProblems.push_back(PACKAGE_PROBLEM("the screensaver does not start where the program ends"));
        if (pkg.role == TrailerKind::Uninstaller && start != pkg.pe->overlayStart)
            pkg.roleProblems.push_back(PACKAGE_PROBLEM("the texts do not start where the program ends"));
    }
    return pkg;
}

namespace {

constexpr std::uint8_t kChecksumMagic[8] = {'S', 'c', 'r', 'C', 'R', 'C', '3', '2'};
constexpr std::uint8_t kUninstallerMagic[8] = {'S', 'c', 'r', 'U', 'n', 'S', 'i', 'g'};
constexpr std::uint8_t kTranslationsMagic[8] = {'S', 'c', 'r', 'L', 'a', 'n', 'g', 's'};

// The layout is the 8-byte name, then first and second little-endian. Example: first 0x12345678
// gives bytes 78 56 34 12 at offsets 8 to 11.
std::array<std::uint8_t, kRecordTailSize> TailBytes(const std::uint8_t (&magic)[8], std::uint32_t first,
                                                    std::uint32_t second) {
    std::array<std::uint8_t, kRecordTailSize> record{};
    std::copy(std::begin(magic), std::end(magic), record.begin());
    for (int i = 0; i < 4; ++i) {
        record[8 + i] = static_cast<std::uint8_t>(first >> (8 * i));
        record[12 + i] = static_cast<std::uint8_t>(second >> (8 * i));
    }
    return record;
}

}  // namespace

std::array<std::uint8_t, kChecksumRecordSize> ChecksumRecordBytes(const TPackageChecksum& checksum) {
    return TailBytes(kChecksumMagic, checksum.covered, checksum.crc);
}

std::array<std::uint8_t, kRecordTailSize> SignedUninstallerTail(std::uint32_t size, std::uint32_t crc) {
    return TailBytes(kUninstallerMagic, size, crc);
}

std::array<std::uint8_t, kRecordTailSize> TranslationsTail(std::uint32_t size, std::uint32_t crc) {
    return TailBytes(kTranslationsMagic, size, crc);
}

// Records end where the contents begin: an installer's screensaver, or an uninstaller's texts.
std::int64_t RecordsEnd(const TSetupHeader& header, std::int64_t fileEnd, TrailerKind role) {
    return role == TrailerKind::Installer ? PayloadStart(header, fileEnd) : TextsStart(header, fileEnd);
}

TPackageRecords ReadPackageRecords(ByteSource& source, std::int64_t at) {
    TPackageRecords records;
    std::uint8_t tail[kRecordTailSize];
    // Each record at most once, in its place: the checksum nearest the screensaver.
    while (!records.uninstaller && ReadExact(source, at - static_cast<std::int64_t>(kRecordTailSize), tail, sizeof tail)) {
        const std::uint32_t first = Le32At(tail + 8);
        at -= static_cast<std::int64_t>(kRecordTailSize);
        const auto is = [&](const std::uint8_t(&magic)[8]) { return std::equal(std::begin(magic), std::end(magic), tail); };
        // A checksum is accepted only before any translations. A second checksum or a late one
        // ends the walk.
        if (!records.checksum && !records.translations && is(kChecksumMagic)) {
            records.checksum = TPackageChecksum{first, Le32At(tail + 12)};
        } else if (first <= at && ((!records.translations && is(kTranslationsMagic)) || is(kUninstallerMagic))) {
            at -= first;
            (is(kUninstallerMagic) ? records.uninstaller : records.translations) = TRecordBody{at, first, Le32At(tail + 12)};
        } else {
            // An unrecognised tail is not a record. Undoing the step leaves at on the lowest
            // record's start, which becomes programEnd.
            at += static_cast<std::int64_t>(kRecordTailSize);
            break;
        }
    }
    records.programEnd = at;
    return records;
}

std::int64_t TextsStart(const TSetupHeader& header, std::int64_t fileEnd) {
    // The texts lie directly before the header and trailer.
    return fileEnd - static_cast<std::int64_t>(kHeaderAndTrailer) - header.TextsSize();
}

std::int64_t PayloadStart(const TSetupHeader& header, std::int64_t fileEnd) {
    // PackageSize counts back from fileEnd over the screensaver, texts, header and trailer.
    return fileEnd - header.PackageSize();
}

// This is what remains of PackageSize for the screensaver bytes once the texts, header and trailer
// are taken out.
std::int64_t PayloadLength(const TSetupHeader& header) {
    return static_cast<std::int64_t>(header.PackageSize()) - header.TextsSize() -
           static_cast<std::int64_t>(kHeaderAndTrailer);
}

// Every check runs, so one header can yield several problems.
TPackageProblems CommonHeaderProblems(const TSetupHeader& h, std::int64_t fileEnd) {
    TPackageProblems problems;
    auto add = [&](const char* s) { problems.push_back(s); };
    if (fileEnd < static_cast<std::int64_t>(kHeaderAndTrailer)) add(PACKAGE_PROBLEM("the header lies before the start of the file"));
    if (h.TextsSize() < 0) add(PACKAGE_PROBLEM("TextsSize is negative"));
    if (h.ReadmeSize() < 0) add(PACKAGE_PROBLEM("ReadmeSize is negative"));
    if (h.LicenseSize() < 0) add(PACKAGE_PROBLEM("LicenseSize is negative"));
    if (h.LanguageLength() < 0) add(PACKAGE_PROBLEM("LanguageLength is negative"));
    if (h.ReadmeSize() % 2 != 0) add(PACKAGE_PROBLEM("ReadmeSize is odd"));
    if (h.LicenseSize() % 2 != 0) add(PACKAGE_PROBLEM("LicenseSize is odd"));
    // The sum is done in 64 bits so that three 32-bit sizes cannot overflow. Example: readme 100,
    // licence 200 and language 50 units give 400.
    const std::int64_t sum = static_cast<std::int64_t>(h.ReadmeSize()) + h.LicenseSize() + 2 * static_cast<std::int64_t>(h.LanguageLength());
    if (sum != h.TextsSize()) add(PACKAGE_PROBLEM("TextsSize differs from ReadmeSize + LicenseSize + 2 x LanguageLength"));
    // The position test is made only when TextsSize is not negative, since a negative size was
    // already named.
    if (h.TextsSize() >= 0 && TextsStart(h, fileEnd) < 0) add(PACKAGE_PROBLEM("the texts block lies before the start of the file"));
    if (h.DefaultBaseDirLength() > hdr::DirMaxBytes) add(PACKAGE_PROBLEM("DefaultBaseDir length is above 250"));
    if (h.DefaultSubDirLength() > hdr::DirMaxBytes) add(PACKAGE_PROBLEM("DefaultSubDir length is above 250"));
    if (h.Title().empty()) add(PACKAGE_PROBLEM("Title is empty"));
    return problems;
}

TPackageProblems RoleProblems(const TSetupHeader& h, std::int64_t fileEnd, TrailerKind role) {
    TPackageProblems problems;
    if (role == TrailerKind::Installer) {
        // The start is tested only for a non-negative size, so a negative PackageSize yields one
        // problem, not two.
        if (h.PackageSize() < 0) problems.push_back(PACKAGE_PROBLEM("PackageSize is negative"));
        else if (PayloadStart(h, fileEnd) < 0) problems.push_back(PACKAGE_PROBLEM("the screensaver lies before the start of the file"));
        if (PayloadLength(h) < 0) problems.push_back(PACKAGE_PROBLEM("PackageSize is smaller than TextsSize + 1356"));
    } else if (role == TrailerKind::Uninstaller) {
        // The marker is compared with the widened constant text.
        if (h.UninstallMarker() != text::Widen(kUninstallMarkerText)) problems.push_back(PACKAGE_PROBLEM("UninstallMarker is not SCRSet.sig"));
    } else {
        problems.push_back(PACKAGE_PROBLEM("the trailer names no role"));
    }
    return problems;
}

int WindowsVersionClass(const OsVersionInfo& v) {
    if (!v.ok) return kWindowsUnknown;
    // Windows 95, 98 and Me.
    if (v.platformId == 1) {
        if (v.major == 4 && v.minor == 0) return kWindows95;
        if (v.major == 4 && v.minor == 10)
            return v.servicePack.size() >= 2 && v.servicePack[1] == u'A' ? kWindows98SecondEdition : kWindows98;
        if (v.major == 4 && v.minor == 90) return kWindowsMe;
        return kWindowsUnknown;
    }
    // The NT line.
    if (v.platformId == 2) {
        if (v.major <= 4) return kWindowsNT4;
        if (v.major == 5 && v.minor == 0) return kWindows2000;
        if (v.major == 5 && v.minor == 1) return kWindowsXP;
        if (v.major == 6) return kWindowsVista;
        return kWindowsUnknown;
    }
    return kWindowsUnknown;
}

// Example: "my saver.scr" has its dot at 8, so it keeps its first eight characters plus ".scr",
// and the space becomes '_' to give "my_saver.scr".
std::u16string ShortScrName(std::u16string_view name) {
    std::u16string n(name);
    const auto dot = n.find(u'.');
    if (dot != std::u16string::npos && dot >= 8) n = n.substr(0, 8) + u".scr";
    // The last four characters are left alone, since they normally hold the extension. A name of
    // four characters or fewer is returned unchanged.
    if (n.size() > 4) {
        for (std::size_t i = 0; i < n.size() - 4; ++i) {
            const char16_t c = n[i];
            const bool ok = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
            if (!ok) n[i] = u'_';
        }
    }
    return n;
}

void ApplyShortNameRule(TSetupHeader& header, int versionClass) {
    // The rule applies only to Windows 2000, XP and the Vista class. The unknown class is -1, so
    // it falls below and is skipped as well.
    if (versionClass < kWindows2000) return;
    const std::u16string full = header.ScrFileName();
    const std::u16string_view dir = text::DirPart(full);
    // The folder part is kept as written; only the file name is shortened.
    const std::u16string shortened = std::u16string(dir) + ShortScrName(text::FileNamePart(full));
    header.SetChars(hdr::ScrFileName, hdr::ScrFileNameUnits, shortened);
}

bool CopyRange(ByteSource& source, std::int64_t offset, std::int64_t count, ByteSink& target) {
    // A count of zero copies nothing and succeeds; a negative count fails.
    if (count <= 0) return count == 0;
    auto buffer = std::make_unique<std::uint8_t[]>(kCopyChunk);
    while (count > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, kCopyChunk));
        if (source.ReadAt(offset, buffer.get(), chunk) != chunk) return false;
        if (target.Write(buffer.get(), chunk) != chunk) return false;
        offset += static_cast<std::int64_t>(chunk);
        count -= static_cast<std::int64_t>(chunk);
    }
    return true;
}

void UnsignStubHeaders(std::uint8_t* bytes, std::size_t count) {
    // The bytes are parsed in place through a memory source. The two offsets come from fields
    // ReadPeLayout found among these same bytes.
    MemorySource headers(std::string_view(reinterpret_cast<const char*>(bytes), count));
    const std::optional<TPeLayout> layout = ReadPeLayout(headers);
    if (!layout || !layout->Signed()) return;
    // This clears the certificate directory entry's offset and size, and then the CheckSum.
    std::fill_n(bytes + layout->securityAt, 8, std::uint8_t{0});
    std::fill_n(bytes + layout->checksumAt, 4, std::uint8_t{0});
}

bool WriteUninstallerImage(ByteSource& source, ByteSink& target, std::int64_t fileEnd, const TSetupHeader& header) {
    // The headers go through a buffer of their own: a signed installer's stub names a
    // certificate table that the uninstaller does not carry.
    const TPackageRecords records = ReadPackageRecords(source, PayloadStart(header, fileEnd));
    // The stub ends where the installer's lowest record starts. The checksum and signed
    // uninstaller records are left out, so the uninstaller's own record walk finds only
    // translations.
    const std::int64_t stub = records.programEnd;
    // Only the first page, or the whole stub if shorter, passes through the unsigning buffer. A
    // negative stub clamps to an empty head.
    const auto head = static_cast<std::size_t>(std::clamp<std::int64_t>(stub, 0, kStubHeadBytes));
    std::uint8_t headers[kStubHeadBytes];
    if (source.ReadAt(0, headers, head) != head) return false;
    UnsignStubHeaders(headers, head);
    // The rest of the stub follows unchanged. A stub shorter than a page leaves a zero count,
    // which CopyRange accepts.
    if (target.Write(headers, head) != head ||
        !CopyRange(source, static_cast<std::int64_t>(head), stub - static_cast<std::int64_t>(head), target))
        return false;
    // The translations with their record: the uninstaller speaks the language its installation spoke.
    if (const auto& t = records.translations;
        t && !CopyRange(source, t->offset, static_cast<std::int64_t>(t->size + kRecordTailSize), target))
        return false;
    if (header.TextsSize() != 0 && !CopyRange(source, TextsStart(header, fileEnd), header.TextsSize(), target))
        return false;
    if (target.Write(header.Raw.data(), header.Raw.size()) != header.Raw.size()) return false;
    // The uninstaller signature closes the image, so that LocateTrailer and ClassifyTrailer read
    // it as an uninstaller.
    const auto trailer = SignatureBytes(TrailerKind::Uninstaller);
    return target.Write(trailer.data(), trailer.size()) == trailer.size();
}
