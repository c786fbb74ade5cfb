#pragma once

#include <Dravik/Host/PolicyDecoder.h>

#include <string>
#include <vector>

namespace Dravik::Host {

// The decoders that did decode a stream, in order: the first, then each that a switch handed over to.
std::vector<std::string> DecodersOf(const PolicyDecoder& decoder);

} // namespace Dravik::Host
