#include "PictureHeaders.h"

extern "C" {
#include <libavcodec/avcodec.h>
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
}

} // namespace Dravik::Host
