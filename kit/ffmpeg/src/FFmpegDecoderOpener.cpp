#include <Dravik/Host/FFmpegDecoderOpener.h>

#include "FFmpegErrorText.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace Dravik::Host {

namespace {

DecodeResult Failure(const char* step, int error) { return {DecodeOutcome::Failed, step + FFmpegErrorText(error)}; }

class FFmpegDecoder final : public OpenedDecoder {
public:
    explicit FFmpegDecoder(AVCodecContext* context) : context_(context), frame_(av_frame_alloc()) {}
    FFmpegDecoder(const FFmpegDecoder&) = delete;
    FFmpegDecoder& operator=(const FFmpegDecoder&) = delete;
    ~FFmpegDecoder() override
    {
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }

    bool Ready() const { return frame_ != nullptr; }

    DecodeResult Decode(const AVPacket* packet) override
    {
        return context_->codec_type == AVMEDIA_TYPE_SUBTITLE ? DecodeSubtitle(packet) : DecodeFrame(packet);
    }

private:
    DecodeResult DecodeFrame(const AVPacket* packet)
    {
        // EAGAIN here means a frame waits to be taken, which is all that is wanted.
        const int sent = avcodec_send_packet(context_, packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF)
            return Failure("failed on a packet: ", sent);
        const int received = avcodec_receive_frame(context_, frame_);
        if (received == 0) {
            av_frame_unref(frame_);
            return {DecodeOutcome::Frame, {}};
        }
        if (received == AVERROR(EAGAIN))
            return {};
        if (received == AVERROR_EOF)
            return {DecodeOutcome::Ended, "no frame before the end of the file"};
        return Failure("failed to decode: ", received);
    }

    // Subtitle decoders have no send and receive calls; an empty packet drains them.
    DecodeResult DecodeSubtitle(const AVPacket* packet)
    {
        AVPacket* drain = nullptr;
        if (packet == nullptr) {
            drain = av_packet_alloc();
            if (drain == nullptr)
                return Failure("cannot drain: ", AVERROR(ENOMEM));
        }
        AVSubtitle subtitle{};
        int gotSubtitle = 0;
        const int decoded = avcodec_decode_subtitle2(context_, &subtitle, &gotSubtitle,
                                                     // The call takes a non-const packet that it does not change.
                                                     packet != nullptr ? const_cast<AVPacket*>(packet) : drain);
        av_packet_free(&drain);
        if (gotSubtitle != 0)
            avsubtitle_free(&subtitle);
        if (decoded < 0)
            return Failure("failed on a packet: ", decoded);
        if (gotSubtitle != 0)
            return {DecodeOutcome::Frame, {}};
        if (packet == nullptr)
            return {DecodeOutcome::Ended, "no subtitle before the end of the file"};
        return {};
    }

    AVCodecContext* context_;
    AVFrame* frame_;
};

} // namespace

std::unique_ptr<OpenedDecoder> OpenFFmpegDecoder(const Candidate& candidate, const AVStream& stream,
                                                 std::string& reason)
{
    const AVCodec* codec = avcodec_find_decoder_by_name(candidate.name.c_str());
    if (codec == nullptr) {
        reason = "not a decoder of this libavcodec";
        return nullptr;
    }
    if (codec->id != stream.codecpar->codec_id) {
        reason = "decodes another codec";
        return nullptr;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) {
        reason = "cannot allocate a decoder context";
        return nullptr;
    }
    auto decoder = std::make_unique<FFmpegDecoder>(context); // owns the context from here on
    if (!decoder->Ready()) {
        reason = "cannot allocate a frame";
        return nullptr;
    }
    if (const int copied = avcodec_parameters_to_context(context, stream.codecpar); copied < 0) {
        reason = "cannot take the stream's parameters: " + FFmpegErrorText(copied);
        return nullptr;
    }
    context->pkt_timebase = stream.time_base;
    if (candidate.experimental)
        context->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (const int opened = avcodec_open2(context, codec, nullptr); opened < 0) {
        reason = "cannot open: " + FFmpegErrorText(opened);
        return nullptr;
    }
    return decoder;
}

} // namespace Dravik::Host
