#pragma once

#include <string>

struct AVFrame;

namespace CodecPolicyBench {

// An H.264 video stream made by the machine's libx264 for the decoding benchmarks.
struct StreamShape {
    int width = 1280;
    int height = 720;
    int frameRate = 25;
    double seconds = 2.0;
    double keyframeEvery = 0.0; // seconds between keyframes; 0: only the first frame is one
};

// Paints picture index of the bench streams into a yuv420p frame: a fixed
// texture that scrolls, for motion an encoder can predict, and a bar that
// sweeps across it, for a changing region it cannot.
void PaintPicture(AVFrame& frame, int index);

// Writes the stream to path (the container follows the extension, e.g. ".mkv"):
// a scrolling texture with a moving bar, so that predicted frames carry real
// work, encoded with one thread so that the same shape gives the same bytes.
// Throws std::runtime_error naming the step that failed.
void WriteStream(const std::string& path, const StreamShape& shape);

} // namespace CodecPolicyBench
