// The transcode's work called in a process of its own, with faults and signals injected at the system calls
// it makes: each fault gets its own outcome, and a signal stops it only before the output is in place.

#include "frameworks/ffmpeg/Framework.h"
#include "frameworks/ffmpeg/OutputFile.h"
#include "frameworks/ffmpeg/Transcoding.h"
#include "text/ProgressLine.h"

#include "support/FailingReads.h"
#include "support/FileSyscalls.h"
#include "support/NeededCoders.h"
#include "support/TempFolder.h"

#include <ClipWriter.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/FFmpegDecoderOpener.h>
#include <Dravik/Host/FFmpegEncoderOpener.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/MediaInput.h>
#include <Dravik/Host/SqliteSettings.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using CodecPolicyTest::TempFolder;
using CodecPolicyTool::TranscodeOutcome;
namespace FileSyscalls = CodecPolicyTest::FileSyscalls;

// A clip of 25 h264 pictures and a second of opus in Matroska, made once.
class TranscodeFaults : public testing::Test {
protected:
    static std::string MissingCoders() { return TestSupport::MissingCoders({"h264", "opus"}, {"libx264", "libopus"}); }

    static void SetUpTestSuite()
    {
        clips = std::make_unique<TempFolder>();
        if (!MissingCoders().empty())
            return;
        try {
            ClipWriter::ClipShape shape;
            shape.videoFrames = 25;
            shape.audioSeconds = 1.0;
            ClipWriter::WriteClip(Clip(), {"libx264", "libopus"}, shape);
        } catch (const std::exception& error) {
            clipError = error.what();
        }
    }
    static void TearDownTestSuite() { clips.reset(); }
    static std::string Clip() { return clips->File("h264-opus.mkv"); }

    void SetUp() override
    {
        SKIP_OR_FAIL_IF_MISSING(MissingCoders());
        ASSERT_EQ(clipError, "");
        Dravik::Host::SqliteSettings{store.File("settings.db")};
    }

    // The tool's transcode of the clip into OUT, in a child: its outcome as the child's exit status, or 128 and
    // the signal that ended it.
    int TranscodeInChild(const std::function<void()>& injectFault) const
    {
        return CodecPolicyTest::RunInChild([&] {
            CodecPolicyTool::Target target;
            target.storePath = store.File("settings.db");
            CodecPolicyTool::TranscodeRequest request;
            request.input = Clip();
            request.output = Out();
            std::ostringstream out;
            std::ostringstream err;
            injectFault();
            return static_cast<int>(CodecPolicyTool::TranscodeFile(target, request, out, err));
        });
    }

    std::string Out() const { return written.File("out.mkv"); }

    static std::unique_ptr<TempFolder> clips;
    static std::string clipError;
    TempFolder store;
    TempFolder written; // the output alone
};

std::unique_ptr<TempFolder> TranscodeFaults::clips;
std::string TranscodeFaults::clipError;

long long SizeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

// Copies from's video into to beside an audio stream that has no packets at all; "" or what failed.
std::string WithSilentAudio(const std::string& from, const std::string& to)
{
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(in, nullptr) < 0)
        return "cannot read " + from;
    AVFormatContext* out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, nullptr, to.c_str());
    AVStream* video = out != nullptr ? avformat_new_stream(out, nullptr) : nullptr;
    AVStream* audio = out != nullptr ? avformat_new_stream(out, nullptr) : nullptr;
    std::string error = video == nullptr || audio == nullptr ? "cannot make " + to : "";
    const int picture = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (error.empty() && (picture < 0 || avcodec_parameters_copy(video->codecpar, in->streams[picture]->codecpar) < 0))
        error = "no video in " + from;
    if (error.empty()) {
        video->codecpar->codec_tag = 0;
        video->time_base = in->streams[picture]->time_base;
        audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        audio->codecpar->sample_rate = 48000;
        av_channel_layout_default(&audio->codecpar->ch_layout, 2);
        audio->time_base = AVRational{1, 48000};
        if (avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0)
            error = "cannot write " + to;
    }
    AVPacket* packet = av_packet_alloc();
    while (error.empty() && packet != nullptr && av_read_frame(in, packet) >= 0) {
        if (packet->stream_index == picture) {
            av_packet_rescale_ts(packet, in->streams[picture]->time_base, video->time_base);
            packet->stream_index = video->index;
            if (av_interleaved_write_frame(out, packet) < 0)
                error = "cannot write a packet to " + to;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (error.empty() && av_write_trailer(out) < 0)
        error = "cannot end " + to;
    if (out != nullptr)
        avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);
    return error;
}

TEST_F(TranscodeFaults, AnInputThatFailsToReadAndAnOutputThatFailsToWriteEachGetTheirOwnOutcome)
{
    struct Case {
        const char* what;
        std::function<void()> inject;
        TranscodeOutcome outcome;
    };
    const std::string clip = Clip();
    const Case cases[] = {
        {"the input fails midway", [clip] { CodecPolicyTest::FailingReads::FailFrom(clip, SizeOf(clip) / 2); },
         TranscodeOutcome::InputFailed},
        {"the disk is full", [] { FileSyscalls::FailWritesAsDiskFull(true); }, TranscodeOutcome::WriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TranscodeInChild(c.inject), static_cast<int>(c.outcome));
        EXPECT_EQ(written.Names(), std::vector<std::string>{}) << "nothing of the output is left";
    }
}

TEST_F(TranscodeFaults, ASignalStopsItUntilTheWholeOutputIsInPlaceAndNotAfter)
{
    // The muxer going back to its header is its trailer: the last moment the transcode can still be stopped.
    const int stopped =
        TranscodeInChild([this] { FileSyscalls::RaiseBefore("overwrite " + written.Path() + "/", SIGTERM); });
    EXPECT_EQ(stopped, 128 + SIGTERM);
    EXPECT_EQ(written.Names(), std::vector<std::string>{});

    // Once the name is linked, the output is whole: the transcode has succeeded.
    const int done = TranscodeInChild([this] { FileSyscalls::RaiseBefore("link " + Out(), SIGTERM); });
    EXPECT_EQ(done, static_cast<int>(TranscodeOutcome::Written));
    EXPECT_EQ(written.Names(), std::vector<std::string>{"out.mkv"});
    EXPECT_GT(SizeOf(Out()), 0);
}

// A stream that gives no frame does not hold the others' packets past the bound: the header goes without it.
TEST_F(TranscodeFaults, AStreamThatGivesNoFrameIsLeftOutOnceThePacketsHeldForTheHeaderPassTheBound)
{
    const std::string clip = clips->File("h264-and-silent-pcm.mkv");
    ASSERT_EQ(WithSilentAudio(Clip(), clip), "");
    const Dravik::Host::FFmpegRegistry& registry = Dravik::Host::FFmpegRegistry::Shared();
    const auto decoders = Dravik::Host::CodecPolicy::Create();
    Dravik::Host::RegisterCoders(*decoders, registry, Dravik::Host::CoderDirection::Decoder);
    const auto encoders = Dravik::Host::CodecPolicy::Create();
    Dravik::Host::RegisterCoders(*encoders, registry, Dravik::Host::CoderDirection::Encoder);
    CodecPolicyTool::TranscodeSetup setup;
    setup.inputName = clip;
    setup.decoderPolicy = decoders.get();
    setup.encoderPolicy = encoders.get();
    setup.registry = &registry;
    setup.openDecoder = Dravik::Host::OpenFFmpegDecoder;
    setup.openEncoder = Dravik::Host::OpenFFmpegEncoder;
    setup.format = av_guess_format(nullptr, Out().c_str(), nullptr);
    setup.video = {"h264", ""};
    setup.audio = {"opus", ""};
    struct Bound {
        std::size_t bytes;
        std::string note; // of the audio stream
    };
    for (const Bound& bound : {Bound{100, "it gave no frame within the first 100 bytes of packets"},
                               Bound{setup.queuedBytes, "it gave no frame"}}) {
        SCOPED_TRACE(bound.bytes);
        setup.queuedBytes = bound.bytes;
        const Dravik::Host::MediaInput each(clip);
        CodecPolicyTool::OutputFile file(written.File(std::to_string(bound.bytes) + ".mkv"), false);
        std::ostringstream err;
        CodecPolicyTool::ProgressLine progress(false, err, clip);
        const CodecPolicyTool::TranscodeResult result =
            CodecPolicyTool::Transcode(each, written.File(std::to_string(bound.bytes) + ".mkv"), file, setup, progress);
        EXPECT_TRUE(result.written) << result.failure << result.readError << result.writeError;
        ASSERT_EQ(result.streams.size(), 2u);
        EXPECT_EQ(result.streams[0].mediaType, "video");
        EXPECT_EQ(result.streams[0].fate, CodecPolicyTool::StreamFate::Transcoded);
        EXPECT_EQ(result.streams[1].fate, CodecPolicyTool::StreamFate::LeftOut);
        EXPECT_EQ(result.streams[1].note, bound.note);
    }
}

} // namespace
