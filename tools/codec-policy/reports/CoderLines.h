#pragma once

#include <Dravik/Host/PassedOverCoder.h>
#include <Dravik/Host/PolicyDecoder.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The lines decode's and transcode's text reports give a coder's history in, so that both read alike.
namespace CodecPolicyTool {

// A packet's pts, or "none".
std::string PtsText(std::int64_t pts);

// FFmpeg's lines for a coder, each indented under the line it explains.
void PrintLog(const std::vector<std::string>& log, std::ostream& out);

// "    LABEL NAME: REASON" for each candidate passed over, with its log.
void PrintPassedOver(const std::string& label, const std::vector<Dravik::Host::PassedOverCoder>& passedOver,
                     std::ostream& out);

// "    LABEL at packet N (pts P): FROM to TO: REASON" for each switch, with the frames it lost and its log.
void PrintSwitches(const std::string& label, const std::vector<Dravik::Host::DecoderSwitch>& switches,
                   std::ostream& out);

} // namespace CodecPolicyTool
