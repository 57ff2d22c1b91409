/*
 * Opens input files for positioned reads with 64-bit offsets, and writes output through a
 * temporary file beside the target that replaces the target only on commit. InputFile finds its
 * size once, when it opens, and ReadAt seeks before every read. AtomicOutput creates a randomly
 * named temporary file that must not exist yet. Write keeps the first failure, Finish flushes,
 * syncs and closes, and Commit renames the file over the target. Discard, which the destructor
 * calls, deletes any temporary file that was never committed.
 */
#include "fileio.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace scrpack {

namespace {

// Reads errno, so callers save this text before Close or Discard can change errno.
std::string Reason() { return std::strerror(errno); }

bool SeekTo(std::FILE* f, std::int64_t offset, int origin) {
#ifdef _WIN32
    return _fseeki64(f, offset, origin) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), origin) == 0;
#endif
}

std::int64_t Tell(std::FILE* f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return static_cast<std::int64_t>(ftello(f));
#endif
}

// Creates the file only if no file of that name exists, so two runs never share a temp file.
std::FILE* CreateExclusive(const std::filesystem::path& path) {
#ifdef _WIN32
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* f = _fdopen(fd, "wb");
    // If the descriptor cannot be wrapped in a FILE, it is closed here so it does not leak, and
    // the caller only sees nullptr.
    if (!f) _close(fd);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) ::close(fd);
#endif
    return f;
}

bool SyncToDisk(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
#ifdef _WIN32
    return _commit(_fileno(f)) == 0;
#else
    return ::fsync(::fileno(f)) == 0;
#endif
}

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

InputFile::InputFile(const std::string& path) {
    const auto p = PathFromUtf8(path);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) throw EFileError(path + " is a folder, not a file");
#ifdef _WIN32
    file_ = _wfopen(p.c_str(), L"rb");
#else
    file_ = std::fopen(p.c_str(), "rb");
#endif
    if (!file_) throw EFileError("cannot open " + path + ": " + Reason());
    // The size is taken once by seeking to the end. Leaving the position there is harmless because
    // ReadAt always seeks first. A negative tell counts as a failure.
    if (!SeekTo(file_, 0, SEEK_END) || (size_ = Tell(file_)) < 0) {
        const std::string why = Reason();
        Close();
        throw EFileError("cannot read " + path + ": " + why);
    }
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

std::size_t InputFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count) {
    // A closed file, a negative offset or a failed seek gives 0 rather than an exception. A short
    // count means end of file or a read error.
    if (!file_ || offset < 0 || !SeekTo(file_, offset, SEEK_SET)) return 0;
    return std::fread(buffer, 1, count, file_);
}

AtomicOutput::AtomicOutput(const std::string& target, const char* suffix) : target_(PathFromUtf8(target)) {
    std::error_code ec;
    if (std::filesystem::is_directory(target_, ec)) throw EFileError(target + " is a folder");
    if (!target_.has_filename()) throw EFileError(target + " names no file");
    const auto folder = target_.parent_path();
    std::random_device random;
    // Up to 16 random names are tried, for example out/a.exe.1f3a09c2.tmp. Only a name clash
    // (EEXIST) leads to another attempt, and any other error stops at once.
    for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
        char number[16];
        std::snprintf(number, sizeof number, ".%08x", static_cast<unsigned>(random()));
        temp_ = folder / target_.filename();
        temp_ += number;
        temp_ += suffix;
        file_ = CreateExclusive(temp_);
        if (!file_ && errno != EEXIST) break;
    }
    if (!file_) throw EFileError("cannot create a file in the folder of " + target + ": " + Reason());
}

AtomicOutput::~AtomicOutput() { Discard(); }

std::size_t AtomicOutput::Write(const void* buffer, std::size_t count) {
    // After the first failure every later write returns 0, and writeError_ keeps that first
    // reason.
    if (!file_ || failed_) return 0;
    const std::size_t n = std::fwrite(buffer, 1, count, file_);
    if (n != count) {
        failed_ = true;
        writeError_ = Reason();
    }
    return n;
}

void AtomicOutput::Finish() {
    if (!file_) throw EFileError("the output was already closed");
    // A full disk often shows only when the buffers are flushed or the file is closed.
    std::string why = writeError_;
    // A recorded write error comes first; otherwise the sync, then the close, give the reason. The
    // file is closed in every case.
    if (!failed_ && !SyncToDisk(file_)) why = Reason();
    if (std::fclose(file_) != 0 && why.empty()) why = Reason();
    file_ = nullptr;
    if (!why.empty()) {
        Discard();
        throw EFileError("cannot write " + PathToUtf8(target_) + ": " + why);
    }
}

void AtomicOutput::Commit() {
    if (temp_.empty()) throw EFileError("the output was already closed");
    if (file_) Finish();
    std::error_code ec;
    std::filesystem::rename(temp_, target_, ec);
    if (ec) {
        Discard();
        throw EFileError("cannot replace " + PathToUtf8(target_) + ": " + ec.message());
    }
    // Clearing temp_ stops the destructor's Discard from deleting the file that now has the
    // target's name.
    temp_.clear();
}

void AtomicOutput::Discard() noexcept {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
        temp_.clear();
    }
}

}  // namespace scrpack
