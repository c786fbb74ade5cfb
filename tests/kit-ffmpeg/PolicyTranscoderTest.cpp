// PolicyTranscoder called as a host calls it, on clips made with the machine's own encoders: what each stream
// becomes, the fallbacks of both policies, the output put in place only whole, interruption and progress.

#include "support/NeededCoders.h"
#include "support/TempFolder.h"
#include "support/TranscodeClip.h"

#include <ClipWriter.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/FFmpegDecoderOpener.h>
#include <Dravik/Host/FFmpegEncoderOpener.h>
#include <Dravik/Host/FFmpegHandles.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/MediaInput.h>
#include <Dravik/Host/PolicyTranscoder.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using CodecPolicyTest::TempFolder;
using CodecPolicyTest::TranscodeClip;
using Dravik::Host::CoderDirection;
using Dravik::Host::FFmpegRegistry;
using Dravik::Host::MediaInput;
using Dravik::Host::PolicyTranscoder;
using Dravik::Host::PolicyTranscoderSettings;
using Dravik::Host::StreamFate;
using Dravik::Host::TranscodeOutput;
using Dravik::Host::TranscodeRecord;

// The streams of a file as "codec packets" ("h264 25"), and its pictures' times in milliseconds from the first.
struct ReadBack {
    // One entry a stream, in the container's own order. When the file cannot be opened, the single
    // entry is the message instead, so a failed comparison prints the reason.
    std::vector<std::string> streams;
    std::vector<std::int64_t> pictureTimes;
};

// Demuxes without decoding: it counts the packets av_read_frame hands out for each stream. The
// counters are sized right after opening, which suits containers whose header lists their streams,
// as Matroska and MP4 do. A stream without packets still gets an entry, such as "subrip 0".
ReadBack ReadBackOf(const std::string& path)
{
    ReadBack back;
    AVFormatContext* opened = nullptr;
    // The early return has nothing to close: avformat_open_input frees the context itself when it
    // fails.
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0)
        return {{"cannot open " + path}, {}};
    const Dravik::Host::InputFormat context(opened);
    std::vector<int> packets(context->nb_streams);
    const Dravik::Host::Packet packet = Dravik::Host::NewPacket();
    while (av_read_frame(context.get(), packet.get()) >= 0) {
        const AVStream& stream = *context->streams[packet->stream_index];
        ++packets[static_cast<std::size_t>(packet->stream_index)];
        // Each stream counts time in its own time base, so the times are brought to milliseconds
        // before they can be compared: a pts of 3 in a base of 1/25 becomes 120.
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            back.pictureTimes.push_back(av_rescale_q(packet->pts, stream.time_base, {1, 1000}));
        // av_read_frame fills the packet with a reference that the caller has to release before
        // the packet is used for the next read.
        av_packet_unref(packet.get());
    }
    for (unsigned index = 0; index < context->nb_streams; ++index)
        back.streams.push_back(std::string(avcodec_get_name(context->streams[index]->codecpar->codec_id)) + " " +
                               std::to_string(packets[index]));
    // Packets come in decoding order, where a picture that refers to a later one follows it, so
    // their times can jump back. Sorting puts them in the order of display.
    std::sort(back.pictureTimes.begin(), back.pictureTimes.end());
    for (std::int64_t& time : back.pictureTimes)
        time -= back.pictureTimes.front();
    return back;
}

// The times from each picture to the next, past the first, which Matroska's millisecond rounding of the
// encoder's delay moves by a few.
std::vector<std::int64_t> Gaps(const std::vector<std::int64_t>& times)
{
    // Starting at index 2 drops the gap between pictures 0 and 1: the times 0, 43, 83, 123 give
    // 40, 40. Fewer than three times give an empty list.
    std::vector<std::int64_t> gaps;
    for (std::size_t at = 2; at < times.size(); ++at)
        gaps.push_back(times[at] - times[at - 1]);
    return gaps;
}

// Times at an even pace from zero: 3 frames at 40 ms give 0, 40, 80.
std::vector<std::int64_t> FramesApart(int frames, std::int64_t milliseconds)
{
    std::vector<std::int64_t> times;
    for (int frame = 0; frame < frames; ++frame)
        times.push_back(frame * milliseconds);
    return times;
}

// Copies from's video into to beside an audio stream that has no packets at all; "" or what failed.
std::string WithSilentAudio(const std::string& from, const std::string& to)
{
    // The video is remuxed, not encoded again, so its packets are the source's. Failures are told
    // as text, which lets a test assert on "" and print the step that went wrong.
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, from.c_str(), nullptr, nullptr) < 0)
        return "cannot read " + from;
    const Dravik::Host::InputFormat in(opened);
    // Reads ahead into the file so that the codec parameters copied below are filled in even where
    // the container's header leaves some out.
    if (avformat_find_stream_info(in.get(), nullptr) < 0)
        return "cannot read " + from;
    AVFormatContext* made = nullptr;
    // The muxer is chosen from the extension of the name. The result is not looked at here: on
    // failure the pointer stays null, which the checks on out turn into the "cannot make" message.
    avformat_alloc_output_context2(&made, nullptr, nullptr, to.c_str());
    const Dravik::Host::OutputFormat out(made);
    AVStream* video = out ? avformat_new_stream(out.get(), nullptr) : nullptr;
    AVStream* audio = out ? avformat_new_stream(out.get(), nullptr) : nullptr;
    const int picture = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video == nullptr || audio == nullptr || picture < 0 ||
        avcodec_parameters_copy(video->codecpar, in->streams[picture]->codecpar) < 0)
        return "cannot make " + to;
    // Codec tags belong to a container. Zero lets the muxer choose its own, where a tag carried
    // over from another format could make it refuse the header.
    video->codecpar->codec_tag = 0;
    // This is a wish, not a setting: avformat_write_header may replace the time base with one the
    // container supports. That is why the packets below are rescaled to video->time_base as it
    // stands after the header.
    video->time_base = in->streams[picture]->time_base;
    // PCM is described in full by its sample rate and channel layout and needs no extradata, so
    // the header can be written for a stream that will never have a packet.
    audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    audio->codecpar->sample_rate = 48000;
    av_channel_layout_default(&audio->codecpar->ch_layout, 2);
    audio->time_base = AVRational{1, 48000};
    if (avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) < 0)
        return "cannot write " + to;
    // From here on a failure is kept in error and not returned at once, so that every path passes
    // the avio_closep at the end.
    std::string error = avformat_write_header(out.get(), nullptr) < 0 ? "cannot write " + to : "";
    const Dravik::Host::Packet packet = Dravik::Host::NewPacket();
    while (error.empty() && av_read_frame(in.get(), packet.get()) >= 0) {
        // Packets of other streams, the source's own audio among them, are dropped here. The new
        // audio stream is thus in the header and nowhere else.
        if (packet->stream_index == picture) {
            av_packet_rescale_ts(packet.get(), in->streams[picture]->time_base, video->time_base);
            packet->stream_index = video->index;
            if (av_interleaved_write_frame(out.get(), packet.get()) < 0)
                error = "cannot write a packet to " + to;
        }
        // Releases the packets that were skipped. One that was written is already blank, since
        // av_interleaved_write_frame takes over its reference, and a second unref does nothing.
        av_packet_unref(packet.get());
    }
    // The trailer also flushes packets the muxer still holds for interleaving, where they may wait
    // for an audio packet that never comes. It may follow only a header that was written, hence
    // the check on error.
    if (error.empty() && av_write_trailer(out.get()) < 0)
        error = "cannot end " + to;
    avio_closep(&out->pb);
    return error;
}

// Both policies as FFmpeg's registry has them, with nothing stored: each codec's coders in FFmpeg's order.
class PolicyTranscoderTest : public testing::Test {
protected:
    // One clip serves the whole suite, so a test may read it and add files to its folder but must
    // not change it.
    static void SetUpTestSuite() { clip = std::make_unique<TranscodeClip>(); }
    static void TearDownTestSuite() { clip.reset(); }

    // A skip or a fatal failure in here keeps the test's body from running. The coders are checked
    // before the clip, so a machine without them is reported as such and not by the clip's error.
    void SetUp() override
    {
        SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"h264", "opus"}, {"libx264", "libx264rgb", "libvorbis"}));
        SKIP_OR_FAIL_IF_MISSING(TranscodeClip::MissingCoders());
        ASSERT_EQ(clip->Error(), "");
        // GoogleTest makes a new fixture for each test, so both policies are filled afresh and a
        // preference set by one test does not reach the next.
        Dravik::Host::RegisterCoders(*decoders, registry, CoderDirection::Decoder);
        Dravik::Host::RegisterCoders(*encoders, registry, CoderDirection::Encoder);
    }

    // path as Matroska (or what its name says), h264 and vorbis.
    static TranscodeOutput OutputTo(const std::string& path)
    {
        // The second member of a codec is the reason recorded when the first is empty; here both
        // codecs are named. overwrite keeps its default, which the test of an existing file relies
        // on to have the file kept.
        TranscodeOutput output;
        output.path = path;
        output.video = {"h264", ""};
        output.audio = {"vorbis", ""};
        return output;
    }

    // Takes the settings by value, so setting inputName leaves the caller's object alone. The
    // transcoder lives only inside this call; a test that has to reach it while it runs, to
    // interrupt it, builds its own.
    TranscodeRecord Transcode(const std::string& in, const TranscodeOutput& output,
                              PolicyTranscoderSettings settings = {})
    {
        const MediaInput input(in);
        settings.inputName = in;
        PolicyTranscoder transcoder(input, output, *decoders, *encoders, registry, std::move(settings));
        return transcoder.Run();
    }

    // Failure, read error and write error joined: "" means that none of the three was set.
    static std::string Errors(const TranscodeRecord& record)
    {
        return record.failure + record.readError + record.writeError;
    }

    static std::unique_ptr<TranscodeClip> clip;
    const FFmpegRegistry& registry = FFmpegRegistry::Shared();
    boost::intrusive_ptr<Dravik::Host::CodecPolicy> decoders = Dravik::Host::CodecPolicy::Create();
    boost::intrusive_ptr<Dravik::Host::CodecPolicy> encoders = Dravik::Host::CodecPolicy::Create();
    // Inputs that tests make go to the clip's folder instead. Comparing Names() with an exact list
    // therefore also catches a partial file left behind.
    TempFolder written; // the outputs alone
};

std::unique_ptr<TranscodeClip> PolicyTranscoderTest::clip;

TEST_F(PolicyTranscoderTest, EncodesEachStreamAndAnEncoderThatFailsBeforeItsFirstPacketGivesWayToTheNext)
{
    // One way for the video encoder to start, with the encoder that must end up doing the work and
    // the candidates the record must list before it. The audio is expected to come out the same in
    // each.
    struct Case {
        const char* name;
        std::string failingEncoder; // fails at failAt (0: at its opening); empty: none
        long long failAt;
        std::string videoEncoder;
        std::vector<std::string> passedOver; // of the video stream
    };
    // In the last case libx264 takes frames without giving a packet yet, as it looks ahead before
    // it writes, and fails at 3. Since nothing of its output exists, libx264rgb can still start
    // the stream from the first frame.
    const Case cases[] = {
        {"plain", "", 0, "libx264", {}},
        {"unopened", "libx264", 0, "libx264rgb", {"libx264: simulated failure at opening"}},
        // Its frames so far are kept, and the next candidate gets all of them.
        {"failing", "libx264", 3, "libx264rgb", {"libx264: failed on a frame: Generic error in an external library"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string out = written.File(std::string(each.name) + ".mkv");
        PolicyTranscoderSettings settings;
        // The plain case leaves the default opener in place, so it also covers a transcode without
        // any wrapper around the encoders.
        if (!each.failingEncoder.empty())
            settings.openEncoder = Dravik::Host::WithSimulatedEncoderFailure(Dravik::Host::OpenFFmpegEncoder,
                                                                             each.failingEncoder, each.failAt);
        const TranscodeRecord record = Transcode(clip->Path(), OutputTo(out), settings);
        ASSERT_TRUE(record.written) << Errors(record);
        EXPECT_FALSE(record.interrupted);
        ASSERT_EQ(record.streams.size(), 2u);
        const Dravik::Host::StreamRecord& video = record.streams[0];
        EXPECT_EQ(video.fate, StreamFate::Transcoded);
        EXPECT_EQ(video.output, 0);
        EXPECT_EQ(video.decoding.decoders, std::vector<std::string>{"h264"});
        EXPECT_EQ(video.decoding.frames, TranscodeClip::FRAMES);
        EXPECT_EQ(video.encoding.encoder, each.videoEncoder);
        // Holds in the failing case too: the frames libx264 had already taken are not added to
        // those libx264rgb gets, so the count is FRAMES and not a few more.
        EXPECT_EQ(video.encoding.framesIn, TranscodeClip::FRAMES);
        EXPECT_EQ(video.encoding.packetsOut, TranscodeClip::FRAMES);
        // The space before the name makes it the whole last word of the tag.
        EXPECT_THAT(video.encoderTag, testing::EndsWith(" " + each.videoEncoder));
        std::vector<std::string> passedOver;
        for (const Dravik::Host::PassedOverCoder& coder : video.encoding.passedOver)
            passedOver.push_back(coder.name + ": " + coder.reason);
        EXPECT_EQ(passedOver, each.passedOver);
        const Dravik::Host::StreamRecord& audio = record.streams[1];
        EXPECT_EQ(audio.fate, StreamFate::Transcoded);
        EXPECT_EQ(audio.encoding.encoder, "libvorbis");
        // How many audio frames there are depends on the codec's frame size, so no number is
        // expected, only that each decoded frame reached the encoder.
        EXPECT_EQ(audio.decoding.frames, audio.encoding.framesIn);

        const ReadBack back = ReadBackOf(out);
        EXPECT_EQ(back.streams.size(), 2u);
        EXPECT_EQ(back.streams.front(), "h264 " + std::to_string(TranscodeClip::FRAMES));
        EXPECT_THAT(back.streams.back(), testing::StartsWith("vorbis "));
        EXPECT_EQ(Gaps(back.pictureTimes), Gaps(ReadBackOf(clip->Path()).pictureTimes)) << "the source's times";
    }
    // Names() is expected in alphabetical order, not in the order the cases ran.
    EXPECT_EQ(written.Names(), (std::vector<std::string>{"failing.mkv", "plain.mkv", "unopened.mkv"}));
}

// The frames for the next candidate are made again from the stream's packets, kept within a bound: past it, an
// encoder that gives way before its first packet ends the stream, and nothing is written.
TEST_F(PolicyTranscoderTest, PastTheBoundOnTheKeptPacketsAnEncoderThatGivesWayEndsTheStream)
{
    PolicyTranscoderSettings settings;
    // The first video packets already exceed 100 bytes, so when libx264 fails at 3 the packets
    // needed to make its frames again are no longer all there. libx264rgb is named in the failure
    // but cannot take over.
    settings.sourceKeptBytes = 100;
    settings.openEncoder = Dravik::Host::WithSimulatedEncoderFailure(Dravik::Host::OpenFFmpegEncoder, "libx264", 3);
    const TranscodeRecord record = Transcode(clip->Path(), OutputTo(written.File("unkept.mkv")), settings);
    EXPECT_FALSE(record.written);
    EXPECT_THAT(record.failure, testing::StartsWith("stream 0: encoding failed: the encoder libx264 failed before its "
                                                    "first packet: "));
    // The text is FFmpeg's wording of ENOBUFS, the error that stands for the bound having been
    // passed.
    EXPECT_THAT(record.failure, testing::HasSubstr("could not be sent again to libx264rgb: No buffer space available"));
    ASSERT_FALSE(record.streams.empty());
    EXPECT_EQ(record.streams[0].fate, StreamFate::Failed);
    EXPECT_EQ(written.Names(), std::vector<std::string>{});
}

// A decoder that fails mid-stream gives way to the next, and is recorded at its switch, not as passed over.
TEST_F(PolicyTranscoderTest, ADecoderThatFailsMidStreamIsSwitchedAndTheOtherStreamIsLeftAlone)
{
    const std::string out = written.File("switched.mkv");
    PolicyTranscoderSettings settings;
    // Only the decoder named opus is made to fail, so the stream has to go on with libopus, the
    // next candidate for the same codec, and the video's decoder is not touched.
    settings.openDecoder = Dravik::Host::WithSimulatedFailure(Dravik::Host::OpenFFmpegDecoder, "opus", 5);
    const TranscodeRecord record = Transcode(clip->Path(), OutputTo(out), settings);
    ASSERT_TRUE(record.written) << Errors(record);
    ASSERT_EQ(record.streams.size(), 2u);
    const Dravik::Host::DecodingRecord& sound = record.streams[1].decoding;
    // Asserted, not expected, because the lines below index the first switch.
    ASSERT_EQ(sound.switches.size(), 1u);
    EXPECT_EQ(sound.switches[0].from, "opus");
    EXPECT_EQ(sound.switches[0].to, "libopus");
    EXPECT_EQ(sound.switches[0].packet, 5);
    // Lists the decoders that did work on the stream, in order of use, so the one that failed
    // stays in it beside its successor.
    EXPECT_EQ(sound.decoders, (std::vector<std::string>{"opus", "libopus"}));
    // Other decoders may have been passed over on this machine, so the list is not required to be
    // empty; it just must not name opus, which did open and decode.
    for (const Dravik::Host::PassedOverCoder& coder : sound.passedOver)
        EXPECT_NE(coder.name, "opus");
    EXPECT_TRUE(record.streams[0].decoding.switches.empty());
    EXPECT_EQ(ReadBackOf(out).streams.size(), 2u);
}

// Subtitles and attachments are copied where the format holds them, data streams never, and a media type whose
// codec is empty is left out with its reason.
TEST_F(PolicyTranscoderTest, EachStreamIsTranscodedCopiedOrLeftOutWithTheReason)
{
    ClipWriter::ClipShape font;
    font.videoFrames = TranscodeClip::FRAMES;
    font.fontBytes = 4096;
    // The subtitle stream is declared but has no packets, so the cases test whether the format can
    // hold it and not how its packets are written.
    font.emptyStreams = {"subrip"};
    ClipWriter::ClipShape data;
    data.videoFrames = TranscodeClip::FRAMES;
    data.emptyStreams = {"timed_id3"};
    const std::string withFont = clip->Folder().File("font.mkv");
    const std::string withData = clip->Folder().File("data.ts");
    ClipWriter::WriteClip(withFont, {"libx264"}, font);
    ClipWriter::WriteClip(withData, {"libx264"}, data);
    struct Case {
        std::string in;
        std::string out;
        Dravik::Host::OutputCodec video;
        std::vector<std::string> fates; // "fate output note" of each stream
    };
    // Output numbers count the streams written, not those read. In sound.mkv the video is left out
    // with -1, so the audio, second in the input, becomes output 0. The mp4 case refuses the very
    // streams that Matroska copies from the same input.
    const Case cases[] = {
        {withFont, "font.mkv", {"h264", ""}, {"transcoded 0 ", "copied 1 ", "copied 2 "}},
        {withFont,
         "font.mp4",
         {"h264", ""},
         {"transcoded 0 ", "left out -1 the mp4 format cannot hold subrip",
          "left out -1 the mp4 format cannot hold ttf"}},
        {withData, "data.mkv", {"h264", ""}, {"transcoded 0 ", "left out -1 data streams are not written"}},
        {clip->Path(), "sound.mkv", {"", "no video wanted"}, {"left out -1 no video wanted", "transcoded 0 "}},
    };
    const auto fateText = [](StreamFate fate) {
        return fate == StreamFate::Transcoded ? "transcoded"
               : fate == StreamFate::Copied   ? "copied"
               : fate == StreamFate::LeftOut  ? "left out"
                                              : "failed";
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.out);
        TranscodeOutput output = OutputTo(written.File(each.out));
        output.video = each.video;
        const TranscodeRecord record = Transcode(each.in, output);
        ASSERT_TRUE(record.written) << Errors(record);
        std::vector<std::string> fates;
        for (const Dravik::Host::StreamRecord& stream : record.streams)
            fates.push_back(std::string(fateText(stream.fate)) + " " + std::to_string(stream.output) + " " +
                            stream.note);
        EXPECT_EQ(fates, each.fates);
        // Ties the record to the file: font.mkv must hold three streams and font.mp4 one. The
        // subtitle stream counts although it is empty, since ReadBackOf lists streams and not
        // packets.
        EXPECT_EQ(ReadBackOf(output.path).streams.size(),
                  static_cast<std::size_t>(std::count_if(record.streams.begin(), record.streams.end(),
                                                         [](const auto& s) { return s.output >= 0; })));
    }
}

// A raw elementary stream has no timestamps: each packet follows the one before it.
TEST_F(PolicyTranscoderTest, AnInputWithoutTimestampsIsTimedPacketAfterPacket)
{
    // The extension selects the raw H.264 format, which stores the pictures' bitstream with no
    // container and so no place for a pts.
    const std::string raw = clip->Folder().File("pictures.h264");
    ClipWriter::ClipShape shape;
    shape.videoFrames = TranscodeClip::FRAMES;
    ClipWriter::WriteClip(raw, {"libx264"}, shape);
    const std::string out = written.File("timed.mkv");
    const TranscodeRecord record = Transcode(raw, OutputTo(out));
    ASSERT_TRUE(record.written) << Errors(record);
    // 40 ms a picture is 25 pictures a second, so the expected list runs 0, 40, 80 and on.
    EXPECT_EQ(ReadBackOf(out).pictureTimes, FramesApart(TranscodeClip::FRAMES, 40));
}

// A stream that fails ends the transcode: nothing at the output's name, a file there before left as it was.
TEST_F(PolicyTranscoderTest, AFailedStreamLeavesNoOutputAndAFileThereBeforeAsItWas)
{
    // Pinning libx264 takes libx264rgb out of the running. Without it the failure below could be
    // made good by the next candidate, and the transcode would not fail.
    encoders->SetExclusive("h264", "libx264", true);
    const std::string existing = written.File("existing.mkv");
    CodecPolicyTest::WriteBytes(existing, "an older file\n");
    // The two rounds differ in the target: a name not in use yet, then the older file with leave
    // to replace it. Either way existing.mkv must be the one file in the folder, with its old
    // content.
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        TranscodeOutput output = OutputTo(overwrite ? existing : written.File("new.mkv"));
        output.overwrite = overwrite;
        PolicyTranscoderSettings settings;
        settings.openEncoder = Dravik::Host::WithSimulatedEncoderFailure(Dravik::Host::OpenFFmpegEncoder, "libx264", 5);
        const TranscodeRecord record = Transcode(clip->Path(), output, settings);
        EXPECT_FALSE(record.written);
        EXPECT_THAT(record.failure,
                    testing::StartsWith("stream 0: encoding failed: the pinned encoder libx264 failed"));
        ASSERT_FALSE(record.streams.empty());
        EXPECT_EQ(record.streams[0].fate, StreamFate::Failed);
        EXPECT_EQ(written.Names(), std::vector<std::string>{"existing.mkv"}) << "no output, no partial file";
        EXPECT_EQ(CodecPolicyTest::ReadBytes(existing), "an older file\n");
    }
    // Without overwrite a file at the name is kept, and the record says why nothing was written.
    encoders->SetExclusive("h264", "libx264", false);
    // The pin is gone and the encoders are the real ones, so nothing but the file already at the
    // name can stop this run. The reason is looked for in writeError, not in failure, which is for
    // streams.
    const TranscodeRecord kept = Transcode(clip->Path(), OutputTo(existing));
    EXPECT_FALSE(kept.written);
    EXPECT_THAT(kept.writeError, testing::HasSubstr(existing));
    EXPECT_EQ(CodecPolicyTest::ReadBytes(existing), "an older file\n");
    EXPECT_EQ(written.Names(), std::vector<std::string>{"existing.mkv"});
}

// A stream that gives no frame does not hold the others' packets past the bound: the header goes without it.
TEST_F(PolicyTranscoderTest, AStreamThatGivesNoFrameIsLeftOutOnceThePacketsHeldForTheHeaderPassTheBound)
{
    const std::string silent = clip->Folder().File("h264-and-silent-pcm.mkv");
    ASSERT_EQ(WithSilentAudio(clip->Path(), silent), "");
    struct Bound {
        std::size_t bytes;
        std::string note; // of the audio stream
    };
    // With 100 bytes, the video packets waiting for the header pass the bound while the audio has
    // still given no frame. With the default bound the whole clip fits, so the audio is given up
    // for having no frame at all, and its note names no bound.
    for (const Bound& bound : {Bound{100, "it gave no frame within the first 100 bytes of packets"},
                               Bound{PolicyTranscoderSettings{}.queuedBytes, "it gave no frame"}}) {
        SCOPED_TRACE(bound.bytes);
        PolicyTranscoderSettings settings;
        settings.queuedBytes = bound.bytes;
        // Named after the bound, so the second round does not meet the first one's file, which it
        // would not be allowed to overwrite.
        TranscodeOutput output = OutputTo(written.File(std::to_string(bound.bytes) + ".mkv"));
        output.audio = {"opus", ""};
        const TranscodeRecord record = Transcode(silent, output, settings);
        EXPECT_TRUE(record.written) << Errors(record);
        ASSERT_EQ(record.streams.size(), 2u);
        EXPECT_EQ(record.streams[0].fate, StreamFate::Transcoded);
        EXPECT_EQ(record.streams[1].fate, StreamFate::LeftOut);
        EXPECT_EQ(record.streams[1].note, bound.note);
    }
}

// Interrupt from another thread, while Run is at work: Run stops, the record says so, and nothing is left.
TEST_F(PolicyTranscoderTest, InterruptFromAnotherThreadStopsItAndLeavesNothing)
{
    const std::string out = written.File("stopped.mkv");
    const MediaInput input(clip->Path());
    // Guards asked and done, the two halves of the handshake. framesAtInterrupt needs no lock: the
    // interrupting thread does not touch it, and the test reads it after Run has returned.
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;
    bool done = false;
    long long framesAtInterrupt = -1;
    PolicyTranscoderSettings settings;
    // The first time frames are out, Run waits until the other thread has interrupted it.
    settings.progress = [&](const Dravik::Host::TranscodeProgress& progress) {
        // Calls before the first frame pass through, and so does any call after the interruption:
        // -1 means that it has not happened yet. Without the second check a later call would
        // overwrite the count the test compares with.
        if (progress.frames == 0 || framesAtInterrupt >= 0)
            return;
        framesAtInterrupt = progress.frames;
        std::unique_lock<std::mutex> held(lock);
        asked = true;
        changed.notify_all();
        // Waiting releases the lock, which lets the other thread in. Because both waits test a
        // flag, it does not matter which thread gets there first: a notification sent too early is
        // made up for by the flag.
        changed.wait(held, [&] { return done; });
    };
    PolicyTranscoder transcoder(input, OutputTo(out), *decoders, *encoders, registry, settings);
    // done is set after Interrupt has returned, so Run cannot leave its progress callback before
    // the interruption is in place. That makes the frame count below exact and not a matter of
    // timing.
    std::thread interrupter([&] {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return asked; });
        transcoder.Interrupt();
        done = true;
        changed.notify_all();
    });
    const TranscodeRecord record = transcoder.Run();
    // Joined before the first assertion: an ASSERT that returned early would destroy a thread
    // still joinable, which ends the program.
    interrupter.join();
    EXPECT_TRUE(record.interrupted);
    EXPECT_FALSE(record.written);
    EXPECT_EQ(Errors(record), "") << "an interruption is no failure";
    ASSERT_EQ(record.streams.size(), 2u);
    EXPECT_GT(framesAtInterrupt, 0);
    // progress.frames counts the decoded frames of both streams together, so equal sums mean that
    // nothing more was decoded once the callback returned.
    EXPECT_EQ(record.streams[0].decoding.frames + record.streams[1].decoding.frames, framesAtInterrupt)
        << "it stopped before the next packet";
    EXPECT_EQ(written.Names(), std::vector<std::string>{});
}

// Interrupted before it runs, it reads nothing; a second Interrupt changes nothing.
TEST_F(PolicyTranscoderTest, InterruptBeforeRunWritesNothing)
{
    const std::string out = written.File("never.mkv");
    const MediaInput input(clip->Path());
    long long calls = 0;
    PolicyTranscoderSettings settings;
    settings.progress = [&](const Dravik::Host::TranscodeProgress&) { ++calls; };
    PolicyTranscoder transcoder(input, OutputTo(out), *decoders, *encoders, registry, settings);
    transcoder.Interrupt();
    transcoder.Interrupt();
    const TranscodeRecord record = transcoder.Run();
    EXPECT_TRUE(record.interrupted);
    EXPECT_FALSE(record.written);
    EXPECT_EQ(calls, 0);
    // Holds whether the record lists the streams or none, so the test does not depend on how far
    // Run got in describing the input.
    for (const Dravik::Host::StreamRecord& stream : record.streams)
        EXPECT_FALSE(stream.decoded);
    EXPECT_EQ(written.Names(), std::vector<std::string>{});
}

// Progress comes after every packet and once the decoders are drained: its position and frames only go forward, up to
// the input's duration and every frame decoded.
TEST_F(PolicyTranscoderTest, ProgressGoesForwardToTheWholeInput)
{
    std::vector<Dravik::Host::TranscodeProgress> seen;
    PolicyTranscoderSettings settings;
    // Each report is copied into the list in the order of the calls, and the checks below compare
    // neighbours in it.
    settings.progress = [&](const Dravik::Host::TranscodeProgress& progress) { seen.push_back(progress); };
    const TranscodeRecord record = Transcode(clip->Path(), OutputTo(written.File("progress.mkv")), settings);
    ASSERT_TRUE(record.written) << Errors(record);
    // The video alone brings FRAMES packets, and the audio's and the last call come on top. Being
    // fatal, it also guards the front() and back() used further down.
    ASSERT_GT(seen.size(), static_cast<std::size_t>(TranscodeClip::FRAMES)) << "a call per packet read";
    for (std::size_t at = 1; at < seen.size(); ++at) {
        // Equal neighbours are allowed: a packet may give no frame yet, and one stream's packet
        // may lie earlier than the position already reached by the other.
        EXPECT_GE(seen[at].seconds, seen[at - 1].seconds);
        EXPECT_GE(seen[at].frames, seen[at - 1].frames);
        EXPECT_EQ(seen[at].duration, seen.front().duration);
    }
    EXPECT_NEAR(seen.front().duration, 1.0, 0.1) << "the clip's second";
    EXPECT_NEAR(seen.back().seconds, 1.0, 0.1);
    EXPECT_LE(seen.back().seconds, seen.back().duration);
    EXPECT_EQ(seen.front().seconds, 0.0);
    // Decoders can hold frames back until they are drained at the end of the input, so a last
    // report made after the final packet alone could fall short of this sum.
    EXPECT_EQ(seen.back().frames, record.streams[0].decoding.frames + record.streams[1].decoding.frames)
        << "a last call once the decoders are drained";
    // More than the video's frames means that the audio's are counted as well.
    EXPECT_GT(seen.back().frames, TranscodeClip::FRAMES);
}

} // namespace
