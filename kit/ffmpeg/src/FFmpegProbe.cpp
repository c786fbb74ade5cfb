#include <Dravik/Host/FFmpegProbe.h>

#include "FFmpegErrorText.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace Dravik::Host {

namespace {

struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

class InputFile {
public:
    explicit InputFile(const std::string& path)
    {
        // Only the container's header: reading stream information would open
        // the framework's default decoders behind the policy's back.
        if (const int opened = avformat_open_input(&context_, path.c_str(), nullptr, nullptr); opened < 0) {
            if (opened == AVERROR_INVALIDDATA)
                throw MediaError(path + ": not a media file this FFmpeg can read (" + FFmpegErrorText(opened) + ")");
            throw MediaError(path + ": cannot open: " + FFmpegErrorText(opened));
        }
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { avformat_close_input(&context_); }

    AVFormatContext& Context() const { return *context_; }

private:
    AVFormatContext* context_ = nullptr;
};

// The layer that the first MPEG audio frame header in data names, as a codec id;
// fallback when data holds no valid header.
AVCodecID MpegAudioLayer(const AVPacket& packet, AVCodecID fallback)
{
    for (int at = 0; at + 4 <= packet.size; ++at) {
        const std::uint8_t* header = packet.data + at;
        const bool sync = header[0] == 0xff && (header[1] & 0xe0) == 0xe0;
        const unsigned version = (header[1] >> 3U) & 3U;
        const unsigned layer = (header[1] >> 1U) & 3U;
        const unsigned bitrate = header[2] >> 4U;
        const unsigned sampleRate = (header[2] >> 2U) & 3U;
        if (!sync || version == 1 || layer == 0 || bitrate == 15 || sampleRate == 3)
            continue;
        return layer == 3 ? AV_CODEC_ID_MP1 : layer == 2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_MP3;
    }
    return fallback;
}

// One stream on its way to its first frame.
struct StreamWork {
    AVStream* stream = nullptr;
    StreamProbe probe;
    std::unique_ptr<PolicyDecoder> decoder; // made at the stream's first packet
    bool done = false;
};

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

class Prober {
public:
    Prober(Proc::IPolicyEx& policy, const FFmpegRegistry& registry, const DecoderOpener& openDecoder)
        : policy_(policy), registry_(registry), openDecoder_(openDecoder), frame_(av_frame_alloc())
    {
        if (!frame_)
            throw std::bad_alloc();
    }

    void Add(AVStream& stream)
    {
        StreamWork work;
        work.stream = &stream;
        work.probe.index = stream.index;
        streams_.push_back(std::move(work));
    }

    std::size_t Streams() const { return streams_.size(); }

    bool AllDone() const
    {
        return std::all_of(streams_.begin(), streams_.end(), [](const StreamWork& work) { return work.done; });
    }

    void Take(const AVPacket& packet)
    {
        const auto index = static_cast<std::size_t>(packet.stream_index);
        if (index >= streams_.size() || streams_[index].done)
            return;
        StreamWork& work = streams_[index];
        if (!work.decoder)
            Select(work, &packet);
        Feed(work, &packet);
    }

    void End()
    {
        for (StreamWork& work : streams_)
            if (!work.done) {
                if (!work.decoder)
                    Select(work, nullptr);
                Feed(work, nullptr);
                if (!work.done)
                    Finish(work);
            }
    }

    std::vector<StreamProbe> Results()
    {
        std::vector<StreamProbe> probes;
        probes.reserve(streams_.size());
        for (StreamWork& work : streams_)
            probes.push_back(std::move(work.probe));
        return probes;
    }

private:
    // Waits for the stream's first packet: a container header can name the codec
    // only by its family (MPEG-TS calls every MPEG audio layer mp3), and the
    // packet's own frame header settles it without a decoder.
    void Select(StreamWork& work, const AVPacket* first)
    {
        AVCodecParameters& parameters = *work.stream->codecpar;
        const char* mediaType = av_get_media_type_string(parameters.codec_type);
        work.probe.mediaType = mediaType != nullptr ? mediaType : "unknown";
        const bool mpegAudio = parameters.codec_id == AV_CODEC_ID_MP1 || parameters.codec_id == AV_CODEC_ID_MP2 ||
                               parameters.codec_id == AV_CODEC_ID_MP3;
        if (mpegAudio && first != nullptr)
            parameters.codec_id = MpegAudioLayer(*first, parameters.codec_id);
        work.decoder = std::make_unique<PolicyDecoder>(parameters, work.stream->time_base, policy_, registry_,
                                                       PolicyDecoderSettings{}, openDecoder_);
        work.probe.codecId = work.decoder->CodecId();
        work.probe.selection = work.decoder->Selection();
    }

    // Sends one packet (nullptr: the end of the file) and takes what comes out:
    // the first frame, or the error that ended the stream, ends the work.
    void Feed(StreamWork& work, const AVPacket* packet)
    {
        PolicyDecoder& decoder = *work.decoder;
        int sent = decoder.SendPacket(packet);
        for (;;) {
            const int received = decoder.ReceiveFrame(frame_.get());
            if (received == 0) {
                av_frame_unref(frame_.get());
                work.probe.decoder = decoder.Current();
                Finish(work);
                return;
            }
            if (received != AVERROR(EAGAIN) || sent != AVERROR(EAGAIN))
                break;
            sent = decoder.SendPacket(packet);
        }
        if (!decoder.Failure().empty())
            Finish(work);
    }

    // Nothing more is needed from this stream: the demuxer may skip its packets.
    static void Finish(StreamWork& work)
    {
        work.done = true;
        work.probe.passedOver = work.decoder->PassedOver();
        work.decoder.reset();
        work.stream->discard = AVDISCARD_ALL;
    }

    Proc::IPolicyEx& policy_;
    const FFmpegRegistry& registry_;
    const DecoderOpener& openDecoder_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::vector<StreamWork> streams_;
};

} // namespace

std::vector<StreamProbe> ProbeMedia(const std::string& path, Proc::IPolicyEx& decoderPolicy,
                                    const FFmpegRegistry& registry)
{
    return ProbeMedia(path, decoderPolicy, registry, DecoderOpener(OpenFFmpegDecoder));
}

std::vector<StreamProbe> ProbeMedia(const std::string& path, Proc::IPolicyEx& decoderPolicy,
                                    const FFmpegRegistry& registry, const DecoderOpener& openDecoder)
{
    const InputFile input(path);
    AVFormatContext& format = input.Context();
    Prober prober(decoderPolicy, registry, openDecoder);
    const auto addNewStreams = [&] { // some containers announce streams as their packets come
        while (prober.Streams() < format.nb_streams)
            prober.Add(*format.streams[prober.Streams()]);
    };
    addNewStreams();
    if (prober.Streams() == 0)
        throw MediaError(path + ": no streams found");

    bool readAny = false;
    const Packet packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    while (!prober.AllDone()) {
        const int read = av_read_frame(&format, packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            throw MediaError(path + ": damaged: " + FFmpegErrorText(read));
        readAny = true;
        addNewStreams();
        prober.Take(*packet);
        av_packet_unref(packet.get());
    }
    if (!readAny && !prober.AllDone())
        throw MediaError(path + ": damaged: no packet could be read");
    prober.End();
    return prober.Results();
}

} // namespace Dravik::Host
