#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

namespace Dravik::Host {

// The codec id (FFmpeg's codec descriptor name, e.g. "h264") of a stream's
// caps, by the kit's one table of caps; empty for caps the table does not know.
std::string CodecIdOfCaps(const GstCaps* caps);

// Every codec id whose caps the given caps can meet, in the table's order:
// a pad template such as `audio/mpeg, mpegversion=1, layer=[1, 3]` names several.
std::vector<std::string> CodecIdsOfCaps(const GstCaps* caps);

} // namespace Dravik::Host
