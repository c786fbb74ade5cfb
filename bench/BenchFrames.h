#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <memory>
#include <vector>

namespace CodecPolicyBench {

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FrameList = std::vector<std::unique_ptr<AVFrame, FrameDeleter>>;

// count yuv420p pictures of the bench streams (PaintPicture), pts 0, 1, ...
FrameList MakePictures(int width, int height, int count);

// count stereo fltp frames of frameSize samples at rate Hz, pts in samples:
// two gliding tones over a little noise, so that an encoder has work in every band.
FrameList MakeSound(int rate, int frameSize, int count);

} // namespace CodecPolicyBench
