/*
 * Makes and removes a scratch folder, reads and writes whole files, and runs a function in a
 * forked child. TempFolder owns what mkdtemp made; the free functions take plain paths and share
 * no state. The constructor, WriteBytes, Mode and RunInChild throw when a system call fails, while
 * ReadBytes answers with an empty string and Exists with false.
 */
#include "TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <dirent.h>
#include <ftw.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace CodecPolicyTest {

TempFolder::TempFolder(const std::string& namePrefix)
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp writes over the six X, so the pattern has to be a
    // writable string.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + namePrefix + ".XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    // The walk visits a folder's contents before the folder, since remove takes only empty ones,
    // and does not follow symbolic links out of the tree.
    const auto removeOne = [](const char* path, const struct stat*, int, FTW*) {
        if (::remove(path) != 0)
            std::fprintf(stderr, "cannot remove %s: %s\n", path, std::strerror(errno));
        return 0; // one that stays does not keep the rest
    };
    ::nftw(path_.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> TempFolder::Names() const
{
    std::vector<std::string> names;
    if (DIR* folder = ::opendir(path_.c_str())) {
        while (const dirent* entry = ::readdir(folder))
            if (std::string name = entry->d_name; name != "." && name != "..")
                names.push_back(name);
        ::closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadBytes(const std::string& path)
{
    struct stat status {};
    // A device or a folder also gives the empty string, so /dev/full is not opened.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path)
{
    struct stat status {};
    // lstat looks at the link itself, so a dangling link exists.
    return ::lstat(path.c_str(), &status) == 0;
}

unsigned Mode(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), "stat " + path);
    return status.st_mode & 07777u;
}

int RunInChild(const std::function<int()>& body, bool asUnprivileged)
{
    const pid_t child = ::fork();
    if (child < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    // The child leaves through _exit, so the destructors of the caller's objects, a TempFolder
    // among them, run in the parent alone.
    if (child == 0) {
        int status = 100;
        try {
            constexpr uid_t NOBODY = 65534;
            // The user id goes last, because without root the other two calls would be refused.
            if (asUnprivileged && ::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0))
                ::_exit(101);
            status = body();
        } catch (...) {
            status = 102;
        }
        ::_exit(status);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace CodecPolicyTest
