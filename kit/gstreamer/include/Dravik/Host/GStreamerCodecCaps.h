#pragma once

#include <gst/gst.h>

#include <string>
#include <string_view>
#include <vector>

namespace Dravik::Host {

// The codec id (FFmpeg's codec descriptor name, e.g. "h264") of a stream's
// caps, by the kit's one table of caps; empty for caps the table does not know.
std::string CodecIdOfCaps(const GstCaps* caps);

// Every codec id whose caps the given caps can meet, in the table's order:
// a pad template such as `audio/mpeg, mpegversion=1, layer=[1, 3]` names several.
std::vector<std::string> CodecIdsOfCaps(const GstCaps* caps);

// Every codec id the table names, each once, in the table's order.
std::vector<std::string> TableCodecIds();

// The media types of the table's rows for codecId (e.g. "video/x-vp9"); none for a codec id it does not name.
std::vector<std::string> MediaTypesOfCodec(std::string_view codecId);

} // namespace Dravik::Host
