/*
 * Shows a running frame count on one terminal line, overwriting it at most every 250 ms and wiping
 * it only if something was written.
 */
#include "text/ProgressLine.h"

#include "text/Shortening.h"

#include <cstdio>

namespace CodecPolicyTool {

ProgressLine::ProgressLine(bool shown, std::ostream& err, const std::string& path)
    : shown_(shown), err_(err), path_(ForMessage(path)), start_(Clock::now())
{
}

void ProgressLine::Update(long long frames)
{
    const Clock::time_point now = Clock::now();
    if (!shown_ || now - last_ < std::chrono::milliseconds(250))
        return;
    last_ = now;
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f s", std::chrono::duration<double>(now - start_).count());
    err_ << "\r\033[K" << path_ << ": " << frames << " frames, " << elapsed << std::flush;
    written_ = true;
}

void ProgressLine::Clear()
{
    if (written_)
        err_ << "\r\033[K" << std::flush;
    // Without this reset, the destructor's Clear after an explicit one would wipe the line again,
    // by then perhaps another writer's.
    written_ = false;
}

} // namespace CodecPolicyTool
