/*
 * Answers questions about a store's path without opening an SQLite connection. InspectFile sorts
 * the path into missing, empty or store, and throws for anything else, going by the file's size
 * and its first 100 bytes. The other functions find the folder and test existence and access
 * rights.
 */
#include "StoreFile.h"

#include "StoreErrors.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Dravik::Host::SqliteStore {
namespace {

std::uint32_t BigEndian32(const unsigned char* bytes)
{
    // Reads the same on any host: the bytes 0, 0, 1, 2 give 258.
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           std::uint32_t{bytes[3]};
}

} // namespace

FileDescriptor::~FileDescriptor()
{
    // A negative value is allowed, so the result of a failed open can be wrapped first and tested
    // afterwards.
    if (fd_ >= 0)
        ::close(fd_);
}

FileInfo InspectFile(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        FailErrno(path, "read it");
    }
    // Tested before the open, because opening a FIFO for reading could block until a writer comes.
    if (!S_ISREG(status.st_mode))
        Fail(path, "not a regular file");
    if (status.st_size == 0)
        return {FileState::Empty};

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        FailErrno(path, "read it");
    unsigned char header[100];
    const ssize_t length = ::pread(fd, header, sizeof header, 0);
    // close may change errno, so the value from pread is kept for the message.
    const int savedErrno = errno;
    ::close(fd);
    if (length < 0) {
        errno = savedErrno;
        FailErrno(path, "read it");
    }

    static const char SQLITE_MAGIC[] = "SQLite format 3";
    // sizeof counts the terminating zero, which is part of the 16 bytes compared. A file shorter
    // than the whole header is refused here too, so the reads at fixed offsets below stay within
    // what was read.
    if (length != static_cast<ssize_t>(sizeof header) || std::memcmp(header, SQLITE_MAGIC, sizeof SQLITE_MAGIC) != 0)
        Fail(path, "not a codec-policy settings store (not an SQLite database); refusing to touch it");
    if (BigEndian32(header + 68) != APPLICATION_ID)
        Fail(path, "not a codec-policy settings store (an SQLite database of another program); refusing to touch it");
    if (const std::uint32_t version = BigEndian32(header + 60); version != SCHEMA_VERSION)
        Fail(path, "settings store format " + std::to_string(version) +
                       " is not supported (this program knows format " + std::to_string(SCHEMA_VERSION) + ")");
    // Bytes 18 and 19 are 2 in WAL mode, 1 in rollback mode.
    return {FileState::Store, header[18] == 2 || header[19] == 2};
}

std::string Folder(const std::string& path)
{
    // "store.db" gives ".", "/store.db" gives "/" and "/a/store.db" gives "/a".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool MayWrite(const std::string& path)
{
    // AT_EACCESS tests the effective user and group, which are the ones that count when a file is
    // opened.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 &&
           ::faccessat(AT_FDCWD, Folder(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

} // namespace Dravik::Host::SqliteStore
