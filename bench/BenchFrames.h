#pragma once

#include <Dravik/Host/FFmpegHandles.h>

#include <vector>

namespace CodecPolicyBench {

using FrameList = std::vector<Dravik::Host::Frame>;

// count yuv420p pictures of the bench streams (PaintPicture), pts 0, 1, ...
FrameList MakePictures(int width, int height, int count);

// count stereo fltp frames of frameSize samples at rate Hz, pts in samples:
// two gliding tones over a little noise, so that an encoder has work in every band.
FrameList MakeSound(int rate, int frameSize, int count);

} // namespace CodecPolicyBench
