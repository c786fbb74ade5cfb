#include "process/ModuleLoader.h"

#include "process/ModuleEntries.h"
#include "process/Refusal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CodecPolicyTool {
namespace {

std::string ProgramFolder()
{
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        return ".";
    path.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string ModuleFolder()
{
    if (const char* folder = std::getenv("CODEC_POLICY_MODULE_DIR"); folder != nullptr && *folder != '\0')
        return folder;
    return ProgramFolder() + "/" CODEC_POLICY_MODULE_DIR_FROM_PROGRAM;
}

const void* LoadModuleEntries(const std::string& fileName, const char* symbol, const std::string& framework)
{
    const std::string path = ModuleFolder() + "/" + fileName;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
        throw Refusal("this command needs codec-policy's " + framework + " module, and " + path +
                      " is missing: install the package " CODEC_POLICY_MODULE_PACKAGE
                      " again (a set CODEC_POLICY_MODULE_DIR moves where it is looked for)");
    // Never unloaded: the module's code and static objects live until the process exits. Bound lazily, as the
    // program's own libraries are: binding every function of FFmpeg's hundred-odd libraries at once costs more
    // than a probe's work, and the version stamp below keeps out a module that the program does not match.
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = ::dlerror();
        throw Refusal("cannot load codec-policy's " + framework + " module: " + (why != nullptr ? why : path));
    }
    const void* entries = ::dlsym(module, symbol);
    const auto* stamp = static_cast<const ModuleStamp*>(entries);
    if (stamp == nullptr || std::strcmp(stamp->version, CODEC_POLICY_VERSION) != 0)
        throw Refusal(path + " is not the " + framework + " module of codec-policy " CODEC_POLICY_VERSION +
                      ": install the package " CODEC_POLICY_MODULE_PACKAGE " again");
    return entries;
}

} // namespace CodecPolicyTool
