/*
 * Decodes one video stream of a file with a named decoder and folds the frames into a count and a
 * checksum. A Demuxer opens the file and settles on the stream; that stream's packets go to the
 * decoder one at a time, and the frames ready after a packet are added to the result before the
 * next is read. A null packet then drains the frames still held inside the decoder.
 */
#include "PlainDecode.h"

#include <Dravik/Host/FFmpegHandles.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <stdexcept>
#include <string>

namespace CodecPolicyBench {

void DecodedStream::Add(const AVFrame& frame)
{
    ++frames;
    // Multiplying before adding makes the order count: pts 0 then 1 gives 1, while 1 then 0 gives
    // 31. Overflow wraps, as the type is unsigned.
    checksum = checksum * 31 + static_cast<std::uint64_t>(frame.pts);
    if (frame.data[0] != nullptr)
        checksum = checksum * 31 + frame.data[0][0] + frame.data[0][frame.linesize[0] * (frame.height / 2) + 7];
}

Demuxer::Demuxer(const std::string& path)
{
    CheckFFmpeg(avformat_open_input(&format_, path.c_str(), nullptr, nullptr), "opening the stream's file");
    for (unsigned index = 0; index < format_->nb_streams; ++index)
        if (format_->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            stream_ = format_->streams[index];
            return;
        }
    // The destructor does not run when a constructor throws, so the file is closed here by hand.
    avformat_close_input(&format_);
    throw std::runtime_error(path + " has no video stream");
}

Demuxer::~Demuxer() { avformat_close_input(&format_); }

namespace {

// Takes every frame the decoder has ready; false once it is drained.
bool ReceiveAll(AVCodecContext& decoder, AVFrame& frame, DecodedStream& decoded)
{
    for (;;) {
        const int received = avcodec_receive_frame(&decoder, &frame);
        if (received == AVERROR(EAGAIN))
            return true;
        if (received == AVERROR_EOF)
            return false;
        CheckFFmpeg(received, "receiving a frame");
        decoded.Add(frame);
        av_frame_unref(&frame);
    }
}

} // namespace

DecodedStream PlainDecode(const std::string& path, const char* decoderName, int threads)
{
    const Demuxer demuxer(path);
    const AVCodec* codec = avcodec_find_decoder_by_name(decoderName);
    if (codec == nullptr)
        throw std::runtime_error(std::string("no decoder ") + decoderName);
    const Dravik::Host::Context decoder(avcodec_alloc_context3(codec));
    const Dravik::Host::Packet packet = Dravik::Host::NewPacket();
    const Dravik::Host::Frame frame = Dravik::Host::NewFrame();
    if (!decoder)
        CheckFFmpeg(AVERROR(ENOMEM), "allocating the decoder");
    CheckFFmpeg(avcodec_parameters_to_context(decoder.get(), demuxer.Stream().codecpar), "taking the parameters");
    decoder->pkt_timebase = demuxer.Stream().time_base;
    decoder->thread_count = threads;
    CheckFFmpeg(avcodec_open2(decoder.get(), codec, nullptr), "opening the decoder");

    DecodedStream decoded;
    while (av_read_frame(&demuxer.Format(), packet.get()) >= 0) {
        if (packet->stream_index == demuxer.Stream().index) {
            CheckFFmpeg(avcodec_send_packet(decoder.get(), packet.get()), "sending a packet");
            // A decoder whose output is full refuses packets with EAGAIN, so it is emptied before
            // the next send. The result is not needed here: the end can only come after the null
            // packet.
            ReceiveAll(*decoder, *frame, decoded);
        }
        av_packet_unref(packet.get());
    }
    CheckFFmpeg(avcodec_send_packet(decoder.get(), nullptr), "draining");
    while (ReceiveAll(*decoder, *frame, decoded)) {
    }
    return decoded;
}

} // namespace CodecPolicyBench
