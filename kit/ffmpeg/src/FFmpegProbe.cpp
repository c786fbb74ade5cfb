#include <Dravik/Host/FFmpegProbe.h>

#include "FFmpegErrorText.h"
#include "MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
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
    std::size_t nextCandidate = 0;
    std::string trying;                     // the candidate that decoder is
    std::unique_ptr<OpenedDecoder> decoder; // empty between candidates
    std::vector<Packet> kept;               // the stream's packets so far, for the next candidate
    bool selected = false;                  // the policy has been applied to the stream's codec
    bool done = false;
};

class Prober {
public:
    Prober(Proc::IPolicyEx& policy, const FFmpegRegistry& registry, const DecoderOpener& openDecoder)
        : policy_(policy), registry_(registry), openDecoder_(openDecoder)
    {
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
            Finish(added);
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
                           [](const StreamWork& work) { return work.done || !work.selected; });
    }

    // The stream time of the latest first frame; AV_NOPTS_VALUE before the first one.
    std::int64_t LastFirstFrame() const { return lastFirstFrame_; }

    void Take(Packet packet)
    {
        const auto index = static_cast<std::size_t>(packet->stream_index);
        if (index >= streams_.size() || streams_[index].done)
            return;
        StreamWork& work = streams_[index];
        work.kept.push_back(std::move(packet));
        if (!work.selected && !Select(work))
            return;
        Run(work, work.kept.size() - 1, false);
    }

    void End()
    {
        for (StreamWork& work : streams_)
            if (!work.done) {
                if (!work.selected) {
                    Describe(work);
                    if (SelectFailure(work)) // what no packet could change
                        continue;
                    work.probe.outcome = StreamOutcome::NoPackets;
                    Finish(work);
                    continue;
                }
                Run(work, work.kept.size(), true);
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
        AVCodecParameters& parameters = *work.stream->codecpar;
        const char* mediaType = av_get_media_type_string(parameters.codec_type);
        work.probe.mediaType = mediaType != nullptr ? mediaType : "unknown";
        if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters.codec_id)) {
            work.probe.codecId = descriptor->name;
            work.probe.selection = SelectCoders(ReadPolicyEntry(policy_, work.probe.codecId),
                                                registry_.Coders(work.probe.codecId, CoderDirection::Decoder));
        }
    }

    // Settles a stream that no decoder may try; whether it did.
    bool SelectFailure(StreamWork& work)
    {
        if (work.probe.selection.coders.empty())
            work.probe.outcome = StreamOutcome::NoDecoder;
        else if (work.probe.selection.candidates.empty())
            work.probe.outcome = StreamOutcome::NoCandidate;
        else
            return false;
        Finish(work);
        return true;
    }

    // Waits for the stream's first packet: a container header can name the codec
    // only by its family (MPEG-TS calls every MPEG audio layer mp3), and the
    // packet's own frame header settles it without a decoder. Returns whether
    // the stream has candidates to try.
    bool Select(StreamWork& work)
    {
        work.selected = true;
        AVCodecParameters& parameters = *work.stream->codecpar;
        const bool mpegAudio = parameters.codec_id == AV_CODEC_ID_MP1 || parameters.codec_id == AV_CODEC_ID_MP2 ||
                               parameters.codec_id == AV_CODEC_ID_MP3;
        if (mpegAudio && !work.kept.empty())
            parameters.codec_id = MpegAudioLayer(*work.kept.front(), parameters.codec_id);
        Describe(work);
        return !SelectFailure(work);
    }

    // Feeds the current candidate the kept packets from `from` on (and the end
    // of what is read when atEnd); each candidate that fails hands over to the
    // next, which starts again from the stream's first packet.
    void Run(StreamWork& work, std::size_t from, bool atEnd)
    {
        while (!work.done) {
            if (!work.decoder) {
                if (!OpenNext(work)) {
                    work.probe.outcome = StreamOutcome::EveryCandidateFailed;
                    Finish(work);
                    return;
                }
                from = 0;
            }
            DecodeResult result;
            for (; from < work.kept.size() && result.outcome == DecodeOutcome::NeedMore; ++from)
                result = work.decoder->Decode(work.kept[from].get());
            if (result.outcome == DecodeOutcome::NeedMore && atEnd)
                result = work.decoder->Decode(nullptr);
            switch (result.outcome) {
            case DecodeOutcome::NeedMore:
                if (atEnd) // a drained decoder that neither ends nor gives a frame
                    PassOver(work, "no frame in the packets read");
                else
                    return;
                break;
            case DecodeOutcome::Frame:
                work.probe.decoder = work.trying;
                work.probe.outcome = StreamOutcome::Decoded;
                if (from > 0)
                    NoteFirstFrame(PacketTime(*work.kept[from - 1], *work.stream));
                Finish(work);
                return;
            case DecodeOutcome::Failed:
            case DecodeOutcome::Ended:
                PassOver(work, result.reason.empty() ? "no frame in the packets read" : result.reason);
                break;
            }
        }
    }

    void NoteFirstFrame(std::int64_t time)
    {
        if (time != AV_NOPTS_VALUE && (lastFirstFrame_ == AV_NOPTS_VALUE || time > lastFirstFrame_))
            lastFirstFrame_ = time;
    }

    bool OpenNext(StreamWork& work)
    {
        const std::vector<Candidate>& candidates = work.probe.selection.candidates;
        while (work.nextCandidate < candidates.size()) {
            const Candidate& candidate = candidates[work.nextCandidate++];
            std::string reason;
            work.decoder = openDecoder_(candidate, *work.stream, reason);
            if (work.decoder) {
                work.trying = candidate.name;
                return true;
            }
            work.probe.passedOver.push_back({candidate.name, reason.empty() ? "cannot open" : reason});
        }
        return false;
    }

    static void PassOver(StreamWork& work, std::string reason)
    {
        work.decoder.reset();
        work.probe.passedOver.push_back({work.trying, std::move(reason)});
    }

    // Nothing more is needed from this stream. Its packets still come and are
    // dropped: a demuxer that skipped them would read on past every bound.
    static void Finish(StreamWork& work)
    {
        work.done = true;
        work.decoder.reset();
        work.kept.clear();
    }

    Proc::IPolicyEx& policy_;
    const FFmpegRegistry& registry_;
    const DecoderOpener& openDecoder_;
    std::vector<StreamWork> streams_;
    std::int64_t lastFirstFrame_ = AV_NOPTS_VALUE;
};

// Whether reading may stop before the next packet.
bool ReadEnough(const MediaInput& input, const Prober& prober, const ProbeSettings& settings,
                std::int64_t headerBytes, std::int64_t lastTime)
{
    if (input.BytesRead() - headerBytes > settings.readBytes)
        return true;
    const std::int64_t firstFrames = prober.LastFirstFrame();
    const bool pastFirstFrames = firstFrames != AV_NOPTS_VALUE && lastTime != AV_NOPTS_VALUE &&
                                 lastTime - firstFrames > settings.pastFirstFrames;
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
    Prober prober(decoderPolicy, registry, openDecoder);
    const auto addNewStreams = [&] { // some containers announce streams as their packets come
        while (prober.Streams() < format.nb_streams)
            prober.Add(*format.streams[prober.Streams()]);
    };
    addNewStreams();
    if (prober.Streams() == 0 && !input.StreamsArriveWithPackets())
        throw MediaError(MediaError::Kind::Damaged, path + ": no streams found");

    const std::int64_t headerBytes = input.BytesRead();
    std::int64_t lastTime = AV_NOPTS_VALUE;
    bool readAny = false;
    bool atEnd = false;
    while (!ReadEnough(input, prober, settings, headerBytes, lastTime)) {
        Packet packet(av_packet_alloc());
        if (!packet)
            throw std::bad_alloc();
        const int read = av_read_frame(&format, packet.get());
        if (read == AVERROR_EOF) {
            atEnd = true;
            break;
        }
        if (read < 0)
            input.FailedRead(read);
        readAny = true;
        addNewStreams();
        if (const auto index = static_cast<unsigned>(packet->stream_index); index < format.nb_streams) {
            const std::int64_t time = PacketTime(*packet, *format.streams[index]);
            if (time != AV_NOPTS_VALUE && (lastTime == AV_NOPTS_VALUE || time > lastTime))
                lastTime = time;
        }
        prober.Take(std::move(packet));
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

} // namespace Dravik::Host
