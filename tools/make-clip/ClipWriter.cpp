/*
 * Makes a small synthetic media clip with FFmpeg: moving gradients for video encoders, a sine tone
 * for audio ones, plus optional streams without packets. WriteClip opens one Track per encoder,
 * adds the extras, and only then opens the file and writes the header, since the streams must be
 * known by that time. EncodeTrack then runs each track to its end through Encode, and
 * Output::Finish writes the trailer and renames the file. Failed steps throw std::runtime_error
 * through Failures, and the owning types release what was built so far.
 */
#include "ClipWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ClipWriter {

namespace {

constexpr int FRAME_RATE = 25;
constexpr double TONE_HERTZ = 440.0;
constexpr double PI = 3.14159265358979323846;

// Settings that keep each encoder quick on a few tiny frames.
const std::map<std::string, std::map<std::string, std::string>> FAST_OPTIONS = {
    {"libaom-av1", {{"cpu-used", "8"}, {"usage", "realtime"}}},
    {"libvpx", {{"deadline", "realtime"}, {"cpu-used", "8"}}},
    {"libvpx-vp9", {{"deadline", "realtime"}, {"cpu-used", "8"}}},
    {"libx264", {{"preset", "ultrafast"}}},
    {"libx265", {{"preset", "ultrafast"}, {"x265-params", "log-level=error"}}},
};

std::string ErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// Everything that fails names the clip, and the encoder where there is one.
class Failures {
public:
    explicit Failures(std::string path) : path_(std::move(path)) {}

    [[noreturn]] void Fail(const std::string& encoder, const std::string& what) const
    {
        throw std::runtime_error("making clip " + path_ + (encoder.empty() ? "" : ", encoder " + encoder) + ": " +
                                 what);
    }

    // FFmpeg reports errors as negative numbers; zero and positive results, such as those of
    // avformat_write_header, are successes.
    void Check(int result, const std::string& encoder, const char* step) const
    {
        if (result < 0)
            Fail(encoder, std::string(step) + ": " + ErrorText(result));
    }

private:
    std::string path_;
};

// The FFmpeg free functions take a pointer to the pointer and set it to null; here that is the
// deleter's own parameter, which is why it is passed by value.
struct ContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
// Options for avcodec_open2, which leaves in them those it did not take.
struct Options {
    Options() = default;
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    ~Options() { av_dict_free(&entries); }
    // avcodec_open2 frees this dictionary and puts one with the unused entries in its place, so
    // the destructor frees whichever is here last.
    AVDictionary* entries = nullptr;
};

// The output file and its muxer; the file is written under a temporary name
// and takes its own name only once complete, so a failure leaves nothing behind
// and replaces nothing.
class Output {
public:
    Output(const std::string& path, const Failures& failures) : partial_(path + ".partial")
    {
        // The container is guessed from path, because the name with .partial at its end would hide
        // the extension. If this throws, the destructor does not run, but FFmpeg has then left
        // context_ null.
        failures.Check(avformat_alloc_output_context2(&context_, nullptr, nullptr, path.c_str()), "",
                       "choosing the container from the file name");
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output()
    {
        // Still open here means that Finish did not get through: the handle is closed before the
        // context that holds it is freed, and the incomplete file is removed.
        if (opened_) {
            avio_closep(&context_->pb);
            std::remove(partial_.c_str());
        }
        avformat_free_context(context_);
    }

    AVFormatContext* Context() const { return context_; }

    void Open(const Failures& failures)
    {
        // A name such as "cache:x.mkv" is a file too, not a protocol.
        failures.Check(avio_open(&context_->pb, ("file:" + partial_).c_str(), AVIO_FLAG_WRITE), "", "opening the file");
        opened_ = true;
    }

    // Until opened_ is cleared, a failing step leaves the clean-up to the destructor. avio_closep
    // flushes buffered data and reports write errors, so it must succeed before the rename.
    void Finish(const std::string& path, const Failures& failures)
    {
        failures.Check(av_write_trailer(context_), "", "finishing the container");
        failures.Check(avio_closep(&context_->pb), "", "closing the file");
        opened_ = false;
        if (std::rename(partial_.c_str(), path.c_str()) != 0) {
            // opened_ is already false, so the destructor would leave this file behind.
            std::remove(partial_.c_str());
            failures.Fail("", "cannot move the finished clip into place");
        }
    }

private:
    AVFormatContext* context_ = nullptr;
    std::string partial_;
    bool opened_ = false;
};

// The encoder context belongs to the track; stream belongs to the output's AVFormatContext and is
// valid only while that lives.
struct Track {
    std::string encoder;
    std::unique_ptr<AVCodecContext, ContextDeleter> context;
    AVStream* stream = nullptr;
};

// Whether a video encoder takes frames of format; one that does not list its formats is left to say so itself.
bool Takes(const AVCodec& codec, AVPixelFormat format)
{
    if (codec.pix_fmts == nullptr)
        return true;
    for (const AVPixelFormat* each = codec.pix_fmts; *each != AV_PIX_FMT_NONE; ++each)
        if (*each == format)
            return true;
    return false;
}

// Gives the first entry of an FFmpeg capability list that accept matches with preferred, else the
// list's first entry; a null list states no limits, so preferred stands. With rates {44100, 32000,
// 0} and 48000 preferred it returns 44100.
template <typename T, typename Accept> T Pick(const T* supported, T terminator, T preferred, Accept accept)
{
    if (supported == nullptr)
        return preferred;
    for (const T* each = supported; !(*each == terminator); ++each)
        if (accept(*each, preferred))
            return *each;
    return *supported;
}

void ConfigureVideo(AVCodecContext& context, const AVCodec& codec, const ClipShape& shape, AVPixelFormat asked)
{
    context.width = shape.width;
    context.height = shape.height;
    // Zero or less keeps the encoder's own default interval.
    if (shape.keyframeInterval > 0)
        context.gop_size = shape.keyframeInterval;
    // One tick is one frame, so a frame's pts is simply its index.
    context.time_base = AVRational{1, FRAME_RATE};
    context.framerate = AVRational{FRAME_RATE, 1};
    context.pix_fmt = asked != AV_PIX_FMT_NONE
                          ? asked
                          : Pick(codec.pix_fmts, AV_PIX_FMT_NONE, AV_PIX_FMT_YUV420P,
                                 [](AVPixelFormat each, AVPixelFormat preferred) { return each == preferred; });
}

void ConfigureAudio(AVCodecContext& context, const AVCodec& codec, const Failures& failures)
{
    context.sample_fmt = Pick(codec.sample_fmts, AV_SAMPLE_FMT_NONE, AV_SAMPLE_FMT_S16,
                              [](AVSampleFormat each, AVSampleFormat preferred) { return each == preferred; });
    context.sample_rate =
        Pick(codec.supported_samplerates, 0, 48000, [](int each, int preferred) { return each == preferred; });
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const AVChannelLayout* layout = &stereo;
    if (codec.ch_layouts != nullptr) {
        layout = codec.ch_layouts;
        for (const AVChannelLayout* each = codec.ch_layouts; each->nb_channels != 0; ++each)
            if (av_channel_layout_compare(each, &stereo) == 0) {
                layout = each;
                break;
            }
    }
    failures.Check(av_channel_layout_copy(&context.ch_layout, layout), codec.name, "setting the channel layout");
    // One tick is one sample, which lets EncodeTrack use sample positions as pts.
    context.time_base = AVRational{1, context.sample_rate};
}

// Draws a diagonal gradient that moves with index, so that successive frames differ: with 8-bit
// samples, row 2, column 10 of frame 4 gets 2 + 10 + 3 * 4 = 24, wrapping at 256.
void FillPicture(AVFrame& frame, int index)
{
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    // Samples deeper than a byte are written whole and within their depth, so that an encoder takes them as they are.
    const int depth = format != nullptr ? format->comp[0].depth : 8;
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame.data[plane] != nullptr; ++plane) {
        const bool chroma = format != nullptr && (plane == 1 || plane == 2);
        // Rounds up, as FFmpeg does for odd heights: 4:2:0 chroma of a picture 5 rows high has 3
        // rows.
        const int rows = chroma ? AV_CEIL_RSHIFT(frame.height, format->log2_chroma_h) : frame.height;
        for (int row = 0; row < rows; ++row) {
            std::uint8_t* line = frame.data[plane] + row * frame.linesize[plane];
            if (depth <= 8) {
                for (int column = 0; column < frame.linesize[plane]; ++column)
                    line[column] = static_cast<std::uint8_t>(row + column + 3 * index);
                continue;
            }
            auto* samples = reinterpret_cast<std::uint16_t*>(line);
            const auto shift = static_cast<unsigned>(depth - 8);
            // linesize counts bytes and a sample here takes two. For 10 bits the shift is 2, so
            // the largest value is 255 << 2 = 1020, within the limit of 1023.
            for (int column = 0; column < frame.linesize[plane] / 2; ++column)
                samples[column] =
                    static_cast<std::uint16_t>((static_cast<unsigned>(row + column + 3 * index) & 0xFFU) << shift);
        }
    }
}

void PutSample(AVFrame& frame, int channel, int sample, double value)
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int channels = frame.ch_layout.nb_channels;
    // Planar audio has one buffer per channel, packed audio a single one with channels
    // interleaved: sample 3 of channel 1 in stereo is at 3 * 2 + 1 = 7. extended_data also reaches
    // planar channels beyond the eight that data can hold.
    std::uint8_t* data = frame.extended_data[planar ? channel : 0];
    const int at = planar ? sample : sample * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        // Unsigned samples have their silence at 128: 0.3 becomes 128 + 38 = 166.
        data[at] = static_cast<std::uint8_t>(128 + std::lround(value * 127));
        break;
    case AV_SAMPLE_FMT_S16:
        reinterpret_cast<std::int16_t*>(data)[at] = static_cast<std::int16_t>(std::lround(value * 32767));
        break;
    case AV_SAMPLE_FMT_S32:
        reinterpret_cast<std::int32_t*>(data)[at] = static_cast<std::int32_t>(std::lround(value * 2147483647.0));
        break;
    case AV_SAMPLE_FMT_S64:
        // 9.0e18 stays below the largest 64-bit integer, about 9.22e18, so full scale cannot
        // overflow.
        reinterpret_cast<std::int64_t*>(data)[at] = std::llround(value * 9.0e18);
        break;
    case AV_SAMPLE_FMT_FLT:
        reinterpret_cast<float*>(data)[at] = static_cast<float>(value);
        break;
    case AV_SAMPLE_FMT_DBL:
        reinterpret_cast<double*>(data)[at] = value;
        break;
    default:
        break;
    }
}

void FillTone(AVFrame& frame, std::int64_t firstSample, int sampleRate)
{
    for (int sample = 0; sample < frame.nb_samples; ++sample) {
        // Time counts from the start of the clip, not of the frame, so the sine goes on without a
        // jump where frames meet.
        const double time = static_cast<double>(firstSample + sample) / sampleRate;
        const double value = 0.3 * std::sin(2 * PI * TONE_HERTZ * time);
        for (int channel = 0; channel < frame.ch_layout.nb_channels; ++channel)
            PutSample(frame, channel, sample, value);
    }
}

// An encoder, and the pixel format its frames are asked in ("libx265:yuv420p10le"); AV_PIX_FMT_NONE when not asked.
struct EncoderRequest {
    std::string encoder;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
};

EncoderRequest RequestOf(const std::string& given, const Failures& failures)
{
    const std::size_t colon = given.find(':');
    // Without a colon the whole text is the encoder's name and the format stays AV_PIX_FMT_NONE,
    // so ConfigureVideo picks one.
    if (colon == std::string::npos)
        return {given};
    EncoderRequest request{given.substr(0, colon), av_get_pix_fmt(given.c_str() + colon + 1)};
    if (request.pixelFormat == AV_PIX_FMT_NONE)
        failures.Fail(given, "FFmpeg knows no pixel format of that name");
    return request;
}

// Builds one encoder and its stream in the order FFmpeg needs: settings, options, avcodec_open2,
// then the stream description, which copies what opening filled in, such as extradata.
Track OpenTrack(const std::string& given, AVFormatContext& output, const ClipShape& shape, const Failures& failures)
{
    const EncoderRequest request = RequestOf(given, failures);
    const std::string& name = request.encoder;
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr)
        failures.Fail(name, "this libavcodec has no encoder of that name");
    if (codec->type != AVMEDIA_TYPE_VIDEO && codec->type != AVMEDIA_TYPE_AUDIO)
        failures.Fail(name, "neither a video nor an audio encoder");
    if (request.pixelFormat != AV_PIX_FMT_NONE &&
        (codec->type != AVMEDIA_TYPE_VIDEO || !Takes(*codec, request.pixelFormat)))
        failures.Fail(given, "the encoder does not take that pixel format");

    Track track{name, std::unique_ptr<AVCodecContext, ContextDeleter>(avcodec_alloc_context3(codec)), nullptr};
    if (!track.context)
        failures.Fail(name, "cannot allocate an encoder context");
    AVCodecContext& context = *track.context;
    if (codec->type == AVMEDIA_TYPE_VIDEO)
        ConfigureVideo(context, *codec, shape, request.pixelFormat);
    else
        ConfigureAudio(context, *codec, failures);
    context.thread_count = 1;
    // avcodec_open2 refuses an encoder marked experimental unless this is allowed.
    if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) != 0)
        context.strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // Some containers, MP4 among them, keep codec headers in the file header rather than in
    // packets; the encoder must know before it is opened, so that it puts them in extradata.
    if ((output.oformat->flags & AVFMT_GLOBALHEADER) != 0)
        context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    Options options;
    // The shape's options come second because av_dict_set replaces an entry of the same key: a
    // preset given there wins over the fast one.
    for (const auto* chosen : {&FAST_OPTIONS, &shape.encoderOptions})
        if (const auto each = chosen->find(name); each != chosen->end())
            for (const auto& [key, value] : each->second)
                failures.Check(av_dict_set(&options.entries, key.c_str(), value.c_str(), 0), name, "setting an option");
    failures.Check(avcodec_open2(&context, codec, &options.entries), name, "opening the encoder");
    // An empty key with AV_DICT_IGNORE_SUFFIX matches any entry, so this finds the first option
    // left over; a misspelt one fails here instead of being ignored.
    if (const AVDictionaryEntry* left = av_dict_get(options.entries, "", nullptr, AV_DICT_IGNORE_SUFFIX))
        failures.Fail(name, std::string("the encoder does not take the option ") + left->key);

    track.stream = avformat_new_stream(&output, nullptr);
    if (track.stream == nullptr)
        failures.Fail(name, "cannot add a stream");
    failures.Check(avcodec_parameters_from_context(track.stream->codecpar, &context), name, "describing the stream");
    // Only a hint: avformat_write_header may choose another time base, which is why Encode
    // rescales each packet.
    track.stream->time_base = context.time_base;
    return track;
}

// Sends one frame (nullptr: the end) and writes every packet that comes out.
void Encode(Track& track, const AVFrame* frame, AVFormatContext& output, const Failures& failures)
{
    // Each call takes out packets until the encoder wants more input, so the next
    // avcodec_send_frame has no reason to answer EAGAIN. After a null frame the loop runs on to
    // AVERROR_EOF, which delivers the delayed packets.
    failures.Check(avcodec_send_frame(track.context.get(), frame), track.encoder, "encoding a frame");
    const std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!packet)
        failures.Fail(track.encoder, "cannot allocate a packet");
    for (;;) {
        const int received = avcodec_receive_packet(track.context.get(), packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        failures.Check(received, track.encoder, "taking an encoded packet");
        av_packet_rescale_ts(packet.get(), track.context->time_base, track.stream->time_base);
        packet->stream_index = track.stream->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next round.
        failures.Check(av_interleaved_write_frame(&output, packet.get()), track.encoder, "writing a packet");
    }
}

void EncodeTrack(Track& track, AVFormatContext& output, const ClipShape& shape, const Failures& failures)
{
    AVCodecContext& context = *track.context;
    const std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!frame)
        failures.Fail(track.encoder, "cannot allocate a frame");
    int frames = shape.videoFrames;
    if (context.codec_type == AVMEDIA_TYPE_VIDEO) {
        frame->format = context.pix_fmt;
        frame->width = context.width;
        frame->height = context.height;
    } else {
        // frame_size is set by opening the encoder; 0 means that it takes any count, as PCM
        // encoders do.
        const int samples = context.frame_size > 0 ? context.frame_size : 1024;
        frame->format = context.sample_fmt;
        frame->sample_rate = context.sample_rate;
        frame->nb_samples = samples;
        failures.Check(av_channel_layout_copy(&frame->ch_layout, &context.ch_layout), track.encoder,
                       "setting the frame's channel layout");
        const auto wanted = static_cast<int>(context.sample_rate * shape.audioSeconds);
        // Rounds up to whole frames: 48000 samples in frames of 1024 give (48000 + 1023) / 1024 =
        // 47 frames, or 48128 samples.
        frames = (wanted + samples - 1) / samples;
    }
    failures.Check(av_frame_get_buffer(frame.get(), 0), track.encoder, "allocating a frame");
    for (int index = 0; index < frames; ++index) {
        // The encoder may still hold a reference to the previous frame's data, and writing into it
        // would change what is yet to be encoded. In that case this call gives the frame a buffer
        // of its own.
        failures.Check(av_frame_make_writable(frame.get()), track.encoder, "making a frame writable");
        if (context.codec_type == AVMEDIA_TYPE_VIDEO) {
            FillPicture(*frame, index);
            frame->pts = index;
        } else {
            frame->pts = static_cast<std::int64_t>(index) * frame->nb_samples;
            FillTone(*frame, frame->pts, context.sample_rate);
        }
        Encode(track, frame.get(), output, failures);
    }
    Encode(track, nullptr, output, failures);
}

// A stream that the muxer writes from its parameters alone, without packets.
AVStream& AddBareStream(AVFormatContext& output, AVMediaType type, AVCodecID codec, const Failures& failures)
{
    AVStream* stream = avformat_new_stream(&output, nullptr);
    if (stream == nullptr)
        failures.Fail("", "cannot add a stream");
    stream->codecpar->codec_type = type;
    stream->codecpar->codec_id = codec;
    stream->time_base = AVRational{1, 1000};
    return *stream;
}

void AddExtras(AVFormatContext& output, const ClipShape& extras, const Failures& failures)
{
    if (extras.fontBytes > 0) {
        AVStream& font = AddBareStream(output, AVMEDIA_TYPE_ATTACHMENT, AV_CODEC_ID_TTF, failures);
        const auto size = static_cast<int>(extras.fontBytes);
        // codecpar owns extradata and frees it with FFmpeg's allocator, so the buffer must come
        // from the av_malloc family, and FFmpeg asks for zeroed padding behind it.
        auto* bytes = static_cast<std::uint8_t*>(av_mallocz(extras.fontBytes + AV_INPUT_BUFFER_PADDING_SIZE));
        if (bytes == nullptr)
            failures.Fail("", "cannot allocate the font");
        // The second term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte
        // 256 is (1792 + 1) mod 256 = 1.
        for (std::size_t at = 0; at < extras.fontBytes; ++at)
            bytes[at] = static_cast<std::uint8_t>(at * 7 + at / 251);
        font.codecpar->extradata = bytes;
        font.codecpar->extradata_size = size;
        // The Matroska muxer refuses an attachment without a filename tag.
        failures.Check(av_dict_set(&font.metadata, "filename", "font.ttf", 0), "", "naming the font");
        failures.Check(av_dict_set(&font.metadata, "mimetype", "application/x-truetype-font", 0), "",
                       "naming the font's type");
    }
    for (const std::string& codec : extras.emptyStreams) {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(codec.c_str());
        if (descriptor == nullptr)
            failures.Fail("", "this libavcodec has no codec " + codec);
        AddBareStream(output, descriptor->type, descriptor->id, failures);
    }
}

} // namespace

void WriteClip(const std::string& path, const std::vector<std::string>& encoderNames)
{
    WriteClip(path, encoderNames, ClipShape{});
}

void WriteClip(const std::string& path, const std::vector<std::string>& encoderNames, const ClipShape& shape)
{
    const Failures failures(path);
    if (encoderNames.empty())
        failures.Fail("", "no encoder named");
    Output output(path, failures);
    std::vector<Track> tracks;
    // Streams are numbered as they are added, so the tracks come first in the order of
    // encoderNames, then the font and the empty streams.
    for (const std::string& name : encoderNames)
        tracks.push_back(OpenTrack(name, *output.Context(), shape, failures));
    AddExtras(*output.Context(), shape, failures);

    // With the file opened this late, a wrong encoder, option or codec name fails before any file
    // is made.
    output.Open(failures);
    failures.Check(avformat_write_header(output.Context(), nullptr), "", "writing the container's header");
    for (Track& track : tracks)
        EncodeTrack(track, *output.Context(), shape, failures);
    output.Finish(path, failures);
}

} // namespace ClipWriter
