#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace CodecPolicyTool {

// A line on a terminal, rewritten in place a few times a second, cleared when done:
// "PATH: N frames, 1.2 s".
class ProgressLine {
public:
    // shown false: nothing is ever written (standard error is no terminal).
    ProgressLine(bool shown, std::ostream& err, const std::string& path);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { Clear(); }

    void Update(long long frames);
    void Clear();

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    std::ostream& err_;
    std::string path_;
    Clock::time_point start_;
    Clock::time_point last_{};
    bool written_ = false;
};

} // namespace CodecPolicyTool
