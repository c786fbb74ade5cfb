#pragma once

#include <string>
#include <vector>

namespace Dravik::Host {

// A candidate coder that was tried and not kept, with FFmpeg's reason.
struct PassedOverCoder {
    std::string name;
    std::string reason;           // what failed, in FFmpeg's words
    std::vector<std::string> log; // the lines FFmpeg logged for that coder meanwhile
};

} // namespace Dravik::Host
