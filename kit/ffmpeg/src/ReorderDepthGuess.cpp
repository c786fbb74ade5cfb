#include "ReorderDepthGuess.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdint>

namespace Dravik::Host {

std::unique_ptr<ReorderDepthGuess> ReorderDepthGuess::For(const AVCodecParameters& parameters)
{
    if (parameters.codec_type != AVMEDIA_TYPE_VIDEO || parameters.codec_id != AV_CODEC_ID_H264 ||
        parameters.video_delay > 0)
        return nullptr;
    AVCodecParserContext* parser = av_parser_init(parameters.codec_id);
    AVCodecContext* context = avcodec_alloc_context3(nullptr);
    // The parser reads the SPS and PPS of an avcC stream from the context's extradata.
    if (parser == nullptr || context == nullptr || avcodec_parameters_to_context(context, &parameters) < 0) {
        av_parser_close(parser);
        avcodec_free_context(&context);
        return nullptr; // without a parser the decoder's own depth is all there is: as without a guess
    }
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES; // a demuxer's packets are whole frames
    return std::unique_ptr<ReorderDepthGuess>(new ReorderDepthGuess(parser, context));
}

ReorderDepthGuess::~ReorderDepthGuess()
{
    av_parser_close(parser_);
    avcodec_free_context(&context_);
}

void ReorderDepthGuess::See(const AVPacket& packet)
{
    std::uint8_t* frame = nullptr;
    int frameSize = 0;
    av_parser_parse2(parser_, context_, &frame, &frameSize, packet.data, packet.size, packet.pts, packet.dts,
                     packet.pos);
    if (frameSize > 0 && parser_->pict_type == AV_PICTURE_TYPE_B)
        sawBFrame_ = true;
}

int ReorderDepthGuess::Depth(int decoderDepth) const { return std::max(decoderDepth, sawBFrame_ ? 1 : 0); }

bool ReorderDepthGuess::Enough(long long framesOut, int decoderDepth) const
{
    const int depth = Depth(decoderDepth);
    return framesOut >= (depth < 3 ? 7 : depth < 4 ? 18 : 20);
}

} // namespace Dravik::Host
