#include <Dravik/Host/OutputFile.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Dravik::Host {
namespace {

constexpr int IO_BUFFER_BYTES = 1 << 16;

std::string BaseOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The mode a file made by open(2) with 0666 gets under the process's umask.
mode_t CreationMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

bool Unsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// What names the named fallback: ".NAME" PARTIAL_MARK and six characters of mkostemp's.
constexpr char PARTIAL_MARK[] = ".codec-policy-partial-";
constexpr std::size_t PARTIAL_RANDOM = 6;

bool IsPartialName(const std::string& name)
{
    const std::size_t mark = name.rfind(PARTIAL_MARK);
    return name.size() > 1 && name[0] == '.' && mark != std::string::npos && mark > 1 &&
           name.size() == mark + sizeof PARTIAL_MARK - 1 + PARTIAL_RANDOM;
}

// Removes name when it is a partial file whose writer is gone: the writer holds
// its lock from before the file can be seen until it is renamed or removed, and
// the system lets the lock go when the process ends, however it ends.
void RemoveIfAbandoned(const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened {};
    struct stat named {};
    // Still the file at that name once locked: not one a live writer has just made in its place.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        ::unlink(path.c_str());
    ::close(fd);
}

// A hidden named file beside path, locked: a descriptor, or -1 with errno set.
int OpenLockedPartial(const std::string& folder, const std::string& path, std::string& name)
{
    for (;;) {
        name = folder + "/." + BaseOf(path) + PARTIAL_MARK + std::string(PARTIAL_RANDOM, 'X');
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat status {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &status) != 0) {
            const int error = errno;
            ::unlink(name.c_str());
            ::close(fd);
            errno = error;
            return -1;
        }
        if (status.st_nlink > 0)
            return fd;
        // Another transcode took it for abandoned before it was locked: make another.
        ::close(fd);
    }
}

} // namespace

void RemoveAbandonedPartialFiles(const std::string& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (IsPartialName(entry->d_name))
            names.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const std::string& name : names)
        RemoveIfAbandoned(folder, name);
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int OpenUnnamedFile(const std::string& folder) { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); }

OutputFile::OutputFile(const std::string& path, bool overwrite, const UnnamedFileOpener& openUnnamed)
    : path_(path), folder_(FolderOf(path)), overwrite_(overwrite)
{
    // Partial files of transcodes that died here, where the file system has no unnamed files.
    RemoveAbandonedPartialFiles(folder_);
    // Opened here, not in the initializer list, so that errno is its own and not the cleanup's.
    fd_ = openUnnamed(folder_); // NOLINT(cppcoreguidelines-prefer-member-initializer)
    const int unnamedError = errno;
    if (fd_ < 0 && !Unsupported(unnamedError))
        Fail("make it in its folder", unnamedError);
    if (fd_ < 0) {
        // This file system has no unnamed files: a hidden name beside the output, removed unless committed.
        std::string name;
        fd_ = OpenLockedPartial(folder_, path, name);
        if (fd_ < 0) {
            const int error = errno;
            Fail("make it in its folder", error);
        }
        temporary_ = name;
        if (::fchmod(fd_, CreationMode()) != 0) {
            const int error = errno;
            ::unlink(temporary_.c_str());
            ::close(fd_);
            Fail("make it in its folder", error);
        }
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_BYTES));
    io_ = buffer == nullptr ? nullptr : avio_alloc_context(buffer, IO_BUFFER_BYTES, 1, this, Read, Write, Seek);
    if (io_ == nullptr) {
        av_free(buffer);
        if (!temporary_.empty())
            ::unlink(temporary_.c_str());
        ::close(fd_);
        throw std::bad_alloc();
    }
}

OutputFile::~OutputFile()
{
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    if (fd_ >= 0)
        ::close(fd_);
}

int OutputFile::Read(void* opaque, unsigned char* buffer, int size)
{
    auto& file = *static_cast<OutputFile*>(opaque);
    for (;;) {
        const ssize_t got = ::read(file.fd_, buffer, static_cast<std::size_t>(size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return AVERROR(errno);
        return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    }
}

int OutputFile::Write(void* opaque, unsigned char* buffer, int size)
{
    auto& file = *static_cast<OutputFile*>(opaque);
    for (int done = 0; done < size;) {
        const ssize_t written = ::write(file.fd_, buffer + done, static_cast<std::size_t>(size - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            if (file.writeError_ == 0)
                file.writeError_ = error;
            return AVERROR(error);
        }
        done += static_cast<int>(written);
    }
    return size;
}

std::int64_t OutputFile::Seek(void* opaque, std::int64_t offset, int whence)
{
    auto& file = *static_cast<OutputFile*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat status {};
        return ::fstat(file.fd_, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(file.fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

void OutputFile::Fail(const std::string& doing, int error) const
{
    throw OutputFileError(path_ + ": cannot " + doing + ": " + std::strerror(error));
}

void OutputFile::FailToPlace(int error) const
{
    if (error == EEXIST)
        throw OutputFileError(path_ + ": appeared while it was being written; it is left as it is");
    Fail("put it in place", error);
}

bool OutputFile::WriteFailed() const { return writeError_ != 0 || io_->error < 0; }

void OutputFile::Commit()
{
    avio_flush(io_);
    if (writeError_ != 0)
        Fail("write it", writeError_);
    if (io_->error < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(io_->error, text, sizeof text);
        throw OutputFileError(path_ + ": cannot write it: " + text);
    }
    if (::fsync(fd_) != 0) {
        const int error = errno;
        Fail("write it", error);
    }
    if (temporary_.empty())
        LinkUnnamed();
    else
        LinkNamed();
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folder >= 0 && ::fsync(folder) == 0;
    const int error = errno;
    if (folder >= 0)
        ::close(folder);
    if (!synced) {
        // A new name may not last: taken back, so that nothing is left; a replaced file cannot come back.
        struct stat placed {};
        struct stat mine {};
        if (!overwrite_ && ::lstat(path_.c_str(), &placed) == 0 && ::fstat(fd_, &mine) == 0 &&
            placed.st_dev == mine.st_dev && placed.st_ino == mine.st_ino)
            ::unlink(path_.c_str());
        Fail(overwrite_ ? "sync its folder once it replaced the old file" : "sync its folder", error);
    }
}

void OutputFile::LinkUnnamed()
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const auto linkTo = [&](const std::string& name) {
        int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
            linked = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        return linked == 0;
    };
    if (!overwrite_) {
        // The output's name itself: taken meanwhile, the link fails and nothing is replaced.
        if (!linkTo(path_)) {
            const int error = errno;
            FailToPlace(error);
        }
        return;
    }
    // A name of its own beside the output first, then one rename over the old file.
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0;; ++attempt) {
        const std::string name = folder_ + "/." + BaseOf(path_) + ".new-" + std::to_string(random() % 1000000000U);
        if (linkTo(name)) {
            if (::rename(name.c_str(), path_.c_str()) != 0) {
                const int error = errno;
                ::unlink(name.c_str());
                Fail("put it in place", error);
            }
            return;
        }
        const int error = errno;
        if (error != EEXIST || attempt == 100)
            Fail("put it in place", error);
    }
}

void OutputFile::LinkNamed()
{
    if (overwrite_) {
        if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
            const int error = errno;
            Fail("put it in place", error);
        }
    } else {
        if (::link(temporary_.c_str(), path_.c_str()) != 0) {
            const int error = errno;
            FailToPlace(error);
        }
        ::unlink(temporary_.c_str());
    }
    temporary_.clear();
}

} // namespace Dravik::Host
