#pragma once

struct AVCodecParameters;
struct AVPacket;

namespace Dravik::Host {

// A container may leave a video stream's pixel format and profile unsaid, and
// a decoder would learn them only once it opens: the codec's parser reads them
// from the stream's headers (its extradata and first packet), which opens no
// decoder; for VP9, whose parser reads no picture format, the first
// keyframe's own header says it. Fills only what parameters leave unset; leaves a codec without a
// parser, and headers it cannot read, as they are.
void SettlePictureFromFirstPacket(AVCodecParameters& parameters, const AVPacket& first);

} // namespace Dravik::Host
