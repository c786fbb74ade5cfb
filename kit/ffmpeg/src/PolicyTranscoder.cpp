// The whole transcode: packets in, decoded and encoded under the two policies, muxed into a file put in place whole.

#include <Dravik/Host/PolicyTranscoder.h>

#include <Dravik/Host/DecodersThatRan.h>
#include <Dravik/Host/FFmpegErrorText.h>
#include <Dravik/Host/FFmpegHandles.h>
#include <Dravik/Host/OutputFormats.h>
#include <Dravik/Host/PolicyEncoder.h>

#include "SourcePackets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace Dravik::Host {
namespace {

// "64 MiB", "100 bytes".
std::string BytesText(std::size_t bytes)
{
    constexpr std::size_t MIB = std::size_t{1} << 20U;
    return bytes % MIB == 0 && bytes > 0 ? std::to_string(bytes / MIB) + " MiB" : std::to_string(bytes) + " bytes";
}

std::string MediaTypeOf(const AVStream& stream)
{
    const char* type = av_get_media_type_string(stream.codecpar->codec_type);
    return type != nullptr ? type : "unknown";
}

// A packet that waits for the header, with the time base of its timestamps.
struct QueuedPacket {
    int input = 0;
    AVRational timeBase{0, 1};
    Packet packet;
};

// One input stream on its way to the output.
struct StreamWork {
    AVStream* stream = nullptr;
    StreamRecord outcome;
    std::unique_ptr<PolicyDecoder> decoder; // made at its first packet
    std::unique_ptr<PolicyEncoder> encoder; // made at its first decoded frame
    std::unique_ptr<SourcePackets> source;  // transcoded: its packets until the encoder's first packet
    long long framesSent = 0;               // to the encoder
    AVStream* out = nullptr;                // once the header is written
    bool ended = false;                     // its decoder is drained
    bool opened = false;                    // an encoder opened for it
    std::int64_t frameDuration = 0;         // video: of the last frame decoded, in the stream's time base
    std::int64_t nextDts = 0;               // where its next packet without timestamps goes, in its time base
};

} // namespace

class PolicyTranscoder::Work {
public:
    Work(const MediaInput& input, TranscodeOutput output, Proc::IPolicyEx& decoderPolicy,
         Proc::IPolicyEx& encoderPolicy, const FFmpegRegistry& registry, PolicyTranscoderSettings settings,
         const std::atomic<bool>& interrupted)
        : input_(input), target_(std::move(output)), decoderPolicy_(decoderPolicy), encoderPolicy_(encoderPolicy),
          registry_(registry), settings_(std::move(settings)), interrupted_(interrupted), packet_(NewPacket()),
          encoded_(NewPacket()), frame_(NewFrame())
    {
        if (target_.format == nullptr)
            target_.format = av_guess_format(nullptr, target_.path.c_str(), nullptr);
    }

    TranscodeRecord Run()
    {
        if (Open()) {
            AVFormatContext& format = input_.Context();
            for (unsigned index = 0; index < format.nb_streams; ++index)
                Add(*format.streams[index]);
            known_ = format.nb_streams;
            Demux();
            if (Going()) {
                for (StreamWork& work : streams_)
                    if (Going() && work.outcome.fate == StreamFate::Transcoded && !work.ended)
                        Feed(work, nullptr);
                Progress();
            }
            if (Going() && !headerWritten_)
                WriteHeader(true);
            if (Going())
                Finish();
        }
        for (StreamWork& work : streams_)
            Record(work);
        // The partial file goes before the record is given: nothing of an output that is not whole is left.
        output_.reset();
        file_.reset();
        TranscodeRecord record;
        record.interrupted = interrupted_.load() && !written_;
        record.readError = readError_;
        record.writeError = writeError_;
        record.failure = failure_;
        record.written = written_;
        for (StreamWork& work : streams_)
            record.streams.push_back(std::move(work.outcome));
        return record;
    }

private:
    // The partial file and the muxer on it; false, with the error recorded, when either cannot be made.
    bool Open()
    {
        if (target_.format == nullptr) {
            failure_ = target_.path + ": FFmpeg has no output format for that name";
            return false;
        }
        if ((target_.format->flags & AVFMT_NOFILE) != 0) {
            failure_ = target_.path + ": the " + FormatNameOf(*target_.format) +
                       " format writes files of its own, not one output file";
            return false;
        }
        try {
            file_ = std::make_unique<OutputFile>(target_.path, target_.overwrite, settings_.openUnnamed);
        } catch (const OutputFileError& error) {
            writeError_ = error.what();
            return false;
        }
        AVFormatContext* made = nullptr;
        const int allocated = avformat_alloc_output_context2(&made, target_.format, nullptr, target_.path.c_str());
        if (allocated < 0 || made == nullptr)
            throw std::bad_alloc();
        output_.reset(made);
        output_->pb = file_->Io();
        output_->flags |= AVFMT_FLAG_CUSTOM_IO;
        output_->interrupt_callback = AVIOInterruptCB{InterruptCallback, this};
        return true;
    }

    static int InterruptCallback(void* opaque) { return static_cast<const Work*>(opaque)->interrupted_.load() ? 1 : 0; }

    bool Going() const { return failure_.empty() && readError_.empty() && writeError_.empty() && !interrupted_.load(); }

    void Progress()
    {
        if (!settings_.progress)
            return;
        const AVFormatContext& format = input_.Context();
        TranscodeProgress progress;
        progress.frames = frames_;
        progress.seconds = seconds_;
        if (format.duration > 0 && format.duration != AV_NOPTS_VALUE)
            progress.duration = static_cast<double>(format.duration) / AV_TIME_BASE;
        settings_.progress(progress);
    }

    // The position of a packet just read, in seconds from the input's start.
    void Advance(const StreamWork& work, const AVPacket& packet)
    {
        const std::int64_t at = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        if (at == AV_NOPTS_VALUE)
            return;
        const std::int64_t start = work.stream->start_time != AV_NOPTS_VALUE ? work.stream->start_time : 0;
        seconds_ = std::max(seconds_, static_cast<double>(at - start) * av_q2d(work.stream->time_base));
    }

    // Plans what an input stream becomes.
    void Add(AVStream& stream)
    {
        StreamWork work;
        work.stream = &stream;
        StreamRecord& outcome = work.outcome;
        outcome.index = stream.index;
        outcome.mediaType = MediaTypeOf(stream);
        if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream.codecpar->codec_id))
            outcome.codecId = descriptor->name;
        const AVMediaType type = stream.codecpar->codec_type;
        const std::string format = FormatNameOf(*target_.format);
        if (headerWritten_) {
            outcome.note = "it showed up after the output's header was written";
        } else if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) {
            const OutputCodec& codec = type == AVMEDIA_TYPE_VIDEO ? target_.video : target_.audio;
            outcome.outputCodec = codec.codecId;
            outcome.note = codec.reason;
            if (!codec.codecId.empty())
                outcome.fate = StreamFate::Transcoded;
        } else if (type == AVMEDIA_TYPE_SUBTITLE || type == AVMEDIA_TYPE_ATTACHMENT) {
            // Matroska keeps attachments by their MIME type, which FFmpeg's codec query leaves out.
            const bool attachmentInMatroska = type == AVMEDIA_TYPE_ATTACHMENT && format == "matroska";
            if (attachmentInMatroska || HoldsCodec(*target_.format, stream.codecpar->codec_id)) {
                outcome.fate = StreamFate::Copied;
                outcome.outputCodec = outcome.codecId;
            } else {
                outcome.note = "the " + format + " format cannot hold " +
                               (outcome.codecId.empty() ? "its codec" : outcome.codecId);
            }
        } else {
            outcome.note = outcome.mediaType + " streams are not written";
        }
        stream.discard = outcome.fate == StreamFate::LeftOut ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
        if (outcome.fate == StreamFate::Transcoded)
            work.source = std::make_unique<SourcePackets>(settings_.sourceKeptBytes);
        streams_.push_back(std::move(work));
    }

    StreamWork* WorkOf(int index)
    {
        for (StreamWork& work : streams_)
            if (work.stream->index == index)
                return &work;
        return nullptr;
    }

    void Demux()
    {
        AVFormatContext& format = input_.Context();
        while (Going()) {
            try {
                if (!input_.ReadPacket(*packet_))
                    return;
            } catch (const MediaError& error) {
                readError_ = error.what();
                return;
            }
            for (; known_ < format.nb_streams; ++known_)
                Add(*format.streams[known_]);
            StreamWork* work = WorkOf(packet_->stream_index);
            if (work != nullptr) {
                Stamp(*work, *packet_);
                Advance(*work, *packet_);
            }
            if (work != nullptr && work->outcome.fate == StreamFate::Copied) {
                Deliver(*work, *packet_, work->stream->time_base);
            } else if (work != nullptr && work->outcome.fate == StreamFate::Transcoded && !work->ended) {
                if (work->source)
                    work->source->Keep(*packet_);
                Feed(*work, packet_.get());
            }
            av_packet_unref(packet_.get());
            Progress();
        }
    }

    // A packet without timestamps (a raw elementary stream) follows the one before it by that one's duration,
    // from 0, as the ffmpeg program times it.
    static void Stamp(StreamWork& work, AVPacket& packet)
    {
        if (packet.dts == AV_NOPTS_VALUE && packet.pts == AV_NOPTS_VALUE)
            packet.dts = work.nextDts;
        const std::int64_t at = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
        work.nextDts = at + std::max<std::int64_t>(DurationOf(work, packet), 0);
    }

    // The packet's own duration, else a frame of the stream's rate, else 0; in the stream's time base.
    static std::int64_t DurationOf(const StreamWork& work, const AVPacket& packet)
    {
        if (packet.duration > 0)
            return packet.duration;
        const AVStream& stream = *work.stream;
        const AVCodecParameters& parameters = *stream.codecpar;
        if (parameters.codec_type == AVMEDIA_TYPE_AUDIO && parameters.frame_size > 0 && parameters.sample_rate > 0)
            return av_rescale_q(parameters.frame_size, AVRational{1, parameters.sample_rate}, stream.time_base);
        const AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
        if (parameters.codec_type == AVMEDIA_TYPE_VIDEO && rate.num > 0 && rate.den > 0)
            return av_rescale_q(1, av_inv_q(rate), stream.time_base);
        return 0;
    }

    std::unique_ptr<PolicyDecoder> NewDecoder(const StreamWork& work) const
    {
        PolicyDecoderSettings settings;
        settings.threads = settings_.threads;
        settings.keptBytes = settings_.decoderKeptBytes;
        settings.createDevice = settings_.createDevice;
        settings.deviceName = settings_.deviceName;
        return std::make_unique<PolicyDecoder>(*work.stream->codecpar, work.stream->time_base, decoderPolicy_,
                                               registry_, settings, settings_.openDecoder);
    }

    // The frames given to the stream's encoder so far, made again from its packets by a fresh decoder of the
    // same policy and settings, for the encoder that takes the place of one that gave way.
    int Replay(std::size_t at, const std::function<int(const AVFrame*)>& send) const
    {
        const StreamWork& work = streams_[at];
        if (!work.source)
            return AVERROR(ENOBUFS);
        return work.source->Replay([&] { return NewDecoder(work); }, work.framesSent, send);
    }

    // Sends one packet (nullptr: drain) to the stream's decoder and encodes every frame that comes out.
    void Feed(StreamWork& work, const AVPacket* packet)
    {
        if (!work.decoder) {
            if (packet == nullptr) // no packet came: nothing to drain
                return;
            SettleCodecFromFirstPacket(*work.stream->codecpar, *packet);
            work.decoder = NewDecoder(work);
        }
        PolicyDecoder& decoder = *work.decoder;
        int sent = decoder.SendPacket(packet);
        for (;;) {
            const int received = decoder.ReceiveFrame(frame_.get());
            if (received == 0) {
                // Timestamps as the source has them: the decoder's best guess where a frame has no pts.
                if (frame_->pts == AV_NOPTS_VALUE)
                    frame_->pts = frame_->best_effort_timestamp;
                Encode(work, frame_.get());
                av_frame_unref(frame_.get());
                ++frames_;
                if (!Going())
                    return;
                continue;
            }
            if (received == AVERROR(EAGAIN) && sent == AVERROR(EAGAIN)) {
                sent = decoder.SendPacket(packet);
                continue;
            }
            work.ended = received != AVERROR(EAGAIN);
            break;
        }
        if (!decoder.Failure().empty()) {
            Fail(work, "decoding failed: " + decoder.Failure());
            return;
        }
        if (packet == nullptr && work.ended)
            Encode(work, nullptr);
    }

    // Sends one frame (nullptr: drain) to the stream's encoder and takes every packet that comes out.
    void Encode(StreamWork& work, const AVFrame* frame)
    {
        if (!work.encoder) {
            if (frame == nullptr) // no frame came: the stream is left out when the header is written
                return;
            const bool video = work.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            PolicyEncoderSettings settings;
            settings.threads = settings_.threads;
            settings.options = video ? settings_.videoOptions : settings_.audioOptions;
            const auto at = static_cast<std::size_t>(&work - streams_.data());
            settings.replay = [this, at](const std::function<int(const AVFrame*)>& send) { return Replay(at, send); };
            settings.createDevice = settings_.createDevice;
            settings.deviceName = settings_.deviceName;
            settings.globalHeader = (target_.format->flags & AVFMT_GLOBALHEADER) != 0;
            const AVRational average = work.stream->avg_frame_rate;
            settings.frameRate = average.num > 0 && average.den > 0 ? average : work.stream->r_frame_rate;
            if (settings.frameRate.num <= 0 || settings.frameRate.den <= 0)
                settings.frameRate = AVRational{0, 1};
            work.outcome.encoding.source = FrameFormatOf(*frame);
            work.encoder = std::make_unique<PolicyEncoder>(work.outcome.outputCodec, work.stream->time_base,
                                                           encoderPolicy_, registry_, settings, settings_.openEncoder);
        }
        PolicyEncoder& encoder = *work.encoder;
        if (frame != nullptr && frame->pkt_duration > 0 && work.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            work.frameDuration = frame->pkt_duration;
        if (frame != nullptr)
            ++work.framesSent;
        int sent = encoder.SendFrame(frame);
        work.opened = work.opened || encoder.Opened();
        for (;;) {
            const int received = encoder.ReceivePacket(encoded_.get());
            if (received == 0) {
                // A picture lasts as long as the source's where the encoder says nothing: the muxer's stream
                // duration and an MP4 edit list are made from the durations, and would cut the last one.
                if (encoded_->duration <= 0 && work.frameDuration > 0)
                    encoded_->duration = av_rescale_q(work.frameDuration, work.stream->time_base, encoder.TimeBase());
                Deliver(work, *encoded_, encoder.TimeBase());
                av_packet_unref(encoded_.get());
                if (!Going())
                    return;
                continue;
            }
            if (received == AVERROR(EAGAIN) && sent == AVERROR(EAGAIN)) {
                sent = encoder.SendFrame(frame);
                continue;
            }
            if (received != AVERROR(EAGAIN) && received != AVERROR_EOF && encoder.Failure().empty())
                Fail(work, "encoding failed: " + FFmpegErrorText(received));
            break;
        }
        // Its bitstream has begun: no candidate can take its place any more, nor needs the packets replayed.
        if (work.source && encoder.PacketsOut() > 0)
            work.source.reset();
        if (!encoder.Failure().empty())
            Fail(work, "encoding failed: " + encoder.Failure());
        else if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF)
            Fail(work, "encoding failed: " + FFmpegErrorText(sent));
    }

    void Fail(StreamWork& work, const std::string& why)
    {
        if (!failure_.empty())
            return;
        work.outcome.fate = StreamFate::Failed;
        work.outcome.note = why;
        failure_ = "stream " + std::to_string(work.stream->index) + ": " + why;
    }

    // A packet for the output: written once the header is, else kept in order until then.
    void Deliver(StreamWork& work, const AVPacket& packet, AVRational timeBase)
    {
        if (headerWritten_) {
            Write(work, packet, timeBase);
            return;
        }
        QueuedPacket queued{work.stream->index, timeBase, NewPacket()};
        if (av_packet_ref(queued.packet.get(), &packet) < 0)
            throw std::bad_alloc();
        queuedBytes_ += static_cast<std::size_t>(packet.size);
        queue_.push_back(std::move(queued));
        if (ReadyForHeader() || queuedBytes_ > settings_.queuedBytes)
            WriteHeader(false);
    }

    void Write(StreamWork& work, const AVPacket& packet, AVRational timeBase)
    {
        if (work.out == nullptr) // left out when the header was written
            return;
        const Packet out = NewPacket();
        if (av_packet_ref(out.get(), &packet) < 0)
            throw std::bad_alloc();
        av_packet_rescale_ts(out.get(), timeBase, work.out->time_base);
        out->stream_index = work.out->index;
        out->pos = -1;
        const int written = av_interleaved_write_frame(output_.get(), out.get());
        if (written < 0)
            Rejected(work, "its packet", written);
    }

    // The muxer turned down what it was given: the output's fault only when writing it failed; else a copied
    // stream's packets are the input's fault, an encoded one's the encoding's.
    void Rejected(StreamWork& work, const std::string& what, int error)
    {
        if (file_->WriteFailed()) {
            if (writeError_.empty())
                writeError_ = WriteFFmpegErrorText(error);
            return;
        }
        const std::string why =
            "the " + FormatNameOf(*target_.format) + " muxer did not take " + what + ": " + FFmpegErrorText(error);
        if (work.outcome.fate == StreamFate::Copied) {
            if (readError_.empty())
                readError_ = settings_.inputName + ": stream " + std::to_string(work.stream->index) + ": " + why;
            return;
        }
        Fail(work, "encoding failed: " + why);
    }

    std::string WriteFFmpegErrorText(int error) const
    {
        return output_->url != nullptr ? std::string(output_->url) + ": cannot write it: " + FFmpegErrorText(error)
                                       : "cannot write the output: " + FFmpegErrorText(error);
    }

    // Every stream to transcode has its final encoder: one that has given a packet cannot be switched any more.
    bool ReadyForHeader() const
    {
        for (const StreamWork& work : streams_)
            if (work.outcome.fate == StreamFate::Transcoded && (!work.encoder || work.encoder->PacketsOut() == 0))
                return false;
        return true;
    }

    // Adds the output streams, in input order, and writes the header and the packets that waited for it.
    void WriteHeader(bool atEnd)
    {
        headerWritten_ = true;
        for (StreamWork& work : streams_) {
            StreamRecord& outcome = work.outcome;
            if (outcome.fate == StreamFate::Transcoded && (!work.encoder || !work.encoder->Opened())) {
                outcome.fate = StreamFate::LeftOut;
                outcome.note =
                    atEnd ? "it gave no frame"
                          : "it gave no frame within the first " + BytesText(settings_.queuedBytes) + " of packets";
                work.stream->discard = AVDISCARD_ALL;
                continue;
            }
            if (outcome.fate == StreamFate::Transcoded)
                AddEncodedStream(work);
            else if (outcome.fate == StreamFate::Copied)
                AddCopiedStream(work);
            if (!Going())
                return;
        }
        if (output_->nb_streams == 0) {
            failure_ = "no stream of the input can be written";
            return;
        }
        const int header = avformat_write_header(output_.get(), nullptr);
        if (header < 0) {
            if (file_->WriteFailed())
                writeError_ = WriteFFmpegErrorText(header);
            else
                failure_ = std::string(output_->url) + ": the " + FormatNameOf(*target_.format) +
                           " muxer did not take the streams: " + FFmpegErrorText(header);
            return;
        }
        while (!queue_.empty() && writeError_.empty()) {
            QueuedPacket queued = std::move(queue_.front());
            queue_.pop_front();
            Write(*WorkOf(queued.input), *queued.packet, queued.timeBase);
        }
        queue_.clear();
        queuedBytes_ = 0;
    }

    AVStream* NewStream()
    {
        AVStream* stream = avformat_new_stream(output_.get(), nullptr);
        if (stream == nullptr)
            throw std::bad_alloc();
        return stream;
    }

    void AddEncodedStream(StreamWork& work)
    {
        const PolicyEncoder& encoder = *work.encoder;
        AVStream* out = NewStream();
        const int copied = encoder.CopyParameters(out->codecpar);
        if (copied < 0) {
            Fail(work, "encoding failed: the encoder's parameters: " + FFmpegErrorText(copied));
            return;
        }
        out->time_base = encoder.TimeBase();
        if (work.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            out->avg_frame_rate = work.stream->avg_frame_rate;
            out->r_frame_rate = work.stream->r_frame_rate;
        }
        out->disposition = work.stream->disposition;
        // As the ffmpeg program tags what it encodes.
        work.outcome.encoderTag = std::string(LIBAVCODEC_IDENT " ") + encoder.Current();
        if (av_dict_set(&out->metadata, "encoder", work.outcome.encoderTag.c_str(), 0) < 0)
            throw std::bad_alloc();
        Placed(work, out);
    }

    void AddCopiedStream(StreamWork& work)
    {
        AVStream* out = NewStream();
        if (avcodec_parameters_copy(out->codecpar, work.stream->codecpar) < 0 ||
            av_dict_copy(&out->metadata, work.stream->metadata, 0) < 0)
            throw std::bad_alloc();
        out->codecpar->codec_tag = 0; // the output format's own tag for the codec
        out->time_base = work.stream->time_base;
        out->disposition = work.stream->disposition;
        Placed(work, out);
    }

    static void Placed(StreamWork& work, AVStream* out)
    {
        work.out = out;
        work.outcome.output = out->index;
    }

    void Finish()
    {
        const int trailer = av_write_trailer(output_.get());
        if (trailer < 0) {
            writeError_ = WriteFFmpegErrorText(trailer);
            return;
        }
        // The last moment to stop: once committed, the output is whole.
        if (interrupted_.load())
            return;
        try {
            file_->Commit();
            written_ = true;
        } catch (const OutputFileError& error) {
            writeError_ = error.what();
        }
    }

    static void Record(StreamWork& work)
    {
        StreamRecord& outcome = work.outcome;
        if (work.decoder) {
            const PolicyDecoder& decoder = *work.decoder;
            outcome.decoded = true;
            DecodingRecord& report = outcome.decoding;
            report.codecId = decoder.CodecId();
            report.policyCodecId = decoder.PolicyCodecId();
            report.selection = decoder.Selection();
            report.decoders = DecodersOf(decoder);
            report.switches = decoder.Switches();
            // A decoder that decoded and was switched from is reported at its switch, not again as passed over.
            for (const PassedOverCoder& coder : decoder.PassedOver()) {
                const bool switched = std::any_of(report.switches.begin(), report.switches.end(),
                                                  [&](const DecoderSwitch& each) { return each.from == coder.name; });
                if (!switched)
                    report.passedOver.push_back(coder);
            }
            report.frames = decoder.FramesOut();
            report.failure = decoder.Failure();
        }
        if (work.encoder) {
            const PolicyEncoder& encoder = *work.encoder;
            outcome.encoded = true;
            EncodingRecord& report = outcome.encoding;
            report.codecId = encoder.CodecId();
            report.policyCodecId = encoder.PolicyCodecId();
            report.selection = encoder.Selection();
            report.encoder = work.opened ? encoder.Current() : std::string();
            report.passedOver = encoder.PassedOver();
            report.input = encoder.Input();
            report.converts = encoder.Converts();
            report.unusedOptions = encoder.UnusedOptions();
            report.framesIn = encoder.FramesIn();
            report.packetsOut = encoder.PacketsOut();
            report.failure = encoder.Failure();
            report.failureLog = encoder.FailureLog();
        }
        // Coders hold threads and devices: let them go before the report is printed.
        work.encoder.reset();
        work.decoder.reset();
    }

    const MediaInput& input_;
    TranscodeOutput target_;
    Proc::IPolicyEx& decoderPolicy_;
    Proc::IPolicyEx& encoderPolicy_;
    const FFmpegRegistry& registry_;
    const PolicyTranscoderSettings settings_;
    const std::atomic<bool>& interrupted_;
    std::unique_ptr<OutputFile> file_; // made by Run
    OutputFormat output_;              // on file_
    Packet packet_;
    Packet encoded_;
    Frame frame_;
    std::vector<StreamWork> streams_;
    unsigned known_ = 0; // the input's streams planned so far
    std::deque<QueuedPacket> queue_;
    std::size_t queuedBytes_ = 0;
    bool headerWritten_ = false;
    long long frames_ = 0; // decoded, every stream together
    double seconds_ = 0;   // the furthest timestamp read, from its stream's start
    std::string readError_;
    std::string writeError_;
    std::string failure_;
    bool written_ = false;
};

static_assert(std::atomic<bool>::is_always_lock_free, "Interrupt() stores a flag a signal handler may store");

PolicyTranscoder::PolicyTranscoder(const MediaInput& input, TranscodeOutput output, Proc::IPolicyEx& decoderPolicy,
                                   Proc::IPolicyEx& encoderPolicy, const FFmpegRegistry& registry,
                                   PolicyTranscoderSettings settings)
    : work_(std::make_unique<Work>(input, std::move(output), decoderPolicy, encoderPolicy, registry,
                                   std::move(settings), interrupted_))
{
}

PolicyTranscoder::~PolicyTranscoder() = default;

TranscodeRecord PolicyTranscoder::Run() { return work_->Run(); }

void PolicyTranscoder::Interrupt() noexcept { interrupted_.store(true); }

} // namespace Dravik::Host
