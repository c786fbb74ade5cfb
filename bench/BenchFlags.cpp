/*
 * Finds the first argument that matches the flag, shifts the later ones down over it and lowers
 * argc.
 */
#include "BenchFlags.h"

#include <cstring>

namespace CodecPolicyBench {

std::string TakeFlag(int& argc, char** argv, const std::string& name)
{
    const std::string flag = "--" + name;
    for (int at = 1; at < argc; ++at) {
        const bool bare = flag == argv[at];
        if (!bare && std::strncmp(argv[at], (flag + "=").c_str(), flag.size() + 1) != 0)
            continue;
        // For --stream=a.mkv the flag has 8 characters, so the value starts at offset 9.
        std::string value = bare ? "1" : argv[at] + flag.size() + 1;
        for (int next = at; next + 1 < argc; ++next)
            argv[next] = argv[next + 1];
        --argc;
        return value;
    }
    return {};
}

} // namespace CodecPolicyBench
