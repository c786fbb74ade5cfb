/*
 * Turns codec ids given as a comma-separated list, or as lines of a file or of standard input,
 * into a vector in the order given. An empty entry throws Refusal; duplicates and unknown ids pass
 * through.
 */
#include "CodecList.h"

#include "Escaping.h"
#include "Refusal.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include <sys/stat.h>

namespace CodecPolicyTool {

std::vector<std::string> SplitCodecIds(const std::string& list)
{
    std::vector<std::string> codecIds;
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        // For the last id, comma is npos and the count runs past the end, so substr takes the
        // rest. "vp9," yields "vp9" and then an empty id, which is refused.
        codecIds.push_back(list.substr(start, comma - start));
        if (codecIds.back().empty())
            throw Refusal("--codecs holds an empty codec id");
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return codecIds;
}

std::vector<std::string> ReadCodecIdLines(std::istream& in, const std::string& source)
{
    std::vector<std::string> codecIds;
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (line.empty())
            throw Refusal("--codecs-file " + ForTerminal(source) + ": line " + std::to_string(number) +
                          " is empty; give one codec id per line");
        codecIds.push_back(std::move(line));
    }
    // getline stops alike at the end and on a read error; only bad() tells them apart.
    if (in.bad())
        throw Refusal("--codecs-file " + ForTerminal(source) + ": cannot read it");
    if (codecIds.empty())
        throw Refusal("--codecs-file " + ForTerminal(source) + " holds no codec id");
    return codecIds;
}

std::vector<std::string> ReadCodecFile(const std::string& path)
{
    if (path == "-")
        return ReadCodecIdLines(std::cin, "- (standard input)");
    struct stat status {};
    // Opening a folder for reading can succeed on Linux and fail only later, with a less helpful
    // message.
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw Refusal("--codecs-file " + ForTerminal(path) + " is a folder, not a file");
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw Refusal("--codecs-file " + ForTerminal(path) + ": cannot open it: " + std::strerror(errno));
    return ReadCodecIdLines(file, path);
}

} // namespace CodecPolicyTool
