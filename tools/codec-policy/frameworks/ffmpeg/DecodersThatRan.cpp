/*
 * Rebuilds the sequence of decoders that served a stream from its recorded switches, or from the
 * current decoder when there were none.
 */
#include "frameworks/ffmpeg/DecodersThatRan.h"

namespace CodecPolicyTool {

std::vector<std::string> DecodersOf(const Dravik::Host::PolicyDecoder& decoder)
{
    std::vector<std::string> decoders;
    const std::vector<Dravik::Host::DecoderSwitch>& switches = decoder.Switches();
    if (!switches.empty()) {
        decoders.push_back(switches.front().from);
        // A switch with an empty `to` names no successor, so it adds nothing.
        for (const Dravik::Host::DecoderSwitch& each : switches)
            if (!each.to.empty())
                decoders.push_back(each.to);
    } else if (!decoder.Current().empty() && (decoder.Delivered() || decoder.Failure().empty())) {
        // A decoder that failed before delivering anything is left out.
        decoders.push_back(decoder.Current());
    }
    return decoders;
}

} // namespace CodecPolicyTool
