/*
 * Builds the benchmarks' source frames in memory, each in a buffer of its own, with content that
 * depends only on the arguments, so repeated calls give equal input; a failing FFmpeg call throws
 * through CheckFFmpeg, and a count of zero or less gives an empty list.
 */
#include "BenchFrames.h"

#include "BenchStream.h"
#include "CheckFFmpeg.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstdint>

namespace CodecPolicyBench {

using Dravik::Host::NewFrame;

FrameList MakePictures(int width, int height, int count)
{
    FrameList pictures;
    for (int index = 0; index < count; ++index) {
        auto frame = NewFrame();
        // av_frame_get_buffer sizes the planes from format, width and height, so these come first.
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        CheckFFmpeg(av_frame_get_buffer(frame.get(), 0), "allocating a picture");
        PaintPicture(*frame, index);
        frame->pts = index;
        pictures.push_back(std::move(frame));
    }
    return pictures;
}

FrameList MakeSound(int rate, int frameSize, int count)
{
    constexpr double PI = 3.14159265358979323846;
    FrameList sound;
    // Seeded once per call, so the noise runs on across frames instead of repeating in each.
    std::uint32_t noise = 12345;
    for (int index = 0; index < count; ++index) {
        auto frame = NewFrame();
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = rate;
        frame->nb_samples = frameSize;
        const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        CheckFFmpeg(av_channel_layout_copy(&frame->ch_layout, &stereo), "setting the channels");
        CheckFFmpeg(av_frame_get_buffer(frame.get(), 0), "allocating sound");
        for (int at = 0; at < frameSize; ++at) {
            const double t = static_cast<double>(index * frameSize + at) / rate;
            noise = noise * 1664525U + 1013904223U;
            // The top 24 bits scale to -0.5 up to 0.5, so hiss stays within 0.025 and the sum
            // within 0.525, below clipping.
            const double hiss = (static_cast<double>(noise >> 8U) / (1U << 24U) - 0.5) * 0.05;
            const double low = 0.3 * std::sin(2 * PI * (220 + 40 * t) * t);
            const double high = 0.2 * std::sin(2 * PI * (3000 + 500 * std::sin(t)) * t);
            reinterpret_cast<float*>(frame->extended_data[0])[at] = static_cast<float>(low + high + hiss);
            // Planar sound has one plane per channel; high is subtracted here, so the channels
            // differ.
            reinterpret_cast<float*>(frame->extended_data[1])[at] = static_cast<float>(low - high + hiss);
        }
        frame->pts = static_cast<std::int64_t>(index) * frameSize;
        sound.push_back(std::move(frame));
    }
    return sound;
}

} // namespace CodecPolicyBench
