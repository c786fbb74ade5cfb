#pragma once

#include <Dravik/Host/CodecVariants.h>

#include <gst/gst.h>

namespace Dravik::Host {

// What a stream's caps (their first structure) say of its bit depth and chroma
// sampling before a decoder opens, for choosing a variant's policy. In order of
// trust: the fields parsers add (bit-depth-luma, bit-depth-chroma, chroma-format
// "4:2:0", "4:2:2" or "4:4:4"); the format of raw video; the profile, for what
// every stream of it needs beyond the smaller profiles (hevc "main-10": 10 bits,
// 4:2:0; vp9 "2": 10 bits or more; h264 "high-4:2:2": 4:2:2, depth unknown).
// What none of them says stays unknown.
StreamProperties StreamPropertiesOfCaps(const GstCaps* caps);

} // namespace Dravik::Host
