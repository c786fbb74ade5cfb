#pragma once

#include <Dravik/Host/CodecVariants.h>

struct AVCodecParameters;

namespace Dravik::Host {

// What a stream's parameters say of its samples before a decoder opens, and
// nothing they leave uncertain: the pixel format when set (the widest
// component's depth; its chroma sampling, RGB as 4:4:4, gray and the rest
// Unknown); else what the profile settles (HEVC Main and Main 10, VP9's four
// profiles); else bits_per_raw_sample for the depth. Properties of a stream
// that is not video are unknown.
StreamProperties StreamPropertiesOf(const AVCodecParameters& parameters);

// The same for pictures of one pixel format (an AVPixelFormat): what an encoder is given.
StreamProperties StreamPropertiesOfPixelFormat(int pixelFormat);

} // namespace Dravik::Host
