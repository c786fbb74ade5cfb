#include <Dravik/Host/FFmpegProbe.h>

#include <Dravik/Host/FFmpegErrorText.h>
#include <Dravik/Host/FFmpegHandles.h>
#include <Dravik/Host/MediaInput.h>
#include <Dravik/Host/StreamPropertiesOf.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace Dravik::Host {

namespace {

// A packet's time in microseconds; AV_NOPTS_VALUE when it carries none.
std::int64_t PacketTime(const AVPacket& packet, const AVStream& stream)
{
    const std::int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    return time == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(time, stream.time_base, AVRational{1, AV_TIME_BASE});
}

// One stream on its way to its first frame.
struct StreamWork {
    AVStream* stream = nullptr;
    StreamProbe probe;
    std::unique_ptr<PolicyDecoder> decoder; // made at the stream's first packet
    bool done = false;
};

// Drives one PolicyDecoder per stream until its first frame. The decoders
// keep the packets a fallback needs, within their own bound; the prober keeps none.
class Prober {
public:
    Prober(Proc::IPolicyEx& policy, const FFmpegRegistry& registry, const PolicyDecoderSettings& settings,
           const DecoderOpener& openDecoder)
        : policy_(policy), registry_(registry), settings_(settings), openDecoder_(openDecoder), frame_(av_frame_alloc())
    {
        if (!frame_)
            throw std::bad_alloc();
    }

    void Add(AVStream& stream)
    {
        StreamWork work;
        work.stream = &stream;
        work.probe.index = stream.index;
        const AVMediaType type = stream.codecpar->codec_type;
        streams_.push_back(std::move(work));
        // What a container carries beside its media has nothing to decode.
        if (type == AVMEDIA_TYPE_ATTACHMENT || type == AVMEDIA_TYPE_DATA || type == AVMEDIA_TYPE_UNKNOWN) {
            StreamWork& added = streams_.back();
            Describe(added);
            added.probe.outcome = type == AVMEDIA_TYPE_ATTACHMENT ? StreamOutcome::Attachment : StreamOutcome::Data;
            added.done = true;
        }
    }

    std::size_t Streams() const { return streams_.size(); }

    bool AllDone() const
    {
        return std::all_of(streams_.begin(), streams_.end(), [](const StreamWork& work) { return work.done; });
    }

    // Whether every stream still open has given no packet yet.
    bool OnlyPacketlessLeft() const
    {
        return std::all_of(streams_.begin(), streams_.end(),
                           [](const StreamWork& work) { return work.done || !work.decoder; });
    }

    // The stream time of the latest first frame; AV_NOPTS_VALUE before the first one.
    std::int64_t LastFirstFrame() const { return lastFirstFrame_; }

    void Take(const AVPacket& packet)
    {
        const auto index = static_cast<std::size_t>(packet.stream_index);
        if (index >= streams_.size() || streams_[index].done)
            return;
        StreamWork& work = streams_[index];
        if (!work.decoder && !Start(work, packet))
            return;
        Feed(work, &packet);
    }

    void End()
    {
        for (StreamWork& work : streams_) {
            if (work.done)
                continue;
            if (!work.decoder) {
                Describe(work);
                if (!SelectFailure(work)) { // what no packet could change comes first
                    work.probe.outcome = StreamOutcome::NoPackets;
                    work.done = true;
                }
                continue;
            }
            Feed(work, nullptr);
            if (!work.done) // drained without a frame or an error
                Fail(work);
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
    // The stream's type, codec id and the policy applied to its decoders.
    void Describe(StreamWork& work)
    {
        const AVCodecParameters& parameters = *work.stream->codecpar;
        const char* mediaType = av_get_media_type_string(parameters.codec_type);
        work.probe.mediaType = mediaType != nullptr ? mediaType : "unknown";
        if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters.codec_id)) {
            work.probe.codecId = descriptor->name;
            work.probe.policyCodecId = PolicyCodecIdFor(policy_, work.probe.codecId, StreamPropertiesOf(parameters));
            work.probe.selection = SelectCoders(ReadPolicyEntry(policy_, work.probe.policyCodecId),
                                                registry_.Coders(work.probe.codecId, CoderDirection::Decoder));
        }
    }

    // Settles a stream that no decoder may try; whether it did.
    static bool SelectFailure(StreamWork& work)
    {
        if (work.probe.selection.coders.empty())
            work.probe.outcome = StreamOutcome::NoDecoder;
        else if (work.probe.selection.candidates.empty())
            work.probe.outcome = StreamOutcome::NoCandidate;
        else
            return false;
        work.done = true;
        return true;
    }

    // Waits for the stream's first packet: a container header can name the codec
    // only by its family (MPEG-TS calls every MPEG audio layer mp3), and the
    // packet's own frame header settles it without a decoder. Returns whether
    // the stream has candidates to try.
    bool Start(StreamWork& work, const AVPacket& first)
    {
        AVCodecParameters& parameters = *work.stream->codecpar;
        SettleCodecFromFirstPacket(parameters, first);
        Describe(work);
        if (SelectFailure(work))
            return false;
        work.decoder = std::make_unique<PolicyDecoder>(parameters, work.stream->time_base, policy_, registry_,
                                                       settings_, openDecoder_);
        work.probe.policyCodecId = work.decoder->PolicyCodecId();
        work.probe.selection = work.decoder->Selection();
        return true;
    }

    // Sends one packet (nullptr: the end of what is read) and takes what comes
    // out: the first frame, or the error that ended the stream, settles it.
    void Feed(StreamWork& work, const AVPacket* packet)
    {
        PolicyDecoder& decoder = *work.decoder;
        int sent = decoder.SendPacket(packet);
        for (;;) {
            const int received = decoder.ReceiveFrame(frame_.get());
            if (received == 0) {
                NoteFirstFrame(frame_->best_effort_timestamp, *work.stream);
                av_frame_unref(frame_.get());
                work.probe.outcome = StreamOutcome::Decoded;
                work.probe.decoder = decoder.Current();
                Settle(work);
                return;
            }
            if (received != AVERROR(EAGAIN) || sent != AVERROR(EAGAIN))
                break;
            sent = decoder.SendPacket(packet);
        }
        if (!decoder.Failure().empty())
            Fail(work);
    }

    // Every candidate was tried: the last one's failure is among those passed over.
    static void Fail(StreamWork& work)
    {
        work.probe.outcome = StreamOutcome::EveryCandidateFailed;
        const PolicyDecoder& decoder = *work.decoder;
        const std::vector<PassedOverCoder>& passedOver = decoder.PassedOver();
        const bool lastListed = !passedOver.empty() && passedOver.back().name == decoder.Current();
        Settle(work);
        if (!decoder.Current().empty() && !lastListed)
            work.probe.passedOver.push_back(
                {decoder.Current(),
                 decoder.Failure().empty() ? "no frame in the packets read" : decoder.Failure(),
                 {}});
        work.decoder.reset();
    }

    // Nothing more is needed from this stream; its later packets are dropped
    // here, not skipped by the demuxer, which would then read on past every bound.
    static void Settle(StreamWork& work)
    {
        work.done = true;
        work.probe.passedOver = work.decoder->PassedOver();
    }

    void NoteFirstFrame(std::int64_t time, const AVStream& stream)
    {
        if (time == AV_NOPTS_VALUE)
            return;
        time = av_rescale_q(time, stream.time_base, AVRational{1, AV_TIME_BASE});
        if (lastFirstFrame_ == AV_NOPTS_VALUE || time > lastFirstFrame_)
            lastFirstFrame_ = time;
    }

    Proc::IPolicyEx& policy_;
    const FFmpegRegistry& registry_;
    const PolicyDecoderSettings& settings_;
    const DecoderOpener& openDecoder_;
    Frame frame_;
    std::vector<StreamWork> streams_;
    std::int64_t lastFirstFrame_ = AV_NOPTS_VALUE;
};

// Whether reading may stop before the next packet.
// Stream times count from the last first frame, or from the first packet
// while no stream has given a frame.
bool ReadEnough(const MediaInput& input, const Prober& prober, const ProbeSettings& settings, std::int64_t headerBytes,
                std::int64_t firstTime, std::int64_t lastTime)
{
    if (input.BytesRead() - headerBytes > settings.readBytes)
        return true;
    const std::int64_t from = prober.LastFirstFrame() != AV_NOPTS_VALUE ? prober.LastFirstFrame() : firstTime;
    const bool pastFirstFrames =
        from != AV_NOPTS_VALUE && lastTime != AV_NOPTS_VALUE && lastTime - from > settings.pastFirstFrames;
    if (prober.AllDone())
        return !input.StreamsArriveWithPackets() || pastFirstFrames;
    return prober.OnlyPacketlessLeft() && pastFirstFrames;
}

} // namespace

MediaProbe ProbeMediaFile(const std::string& path, Proc::IPolicyEx& decoderPolicy, const FFmpegRegistry& registry,
                          const ProbeSettings& settings)
{
    const MediaInput input(path);
    AVFormatContext& format = input.Context();
    const DecoderOpener openDecoder = settings.openDecoder ? settings.openDecoder : DecoderOpener(OpenFFmpegDecoder);
    Prober prober(decoderPolicy, registry, settings.decoder, openDecoder);
    const auto addNewStreams = [&] { // some containers announce streams as their packets come
        while (prober.Streams() < format.nb_streams)
            prober.Add(*format.streams[prober.Streams()]);
    };
    addNewStreams();
    if (prober.Streams() == 0 && !input.StreamsArriveWithPackets())
        throw MediaError(MediaError::Kind::Damaged, path + ": no streams found");

    const std::int64_t headerBytes = input.BytesRead();
    std::int64_t firstTime = AV_NOPTS_VALUE;
    std::int64_t lastTime = AV_NOPTS_VALUE;
    bool readAny = false;
    bool atEnd = false;
    const Packet packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    while (!ReadEnough(input, prober, settings, headerBytes, firstTime, lastTime)) {
        if (!input.ReadPacket(*packet)) {
            atEnd = true;
            break;
        }
        readAny = true;
        addNewStreams();
        if (const auto index = static_cast<unsigned>(packet->stream_index); index < format.nb_streams) {
            const std::int64_t time = PacketTime(*packet, *format.streams[index]);
            if (time != AV_NOPTS_VALUE && (lastTime == AV_NOPTS_VALUE || time > lastTime))
                lastTime = time;
            if (firstTime == AV_NOPTS_VALUE)
                firstTime = time;
        }
        prober.Take(*packet);
        av_packet_unref(packet.get());
    }
    if (prober.Streams() == 0)
        throw MediaError(MediaError::Kind::Damaged, path + ": no streams found in what was read");
    if (atEnd && !readAny && !prober.AllDone())
        throw MediaError(MediaError::Kind::Damaged, path + ": damaged: no packet could be read");
    prober.End();
    return {input.FormatName(), prober.Results(), input.BytesRead()};
}

std::vector<StreamProbe> ProbeMedia(const std::string& path, Proc::IPolicyEx& decoderPolicy,
                                    const FFmpegRegistry& registry)
{
    return ProbeMediaFile(path, decoderPolicy, registry).streams;
}

std::vector<StreamProbe> ProbeMedia(const std::string& path, Proc::IPolicyEx& decoderPolicy,
                                    const FFmpegRegistry& registry, const DecoderOpener& openDecoder)
{
    ProbeSettings settings;
    settings.openDecoder = openDecoder;
    return ProbeMediaFile(path, decoderPolicy, registry, settings).streams;
}

const char* StreamOutcomeName(StreamOutcome outcome)
{
    switch (outcome) {
    case StreamOutcome::Decoded:
        return "decoded";
    case StreamOutcome::NoCandidate:
        return "no-candidate";
    case StreamOutcome::NoDecoder:
        return "no-decoder";
    case StreamOutcome::EveryCandidateFailed:
        return "every-candidate-failed";
    case StreamOutcome::NoPackets:
        return "no-packets";
    case StreamOutcome::Attachment:
        return "attachment";
    case StreamOutcome::Data:
        return "data";
    }
    return "unknown";
}

} // namespace Dravik::Host
