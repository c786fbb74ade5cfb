/*
 * Lists the decoders of one stream in order, taken from its switches or, without any, from the one
 * in use.
 */
#include <Dravik/Host/DecodersThatRan.h>

namespace Dravik::Host {

std::vector<std::string> DecodersOf(const PolicyDecoder& decoder)
{
    std::vector<std::string> decoders;
    const std::vector<DecoderSwitch>& switches = decoder.Switches();
    if (!switches.empty()) {
        decoders.push_back(switches.front().from);
        // Switches A to B, then B to C, give A, B, C.
        for (const DecoderSwitch& each : switches)
            if (!each.to.empty())
                decoders.push_back(each.to);
    } else if (!decoder.Current().empty() && (decoder.Delivered() || decoder.Failure().empty())) {
        decoders.push_back(decoder.Current());
    }
    return decoders;
}

} // namespace Dravik::Host
