#include <Dravik/Host/StreamPropertiesOf.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

namespace Dravik::Host {

namespace {

// What a profile settles alone; a profile that allows several depths or samplings leaves them unknown.
StreamProperties PropertiesOfProfile(AVCodecID codec, int profile)
{
    if (codec == AV_CODEC_ID_HEVC) {
        if (profile == FF_PROFILE_HEVC_MAIN)
            return {8, ChromaSampling::Yuv420};
        if (profile == FF_PROFILE_HEVC_MAIN_10)
            return {10, ChromaSampling::Yuv420};
    } else if (codec == AV_CODEC_ID_VP9) {
        // Profiles 0 and 1 are 8-bit, 2 and 3 10- or 12-bit (10 is as deep as is certain); 0 and 2 are 4:2:0.
        switch (profile) {
        case FF_PROFILE_VP9_0:
            return {8, ChromaSampling::Yuv420};
        case FF_PROFILE_VP9_1:
            return {8, ChromaSampling::Unknown};
        case FF_PROFILE_VP9_2:
            return {10, ChromaSampling::Yuv420};
        case FF_PROFILE_VP9_3:
            return {10, ChromaSampling::Unknown};
        default:
            break;
        }
    }
    return {};
}

} // namespace

StreamProperties StreamPropertiesOfPixelFormat(int pixelFormat)
{
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    if (format == nullptr)
        return {};
    // A hardware format has no components: it says nothing, and its frames' depth and sampling are the device's.
    StreamProperties properties;
    for (int component = 0; component < format->nb_components; ++component)
        properties.bitDepth = std::max(properties.bitDepth, format->comp[component].depth);
    // Gray and palettes have no chroma to sample; RGB, planar or packed, has no chroma shifts: it reads as 4:4:4.
    if (format->nb_components < 3)
        properties.chroma = ChromaSampling::Unknown;
    else if (format->log2_chroma_w == 0 && format->log2_chroma_h == 0)
        properties.chroma = ChromaSampling::Yuv444;
    else if (format->log2_chroma_w == 1 && format->log2_chroma_h == 0)
        properties.chroma = ChromaSampling::Yuv422;
    else if (format->log2_chroma_w == 1 && format->log2_chroma_h == 1)
        properties.chroma = ChromaSampling::Yuv420;
    return properties;
}

StreamProperties StreamPropertiesOf(const AVCodecParameters& parameters)
{
    if (parameters.codec_type != AVMEDIA_TYPE_VIDEO)
        return {};
    if (parameters.format >= 0)
        if (const StreamProperties properties = StreamPropertiesOfPixelFormat(parameters.format);
            properties.bitDepth != 0)
            return properties;
    StreamProperties properties = PropertiesOfProfile(parameters.codec_id, parameters.profile);
    if (properties.bitDepth == 0)
        properties.bitDepth = std::max(parameters.bits_per_raw_sample, 0);
    return properties;
}

} // namespace Dravik::Host
