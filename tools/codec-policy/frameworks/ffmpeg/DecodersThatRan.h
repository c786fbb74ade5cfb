#pragma once

#include <Dravik/Host/PolicyDecoder.h>

#include <string>
#include <vector>

namespace CodecPolicyTool {

// The decoders that did decode a stream, in order: the first, then each that a switch handed over to.
std::vector<std::string> DecodersOf(const Dravik::Host::PolicyDecoder& decoder);

} // namespace CodecPolicyTool
