#pragma once

#include <string>

struct AVOutputFormat;

namespace Dravik::Host {

// Whether format can hold a stream of codecId as its packets are: FFmpeg says yes.
bool HoldsCodec(const AVOutputFormat& format, int codecId);

// "mp4": the format's first name.
std::string FormatNameOf(const AVOutputFormat& format);

} // namespace Dravik::Host
