/*
 * Turns decoded frames into ones the encoder accepts, with separate paths for pictures and sound.
 * A picture is cloned or scaled and leaves at once, its timestamp kept above lastPts_. Sound that
 * already fits is passed on directly; other sound is resampled if needed, queued in held_ and cut
 * to size by TakeWhole. Sound timestamps are counted from firstPts_ and samplesOut_, which both
 * sound routes share. Flush has to follow the last Convert, or the sound left in the resampler and
 * the queue is lost.
 */
#include "FrameConverter.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace Dravik::Host {

namespace {

// May still be AV_NOPTS_VALUE when the frame has neither timestamp, so both callers handle that
// case.
std::int64_t TimestampOf(const AVFrame& frame)
{
    return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
}

// A mask of 0 means that no layout was named, so the channel count picks FFmpeg's default one,
// such as stereo for 2.
void LayoutOf(AVChannelLayout& layout, const FrameFormat& format)
{
    if (format.channelMask != 0)
        av_channel_layout_from_mask(&layout, format.channelMask);
    else
        av_channel_layout_default(&layout, format.channels);
}

bool SameSound(const AVFrame& frame, const FrameFormat& input)
{
    return frame.format == input.sampleFormat && frame.sample_rate == input.sampleRate &&
           frame.ch_layout.nb_channels == input.channels;
}

} // namespace

FrameConverter::FrameConverter(const EncoderInput& input, AVRational sourceTimeBase, AVRational encoderTimeBase)
    : input_(input), sourceTimeBase_(sourceTimeBase), encoderTimeBase_(encoderTimeBase)
{
}

FrameConverter::~FrameConverter()
{
    sws_freeContext(scaler_);
    swr_free(&resampler_);
    if (held_ != nullptr)
        av_audio_fifo_free(held_);
}

int FrameConverter::Convert(const AVFrame& frame, std::deque<Frame>& out)
{
    return input_.format.audio ? ConvertSound(frame, out) : ConvertPicture(frame, out);
}

int FrameConverter::ConvertPicture(const AVFrame& frame, std::deque<Frame>& out)
{
    const FrameFormat& input = input_.format;
    Frame converted;
    if (frame.format == input.pixelFormat && frame.width == input.width && frame.height == input.height) {
        // The clone shares the pixels but has its own fields, so setting pts and pict_type below
        // leaves the caller's frame unchanged.
        converted.reset(av_frame_clone(&frame));
        if (!converted)
            return AVERROR(ENOMEM);
    } else {
        converted.reset(av_frame_alloc());
        if (!converted)
            return AVERROR(ENOMEM);
        converted->format = input.pixelFormat;
        converted->width = input.width;
        converted->height = input.height;
        // Bicubic, as the ffmpeg program scales by default.
        scaler_ =
            sws_getCachedContext(scaler_, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                 input.width, input.height, input.pixelFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
        // The context is reused while sizes and formats stay the same and replaced when they
        // change, which lets a source change size midway. The call may free the old context, so
        // scaler_ has to take whatever it returns, null included.
        if (scaler_ == nullptr)
            return AVERROR(EINVAL);
        // The buffer is sized from the format, width and height, so these are set first.
        int made = av_frame_get_buffer(converted.get(), 0);
        // This also copies the source's timestamps and picture type; pts and pict_type are
        // overwritten below.
        if (made >= 0)
            made = av_frame_copy_props(converted.get(), &frame);
        if (made >= 0)
            made = sws_scale_frame(scaler_, converted.get(), &frame);
        if (made < 0)
            return made;
    }
    const std::int64_t timestamp = TimestampOf(frame);
    // With a source base of 1/1000 and an encoder base of 1/25, timestamps 0, 40 and 50 become 0,
    // 1 and 1, and the last is then raised to 2.
    std::int64_t pts =
        timestamp == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(timestamp, sourceTimeBase_, encoderTimeBase_);
    // An encoder takes strictly rising timestamps; frames closer than its tick move up by one.
    if (lastPts_ != AV_NOPTS_VALUE && (pts == AV_NOPTS_VALUE || pts <= lastPts_))
        pts = lastPts_ + 1;
    converted->pts = pts;
    // Pictures that come before any timestamp is known leave with AV_NOPTS_VALUE, since there is
    // nothing yet to count up from.
    lastPts_ = pts;
    // A decoder's picture type would force keyframes on an encoder that honours it.
    converted->pict_type = AV_PICTURE_TYPE_NONE;
    out.push_back(std::move(converted));
    return 0;
}

int FrameConverter::ConvertSound(const AVFrame& frame, std::deque<Frame>& out)
{
    // Only the first frame's timestamp is read, or 0 is taken if it has none. Later sound is
    // placed by counting samples, so gaps between source timestamps do not show in the output.
    if (firstPts_ == AV_NOPTS_VALUE) {
        const std::int64_t timestamp = TimestampOf(frame);
        firstPts_ = timestamp == AV_NOPTS_VALUE ? 0 : av_rescale_q(timestamp, sourceTimeBase_, encoderTimeBase_);
    }
    const bool same = SameSound(frame, input_.format) && resampler_ == nullptr;
    // A frame may bypass the queue only while it is empty, or it would overtake older samples.
    const bool empty = held_ == nullptr || av_audio_fifo_size(held_) == 0;
    // A frameSize of 0 means that the encoder takes any number of samples.
    if (same && empty && (input_.frameSize == 0 || frame.nb_samples == input_.frameSize)) {
        Frame passed(av_frame_clone(&frame));
        if (!passed)
            return AVERROR(ENOMEM);
        // Rescaling the running total keeps rounding from adding up. At 44100 Hz in a 1/1000 base,
        // frames of 1024 samples start at 0, 23, 46 and 70, where adding 23 each time would reach
        // only 69.
        passed->pts = firstPts_ + av_rescale_q(samplesOut_, AVRational{1, input_.format.sampleRate}, encoderTimeBase_);
        samplesOut_ += frame.nb_samples;
        out.push_back(std::move(passed));
        return 0;
    }
    // The queue has to exist before Resample, which writes to it without checking. 4096 is only
    // the starting capacity, as the FIFO grows on write.
    if (held_ == nullptr &&
        (held_ = av_audio_fifo_alloc(input_.format.sampleFormat, input_.format.channels, 4096)) == nullptr)
        return AVERROR(ENOMEM);
    if (same) {
        if (av_audio_fifo_write(held_, reinterpret_cast<void**>(frame.extended_data), frame.nb_samples) <
            frame.nb_samples)
            return AVERROR(ENOMEM);
    } else if (const int resampled = Resample(&frame); resampled < 0) {
        return resampled;
    }
    return TakeWhole(out, false);
}

// Converts one frame into held_, or with null drains what the resampler still holds. The resampler
// is built from the first frame that needs it.
int FrameConverter::Resample(const AVFrame* frame)
{
    if (resampler_ == nullptr) {
        // Without a resampler nothing is delayed inside one, so there is nothing to drain.
        if (frame == nullptr)
            return 0;
        AVChannelLayout layout{};
        LayoutOf(layout, input_.format);
        // Channels without a known order are taken in the default order for their count.
        AVChannelLayout source{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&source, frame->ch_layout.nb_channels);
        else if (const int copied = av_channel_layout_copy(&source, &frame->ch_layout); copied < 0)
            return copied;
        const int made =
            swr_alloc_set_opts2(&resampler_, &layout, input_.format.sampleFormat, input_.format.sampleRate, &source,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        av_channel_layout_uninit(&source);
        if (made < 0)
            return made;
        if (const int initialised = swr_init(resampler_); initialised < 0)
            return initialised;
    }
    for (;;) {
        // The output size is not known yet, so this frame comes without buffers and gets them once
        // nb_samples is set.
        Frame converted = SoundFrame(0);
        if (!converted)
            return AVERROR(ENOMEM);
        converted->nb_samples =
            swr_get_out_samples(resampler_, frame != nullptr ? frame->nb_samples : 0) + 32; // rounding slack
        if (const int allocated = av_frame_get_buffer(converted.get(), 0); allocated < 0)
            return allocated;
        const int samples =
            swr_convert(resampler_, converted->extended_data, converted->nb_samples,
                        frame != nullptr ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                        frame != nullptr ? frame->nb_samples : 0);
        if (samples < 0)
            return samples;
        // nb_samples is the room allocated, often more than was produced, so only the returned
        // count is queued.
        if (samples > 0 &&
            av_audio_fifo_write(held_, reinterpret_cast<void**>(converted->extended_data), samples) < samples)
            return AVERROR(ENOMEM);
        // Draining gives the resampler's delay in as many calls as it takes.
        if (frame != nullptr || samples == 0)
            return 0;
    }
}

// Returns an empty handle if allocation fails. With 0 samples the frame has its format set but no
// data buffers.
Frame FrameConverter::SoundFrame(int samples) const
{
    Frame frame(av_frame_alloc());
    if (!frame)
        return frame;
    frame->format = input_.format.sampleFormat;
    frame->sample_rate = input_.format.sampleRate;
    LayoutOf(frame->ch_layout, input_.format);
    frame->nb_samples = samples;
    if (samples > 0 && av_frame_get_buffer(frame.get(), 0) < 0)
        frame.reset();
    return frame;
}

// Cuts held_ into encoder frames. With a size of 1024 and 2500 samples held, two full frames go
// out and 452 samples wait for more. When last is set, those 452 leave too, either as a short
// frame or padded with 572 samples of silence. With a size of 0, all held samples go out as one
// frame.
int FrameConverter::TakeWhole(std::deque<Frame>& out, bool last)
{
    const int size = input_.frameSize;
    while (held_ != nullptr && av_audio_fifo_size(held_) > 0) {
        const int available = av_audio_fifo_size(held_);
        if (size > 0 && available < size && !last)
            return 0;
        const int samples = size > 0 && available > size ? size : available;
        const bool padded = size > 0 && samples < size && !input_.smallLastFrame;
        Frame frame = SoundFrame(padded ? size : samples);
        if (!frame)
            return AVERROR(ENOMEM);
        // The silence starts behind the real samples, and the read below fills the part before it.
        if (padded)
            av_samples_set_silence(frame->extended_data, samples, size - samples, frame->ch_layout.nb_channels,
                                   input_.format.sampleFormat);
        if (av_audio_fifo_read(held_, reinterpret_cast<void**>(frame->extended_data), samples) < samples)
            return AVERROR(EIO);
        frame->pts = firstPts_ + av_rescale_q(samplesOut_, AVRational{1, input_.format.sampleRate}, encoderTimeBase_);
        // Padding is counted too, as it takes up playing time like other samples.
        samplesOut_ += frame->nb_samples;
        out.push_back(std::move(frame));
    }
    return 0;
}

int FrameConverter::Flush(std::deque<Frame>& out)
{
    // Pictures are never held back, and without a queue each sound frame has already been passed
    // on whole.
    if (!input_.format.audio || held_ == nullptr)
        return 0;
    // The resampler's tail has to reach the queue before the final cut, or the padding would land
    // ahead of it.
    if (const int drained = Resample(nullptr); drained < 0)
        return drained;
    return TakeWhole(out, true);
}

} // namespace Dravik::Host
