/*
 * Turns a coder's history into indented text lines. Each passed-over candidate or decoder switch
 * gets its line first, and then PrintLog adds FFmpeg's lines for it one level deeper. Names go
 * through ForTerminal, reasons and log lines through ForMessage, on their way to the stream.
 */
#include "reports/CoderLines.h"

#include "text/Escaping.h"
#include "text/Shortening.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace CodecPolicyTool {

// AV_NOPTS_VALUE is the smallest 64-bit integer, so printed as it stands it would read as a huge
// negative time.
std::string PtsText(std::int64_t pts) { return pts == AV_NOPTS_VALUE ? "none" : std::to_string(pts); }

void PrintLog(const std::vector<std::string>& log, std::ostream& out)
{
    for (const std::string& line : log)
        out << "      log: " << ForMessage(line) << '\n';
}

void PrintPassedOver(const std::string& label, const std::vector<Dravik::Host::PassedOverCoder>& passedOver,
                     std::ostream& out)
{
    for (const Dravik::Host::PassedOverCoder& each : passedOver) {
        out << "    " << label << ' ' << ForTerminal(each.name) << ": " << ForMessage(each.reason) << '\n';
        PrintLog(each.log, out);
    }
}

void PrintSwitches(const std::string& label, const std::vector<Dravik::Host::DecoderSwitch>& switches,
                   std::ostream& out)
{
    for (const Dravik::Host::DecoderSwitch& each : switches) {
        // An empty `to` means that no decoder took over after this one.
        out << "    " << label << " at packet " << each.packet << " (pts " << PtsText(each.pts)
            << "): " << ForTerminal(each.from) << " to " << (each.to.empty() ? "none" : ForTerminal(each.to)) << ": "
            << ForMessage(each.reason);
        if (each.framesLost > 0)
            out << " (" << each.framesLost << " frames lost)";
        out << '\n';
        PrintLog(each.log, out);
    }
}

} // namespace CodecPolicyTool
