/*
 * Paints synthetic pictures, encodes them with libx264 and muxes the packets into a file.
 * WriteStream sets up the container, the encoder, the stream and the header in that order, then
 * sends one picture at a time while WritePackets moves what the encoder has finished into the
 * container. Small owning structs free the FFmpeg objects on each way out, including when Check
 * throws.
 */
#include "BenchStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace CodecPolicyBench {

namespace {

void Check(int result, const char* step)
{
    if (result >= 0)
        return;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, text, sizeof text);
    throw std::runtime_error(std::string("writing the bench stream: ") + step + ": " + text);
}

struct Encoder {
    ~Encoder() { avcodec_free_context(&context); }
    AVCodecContext* context = nullptr;
};
// The file is written under a temporary name and takes its own only once
// complete, so a failure leaves nothing behind.
struct Output {
    ~Output()
    {
        // An open pb means writing stopped early. After a finished stream avio_closep has already
        // set it to null, so the renamed file is left alone.
        if (context != nullptr && context->pb != nullptr) {
            avio_closep(&context->pb);
            std::remove(partial.c_str());
        }
        avformat_free_context(context);
    }
    AVFormatContext* context = nullptr;
    std::string partial;
};
struct Frame {
    ~Frame() { av_frame_free(&frame); }
    AVFrame* frame = av_frame_alloc();
};
struct Packet {
    ~Packet() { av_packet_free(&packet); }
    AVPacket* packet = av_packet_alloc();
};
struct Options {
    ~Options() { av_dict_free(&entries); }
    AVDictionary* entries = nullptr;
};

void WritePackets(AVCodecContext& encoder, AVFormatContext& output, AVStream& stream, AVPacket& packet)
{
    for (;;) {
        const int received = avcodec_receive_packet(&encoder, &packet);
        // EAGAIN means the encoder wants another picture first, and EOF that draining is over.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        Check(received, "taking an encoded packet");
        // The encoder counts in pictures, the container in its own unit: at 25 pictures a second
        // and a unit of 1/1000, pts 3 becomes 120.
        av_packet_rescale_ts(&packet, encoder.time_base, stream.time_base);
        packet.stream_index = stream.index;
        // This call takes over the packet's reference and leaves it blank, so the loop can reuse
        // it without an unref.
        Check(av_interleaved_write_frame(&output, &packet), "writing a packet");
    }
}

} // namespace

void PaintPicture(AVFrame& frame, int index)
{
    for (int y = 0; y < frame.height; ++y) {
        std::uint8_t* row = frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
        for (int x = 0; x < frame.width; ++x) {
            // Adding 2 to u and 1 to v per picture shifts the pattern two pixels left and one up.
            const unsigned u = static_cast<unsigned>(x + 2 * index);
            const unsigned v = static_cast<unsigned>(y + index);
            // The shift keeps the top 5 bits, 0 to 31, so luma peaks at 64 + 127 + 31 = 222 and
            // fits the byte.
            const unsigned texture = ((u * 2654435761U) ^ (v * 2246822519U)) >> 27U;
            row[x] = static_cast<std::uint8_t>(64 + (u + v) % 128 + texture);
        }
    }
    // At width 1280 the bar is back at the left edge after 80 pictures; the loop below clips it at
    // the right edge.
    const int bar = (index * 16) % frame.width;
    for (int y = 0; y < frame.height; ++y)
        for (int x = bar; x < bar + 32 && x < frame.width; ++x)
            frame.data[0][static_cast<std::ptrdiff_t>(y) * frame.linesize[0] + x] =
                static_cast<std::uint8_t>(235 - (x * y + index) % 40);
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < frame.height / 2; ++y)
            for (int x = 0; x < frame.width / 2; ++x)
                frame.data[plane][static_cast<std::ptrdiff_t>(y) * frame.linesize[plane] + x] =
                    static_cast<std::uint8_t>(128 + ((x + y + index * plane) % 32) - 16);
}

void WriteStream(const std::string& path, const StreamShape& shape)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr)
        throw std::runtime_error("writing the bench stream: this libavcodec has no libx264 encoder");
    Output output;
    output.partial = path + ".partial";
    const std::string& partial = output.partial;
    // The container is picked from path, as the .partial ending would hide the real extension.
    Check(avformat_alloc_output_context2(&output.context, nullptr, nullptr, path.c_str()), "choosing the container");
    Encoder encoder;
    encoder.context = avcodec_alloc_context3(codec);
    if (encoder.context == nullptr)
        Check(AVERROR(ENOMEM), "allocating the encoder");
    AVCodecContext& context = *encoder.context;
    context.width = shape.width;
    context.height = shape.height;
    context.pix_fmt = AV_PIX_FMT_YUV420P;
    context.time_base = AVRational{1, shape.frameRate};
    context.framerate = AVRational{shape.frameRate, 1};
    context.thread_count = 1;
    const int frames = static_cast<int>(std::lround(shape.seconds * shape.frameRate));
    // At 25 pictures a second, 2 seconds gives 50. Without an interval it is one more than the
    // picture count, so no second keyframe falls due.
    const int keyint =
        shape.keyframeEvery > 0 ? static_cast<int>(std::lround(shape.keyframeEvery * shape.frameRate)) : frames + 1;
    context.gop_size = keyint;
    // Such containers keep the codec headers apart from the packets, so the flag must be set
    // before the encoder opens.
    if ((output.context->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Options options;
    Check(av_dict_set(&options.entries, "preset", "veryfast", 0), "setting the preset");
    // Keyframes exactly where the shape puts them, none at scene cuts.
    const std::string params =
        "scenecut=0:keyint=" + std::to_string(keyint) + ":min-keyint=" + std::to_string(keyint) + ":log-level=error";
    Check(av_dict_set(&options.entries, "x264-params", params.c_str(), 0), "setting the keyframe interval");
    Check(avcodec_open2(&context, codec, &options.entries), "opening libx264");

    AVStream* stream = avformat_new_stream(output.context, nullptr);
    if (stream == nullptr)
        Check(AVERROR(ENOMEM), "adding the stream");
    Check(avcodec_parameters_from_context(stream->codecpar, &context), "describing the stream");
    // Only a request: avformat_write_header may pick another unit, so WritePackets reads it from
    // the stream.
    stream->time_base = context.time_base;
    Check(avio_open(&output.context->pb, partial.c_str(), AVIO_FLAG_WRITE), "opening the file");
    Check(avformat_write_header(output.context, nullptr), "writing the header");

    Frame frame;
    Packet packet;
    if (frame.frame == nullptr || packet.packet == nullptr)
        Check(AVERROR(ENOMEM), "allocating a frame");
    frame.frame->format = context.pix_fmt;
    frame.frame->width = context.width;
    frame.frame->height = context.height;
    Check(av_frame_get_buffer(frame.frame, 0), "allocating a picture");
    for (int index = 0; index < frames; ++index) {
        // The encoder may still hold the last picture's buffer; if so, this moves the frame to a
        // new one instead of painting over it.
        Check(av_frame_make_writable(frame.frame), "making a picture writable");
        PaintPicture(*frame.frame, index);
        frame.frame->pts = index;
        Check(avcodec_send_frame(&context, frame.frame), "encoding a frame");
        WritePackets(context, *output.context, *stream, *packet.packet);
    }
    // A null frame ends the input, so the next WritePackets collects the pictures held back and
    // runs until EOF.
    Check(avcodec_send_frame(&context, nullptr), "draining the encoder");
    WritePackets(context, *output.context, *stream, *packet.packet);
    Check(av_write_trailer(output.context), "finishing the container");
    Check(avio_closep(&output.context->pb), "closing the file");
    // The pb pointer is null by now, so Output's destructor no longer deletes the partial file and
    // a failed rename must do it.
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        throw std::runtime_error("writing the bench stream: cannot move " + partial + " into place");
    }
}

} // namespace CodecPolicyBench
