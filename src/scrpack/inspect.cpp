/*
 * Inspects a built installer or uninstaller and describes it as named byte blocks, checksums,
 * signatures, translations and registration details, collecting problems as text instead of
 * stopping. InspectImage opens the file, runs LoadPackage on it, and then lays out blocks
 * according to the role. An installer with a checksum record gets stub, carried-uninstaller,
 * translations, checksum and screensaver blocks, and one without a checksum record gets stub and
 * screensaver. An uninstaller gets stub and translations. Texts, header and trailer follow, then
 * any certificates, padding and unexplained bytes after them. Only an installer that Damaged()
 * reports as sound is read further for its version resource and registration.
 */
#include "scrpack.h"

#include <cstdio>

#include "common/crc32.h"
#include "fileio.h"
#include "package/languages.h"
#include "package/package.h"

namespace scrpack {

namespace {

// A part of another source, read as a file of its own.
class RangeSource final : public ByteSource {
public:
    // Offsets count from offset_ within base_, and reads are clipped at size_, so a reader of the
    // carried part sees only its bytes. Example: size_ 100 and a read of 50 bytes at 80 ask base_
    // for 20 bytes at offset_+80.
    RangeSource(ByteSource& base, std::int64_t offset, std::int64_t size) : base_(base), offset_(offset), size_(size) {}
    std::int64_t Size() override { return size_; }
    std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t count) override {
        if (offset < 0 || offset >= size_) return 0;
        const auto rest = static_cast<std::size_t>(size_ - offset);
        return base_.ReadAt(offset_ + offset, buffer, count < rest ? count : rest);
    }

private:
    ByteSource& base_;
    std::int64_t offset_, size_;
};

// A signature whose digest no longer matches: the file changed after it was signed. One that
// cannot be read is told with the signature, not as damage to the package.
void CheckSignature(const SignatureInfo& signature, const char* what, std::vector<std::string>& problems) {
    // A missing signature, or one with a reading problem, adds nothing here. Only a readable
    // signature whose digest is found not to match adds a problem.
    if (signature.present && signature.problem.empty() && signature.digestMatches == false)
        problems.push_back(std::string(what) + " changed after it was signed: its signature no longer matches its bytes");
}

// A record with a body, as blocks of its own and its tail, and its checksum as the bytes give it.
ImageInfo::Checksum RecordBlocks(ByteSource& file, const TRecordBody& body, const std::string& name, ImageInfo& info) {
    // Each record gives two blocks: its body, and right after it the fixed-size tail, named with
    // "Record" appended. Example: a translations body of 4000 bytes at 1000 gives translations at
    // 1000 and translationsRecord at 5000.
    info.blocks.push_back({name, body.offset, body.size});
    info.blocks.push_back({name + "Record", body.offset + body.size, static_cast<std::int64_t>(kRecordTailSize)});
    // The CRC covers the body only and is paired with the stored value, and the caller decides
    // what a mismatch means.
    Crc32Sink computed;
    if (!CopyRange(file, body.offset, body.size, computed))
        throw EBuildError("the record " + name + " cannot be read whole for its checksum");
    return {body.crc, computed.crc};
}

}  // namespace

const char* RoleName(TrailerKind role) {
    switch (role) {
        case TrailerKind::Installer: return "installer";
        case TrailerKind::Uninstaller: return "uninstaller";
        case TrailerKind::None: break;
    }
    return "none";
}

// Known machine codes get a short name, and any other code is shown in hex, for example "machine
// 0x1c4". Eight bytes hold "0x", at most four hex digits and the terminator.
std::string ArchitectureName(std::uint16_t machine) {
    switch (machine) {
        case 0x14C: return "x86";
        case 0x8664: return "x64";
        case 0xAA64: return "arm64";
        default: break;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%x", machine);
    return std::string("machine ") + hex;
}

ImageInfo InspectImage(const std::string& path) {
    ImageInfo info;
    info.path = path;
    std::optional<InputFile> file;
    try {
        // The optional lets the file be built inside the try and used after it. Open failures are
        // turned into EBuildError for the callers.
        file.emplace(path);
    } catch (const EFileError& e) {
        throw EBuildError(e.what());
    }
    info.fileSize = file->Size();

    // The very loader the setup runs, so both see the same package and the same problems.
    const TPackage package = LoadPackage(*file);
    if (package.pe) {
        info.machine = package.pe->machine;
        info.pe32Plus = package.pe->pe32Plus;
    }
    if (package.pe) {
        // The signature is read only for a PE image, and it covers the whole file.
        info.signature = ReadSignature(*file);
        CheckSignature(*info.signature, "the image", info.problems);
    }
    for (const char* p : package.readProblems) info.problems.push_back(p);
    for (const char* p : package.roleProblems) info.problems.push_back(p);
    // A fileEnd of zero means no package was found, so the result carries only size, PE facts,
    // signature and problems.
    if (package.fileEnd == 0) return info;
    const std::int64_t end = package.fileEnd;
    info.fileEnd = end;
    info.role = package.role;
    info.header = package.header;

    if (info.header) {
        const TSetupHeader& h = *info.header;
        const std::int64_t texts = TextsStart(h, end);
        const TPackageRecords& records = package.records;
        // Shared by both roles that carry a translations record. A checksum mismatch is reported
        // as damage to the whole file. The record is parsed into translations only when both the
        // checksum and the parse succeed.
        const auto ReadTranslationsRecord = [&] {
            if (const auto& t = records.translations) {
                info.translationsChecksum = RecordBlocks(*file, *t, "translations", info);
                const auto read = languages::ReadTranslations(*file, t->offset, t->size);
                if (!info.translationsChecksum->Verified())
                    info.problems.push_back(std::string("the translations differ from their checksum: the ") +
                                            (info.role == TrailerKind::Installer ? "installer" : "uninstaller") +
                                            " file is damaged");
                else if (!read)
                    info.problems.push_back("the translations record does not add up");
                else
                    for (const auto& tr : *read) info.translations.push_back({tr.Id, tr.ReadmeUnits > 0, tr.LicenseUnits > 0});
            }
        };
        if (info.role == TrailerKind::Installer && records.checksum) {
            // The checksum record lies immediately before the payload.
            const std::int64_t record = PayloadStart(h, end) - static_cast<std::int64_t>(kChecksumRecordSize);
            info.blocks.push_back({"stub", 0, records.programEnd});
            if (const auto& u = records.uninstaller) {
                const ImageInfo::Checksum checksum = RecordBlocks(*file, *u, "uninstaller", info);
                // The uninstaller carried inside the installer is viewed as a file of its own, so
                // its own signature can be read and checked.
                RangeSource carried(*file, u->offset, u->size);
                info.uninstaller = ImageInfo::CarriedUninstaller{u->offset, u->size, checksum, ReadSignature(carried)};
                if (!info.uninstaller->checksum.Verified())
                    info.problems.push_back("the signed uninstaller differs from its checksum: the installer file is damaged");
                CheckSignature(info.uninstaller->signature, "the carried uninstaller", info.problems);
            }
            ReadTranslationsRecord();
            info.blocks.push_back({"checksum", record, static_cast<std::int64_t>(kChecksumRecordSize)});
            info.blocks.push_back({"screensaver", PayloadStart(h, end), PayloadLength(h)});
            Crc32Sink computed;
            // This checksum covers every byte from the payload start up to fileEnd, not only the
            // screensaver.
            if (!CopyRange(*file, PayloadStart(h, end), end - PayloadStart(h, end), computed))
                throw EBuildError("the package cannot be read whole for its checksum");
            info.checksum = ImageInfo::Checksum{records.checksum->crc, computed.crc};
            if (!info.checksum->Verified())
                info.problems.push_back("the package differs from its checksum: the installer file is damaged");
        } else if (info.role == TrailerKind::Installer) {
            // Without a checksum record, everything before the payload counts as the stub.
            info.blocks.push_back({"stub", 0, PayloadStart(h, end)});
            info.blocks.push_back({"screensaver", PayloadStart(h, end), PayloadLength(h)});
        } else {
            // An uninstaller carries no screensaver, and its PackageSize describes nothing.
            info.blocks.push_back({"stub", 0, package.header ? records.programEnd : texts});
            ReadTranslationsRecord();
        }
        // The texts region holds the readme, then the license, then a language name of
        // LanguageLength two-byte units. Example: readme 300 and license 500 put language at
        // texts+800, and a length of 5 gives it 10 bytes.
        info.blocks.push_back({"texts", texts, h.TextsSize()});
        info.blocks.push_back({"readme", texts, h.ReadmeSize(), true});
        info.blocks.push_back({"license", texts + h.ReadmeSize(), h.LicenseSize(), true});
        info.blocks.push_back({"language", texts + h.ReadmeSize() + h.LicenseSize(),
                               2 * static_cast<std::int64_t>(h.LanguageLength()), true});
        // The header sits right before the trailer, at the end of the package.
        info.blocks.push_back({"header", end - static_cast<std::int64_t>(kHeaderAndTrailer),
                               static_cast<std::int64_t>(kHeaderSize)});
        if (info.role == TrailerKind::Installer && !info.Damaged()) {
            info.scrVersion = ReadVersionInfo(*file, PayloadStart(h, end), PayloadLength(h));
            // This is the size the installed uninstaller will have: the carried uninstaller's
            // size, or else the stub up to programEnd plus the texts, header, trailer and any
            // translations record with its tail.
            const std::int64_t uninstallerBytes =
                records.uninstaller ? records.uninstaller->size
                                    : records.programEnd + h.TextsSize() + static_cast<std::int64_t>(kHeaderAndTrailer) +
                                          (records.translations ? records.translations->size + kRecordTailSize : 0);
            // A registration is described only when the header asks for an uninstall entry. Choose
            // is described for the machine and also, separately, for the user.
            if (h.UninstallEntryFlag()) {
                info.registers = DescribeRegistration(*file, h, end, uninstallerBytes, info.scrVersion,
                                                      h.Scope() == TScope::User ? TScope::User : TScope::Machine);
                if (h.Scope() == TScope::Choose)
                    info.registersForUser = DescribeRegistration(*file, h, end, uninstallerBytes, info.scrVersion, TScope::User);
            }
        }
    }
    info.blocks.push_back({"trailer", end - static_cast<std::int64_t>(kTrailerSize), static_cast<std::int64_t>(kTrailerSize)});
    // behind marks where explained content ends. It moves past a certificate table that follows
    // the package. Example: end 5000, with certificates at 5008 of size 2000, gives padding of 8
    // and afterTrailer from 7008 if the file is longer.
    std::int64_t behind = end;
    if (package.pe && package.pe->Signed() && package.pe->certOffset >= end) {
        if (package.pe->certOffset > end) info.blocks.push_back({"padding", end, package.pe->certOffset - end});
        info.blocks.push_back({"certificates", package.pe->certOffset, package.pe->certSize});
        behind = package.pe->certOffset + package.pe->certSize;
    }
    if (info.fileSize > behind) info.blocks.push_back({"afterTrailer", behind, info.fileSize - behind});
    return info;
}

}  // namespace scrpack
