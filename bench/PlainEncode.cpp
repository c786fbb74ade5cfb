/*
 * Encodes a list of audio or video frames with a named encoder and sums up the packets as counts
 * and a checksum, keeping their bytes on request. The first frame fixes the format the encoder is
 * opened with, so the later frames must share it. Frames are sent in list order, the ready packets
 * are taken out after each, and a null frame then drains the rest.
 */
#include "PlainEncode.h"

#include <Dravik/Host/FFmpegHandles.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/md5.h>
}

#include <cstdio>
#include <stdexcept>

namespace CodecPolicyBench {

void EncodedStream::Add(const AVPacket& packet)
{
    ++packets;
    bytes += packet.size;
    // Four rounds per packet, so a changed size, pts, dts or flag shows. From 0, size 10, pts 0,
    // dts 0 and flags 1 give 10, 310, 9610, 297911.
    checksum = checksum * 31 + static_cast<std::uint64_t>(packet.size);
    checksum = checksum * 31 + static_cast<std::uint64_t>(packet.pts);
    checksum = checksum * 31 + static_cast<std::uint64_t>(packet.dts);
    checksum = checksum * 31 + static_cast<std::uint64_t>(packet.flags);
    if (keepData) {
        // The bytes are joined without separators, so the sizes are what tells where one packet
        // ends and the next begins.
        sizes.push_back(packet.size);
        data.insert(data.end(), packet.data, packet.data + packet.size);
    }
}

std::string EncodedStream::Md5() const
{
    std::uint8_t sum[16] = {};
    av_md5_sum(sum, data.data(), data.size());
    std::string text;
    for (const std::uint8_t byte : sum) {
        // Two digits and the closing null; the zero padding turns byte 10 into "0a", so the text
        // always has 32 characters.
        char hex[3] = {};
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

namespace {

// Owns the dictionary, so that it is freed also when a check throws. avcodec_open2 replaces it
// with the entries it did not use, which is why the pointer is passed by address and freed only
// afterwards.
struct Options {
    ~Options() { av_dict_free(&entries); }
    AVDictionary* entries = nullptr;
};

// Takes every packet the encoder has ready; false once it is drained.
bool ReceiveAll(AVCodecContext& encoder, AVPacket& packet, EncodedStream& encoded)
{
    for (;;) {
        const int received = avcodec_receive_packet(&encoder, &packet);
        if (received == AVERROR(EAGAIN))
            return true;
        if (received == AVERROR_EOF)
            return false;
        CheckFFmpeg(received, "receiving a packet");
        encoded.Add(packet);
        av_packet_unref(&packet);
    }
}

} // namespace

EncodedStream PlainEncode(const FrameList& frames, const EncodeSettings& settings, bool keepData)
{
    if (frames.empty())
        throw std::runtime_error("no frames to encode");
    const AVCodec* codec = avcodec_find_encoder_by_name(settings.encoder.c_str());
    if (codec == nullptr)
        throw std::runtime_error("no encoder " + settings.encoder);
    const Dravik::Host::Context encoder(avcodec_alloc_context3(codec));
    const Dravik::Host::Packet packet = Dravik::Host::NewPacket();
    if (!encoder)
        CheckFFmpeg(AVERROR(ENOMEM), "allocating the encoder");
    AVCodecContext& context = *encoder;
    const AVFrame& first = *frames.front();
    if (codec->type == AVMEDIA_TYPE_AUDIO) {
        context.sample_rate = first.sample_rate;
        context.sample_fmt = static_cast<AVSampleFormat>(first.format);
        CheckFFmpeg(av_channel_layout_copy(&context.ch_layout, &first.ch_layout), "setting the channels");
    } else {
        context.width = first.width;
        context.height = first.height;
        context.pix_fmt = static_cast<AVPixelFormat>(first.format);
        context.sample_aspect_ratio = first.sample_aspect_ratio;
        context.framerate = settings.frameRate;
    }
    // The encoder reads pts in this unit, and it must be set before the open.
    context.time_base = settings.timeBase;
    context.thread_count = settings.threads;
    Options options;
    for (const auto& [name, value] : settings.options)
        CheckFFmpeg(av_dict_set(&options.entries, name.c_str(), value.c_str(), 0), "setting an option");
    CheckFFmpeg(avcodec_open2(&context, codec, &options.entries), "opening the encoder");

    EncodedStream encoded(keepData);
    for (const auto& frame : frames) {
        CheckFFmpeg(avcodec_send_frame(&context, frame.get()), "sending a frame");
        ReceiveAll(context, *packet, encoded);
    }
    // A null frame says that no more input follows. From here ReceiveAll goes on to the end of the
    // stream and returns false, which ends the loop.
    CheckFFmpeg(avcodec_send_frame(&context, nullptr), "draining");
    while (ReceiveAll(context, *packet, encoded)) {
    }
    return encoded;
}

} // namespace CodecPolicyBench
