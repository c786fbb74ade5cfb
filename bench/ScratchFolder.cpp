/*
 * Makes a uniquely named folder and, on destruction, deletes the whole tree, reporting on stderr
 * what it cannot remove.
 */
#include "ScratchFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <stdexcept>
#include <unistd.h>

namespace CodecPolicyBench {

ScratchFolder::ScratchFolder(const std::string& namePrefix)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + namePrefix + ".XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder like " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // FTW_DEPTH visits a folder after its contents, so it is empty by then; FTW_PHYS removes links
    // without following them.
    const auto removeOne = [](const char* path, const struct stat*, int, FTW*) {
        if (::remove(path) != 0)
            std::fprintf(stderr, "cannot remove %s: %s\n", path, std::strerror(errno));
        return 0; // go on with the rest
    };
    ::nftw(path_.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace CodecPolicyBench
