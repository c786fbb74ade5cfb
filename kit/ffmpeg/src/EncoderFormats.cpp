/*
 * Works out what input an encoder should get for frames of a known format, from the lists its
 * AVCodec declares. FrameFormatOf reduces a frame to a FrameFormat, ClosestInputOf copies that and
 * replaces what the encoder does not take, and NeedsConversion tells whether the two differ. An
 * encoder that lists only device formats leaves with a device type and no software pixel format;
 * ClosestOf can choose one from another list. Each list ends with a sentinel, and a null list
 * leaves the source's value as it is.
 */
#include <Dravik/Host/EncoderFormats.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <set>

namespace Dravik::Host {

namespace {

bool IsDeviceFormat(AVPixelFormat format)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL) != 0;
}

bool HasAlpha(AVPixelFormat format)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// The formats of a list ended by AV_PIX_FMT_NONE that live in system memory, ended the same way.
std::vector<AVPixelFormat> SoftwareFormatsOf(const AVPixelFormat* listed)
{
    std::vector<AVPixelFormat> formats;
    for (const AVPixelFormat* format = listed; format != nullptr && *format != AV_PIX_FMT_NONE; ++format)
        if (!IsDeviceFormat(*format))
            formats.push_back(*format);
    // Added even when nothing was kept, so front() is valid for callers and reads AV_PIX_FMT_NONE
    // for an empty result.
    formats.push_back(AV_PIX_FMT_NONE);
    return formats;
}

// 0 means that the channels have no native order (custom, ambisonic or unspecified), so callers
// must treat it as unknown and not as a layout without channels.
std::uint64_t MaskOf(const AVChannelLayout& layout)
{
    return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

// Formats in system memory win over device formats, even when the encoder lists a device format
// first. A device is chosen only when there is no other way in.
void ChoosePixelFormat(const AVCodec& encoder, const FrameFormat& source, EncoderInput& input)
{
    if (encoder.pix_fmts == nullptr)
        return; // it declares none: the source's is taken
    const std::vector<AVPixelFormat> software = SoftwareFormatsOf(encoder.pix_fmts);
    if (software.front() != AV_PIX_FMT_NONE) {
        input.format.pixelFormat = ClosestOf(software.data(), source.pixelFormat);
        return;
    }
    // Only device formats: the device's software formats are known once it exists.
    input.format.pixelFormat = AV_PIX_FMT_NONE;
    // The encoder's own order decides between device formats. A format counts only if one of its
    // hardware configurations accepts a device or frames context; if none does, input.device keeps
    // its default and the pixel format stays AV_PIX_FMT_NONE.
    for (const AVPixelFormat* format = encoder.pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
        for (int index = 0; const AVCodecHWConfig* config = avcodec_get_hw_config(&encoder, index); ++index)
            if (config->pix_fmt == *format && (config->methods & (AV_CODEC_HW_CONFIG_METHOD_HW_FRAMES_CTX |
                                                                  AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX)) != 0) {
                input.device = config->device_type;
                input.devicePixelFormat = *format;
                return;
            }
}

// Tries the source's own format, then the same samples in the other arrangement (s16 for s16p,
// which costs no precision), and only then goes by sample width.
AVSampleFormat ClosestSampleFormat(const AVSampleFormat* listed, AVSampleFormat source)
{
    if (listed == nullptr || *listed == AV_SAMPLE_FMT_NONE)
        return source;
    // Asks for planar when the source is packed and the reverse. An unknown source has no twin,
    // which is why the second loop checks for AV_SAMPLE_FMT_NONE.
    const AVSampleFormat twin = av_get_alt_sample_fmt(source, av_sample_fmt_is_planar(source) == 0);
    for (const AVSampleFormat* format = listed; *format != AV_SAMPLE_FMT_NONE; ++format)
        if (*format == source)
            return source;
    for (const AVSampleFormat* format = listed; *format != AV_SAMPLE_FMT_NONE; ++format)
        if (twin != AV_SAMPLE_FMT_NONE && *format == twin)
            return twin;
    // No narrower samples than the source's while any is wide enough, else the widest there is.
    const int sourceBytes = av_get_bytes_per_sample(source);
    // Both comparisons are strict, so the first listed of equal widths stays. From s16 (2 bytes)
    // with u8, fltp and dblp on offer, fltp is chosen as the narrowest of at least 2 bytes. From
    // dbl (8 bytes) with s16 and fltp, nothing is wide enough and the widest, fltp, is taken.
    AVSampleFormat smallestWideEnough = AV_SAMPLE_FMT_NONE;
    AVSampleFormat largest = AV_SAMPLE_FMT_NONE;
    for (const AVSampleFormat* format = listed; *format != AV_SAMPLE_FMT_NONE; ++format) {
        const int bytes = av_get_bytes_per_sample(*format);
        if (bytes >= sourceBytes &&
            (smallestWideEnough == AV_SAMPLE_FMT_NONE || bytes < av_get_bytes_per_sample(smallestWideEnough)))
            smallestWideEnough = *format;
        if (largest == AV_SAMPLE_FMT_NONE || bytes > av_get_bytes_per_sample(largest))
            largest = *format;
    }
    return smallestWideEnough != AV_SAMPLE_FMT_NONE ? smallestWideEnough : largest;
}

// The list ends with 0. An exact match returns at once, wherever it stands in the list.
int ClosestSampleRate(const int* listed, int source)
{
    if (listed == nullptr || *listed == 0)
        return source;
    if (source <= 0)
        return *listed; // no rate to be near: the first the encoder names
    int closest = 0;
    double closestDistance = 0;
    for (const int* rate = listed; *rate != 0; ++rate) {
        if (*rate == source)
            return source;
        // By ratio: 48000 is as far from 24000 as 12000 is.
        const double distance = std::fabs(std::log(static_cast<double>(*rate) / source));
        // A closest of 0 marks the first round. On equal distance the higher rate wins, as it
        // keeps the source's whole bandwidth: for 24000 with 12000 and 48000 on offer, the result
        // is 48000 in either order.
        if (closest == 0 || distance < closestDistance || (distance == closestDistance && *rate > closest)) {
            closest = *rate;
            closestDistance = distance;
        }
    }
    return closest;
}

// How well a layout an encoder takes fits a source's: higher is better.
struct LayoutFit {
    int rank = 0;   // 3 the same, 2 as many channels, 1 fewer, 0 more than the source's
    int count = 0;  // among fewer: more is better; among more: fewer is better
    int shared = 0; // channels in the source's layout too
    // Compares rank first, then count, then shared; a later field matters only when the earlier
    // ones are equal.
    bool operator>(const LayoutFit& other) const
    {
        if (rank != other.rank)
            return rank > other.rank;
        if (count != other.count)
            return count > other.count;
        return shared > other.shared;
    }
};

// A source of 6 channels offered mono, stereo and 8 channels gives rank 1 with count 1, rank 1
// with count 2, and rank 0 with count -8: stereo wins, since mixing down is preferred to adding
// channels.
LayoutFit FitOf(const AVChannelLayout& layout, const FrameFormat& source)
{
    const std::uint64_t mask = MaskOf(layout);
    LayoutFit fit;
    fit.shared = static_cast<int>(std::bitset<64>(mask & source.channelMask).count());
    if (layout.nb_channels == source.channels) {
        // Two masks of 0 are equal but only say that neither order is known, so a source without a
        // mask gets rank 2 at best.
        fit.rank = source.channelMask != 0 && mask == source.channelMask ? 3 : 2;
    } else if (layout.nb_channels < source.channels) {
        fit.rank = 1;
        fit.count = layout.nb_channels;
    } else {
        // Negated so that the larger count is still the better one: -6 beats -8.
        fit.count = -layout.nb_channels;
    }
    return fit;
}

// The list ends with a layout of zero channels. Only a strictly better fit replaces the chosen
// one, so the encoder's order settles ties.
void ChooseChannelLayout(const AVChannelLayout* listed, const FrameFormat& source, EncoderInput& input)
{
    if (listed == nullptr || listed->nb_channels == 0)
        return; // it declares none: the source's is taken
    const AVChannelLayout* chosen = listed;
    LayoutFit chosenFit = FitOf(*listed, source);
    for (const AVChannelLayout* layout = listed + 1; layout->nb_channels != 0; ++layout)
        if (const LayoutFit fit = FitOf(*layout, source); fit > chosenFit) {
            chosen = layout;
            chosenFit = fit;
        }
    // Count and mask are replaced together; a mask left from the source could contradict the new
    // count.
    input.format.channels = chosen->nb_channels;
    input.format.channelMask = MaskOf(*chosen);
}

std::string LayoutName(const AVChannelLayout& layout)
{
    char name[128] = {};
    if (av_channel_layout_describe(&layout, name, sizeof name) < 0)
        return std::to_string(layout.nb_channels) + " channels";
    return name;
}

} // namespace

// A width marks a picture and a sample count marks sound. This has to be settled first, because
// frame.format holds a pixel format for one and a sample format for the other. A frame with
// neither gives a default FrameFormat.
FrameFormat FrameFormatOf(const AVFrame& frame)
{
    FrameFormat format;
    if (frame.width > 0) {
        format.width = frame.width;
        format.height = frame.height;
        format.pixelFormat = static_cast<AVPixelFormat>(frame.format);
        format.sampleAspect = frame.sample_aspect_ratio;
        format.colorRange = frame.color_range;
        format.colorSpace = frame.colorspace;
        format.colorPrimaries = frame.color_primaries;
        format.colorTransfer = frame.color_trc;
        format.chromaLocation = frame.chroma_location;
    } else if (frame.nb_samples > 0) {
        format.audio = true;
        format.sampleRate = frame.sample_rate;
        format.sampleFormat = static_cast<AVSampleFormat>(frame.format);
        format.channels = frame.ch_layout.nb_channels;
        format.channelMask = MaskOf(frame.ch_layout);
    }
    return format;
}

AVPixelFormat ClosestOf(const AVPixelFormat* offered, AVPixelFormat source)
{
    const std::vector<AVPixelFormat> software = SoftwareFormatsOf(offered);
    // The search stops before the terminator, so a source of AV_PIX_FMT_NONE is not taken for an
    // offered format.
    if (std::find(software.begin(), software.end() - 1, source) != software.end() - 1)
        return source;
    if (source == AV_PIX_FMT_NONE)
        return software.front(); // nothing to lose: the first the offer names
    // Losing alpha counts against a format only when the source has alpha to lose. With no
    // software format on offer the result is AV_PIX_FMT_NONE.
    return avcodec_find_best_pix_fmt_of_list(software.data(), source, HasAlpha(source) ? 1 : 0, nullptr);
}

// Size, aspect and colour properties stay those of the source; only the pixel format, or the
// sample format, rate and layout, can change.
EncoderInput ClosestInputOf(const AVCodec& encoder, const FrameFormat& source)
{
    EncoderInput input;
    input.format = source;
    if (source.audio) {
        input.format.sampleFormat = ClosestSampleFormat(encoder.sample_fmts, source.sampleFormat);
        input.format.sampleRate = ClosestSampleRate(encoder.supported_samplerates, source.sampleRate);
        ChooseChannelLayout(encoder.ch_layouts, source, input);
    } else {
        ChoosePixelFormat(encoder, source, input);
    }
    return input;
}

// Colour properties are not compared, so a difference in them alone asks for no conversion. Aspect
// ratios are compared by value: 2/2 equals 1/1.
bool NeedsConversion(const FrameFormat& source, const FrameFormat& input)
{
    if (source.audio != input.audio)
        return true;
    if (!source.audio)
        return source.pixelFormat != input.pixelFormat || source.width != input.width ||
               source.height != input.height || av_cmp_q(source.sampleAspect, input.sampleAspect) != 0;
    // A layout of no known order is the same as any of its count.
    const bool sameLayout = source.channels == input.channels && (source.channelMask == input.channelMask ||
                                                                  source.channelMask == 0 || input.channelMask == 0);
    return source.sampleFormat != input.sampleFormat || source.sampleRate != input.sampleRate || !sameLayout;
}

// Gives, for example, "yuv420p 1920x1080" for pictures and "fltp 48000 Hz stereo" for sound.
// Without a channel mask the layout is just its count, such as "2 channels".
std::string FormatText(const FrameFormat& format)
{
    if (!format.audio) {
        const char* name = av_get_pix_fmt_name(format.pixelFormat);
        return std::string(name != nullptr ? name : "none") + " " + std::to_string(format.width) + "x" +
               std::to_string(format.height);
    }
    const char* name = av_get_sample_fmt_name(format.sampleFormat);
    std::string layout = std::to_string(format.channels) + " channels";
    if (format.channelMask != 0) {
        // Zeroed first, because the uninit below also runs when the mask was rejected.
        AVChannelLayout known{};
        if (av_channel_layout_from_mask(&known, format.channelMask) == 0)
            layout = LayoutName(known);
        av_channel_layout_uninit(&known);
    }
    return std::string(name != nullptr ? name : "none") + " " + std::to_string(format.sampleRate) + " Hz " + layout;
}

// Turns the encoder's lists into names, in its own order. An empty result means that the encoder
// declares nothing for that property, not that it takes nothing.
DeclaredInputs DeclaredInputsOf(const AVCodec& encoder)
{
    DeclaredInputs declared;
    for (const AVPixelFormat* format = encoder.pix_fmts; format != nullptr && *format != AV_PIX_FMT_NONE; ++format)
        if (const char* name = av_get_pix_fmt_name(*format); name != nullptr)
            declared.pixelFormats.emplace_back(name);
    for (const AVSampleFormat* format = encoder.sample_fmts; format != nullptr && *format != AV_SAMPLE_FMT_NONE;
         ++format)
        if (const char* name = av_get_sample_fmt_name(*format); name != nullptr)
            declared.sampleFormats.emplace_back(name);
    for (const int* rate = encoder.supported_samplerates; rate != nullptr && *rate != 0; ++rate)
        declared.sampleRates.push_back(*rate);
    for (const AVChannelLayout* layout = encoder.ch_layouts; layout != nullptr && layout->nb_channels != 0; ++layout)
        declared.channelLayouts.push_back(LayoutName(*layout));
    // An encoder can have several configurations for one device type, differing in pixel format or
    // method; the set lets each type through once.
    std::set<AVHWDeviceType> seen;
    for (int index = 0; const AVCodecHWConfig* config = avcodec_get_hw_config(&encoder, index); ++index)
        if (config->device_type != AV_HWDEVICE_TYPE_NONE && seen.insert(config->device_type).second)
            if (const char* name = av_hwdevice_get_type_name(config->device_type); name != nullptr)
                declared.devices.emplace_back(name);
    return declared;
}

} // namespace Dravik::Host
