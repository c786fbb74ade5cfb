// What the probe reads of a file: every container the machine can write,
// streams that show up with their packets, the bound on reading, damage, and
// paths that look like something other than a file.

#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/FFmpegProbe.h>
#include <Dravik/Host/FFmpegRegistry.h>

#include "ClipWriter.h"
#include "support/FailingReads.h"
#include "support/NeededCoders.h"
#include "support/TempFolder.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Dravik::Host::FFmpegRegistry;
using Dravik::Host::MediaError;
using Dravik::Host::MediaProbe;
using Dravik::Host::ProbeSettings;
using Dravik::Host::StreamOutcome;
using Dravik::Host::StreamProbe;
using Names = std::vector<std::string>;

// Each stream as "type codec outcome decoder", sorted: streams that show up
// with their packets are numbered in the order their packets come.
Names Summary(const std::vector<StreamProbe>& streams)
{
    Names lines;
    for (const StreamProbe& stream : streams) {
        std::string line =
            stream.mediaType + " " + stream.codecId + " " + Dravik::Host::StreamOutcomeName(stream.outcome);
        if (!stream.decoder.empty())
            line += " " + stream.decoder;
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string PassedOver(const std::vector<StreamProbe>& streams)
{
    std::string text;
    for (const StreamProbe& stream : streams)
        for (const auto& coder : stream.passedOver)
            text +=
                "stream " + std::to_string(stream.index) + " passed over " + coder.name + ": " + coder.reason + "\n";
    return text;
}

class ProbeInput : public testing::Test {
protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_FATAL); }

    MediaProbe Probe(const std::string& path, const ProbeSettings& settings = {}) const
    {
        return Dravik::Host::ProbeMediaFile(path, *policy_, FFmpegRegistry::Shared(), settings);
    }

    const CodecPolicyTest::TempFolder folder_;
    const decltype(Dravik::Host::CodecPolicy::Create()) policy_ = [] {
        auto policy = Dravik::Host::CodecPolicy::Create();
        Dravik::Host::RegisterCoders(*policy, FFmpegRegistry::Shared(), Dravik::Host::CoderDirection::Decoder);
        return policy;
    }();
};

struct ContainerCase {
    const char* file; // its extension chooses the container
    Names encoders;
    ClipWriter::ClipShape extras;
    Names streams; // as Summary gives them
    Names decoders;
};

void PrintTo(const ContainerCase& c, std::ostream* out) { *out << c.file; }

ClipWriter::ClipShape WithFontAndEmptySubtitles()
{
    ClipWriter::ClipShape extras;
    extras.fontBytes = 300 * 1024;
    extras.emptyStreams = {"subrip"};
    return extras;
}

// FFmpeg 5.1 reads HDMV text subtitles from a container but has no decoder for them.
const char* const NO_DECODER_CODEC = "hdmv_text_subtitle";

ClipWriter::ClipShape WithFontAndSubtitlesWithoutPackets()
{
    ClipWriter::ClipShape extras = WithFontAndEmptySubtitles();
    extras.emptyStreams.push_back(NO_DECODER_CODEC);
    return extras;
}

ClipWriter::ClipShape WithEmptyData()
{
    ClipWriter::ClipShape extras;
    extras.emptyStreams = {"timed_id3"};
    return extras;
}

const ContainerCase CONTAINER_CASES[] = {
    {"clip.mp4", {"libx264", "aac"}, {}, {"audio aac decoded aac", "video h264 decoded h264"}, {"h264", "aac"}},
    {"clip.mkv",
     {"libvpx-vp9", "libopus"},
     WithFontAndSubtitlesWithoutPackets(),
     {"attachment ttf attachment", "audio opus decoded opus", "subtitle hdmv_text_subtitle no-decoder",
      "subtitle subrip no-packets", "video vp9 decoded vp9"},
     {"vp9", "opus", "subrip"}},
    {"clip.webm", {"libvpx-vp9", "libopus"}, {}, {"audio opus decoded opus", "video vp9 decoded vp9"}, {"vp9", "opus"}},
    {"clip.ogg",
     {"libtheora", "libvorbis"},
     {},
     {"audio vorbis decoded vorbis", "video theora decoded theora"},
     {"theora", "vorbis"}},
    {"clip.flac", {"flac"}, {}, {"audio flac decoded flac"}, {"flac"}},
    {"clip.wav", {"pcm_s16le"}, {}, {"audio pcm_s16le decoded pcm_s16le"}, {"pcm_s16le"}},
    {"clip.ts",
     {"mpeg2video", "mp2"},
     WithEmptyData(),
     {"audio mp2 decoded mp2", "data timed_id3 data", "video mpeg2video decoded mpeg2video"},
     {"mpeg2video", "mp2"}},
    {"clip.mpg",
     {"mpeg2video", "mp2"},
     {},
     {"audio mp2 decoded mp2", "video mpeg2video decoded mpeg2video"},
     {"mpeg2video", "mp2"}},
    {"clip.flv",
     {"flv", "libmp3lame"},
     {},
     {"audio mp3 decoded mp3float", "video flv1 decoded flv"},
     {"flv", "mp3float"}},
    {"clip.avi",
     {"mpeg4", "libmp3lame"},
     {},
     {"audio mp3 decoded mp3float", "video mpeg4 decoded mpeg4"},
     {"mpeg4", "mp3float"}},
};

class Containers : public ProbeInput, public testing::WithParamInterface<ContainerCase> {};

// Under FFmpeg's defaults each stream is decoded by the first of its decoders,
// whether the container lists its streams in a header or they show up with
// their packets (FLV, MPEG-PS, MPEG-TS).
TEST_P(Containers, EveryStreamIsReportedAsWhatItIs)
{
    const ContainerCase& c = GetParam();
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders(c.decoders, c.encoders));
    for (const std::string& codec : c.extras.emptyStreams) {
        if (codec == NO_DECODER_CODEC) {
            ASSERT_TRUE(FFmpegRegistry::Shared().Coders(codec, Dravik::Host::CoderDirection::Decoder).empty())
                << "this FFmpeg has a decoder for " << codec << ": the case needs a codec without one";
        }
    }
    const std::string clip = folder_.File(c.file);
    ClipWriter::WriteClip(clip, c.encoders, c.extras);
    const MediaProbe probe = Probe(clip);
    EXPECT_EQ(Summary(probe.streams), c.streams) << PassedOver(probe.streams);
    EXPECT_FALSE(probe.format.empty());
    for (const StreamProbe& stream : probe.streams)
        if (stream.outcome == StreamOutcome::Attachment || stream.outcome == StreamOutcome::Data) {
            EXPECT_TRUE(stream.passedOver.empty() && stream.decoder.empty()) << "no decoder is tried on it";
        }
}

std::string ContainerName(const testing::TestParamInfo<ContainerCase>& param)
{
    std::string name = param.param.file;
    return name.substr(name.find('.') + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Containers, testing::ValuesIn(CONTAINER_CASES), ContainerName);

// A 30-second file with a big font attachment and a subtitle stream that
// never gives a packet: the probe stops at its bound instead of reading on.
TEST_F(ProbeInput, AStreamWithoutPacketsStopsReadingAtTheBound)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"pcm_s16le", "subrip"}, {"pcm_s16le"}));
    const std::string clip = folder_.File("long.mkv");
    ClipWriter::ClipShape extras = WithFontAndEmptySubtitles();
    extras.audioSeconds = 30;
    extras.fontBytes = 2 * 1024 * 1024;
    ClipWriter::WriteClip(clip, {"pcm_s16le"}, extras);
    const auto size = static_cast<std::int64_t>(CodecPolicyTest::ReadBytes(clip).size());
    const std::int64_t secondOfSound = 48000 * 2 * 2;
    ASSERT_GT(size, 2 * 1024 * 1024 + 25 * secondOfSound);

    struct Case {
        const char* what;
        ProbeSettings settings;
        std::int64_t mostRead; // past the font, which the header holds
    };
    ProbeSettings byBytes;
    byBytes.readBytes = 100 * 1024;
    byBytes.pastFirstFrames = 3600LL * 1000000;
    ProbeSettings byTime;
    byTime.pastFirstFrames = 2 * 1000000;
    const Case cases[] = {
        {"the default bounds: 5 seconds past the first frame", {}, 7 * secondOfSound},
        {"a bound in bytes", byBytes, 300 * 1024},
        {"a bound in stream time", byTime, 4 * secondOfSound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MediaProbe probe = Probe(clip, c.settings);
        EXPECT_EQ(Summary(probe.streams), (Names{"attachment ttf attachment", "audio pcm_s16le decoded pcm_s16le",
                                                 "subtitle subrip no-packets"}));
        EXPECT_LT(probe.bytesRead, static_cast<std::int64_t>(extras.fontBytes) + c.mostRead) << "of " << size;
    }
}

// A program stream's streams show up with their packets, so it is read past
// the point where every stream known is settled; with no frame anywhere (every
// decoder refuses here) the time bound counts from the first packet. (FFmpeg's
// MPEG-TS demuxer says when it has every stream, once it has read the tables.)
TEST_F(ProbeInput, StreamsThatArriveWithPacketsAreLookedForUpToTheTimeBound)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"mp2"}, {"mpeg2video", "mp2"}));
    const std::string clip = folder_.File("long.mpg");
    ClipWriter::ClipShape shape;
    shape.audioSeconds = 30;
    ClipWriter::WriteClip(clip, {"mpeg2video", "mp2"}, shape);
    const auto size = static_cast<std::int64_t>(CodecPolicyTest::ReadBytes(clip).size());
    ProbeSettings refusing;
    refusing.openDecoder = [](const Dravik::Host::Candidate&, const AVCodecParameters&,
                              const Dravik::Host::DecoderSetup&, std::string& reason, std::vector<std::string>&) {
        reason = "refused here";
        return std::unique_ptr<Dravik::Host::OpenedDecoder>();
    };
    const MediaProbe probe = Probe(clip, refusing);
    EXPECT_EQ(Summary(probe.streams),
              (Names{"audio mp2 every-candidate-failed", "video mpeg2video every-candidate-failed"}));
    EXPECT_LT(probe.bytesRead, size / 2) << "30 seconds of sound, 5 read";
    EXPECT_GT(probe.bytesRead, size / 10) << "read on past the first packets";
}

// Where streams show up with their packets, the time bound counts from the latest first frame: a stream that
// gave its first frame late (its decoder here swallows its first 100 packets, 2.4 seconds) still has the whole
// bound for a stream behind it to show up.
TEST_F(ProbeInput, StreamsThatArriveWithPacketsAreLookedForPastTheLatestFirstFrame)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"mpeg2video", "mp2"}, {"mpeg2video", "mp2"}));
    const std::string clip = folder_.File("late.mpg");
    ClipWriter::ClipShape shape;
    shape.audioSeconds = 30;
    ClipWriter::WriteClip(clip, {"mpeg2video", "mp2"}, shape);
    const auto size = static_cast<double>(CodecPolicyTest::ReadBytes(clip).size());
    // Takes packets without decoding them, as a decoder still looking for its start does.
    class Swallowing final : public Dravik::Host::OpenedDecoder {
    public:
        explicit Swallowing(std::unique_ptr<OpenedDecoder> real) : real_(std::move(real)) {}
        int SendPacket(const AVPacket* packet) override
        {
            return packet != nullptr && ++given_ <= 100 ? 0 : real_->SendPacket(packet);
        }
        int ReceiveFrame(AVFrame* frame) override { return real_->ReceiveFrame(frame); }
        std::vector<std::string> TakeLog() override { return real_->TakeLog(); }
        int ReorderDepth() const override { return real_->ReorderDepth(); }

    private:
        std::unique_ptr<OpenedDecoder> real_;
        int given_ = 0;
    };
    ProbeSettings lateSound;
    lateSound.openDecoder = [](const Dravik::Host::Candidate& candidate, const AVCodecParameters& parameters,
                               const Dravik::Host::DecoderSetup& setup, std::string& reason,
                               std::vector<std::string>& log) -> std::unique_ptr<Dravik::Host::OpenedDecoder> {
        auto real = Dravik::Host::OpenFFmpegDecoder(candidate, parameters, setup, reason, log);
        if (real && candidate.name == "mp2")
            return std::make_unique<Swallowing>(std::move(real));
        return real;
    };
    const MediaProbe probe = Probe(clip, lateSound);
    EXPECT_EQ(Summary(probe.streams), (Names{"audio mp2 decoded mp2", "video mpeg2video decoded mpeg2video"}));
    // 2.4 + 5 seconds of the 30 of sound; from the earliest first frame it would be 5.
    EXPECT_GT(static_cast<double>(probe.bytesRead), size * 6.5 / 30);
    EXPECT_LT(static_cast<double>(probe.bytesRead), size * 9 / 30);
}

// The first AAC packet overwritten with 0xff bytes: the decoder conceals it
// and decodes the next ones, which is not a decoder's failure.
TEST_F(ProbeInput, ADamagedPacketDoesNotFailTheDecoder)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"h264", "aac"}, {"libx264", "aac"}));
    const std::string clip = folder_.File("damaged.mp4");
    ClipWriter::WriteClip(clip, {"libx264", "aac"});
    std::int64_t audioAt = -1;
    {
        AVFormatContext* context = nullptr;
        ASSERT_EQ(avformat_open_input(&context, clip.c_str(), nullptr, nullptr), 0);
        AVPacket* packet = av_packet_alloc();
        while (audioAt < 0 && av_read_frame(context, packet) == 0) {
            if (context->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                audioAt = packet->pos;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&context);
    }
    ASSERT_GE(audioAt, 0);
    std::string bytes = CodecPolicyTest::ReadBytes(clip);
    bytes.replace(static_cast<std::size_t>(audioAt), 8, std::string(8, '\xff'));
    CodecPolicyTest::WriteBytes(clip, bytes);
    const MediaProbe probe = Probe(clip);
    EXPECT_EQ(Summary(probe.streams), (Names{"audio aac decoded aac", "video h264 decoded h264"}))
        << PassedOver(probe.streams);
}

// FFmpeg's demuxers answer a failed read with the end of the file; the probe
// must not take streams that had no packet yet for streams without any.
TEST_F(ProbeInput, AReadErrorInTheMiddleOfAFileIsNotItsEnd)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"pcm_s16le", "subrip"}, {"pcm_s16le"}));
    const std::string clip = folder_.File("bad-disk.mkv");
    ClipWriter::ClipShape shape;
    shape.audioSeconds = 10;
    shape.emptyStreams = {"subrip"};
    ClipWriter::WriteClip(clip, {"pcm_s16le"}, shape);
    const auto size = static_cast<long long>(CodecPolicyTest::ReadBytes(clip).size());
    EXPECT_EQ(Summary(Probe(clip).streams), (Names{"audio pcm_s16le decoded pcm_s16le", "subtitle subrip no-packets"}))
        << "read whole, the subtitle track has no packets";
    CodecPolicyTest::FailingReads::FailFrom(clip, size / 4);
    try {
        const MediaProbe probe = Probe(clip);
        ADD_FAILURE() << "no MediaError: " << testing::PrintToString(Summary(probe.streams));
    } catch (const MediaError& error) {
        EXPECT_EQ(error.kind(), MediaError::Kind::Damaged) << error.what();
        EXPECT_THAT(error.what(), testing::HasSubstr("Input/output error"));
    }
    CodecPolicyTest::FailingReads::FailFrom("", 0);
}

// Names that FFmpeg would take for a protocol or a filter of protocols are files
// here, each with its own streams; what cannot be probed says what it is.
TEST_F(ProbeInput, APathNamesAFileWhateverItLooksLike)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"flac", "pcm_s16le"}, {"flac", "pcm_s16le"}));
    ClipWriter::WriteClip(folder_.File("x.flac"), {"flac"});
    ClipWriter::WriteClip(folder_.File("x.wav"), {"pcm_s16le"});
    const std::string flac = CodecPolicyTest::ReadBytes(folder_.File("x.flac"));
    const std::string wav = CodecPolicyTest::ReadBytes(folder_.File("x.wav"));
    const std::string mov = [&] {
        ClipWriter::WriteClip(folder_.File("whole.mov"), {"pcm_s16le"});
        return CodecPolicyTest::ReadBytes(folder_.File("whole.mov"));
    }();
    ASSERT_EQ(chdir(folder_.Path().c_str()), 0); // names relative to the folder, as a user types them
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"x", wav},
                                      {"cache:x", flac},
                                      {"file:x", flac},
                                      {"concat:x|x", flac},
                                      {"subfile,,start,0,end,0,,:x", flac},
                                      {"notes.txt", "just some text\n"},
                                      {"empty.mkv", ""},
                                      {"empty.mp3", ""},
                                      {"truncated.mov", mov.substr(0, mov.size() / 2)},
                                      {"zeroed-header", std::string(64, '\0') + wav.substr(64)}})
        CodecPolicyTest::WriteBytes(name, bytes);
    mkdir("folder", 0700);
    // Read as a stream: a pipe's size is 0 whatever comes through it.
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    signal(SIGPIPE, SIG_IGN); // the probe stops reading before the writer has written it all
    std::thread writer([&flac] {
        const int pipe = open("pipe", O_WRONLY);
        for (std::size_t at = 0; pipe >= 0 && at < flac.size();) {
            const ssize_t wrote = write(pipe, flac.data() + at, flac.size() - at);
            if (wrote <= 0)
                break;
            at += static_cast<std::size_t>(wrote);
        }
        close(pipe);
    });

    struct Case {
        std::string path;
        std::string streams; // the first stream's summary; empty when probing fails
        MediaError::Kind kind;
        std::string says;
    };
    const Case cases[] = {
        {"x", "audio pcm_s16le decoded pcm_s16le", {}, ""},
        {"cache:x", "audio flac decoded flac", {}, ""},
        {"file:x", "audio flac decoded flac", {}, ""},
        {"concat:x|x", "audio flac decoded flac", {}, ""},
        {"subfile,,start,0,end,0,,:x", "audio flac decoded flac", {}, ""},
        {"http://127.0.0.1:9/a.mp4", "", MediaError::Kind::Unreadable, "No such file or directory"},
        {"missing.mkv", "", MediaError::Kind::Unreadable, "No such file or directory"},
        {"folder", "", MediaError::Kind::Unreadable, "Is a directory"},
        {"", "", MediaError::Kind::Unreadable, "an empty path names no file"},
        {"notes.txt", "", MediaError::Kind::NotMedia, "not a media file"},
        {"pipe", "audio flac decoded flac", {}, ""},
        {"/dev/null", "", MediaError::Kind::NotMedia, "not a media file (it is empty)"},
        {"empty.mkv", "", MediaError::Kind::NotMedia, "not a media file (it is empty)"},
        {"empty.mp3", "", MediaError::Kind::NotMedia, "not a media file (it is empty)"},
        {"zeroed-header", "", MediaError::Kind::NotMedia, "not a media file"},
        {"truncated.mov", "", MediaError::Kind::Damaged, "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            const MediaProbe probe = Probe(c.path);
            EXPECT_EQ(c.streams, probe.streams.empty() ? "none" : Summary(probe.streams).front());
        } catch (const MediaError& error) {
            const std::string message = error.what();
            EXPECT_EQ(c.streams, "") << message;
            EXPECT_EQ(error.kind(), c.kind) << message;
            EXPECT_THAT(message, testing::HasSubstr(c.says));
            if (!c.path.empty()) {
                EXPECT_EQ(message.rfind(c.path + ": ", 0), 0U) << "names the file first: " << message;
            }
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
    writer.join();
    if (geteuid() != 0) { // root reads a file without read permission all the same
        chmod("x", 0);
        try {
            Probe("x");
            ADD_FAILURE() << "a file without read permission was probed";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.kind(), MediaError::Kind::Unreadable) << error.what();
            EXPECT_THAT(error.what(), testing::HasSubstr("Permission denied"));
        }
    }
}

} // namespace
