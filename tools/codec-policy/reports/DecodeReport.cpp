// codec-policy decode: whole streams decoded under the stored policy, each by a PolicyDecoder with its fallbacks.

#include "frameworks/ffmpeg/Framework.h"

#include "frameworks/ffmpeg/FrameMd5.h"
#include "process/Refusal.h"
#include "reports/CatalogueCoverage.h"
#include "reports/CoderLines.h"
#include "reports/SelectionReport.h"
#include "store/StoreAccess.h"
#include "text/Escaping.h"
#include "text/ProgressLine.h"
#include "text/Shortening.h"
#include "text/Suggestions.h"

#include <Dravik/Host/CodecVariants.h>
#include <Dravik/Host/DecodersThatRan.h>
#include <Dravik/Host/FFmpegDecoderOpener.h>
#include <Dravik/Host/FFmpegHandles.h>
#include <Dravik/Host/FFmpegProbe.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/MediaInput.h>
#include <Dravik/Host/PolicyDecoder.h>
#include <Dravik/Host/StreamPropertiesOf.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>

namespace CodecPolicyTool {
namespace {

using Clock = std::chrono::steady_clock;
using Dravik::Host::DecoderSwitch;
using Dravik::Host::PassedOverCoder;
using Dravik::Host::PolicyDecoder;

// What decoding one stream to its end gave.
struct StreamReport {
    // The defaults describe a stream of which nothing is known yet. Report fills in the rest
    // except `storedPolicyApplied`, which DecodeFiles settles afterwards because it holds the
    // catalogue's coverage.
    int index = 0;
    std::string mediaType;
    std::string codecId;
    std::string policyCodecId; // whose policy chose the decoders: codecId or a variant id of it
    Dravik::Host::CoderSelection selection;
    bool storedPolicyApplied = true;
    std::vector<std::string> decoders; // that decoded, in order
    std::vector<DecoderSwitch> switches;
    std::vector<PassedOverCoder> passedOver;
    long long frames = 0;
    long long damagedPackets = 0;
    // The sum over `switches`. Any value above zero makes the whole run count as StreamFailed,
    // even when a later decoder carried the stream to its end.
    long long framesLost = 0; // at switches, by frames no decoder gave
    double seconds = 0;       // in the decoders
    std::string failure;
    bool noPackets = false; // the file held none for the stream: nothing was decoded, nothing failed
};

// An error does not mean that `streams` is empty. A file that breaks off in the middle has both:
// the read error and a report of what was decoded up to there.
struct FileReport {
    std::string path;
    std::string error; // why the file could not be read, or read to its end; empty when it could
    std::vector<StreamReport> streams;
};

// One stream on its way to its end.
struct StreamWork {
    AVStream* stream = nullptr;
    std::unique_ptr<PolicyDecoder> decoder; // made at the stream's first packet
    // Time spent in the decoder's calls alone, added up over all of the stream's packets. Feed
    // stops the clock while it writes checksums and progress.
    Clock::duration spent{};
    bool ended = false; // drained, or ended in error
};

// Decodes files one after another, with one packet and one frame reused throughout. Decode picks
// the streams, Demux reads packets and passes them to Feed, and Report sums each stream up. What
// belongs to a single file is reset or cleared within Decode. The constructor's arguments are kept
// as references, so they must outlive the object.
class FileDecoding {
public:
    FileDecoding(const DecodeRequest& request, Dravik::Proc::IPolicyEx& policy,
                 const Dravik::Host::FFmpegRegistry& registry, const Dravik::Host::DecoderOpener& opener,
                 std::ostream& checksums, std::ostream& err)
        : request_(request), policy_(policy), registry_(registry), opener_(opener), checksums_(checksums), err_(err),
          packet_(Dravik::Host::NewPacket()), frame_(Dravik::Host::NewFrame())
    {
    }

    // Returns errors of opening and reading in the report instead of throwing them, so the caller
    // can go on to the next file. The order matters: streams are chosen before packets are read,
    // decoders are drained after the last packet, and reports are made while the decoders and the
    // input still exist.
    FileReport Decode(const std::string& path)
    {
        FileReport report{path, {}, {}};
        std::unique_ptr<Dravik::Host::MediaInput> input;
        try {
            input = std::make_unique<Dravik::Host::MediaInput>(path);
        } catch (const Dravik::Host::MediaError& error) {
            report.error = error.what();
            return report;
        }
        AVFormatContext* const format = &input->Context();
        // Set before ChooseStreams, which reads it to decide whether a stream number that is not
        // there yet is an error.
        arriving_ = input->StreamsArriveWithPackets();
        // Having no streams at this point is final only for a container that names them all when
        // it is opened. The others are judged after reading, further down.
        if (format->nb_streams == 0 && !arriving_) {
            report.error = path + ": no streams found";
            return report;
        }
        // An error here comes before any stream was added, so `streams_` is still empty on this
        // early return.
        report.error = ChooseStreams(path, *format);
        if (!report.error.empty())
            return report;
        // Both flags may still be set from the previous file.
        checksumsOpened_ = false;
        packetsRead_ = false;
        ProgressLine progress(request_.progress, err_, path);
        report.error = Demux(*input, progress);
        // Decoders hold frames back, so each one is drained even when reading stopped with an
        // error. Streams that ended earlier are left out.
        for (StreamWork& work : streams_)
            if (!work.ended)
                Feed(work, nullptr, progress);
        progress.Clear();
        // Nothing read is a file that could not be read, in the words the probe gives it, and has no streams to report.
        if (report.error.empty() && (format->nb_streams == 0 || (!packetsRead_ && !streams_.empty()))) {
            report.error = path + (format->nb_streams == 0 ? ": no streams found in what was read"
                                                           : ": damaged: no packet could be read");
            streams_.clear();
            return report;
        }
        // Asked only when nothing else went wrong: a read error may itself be why a stream never
        // showed up, and its message is the one kept.
        if (report.error.empty())
            report.error = MissingStream(path, *format);
        // Gives a file that was read without yielding a frame its header lines too. When a frame
        // came, they are already written and this does nothing.
        if (report.error.empty())
            OpenChecksums();
        // Has to come before the clear, which destroys the decoders that the reports are read
        // from.
        for (StreamWork& work : streams_)
            report.streams.push_back(Report(work));
        // The entries point at streams owned by `input`, which is destroyed on return, so none may
        // be left for the next file.
        streams_.clear();
        return report;
    }

private:
    // Leaves out data and attachment streams, which have no decoder to report on.
    static bool Decodable(const AVStream& stream)
    {
        const AVMediaType type = stream.codecpar->codec_type;
        return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE;
    }

    // The streams to decode, each with its decoder; an error when one asked for is missing or not decodable.
    std::string ChooseStreams(const std::string& path, AVFormatContext& format)
    {
        // An empty request means every decodable stream. If the file has none, nothing is chosen
        // and that is no error here.
        std::vector<int> chosen = request_.streams;
        if (chosen.empty()) {
            for (unsigned index = 0; index < format.nb_streams; ++index)
                if (Decodable(*format.streams[index]))
                    chosen.push_back(static_cast<int>(index));
        } else {
            // Asking for 2, 0, 2 becomes 0, 2. A number left in twice would make two entries for
            // one stream, and each of its packets would be decoded twice.
            std::sort(chosen.begin(), chosen.end());
            chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        }
        for (const int index : chosen) {
            if (static_cast<unsigned>(index) >= format.nb_streams && arriving_)
                continue; // it may come with the packets: MissingStream says at the end
            if (static_cast<unsigned>(index) >= format.nb_streams)
                return NoSuchStream(path, index, format);
            if (!Decodable(*format.streams[index])) {
                // FFmpeg gives null for a type it has no name for, and null must not be appended
                // to a string.
                const char* type = av_get_media_type_string(format.streams[index]->codecpar->codec_type);
                return path + ": stream " + std::to_string(index) + " is " + (type != nullptr ? type : "unknown") +
                       ", not audio, video or subtitle";
            }
        }
        // Kept with the numbers that are not there yet, for AddArrived and MissingStream to look
        // up later.
        chosen_ = chosen;
        // Everything is discarded first and Add turns the chosen streams back on, so the demuxer
        // can drop packets that nobody will decode.
        for (unsigned index = 0; index < format.nb_streams; ++index)
            format.streams[index]->discard = AVDISCARD_ALL;
        for (const int index : chosen)
            if (static_cast<unsigned>(index) < format.nb_streams)
                Add(*format.streams[index]);
        return {};
    }

    // Makes no decoder yet: that waits for the first packet, so a stream without packets never
    // opens one. The pointer kept is to the AVStream itself, which stays in place when libavformat
    // enlarges its array of streams.
    void Add(AVStream& stream)
    {
        stream.discard = AVDISCARD_DEFAULT;
        StreamWork work;
        work.stream = &stream;
        streams_.push_back(std::move(work));
    }

    // Streams that showed up with their packets, when they are to be decoded.
    void AddArrived(AVFormatContext& format)
    {
        // Looks only at streams not seen before: with `known_` at 1 and three streams now, it
        // takes up 1 and 2.
        for (unsigned index = known_; index < format.nb_streams; ++index) {
            AVStream& stream = *format.streams[index];
            // Without a request each new decodable stream is wanted, although `chosen_` lists only
            // those present at the start. With a request, `chosen_` decides.
            const bool asked = request_.streams.empty() ? Decodable(stream)
                                                        : std::find(chosen_.begin(), chosen_.end(),
                                                                    static_cast<int>(index)) != chosen_.end();
            // A stream that was asked for but cannot be decoded is discarded here without a word.
            // MissingStream reports it once the file is read.
            if (asked && Decodable(stream))
                Add(stream);
            else
                stream.discard = AVDISCARD_ALL;
        }
        known_ = format.nb_streams;
    }

    // A stream asked for that never showed up, in a container whose streams come with their packets.
    std::string MissingStream(const std::string& path, const AVFormatContext& format) const
    {
        // For a container with fixed streams this finds nothing, since ChooseStreams has already
        // refused such numbers.
        for (const int index : chosen_) {
            if (static_cast<unsigned>(index) >= format.nb_streams)
                return NoSuchStream(path, index, format);
            if (!Decodable(*format.streams[index]))
                return path + ": stream " + std::to_string(index) + " is not audio, video or subtitle";
        }
        return {};
    }

    // Three streams read as "0 to 2". The case of none needs its own words, because 0 - 1 on the
    // unsigned count would wrap to a huge number.
    static std::string NoSuchStream(const std::string& path, int index, const AVFormatContext& format)
    {
        return path + ": no stream " + std::to_string(index) +
               (format.nb_streams == 0 ? std::string(" (it has none)")
                                       : " (its streams are 0 to " + std::to_string(format.nb_streams - 1) + ")");
    }

    // The framemd5 comment lines, once a file has a frame or has been read to its end.
    void OpenChecksums()
    {
        // Reached from Feed at each frame and from Decode at the end of the file. The flag lets
        // only the first call for a file write, which puts the header ahead of the first checksum.
        if (!request_.frameMd5 || checksumsOpened_)
            return;
        checksumsOpened_ = true;
        WriteFrameMd5Header(checksums_);
        for (const StreamWork& work : streams_)
            WriteFrameMd5Stream(checksums_, *work.stream);
        WriteFrameMd5Columns(checksums_);
    }

    // Reads every packet and hands it to its stream; a read error ends the file early, and is returned.
    std::string Demux(const Dravik::Host::MediaInput& input, ProgressLine& progress)
    {
        AVFormatContext& format = input.Context();
        // The streams present now were handled by ChooseStreams, so AddArrived starts behind them.
        known_ = format.nb_streams;
        for (;;) {
            try {
                if (!input.ReadPacket(*packet_))
                    return {};
            } catch (const Dravik::Host::MediaError& error) {
                return error.what();
            }
            packetsRead_ = true;
            // Checked before the packet is handed out, so that the packet which brought a new
            // stream along is decoded as that stream's first.
            if (format.nb_streams > known_)
                AddArrived(format);
            // A packet of a discarded or ended stream matches no entry and is simply dropped.
            for (StreamWork& work : streams_)
                if (work.stream->index == packet_->stream_index && !work.ended)
                    Feed(work, packet_.get(), progress);
            // The same packet is filled again in the next round, so its data has to be released
            // first. Feed only borrows it.
            av_packet_unref(packet_.get());
        }
    }

    // Sends one packet (nullptr: drain) and takes every frame that comes out.
    void Feed(StreamWork& work, const AVPacket* packet, ProgressLine& progress)
    {
        // The first packet makes the decoder. Later calls use the one that is there, and a drain
        // without one returns at once, which leaves `decoder` null as the sign for Report that no
        // packet came.
        if (!work.decoder) {
            if (packet == nullptr) // no packet came: nothing to drain
                return;
            // Comes before the PolicyDecoder is made, because that is built from the same codec
            // parameters.
            Dravik::Host::SettleCodecFromFirstPacket(*work.stream->codecpar, *packet);
            Dravik::Host::PolicyDecoderSettings settings;
            settings.threads = 0; // FFmpeg's own choice, as the ffmpeg program makes it, so timings compare
            // Zero leaves the default of PolicyDecoderSettings in force.
            if (request_.keptBytes > 0)
                settings.keptBytes = request_.keptBytes;
            work.decoder = std::make_unique<PolicyDecoder>(*work.stream->codecpar, work.stream->time_base, policy_,
                                                           registry_, settings, opener_);
        }
        PolicyDecoder& decoder = *work.decoder;
        Clock::time_point decoding = Clock::now(); // the time spent on checksums and progress is not the decoder's
        // A decoder may refuse a packet with EAGAIN until frames are taken from it, so the result
        // is kept for the loop. Example: the send gives EAGAIN, one frame comes out, then
        // receiving gives EAGAIN too; the packet is sent again and accepted, and the next EAGAIN
        // from receiving leaves the loop with the stream still open.
        int sent = decoder.SendPacket(packet);
        for (;;) {
            const int received = decoder.ReceiveFrame(frame_.get());
            if (received == 0) {
                // Stops the clock before checksums and progress. It starts again just before the
                // next call to the decoder.
                work.spent += Clock::now() - decoding;
                if (request_.frameMd5) {
                    OpenChecksums();
                    WriteFrameMd5(checksums_, work.stream->index, *frame_);
                }
                // The frame is reused, so its buffers are given back before the next one is
                // received.
                av_frame_unref(frame_.get());
                progress.Update(TotalFrames());
                decoding = Clock::now();
                continue;
            }
            // Both sides answered EAGAIN: the output is empty now but the packet was never taken.
            // Leaving the loop here would lose it.
            if (received == AVERROR(EAGAIN) && sent == AVERROR(EAGAIN)) {
                sent = decoder.SendPacket(packet);
                continue;
            }
            // The end of the drain, or the error that ended the stream.
            work.ended = received != AVERROR(EAGAIN);
            break;
        }
        work.spent += Clock::now() - decoding;
        // A recorded failure ends the stream even if the last answer was a plain request for more
        // input.
        if (!decoder.Failure().empty())
            work.ended = true;
        // Lets the demuxer skip the rest of the stream. Packets that still come through are
        // stopped by the `ended` check in Demux.
        if (work.ended)
            work.stream->discard = AVDISCARD_ALL;
    }

    // Adds up all streams of the current file, as they share one progress line. A stream still
    // waiting for its first packet counts as zero.
    long long TotalFrames() const
    {
        long long frames = 0;
        for (const StreamWork& work : streams_)
            frames += work.decoder ? work.decoder->FramesOut() : 0;
        return frames;
    }

    // Reads from the live decoder, so it must run before `streams_` is cleared. A stream that
    // never got a decoder is described from its codec parameters instead.
    StreamReport Report(const StreamWork& work) const
    {
        const char* type = av_get_media_type_string(work.stream->codecpar->codec_type);
        StreamReport report;
        report.index = work.stream->index;
        report.mediaType = type != nullptr ? type : "unknown";
        if (!work.decoder) {
            report.noPackets = true;
            // With no packet there was no PolicyDecoder to make a selection, so it is made here
            // and the report can still list the candidates. For a codec id without a descriptor,
            // the ids and the selection stay empty, which prints as "no codec id" or null.
            if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get(work.stream->codecpar->codec_id)) {
                report.codecId = descriptor->name;
                report.policyCodecId = Dravik::Host::PolicyCodecIdFor(
                    policy_, report.codecId, Dravik::Host::StreamPropertiesOf(*work.stream->codecpar));
                report.selection =
                    Dravik::Host::SelectCoders(Dravik::Host::ReadPolicyEntry(policy_, report.policyCodecId),
                                               registry_.Coders(report.codecId, Dravik::Host::CoderDirection::Decoder));
            }
            return report;
        }
        const PolicyDecoder& decoder = *work.decoder;
        report.codecId = decoder.CodecId();
        report.policyCodecId = decoder.PolicyCodecId();
        report.selection = decoder.Selection();
        report.decoders = Dravik::Host::DecodersOf(decoder);
        report.switches = decoder.Switches();
        // Two switches that lost 3 and 2 frames give 5.
        for (const DecoderSwitch& each : report.switches)
            report.framesLost += each.framesLost;
        // A decoder that decoded and was switched from is reported at its switch, not again as passed over.
        for (const PassedOverCoder& coder : decoder.PassedOver()) {
            // Compared by name: a coder counts as switched from when any switch has it as its
            // `from`.
            const bool switched = std::any_of(report.switches.begin(), report.switches.end(),
                                              [&](const DecoderSwitch& each) { return each.from == coder.name; });
            if (!switched)
                report.passedOver.push_back(coder);
        }
        report.frames = decoder.FramesOut();
        report.damagedPackets = decoder.DamagedPackets();
        report.seconds = std::chrono::duration<double>(work.spent).count();
        report.failure = decoder.Failure();
        return report;
    }

    // These references belong to the caller. `opener_` in particular is a local of DecodeFiles,
    // declared there before this object and so destroyed after it.
    const DecodeRequest& request_;
    Dravik::Proc::IPolicyEx& policy_;
    const Dravik::Host::FFmpegRegistry& registry_;
    const Dravik::Host::DecoderOpener& opener_;
    std::ostream& checksums_;
    std::ostream& err_;
    // Allocated once and refilled for every packet and frame of every file. Whoever fills one must
    // unref it after use.
    Dravik::Host::Packet packet_;
    Dravik::Host::Frame frame_;
    std::vector<StreamWork> streams_;
    std::vector<int> chosen_; // the streams asked for, or every decodable one known at the start
    unsigned known_ = 0;      // the file's streams seen so far
    bool arriving_ = false;   // streams may show up with their packets
    bool packetsRead_ = false;
    bool checksumsOpened_ = false;
};

// Three decimals, so 0.0456 becomes "0.046". Both the text and the JSON report use it. snprintf
// cuts off at the buffer's size instead of writing past it.
std::string SecondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// Writes one file's streams. Each stream's first line has one of three endings: no packets,
// decoded, or failed. The reason for a failure follows further down, after the decoders passed
// over and switched from.
void PrintText(const FileReport& file, std::ostream& out)
{
    out << ForTerminal(file.path) << '\n';
    for (const StreamReport& stream : file.streams) {
        out << "  stream " << stream.index << " (" << ForTerminal(stream.mediaType) << ", "
            << (stream.codecId.empty() ? "no codec id" : ForTerminal(stream.codecId)) << "): ";
        std::string decoders;
        // Decoders appear in the order they ran, so a fallback from `a` to `b` reads "a, then b".
        for (const std::string& name : stream.decoders)
            decoders += (decoders.empty() ? "" : ", then ") + ForTerminal(name);
        if (stream.noPackets)
            out << "no packets\n";
        else if (stream.failure.empty())
            out << (decoders.empty() ? "no decoder decoded it" : "decoded by " + decoders)
                << (stream.framesLost > 0 ? ", " + std::to_string(stream.framesLost) + " frames lost" : "") << '\n';
        else
            out << "failed" << (decoders.empty() ? "" : " after " + decoders) << '\n';
        out << "    frames: " << stream.frames << ", damaged packets: " << stream.damagedPackets
            << ", time: " << SecondsText(stream.seconds) << " s\n";
        if (!stream.policyCodecId.empty())
            out << "    policy: " << ForTerminal(stream.policyCodecId) << '\n';
        out << "    candidates: " << CandidatesText(stream.selection) << '\n';
        PrintPassedOver("passed over", stream.passedOver, out);
        PrintSwitches("switch", stream.switches, out);
        if (!stream.failure.empty())
            out << "    failed: " << ForMessage(stream.failure) << '\n';
        PrintClassNotes(stream.selection, "    ", "class", out);
        for (const std::string& note : stream.selection.notes)
            out << "    note: " << ForMessage(note) << '\n';
    }
}

// Builds the two nested lists as strings first, so that the object itself can be written in one
// statement. The empty-string test on each list doubles as the check for whether a comma is
// needed.
void PrintJsonStream(const StreamReport& stream, std::ostream& out)
{
    std::string passedOver;
    for (const PassedOverCoder& coder : stream.passedOver)
        passedOver += (passedOver.empty() ? "" : ", ") + std::string("{\"name\": ") + ForJson(coder.name) +
                      ", \"reason\": " + ForJson(coder.reason) + ", \"log\": " + JsonStrings(coder.log) + "}";
    std::string switches;
    // A missing successor and a missing pts are both written as null here, where the text report
    // says "none".
    for (const DecoderSwitch& each : stream.switches)
        switches += (switches.empty() ? "" : ", ") + std::string("{\"from\": ") + ForJson(each.from) +
                    ", \"to\": " + (each.to.empty() ? "null" : ForJson(each.to)) +
                    ", \"packet\": " + std::to_string(each.packet) +
                    ", \"pts\": " + (each.pts == AV_NOPTS_VALUE ? "null" : std::to_string(each.pts)) +
                    ", \"reason\": " + ForJson(each.reason) + ", \"log\": " + JsonStrings(each.log) +
                    ", \"framesLost\": " + std::to_string(each.framesLost) + "}";
    out << "      {\"index\": " << stream.index << ", \"type\": " << ForJson(stream.mediaType)
        << ", \"codec\": " << (stream.codecId.empty() ? "null" : ForJson(stream.codecId))
        << ", \"policy\": " << (stream.policyCodecId.empty() ? "null" : ForJson(stream.policyCodecId))
        << ", \"storedPolicyApplied\": " << (stream.storedPolicyApplied ? "true" : "false")
        << ", \"decoders\": " << JsonStrings(stream.decoders) << ", \"frames\": " << stream.frames
        << ", \"damagedPackets\": " << stream.damagedPackets << ", \"framesLost\": " << stream.framesLost
        << ", \"seconds\": " << SecondsText(stream.seconds)
        << ", \"failure\": " << (stream.failure.empty() ? "null" : ForJson(stream.failure))
        << ", \"noPackets\": " << (stream.noPackets ? "true" : "false") << ", \"switches\": [" << switches
        << "], \"passedOver\": [" << passedOver << "], " << SelectionJsonMembers(stream.selection) << ", "
        << ClassesJsonMember(stream.selection) << "}";
}

// Needs every file's report at once, since the output is a single JSON document. A file that could
// not be read is listed too, with its error and an empty list of streams.
void PrintJson(const Target& target, const std::vector<FileReport>& files, std::ostream& out)
{
    out << "{\n  \"store\": " << ForJson(target.storePath) << ",\n  \"prefix\": " << ForJson(target.prefix)
        << ",\n  \"files\": [";
    const char* separator = "\n";
    for (const FileReport& file : files) {
        out << separator << "    {\"file\": " << ForJson(file.path)
            << ", \"error\": " << (file.error.empty() ? "null" : ForJson(file.error)) << ", \"streams\": [";
        separator = ",\n";
        // Starts over for each file, while `separator` runs on across the files.
        const char* streamSeparator = "\n";
        for (const StreamReport& stream : file.streams) {
            out << streamSeparator;
            PrintJsonStream(stream, out);
            streamSeparator = ",\n";
        }
        // An empty list closes on the same line as its opening bracket, giving "[]}".
        out << (file.streams.empty() ? "]}" : "\n    ]}");
    }
    out << (files.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

// Refuses a coder name that is no decoder of this FFmpeg, with the nearest one that is.
void RequireDecoder(const std::string& name, const Dravik::Host::FFmpegRegistry& registry)
{
    // Gathers the names by going through every codec id in the registry. The full list is needed
    // anyway, as Suggest picks the nearest name from it.
    std::vector<std::string> decoders;
    for (const std::string_view codecId : registry.CodecIds())
        for (const Dravik::Host::CoderInfo& coder : registry.Coders(codecId, Dravik::Host::CoderDirection::Decoder))
            decoders.emplace_back(coder.name);
    if (std::find(decoders.begin(), decoders.end(), name) != decoders.end())
        return;
    throw Refusal("--simulate-failure: this FFmpeg has no decoder " + QuotedForMessage(name) +
                  DidYouMean(Suggest(name, decoders)));
}

} // namespace

// Prepares the policy and the opener once and then decodes the paths in the order given. A failed
// file or stream does not stop the run: it is remembered in two flags, and the outcome is worked
// out from them at the end.
DecodeOutcome DecodeFiles(const Target& target, const DecodeRequest& request, std::ostream& out, std::ostream& err)
{
    // FFmpeg's own log would interleave with the report; each decoder's lines are in it.
    av_log_set_level(AV_LOG_QUIET);
    const Dravik::Host::FFmpegRegistry& registry = Dravik::Host::FFmpegRegistry::Shared();
    // Checked before the store is loaded or a file opened, so a mistyped name is refused without
    // any decoding.
    if (!request.failingCoder.empty())
        RequireDecoder(request.failingCoder, registry);
    NoteMissingStore(target, err);
    const auto policy = Dravik::Host::CodecPolicy::Create();
    Dravik::Host::RegisterCoders(*policy, registry, Dravik::Host::CoderDirection::Decoder);
    LoadStoredPolicy(target, policy);

    // Without a coder to fail, this is FFmpeg's plain opener. Otherwise the same opener is wrapped
    // with the coder's name and the packet to fail at. FileDecoding keeps only a reference, so the
    // variable must outlive `decoding`.
    const Dravik::Host::DecoderOpener opener =
        request.failingCoder.empty() ? Dravik::Host::DecoderOpener(Dravik::Host::OpenFFmpegDecoder)
                                     : Dravik::Host::WithSimulatedFailure(Dravik::Host::OpenFFmpegDecoder,
                                                                          request.failingCoder, request.failAtPacket);
    // With checksums on standard output, the report goes to standard error.
    std::ostream& reportOut = request.frameMd5 ? err : out;
    // Checksums go to `out` and the progress line to `err`.
    FileDecoding decoding(request, *policy, registry, opener, out, err);
    const CatalogueCoverage coverage;
    std::vector<FileReport> files;
    bool everyFileRead = true;
    bool everyStreamWhole = true;
    const char* separator = "";
    for (const std::string& path : request.paths) {
        FileReport file = decoding.Decode(path);
        for (StreamReport& stream : file.streams) {
            // A stream without a codec id has no stored policy to apply or to miss.
            stream.storedPolicyApplied = stream.codecId.empty() || coverage.Covers(stream.codecId);
            // Added here, after Decode has returned, because FileDecoding knows nothing of the
            // catalogue's coverage.
            if (!stream.storedPolicyApplied)
                stream.selection.notes.push_back(CatalogueCoverage::UncoveredNote(stream.codecId));
            // Lost frames count like a failure: a stream that another decoder finished after 5
            // frames were lost is not whole.
            if (!stream.failure.empty() || stream.framesLost > 0)
                everyStreamWhole = false;
        }
        // Written to `err` in JSON mode as well, where the document carries the same error.
        // Streams decoded before the error are still reported below.
        if (!file.error.empty()) {
            err << "codec-policy: error: " << ForMessage(file.error) << '\n';
            everyFileRead = false;
        }
        // Text is printed and flushed file by file, so a finished report can be read while the
        // next file is decoding. A file without streams prints nothing, not even the separator.
        if (!request.json && !file.streams.empty()) {
            reportOut << separator;
            PrintText(file, reportOut);
            reportOut.flush();
            separator = "\n";
        }
        // The move comes last because it empties `file`. Only JSON needs the reports kept, so in
        // text mode each is dropped at the end of its round.
        if (request.json)
            files.push_back(std::move(file));
    }
    if (request.json)
        PrintJson(target, files, out);
    // A file that could not be read outweighs a stream that was read but not decoded whole.
    return !everyFileRead      ? DecodeOutcome::FileFailed
           : !everyStreamWhole ? DecodeOutcome::StreamFailed
                               : DecodeOutcome::Decoded;
}

} // namespace CodecPolicyTool
