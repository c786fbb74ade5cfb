/*
 * Makes reads of one chosen file fail from a byte offset on, while reads of other files pass
 * through. FailFrom stores path and offset under a mutex; read then asks Allowed, which finds the
 * descriptor's path through /proc and shortens or refuses the request. The system call is made
 * directly, since calling read by name would come back here.
 */
#include "FailingReads.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace CodecPolicyTest::FailingReads {
namespace {

std::mutex mutex;
std::string failingPath;
long long failingOffset = 0;

std::string PathOf(int fd)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

} // namespace

void FailFrom(const std::string& path, long long offset)
{
    char resolved[PATH_MAX];
    const std::lock_guard<std::mutex> lock(mutex);
    // Resolved because /proc names files without symbolic links; an unresolvable path is kept as
    // given.
    failingPath = path.empty() || ::realpath(path.c_str(), resolved) == nullptr ? path : std::string(resolved);
    failingOffset = offset;
}

// How many bytes a read of count bytes of fd may take; -1 when it must fail.
long long Allowed(int fd, std::size_t count)
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (failingPath.empty() || PathOf(fd) != failingPath)
        return static_cast<long long>(count);
    const long long at = ::syscall(SYS_lseek, fd, 0, SEEK_CUR);
    if (at >= failingOffset)
        return -1;
    // With the offset at 100, 64 bytes wanted at 80 become 20.
    return std::min(static_cast<long long>(count), failingOffset - at);
}

} // namespace CodecPolicyTest::FailingReads

extern "C" ssize_t read(int fd, void* bytes, size_t count)
{
    const long long allowed = CodecPolicyTest::FailingReads::Allowed(fd, count);
    if (allowed < 0) {
        errno = EIO;
        return -1;
    }
    return ::syscall(SYS_read, fd, bytes, static_cast<size_t>(allowed));
}
