#pragma once

#include <Dravik/Host/EncoderFormats.h>

#include <Dravik/Host/FFmpegHandles.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include <cstdint>
#include <deque>
#include <memory>

struct AVAudioFifo;
struct SwrContext;
struct SwsContext;

namespace Dravik::Host {

// Makes a source's frames the frames one encoder takes: its pixel or sound
// format, its frame size, timestamps in its time base. A frame that needs no
// change passes as a new reference to the same data.
class FrameConverter {
public:
    FrameConverter(const EncoderInput& input, AVRational sourceTimeBase, AVRational encoderTimeBase);
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;
    ~FrameConverter();

    // The frames ready for the encoder go to out, in order: none while sound
    // waits for a whole frame. Returns 0 or FFmpeg's error.
    int Convert(const AVFrame& frame, std::deque<Frame>& out);

    // At the end: the sound still held, its last frame padded with silence
    // where the encoder takes only whole ones.
    int Flush(std::deque<Frame>& out);

private:
    int ConvertPicture(const AVFrame& frame, std::deque<Frame>& out);
    int ConvertSound(const AVFrame& frame, std::deque<Frame>& out);
    int Resample(const AVFrame* frame);
    int TakeWhole(std::deque<Frame>& out, bool last);
    Frame SoundFrame(int samples) const;

    EncoderInput input_;
    AVRational sourceTimeBase_;
    AVRational encoderTimeBase_;
    SwsContext* scaler_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* held_ = nullptr;
    std::int64_t lastPts_ = AV_NOPTS_VALUE;  // pictures: the last timestamp given
    std::int64_t firstPts_ = AV_NOPTS_VALUE; // sound: where the first sample lies, in the encoder's time base
    std::int64_t samplesOut_ = 0;
};

} // namespace Dravik::Host
