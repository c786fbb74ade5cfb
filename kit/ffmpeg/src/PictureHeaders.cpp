#include "PictureHeaders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <memory>

namespace Dravik::Host {

namespace {

struct ParserDeleter {
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
struct ContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};

// Reads bits most significant first; past the end every bit reads as 0 and the reader says it ran out.
class BitReader {
public:
    BitReader(const std::uint8_t* data, int size) : data_(data), bits_(static_cast<long>(size) * 8) {}

    unsigned Read(int count)
    {
        unsigned value = 0;
        for (int bit = 0; bit < count; ++bit, ++at_) {
            const unsigned next = at_ < bits_ ? (data_[at_ / 8] >> (7 - at_ % 8)) & 1U : 0U;
            value = (value << 1U) | next;
        }
        return value;
    }
    bool RanOut() const { return at_ > bits_; }

private:
    const std::uint8_t* data_;
    long bits_;
    long at_ = 0;
};

// The picture format a VP9 keyframe's uncompressed header gives (its bit depth and sampling), which
// FFmpeg's VP9 parser does not read; AV_PIX_FMT_NONE for any other frame or a header cut short.
AVPixelFormat Vp9KeyframeFormat(const AVPacket& packet)
{
    BitReader bits(packet.data, packet.size);
    if (bits.Read(2) != 2) // frame_marker
        return AV_PIX_FMT_NONE;
    const unsigned profile = bits.Read(1) | (bits.Read(1) << 1U);
    if (profile == 3)
        bits.Read(1);
    if (bits.Read(1) != 0 || bits.Read(1) != 0) // show_existing_frame, then frame_type: 0 is a keyframe
        return AV_PIX_FMT_NONE;
    bits.Read(2); // show_frame, error_resilient_mode
    if (bits.Read(24) != 0x498342)
        return AV_PIX_FMT_NONE;
    const int depth = profile >= 2 ? (bits.Read(1) != 0 ? 12 : 10) : 8;
    const unsigned colorSpace = bits.Read(3);
    const bool fullSampling = profile == 1 || profile == 3;
    unsigned horizontal = 1;
    unsigned vertical = 1;
    if (colorSpace != 7) { // not RGB
        bits.Read(1);      // color_range
        if (fullSampling) {
            horizontal = bits.Read(1);
            vertical = bits.Read(1);
        }
    } else if (fullSampling) {
        horizontal = vertical = 0;
    } else {
        return AV_PIX_FMT_NONE; // RGB needs profile 1 or 3
    }
    if (bits.RanOut())
        return AV_PIX_FMT_NONE;
    struct Formats {
        AVPixelFormat eight, ten, twelve;
    };
    const Formats formats = colorSpace == 7 ? Formats{AV_PIX_FMT_GBRP, AV_PIX_FMT_GBRP10, AV_PIX_FMT_GBRP12}
                            : horizontal && vertical
                                ? Formats{AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P10, AV_PIX_FMT_YUV420P12}
                            : horizontal ? Formats{AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P10, AV_PIX_FMT_YUV422P12}
                            : vertical   ? Formats{AV_PIX_FMT_YUV440P, AV_PIX_FMT_YUV440P10, AV_PIX_FMT_YUV440P12}
                                         : Formats{AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P10, AV_PIX_FMT_YUV444P12};
    return depth == 8 ? formats.eight : depth == 10 ? formats.ten : formats.twelve;
}

} // namespace

void SettlePictureFromFirstPacket(AVCodecParameters& parameters, const AVPacket& first)
{
    if (parameters.codec_type != AVMEDIA_TYPE_VIDEO || first.size <= 0 ||
        (parameters.format >= 0 && parameters.profile != FF_PROFILE_UNKNOWN))
        return;
    const std::unique_ptr<AVCodecParserContext, ParserDeleter> parser(av_parser_init(parameters.codec_id));
    if (!parser)
        return;
    // A context with no codec only carries the parameters and the extradata to the parser.
    const std::unique_ptr<AVCodecContext, ContextDeleter> context(avcodec_alloc_context3(nullptr));
    if (!context || avcodec_parameters_to_context(context.get(), &parameters) < 0)
        return;
    // The packet is a whole frame: parsed now, not held back to find where the next one starts.
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    std::uint8_t* out = nullptr;
    int outSize = 0;
    if (av_parser_parse2(parser.get(), context.get(), &out, &outSize, first.data, first.size, first.pts, first.dts,
                         first.pos) < 0)
        return;
    if (parameters.format < 0 && parser->format >= 0)
        parameters.format = parser->format;
    if (parameters.profile == FF_PROFILE_UNKNOWN && context->profile != FF_PROFILE_UNKNOWN)
        parameters.profile = context->profile;
    if (parameters.format < 0 && parameters.codec_id == AV_CODEC_ID_VP9)
        parameters.format = Vp9KeyframeFormat(first);
}

} // namespace Dravik::Host
