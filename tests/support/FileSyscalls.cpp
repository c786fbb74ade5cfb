/*
 * Defines the file-changing calls of the C library so that each can be logged, failed or turned
 * into the process's death before it reaches the kernel. A wrapper first counts a step, then names
 * its event, then checks for an injected error, and only then makes the raw system call; going
 * through syscall keeps it from calling itself. The setters only change the state in this file
 * that the wrappers consult, so they must run before the calls they are to affect.
 */
#include "FileSyscalls.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace CodecPolicyTest::FileSyscalls {
namespace {

std::atomic<long> stepsLeft{0};
std::atomic<bool> diskFull{false};
bool recording = false;
std::string raisePrefix;
std::string failingSyncs;
int raiseSignal = 0;
// A local static is built on first use, so a wrapper called during static initialisation finds the
// list ready.
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

void Step()
{
    // With KillBeforeStep(3) the counter reads 3, 2, then 1 on the third call, which dies with its
    // own change not made. Zero leaves the counter alone.
    if (stepsLeft.load() > 0 && stepsLeft.fetch_sub(1) == 1)
        ::syscall(SYS_kill, ::getpid(), SIGKILL);
}

std::string PathOf(int fd)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    // readlink adds no terminating null, so the length it returns bounds the string.
    return length < 0 ? link : std::string(target, static_cast<std::size_t>(length));
}

std::string Absolute(const char* path)
{
    // Only prepends the working folder; dots and symbolic links stay as given.
    if (path[0] == '/')
        return path;
    char folder[4096];
    return std::string(::getcwd(folder, sizeof folder) != nullptr ? folder : ".") + "/" + path;
}

// Raises the signal asked for when event is the one it waits for.
void Raise(const std::string& event)
{
    if (raisePrefix.empty() || event.compare(0, raisePrefix.size(), raisePrefix) != 0)
        return;
    // Cleared before the signal goes out, so a handler that changes files cannot set it off again.
    raisePrefix.clear();
    ::syscall(SYS_kill, ::getpid(), raiseSignal);
}

void Record(const std::string& event)
{
    Raise(event);
    if (recording)
        Events().push_back(event);
}

// A write that goes back over what a regular file holds, as "overwrite PATH", for Raise alone.
void NoteWrite(int fd)
{
    if (raisePrefix.empty())
        return;
    struct stat status {};
    const long at = ::syscall(SYS_lseek, fd, 0, SEEK_CUR);
    // In a file of 100 bytes, a write at 40 counts and one at 100 is an append. Pipes have no
    // position and are not regular files.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && at >= 0 && at < status.st_size)
        Raise("overwrite " + PathOf(fd));
}

bool FailsAsDiskFull(int fd)
{
    struct stat status {};
    // Pipes and terminals are left out, so output to them still gets through.
    if (!diskFull.load() || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    errno = ENOSPC;
    return true;
}

int Result(long result) { return static_cast<int>(result); }

// A sync of fd that must fail, with errno set.
bool SyncFails(int fd)
{
    // Compares exact text with the path the kernel reports, so failingSyncs must be absolute and
    // free of symbolic links.
    if (failingSyncs.empty() || PathOf(fd) != failingSyncs)
        return false;
    errno = EIO;
    return true;
}

} // namespace

void StartRecording()
{
    // StopRecording moves the list out, which leaves its content unspecified, so each recording
    // starts by clearing it.
    Events().clear();
    recording = true;
}

std::vector<std::string> StopRecording()
{
    recording = false;
    return std::move(Events());
}

void KillBeforeStep(long step) { stepsLeft.store(step); }

void FailSyncsOf(const std::string& path) { failingSyncs = path; }

void RaiseBefore(const std::string& prefix, int signal)
{
    raisePrefix = prefix;
    raiseSignal = signal;
}

void FailWritesAsDiskFull(bool on) { diskFull.store(on); }

} // namespace CodecPolicyTest::FileSyscalls

using CodecPolicyTest::FileSyscalls::Absolute;
using CodecPolicyTest::FileSyscalls::FailsAsDiskFull;
using CodecPolicyTest::FileSyscalls::NoteWrite;
using CodecPolicyTest::FileSyscalls::PathOf;
using CodecPolicyTest::FileSyscalls::Record;
using CodecPolicyTest::FileSyscalls::Result;
using CodecPolicyTest::FileSyscalls::Step;
using CodecPolicyTest::FileSyscalls::SyncFails;

extern "C" {

ssize_t write(int fd, const void* bytes, size_t count)
{
    Step();
    NoteWrite(fd);
    if (FailsAsDiskFull(fd))
        return -1;
    return ::syscall(SYS_write, fd, bytes, count);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset)
{
    Step();
    if (FailsAsDiskFull(fd))
        return -1;
    return ::syscall(SYS_pwrite64, fd, bytes, count, offset);
}

int fsync(int fd)
{
    Step();
    // Recorded ahead of the injected failure, so a sync that fails is in the log too.
    Record("sync " + PathOf(fd));
    if (SyncFails(fd))
        return -1;
    return Result(::syscall(SYS_fsync, fd));
}

int fdatasync(int fd)
{
    Step();
    Record("sync " + PathOf(fd));
    if (SyncFails(fd))
        return -1;
    return Result(::syscall(SYS_fdatasync, fd));
}

int ftruncate64(int fd, off64_t length) noexcept
{
    Step();
    return Result(::syscall(SYS_ftruncate, fd, length));
}

int unlink(const char* path) noexcept
{
    Step();
    Record("unlink " + Absolute(path));
    return Result(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

int link(const char* from, const char* to) noexcept
{
    Step();
    Record("link " + Absolute(to));
    return Result(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept
{
    Step();
    Record("link " + Absolute(to));
    return Result(::syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
}

int rename(const char* from, const char* to) noexcept
{
    Step();
    // A rename is logged as a link because it also gives the file a new name; only the target is
    // recorded.
    Record("link " + Absolute(to));
    return Result(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

} // extern "C"
