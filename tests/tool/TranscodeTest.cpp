// codec-policy transcode, run as a user runs it, on media made here with the machine's own encoders.

#include "support/NeededCoders.h"
#include "support/TempFolder.h"
#include "support/TranscodeClip.h"

#include <ClipWriter.h>
#include <Dravik/Host/SqliteSettings.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the built tool as a child process on small generated clips and judges it by what a user can
// observe: its exit status, its two output streams, its report and the files it leaves. The
// fixture makes a settings store, starts the tool on it and collects an Outcome; the JSON report
// is then boiled down to short lines that tables can list. Finished outputs are read back with
// libavformat, and in some tests with the tool's own decode, so the report is not taken at its
// word. Inputs, outputs and captured streams have separate folders, which lets a plain listing
// reveal a stray file.
extern char** environ;

namespace {

using CodecPolicyTest::TempFolder;
using Args = std::vector<std::string>;
using Tree = boost::property_tree::ptree;

// A status of -1 means that the program could not be started at all.
struct Outcome {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// The property tree keeps each JSON value as text, so tests compare with "true", "null" or "5".
// Array elements are children with empty keys, which is why loops over them ignore the key.
Tree ParseJson(const std::string& document)
{
    std::istringstream in(document);
    Tree tree;
    boost::property_tree::read_json(in, tree); // throws on a document that is not valid JSON
    return tree;
}

// The full path of program in PATH, or "" when it is not there.
std::string InPath(const std::string& program)
{
    // getenv gives null when PATH is unset; the empty string then yields no folders and the result
    // is "".
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    // Empty entries, which a shell takes as the current folder, are skipped.
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0)
            return folder + "/" + program;
    return {};
}

// Starts program with args, standard input empty, standard output and error to the files given.
pid_t Spawn(const std::string& program, Args args, const std::string& outPath, const std::string& errPath)
{
    // args is a copy, so the program's name can go in front as argv[0] without touching the
    // caller's list.
    args.insert(args.begin(), program);
    // These pointers lead into the strings of args, so args must not change between here and the
    // spawn. The list has to end in a null pointer.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in order before the program starts. O_TRUNC drops what
    // an earlier run wrote to the same files, so each Outcome holds one run's text alone.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    // posix_spawn returns an error number instead of setting errno, and it does not search PATH,
    // so program must be a path. A failure becomes -1, which Wait passes on.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

int Wait(pid_t child)
{
    // waitpid would take -1 to mean any child, so a failed spawn has to be turned away first.
    if (child < 0)
        return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by SIGTERM, signal 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The streams of a media file as "codec encoder-tag" ("h264 Lavc59.37.100 libx264"; "subrip -" without a tag),
// read with libavformat from its header alone.
std::vector<std::string> StreamsOf(const std::string& path)
{
    // Starting from null makes avformat_open_input allocate the context. It frees the context
    // itself when it fails, so the early return has nothing to close.
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0)
        return {"cannot open " + path};
    std::vector<std::string> streams;
    for (unsigned index = 0; index < context->nb_streams; ++index) {
        const AVStream& stream = *context->streams[index];
        // A stream without the tag is written as "-", so a missing tag shows up in a comparison
        // instead of shortening the list.
        const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "encoder", nullptr, 0);
        streams.push_back(std::string(avcodec_get_name(stream.codecpar->codec_id)) + " " +
                          (tag != nullptr ? tag->value : "-"));
    }
    avformat_close_input(&context);
    return streams;
}

// The bytes and file name of a file's first attachment.
std::string AttachmentOf(const std::string& path)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0)
        return "cannot open " + path;
    std::string bytes;
    // The search ends at the first attachment with a file name, since the name and colon alone
    // make bytes non-empty. A file without one gives "".
    for (unsigned index = 0; index < context->nb_streams && bytes.empty(); ++index) {
        const AVStream& stream = *context->streams[index];
        const AVDictionaryEntry* name = av_dict_get(stream.metadata, "filename", nullptr, 0);
        // libavformat hands over an attachment's content as the stream's extradata, so no packets
        // need to be read.
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_ATTACHMENT && name != nullptr)
            bytes = std::string(name->value) + ":" +
                    std::string(reinterpret_cast<const char*>(stream.codecpar->extradata),
                                static_cast<std::size_t>(stream.codecpar->extradata_size));
    }
    avformat_close_input(&context);
    return bytes;
}

// A subtitle packet: its text, its duration and its pts from the file's earliest picture, in milliseconds.
struct Line {
    std::string text;
    std::int64_t duration = 0;
    // Holds the plain pts while the file is being read, and becomes relative to the first picture
    // only once all packets are known.
    std::int64_t fromFirstPicture = 0;
};

// The packets of a file's subtitle streams. Their times are taken from the first picture: a muxer may shift
// every stream alike, and what must hold is their sync.
std::vector<Line> SubtitlePacketsOf(const std::string& path)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0)
        return {{"cannot open " + path}};
    std::vector<Line> lines;
    // Starts at the largest value so that any picture lowers it. The file must have a video
    // packet, or the offsets computed from it mean nothing.
    std::int64_t firstPicture = INT64_MAX;
    // Streams and formats count time in different units, so all times are brought to milliseconds
    // before they are compared.
    const AVRational milliseconds{1, 1000};
    AVPacket* packet = av_packet_alloc();
    // av_read_frame returns a negative value at the end of the file and on an error alike, so
    // either one ends the loop with the lines read so far.
    while (packet != nullptr && av_read_frame(context, packet) >= 0) {
        const AVStream& stream = *context->streams[packet->stream_index];
        const std::int64_t pts = av_rescale_q(packet->pts, stream.time_base, milliseconds);
        // Packets arrive in decoding order, in which a later picture may come before an earlier
        // one. The minimum is needed, not the first pts seen.
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            firstPicture = std::min(firstPicture, pts);
        // The text is copied into a string because the packet's data is released at the end of
        // this round.
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
            lines.push_back(
                {std::string(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size)),
                 av_rescale_q(packet->duration, stream.time_base, milliseconds), pts});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    // This has to wait for the end of the file, as the earliest picture may be read after a
    // subtitle.
    for (Line& line : lines)
        line.fromFirstPicture -= firstPicture;
    return lines;
}

// "400 First line": a line's text and duration, which a copy keeps exactly.
std::vector<std::string> TextsOf(const std::vector<Line>& lines)
{
    // Start times are left out on purpose: text and duration must match exactly, while times are
    // compared with a tolerance.
    std::vector<std::string> texts;
    for (const Line& line : lines)
        texts.push_back(std::to_string(line.duration) + " " + line.text);
    return texts;
}

// "0 video h264: h264 by libx264 into 0", "2 subtitle subrip: copied into 2", "2 subtitle subrip: left out",
// "0 video h264: failed" as one stream of the JSON report says it.
std::string StreamSummary(const Tree& stream)
{
    const std::string head = stream.get<std::string>("index") + " " + stream.get<std::string>("type") + " " +
                             stream.get<std::string>("codec") + ": ";
    const std::string fate = stream.get<std::string>("fate");
    // The fields read depend on the fate: a transcoded stream has an encoder and an output index,
    // a copied one only the index. Any other fate, such as "left out" or "failed", is shown as it
    // stands.
    if (fate == "transcoded")
        return head + stream.get<std::string>("outputCodec") + " by " + stream.get<std::string>("encoding.encoder") +
               " into " + stream.get<std::string>("output");
    if (fate == "copied")
        return head + "copied into " + stream.get<std::string>("output");
    return head + fate;
}

// Keeps the order of the report, so a comparison with an expected list also checks the order of
// the streams.
std::vector<std::string> Summaries(const Tree& report)
{
    std::vector<std::string> summaries;
    for (const auto& [unused, stream] : report.get_child("streams"))
        summaries.push_back(StreamSummary(stream));
    return summaries;
}

// The tool against the shared clip (a second of h264 and opus in Matroska) and clips made beside it.
class Transcode : public testing::Test {
protected:
    static constexpr int FRAMES = CodecPolicyTest::TranscodeClip::FRAMES;

    // Lists the decoders and then the encoders that the cases rely on, including libx264rgb as the
    // fallback and libshine for the stored order. A case that needs another coder should add it
    // here, so that a machine without it is noticed before the test body runs.
    static std::string MissingCoders()
    {
        return TestSupport::MissingCoders(
            {"h264", "opus", "aac", "mp3", "mpeg4"},
            {"libx264", "libx264rgb", "libopus", "aac", "libmp3lame", "libshine", "mpeg4", "libvorbis"});
    }

    // One clip serves all tests of the suite, so a test may read it but must leave it unchanged.
    static void SetUpTestSuite() { clip = std::make_unique<CodecPolicyTest::TranscodeClip>(); }
    static void TearDownTestSuite() { clip.reset(); }
    static std::string Clip() { return clip->Path(); }

    // A skip or a fatal failure here keeps the test body from running, so the tests can count on
    // the coders and the clip.
    void SetUp() override
    {
        SKIP_OR_FAIL_IF_MISSING(MissingCoders());
        ASSERT_EQ(clip->Error(), "");
    }

    // Each start writes to the same two files, so a child has to be finished before the next one
    // is started. Use this with Finish when a test must act while the tool runs, otherwise Tool.
    pid_t Start(const Args& args, const std::string& storePath) const
    {
        Args all{"--store", storePath};
        all.insert(all.end(), args.begin(), args.end());
        return Spawn(CODEC_POLICY_TOOL, all, output.File("out"), output.File("err"));
    }

    Outcome Finish(pid_t child) const
    {
        Outcome outcome;
        // The wait comes before the reads because the two files are complete only once the child
        // has ended.
        outcome.status = Wait(child);
        outcome.out = CodecPolicyTest::ReadBytes(output.File("out"));
        outcome.err = CodecPolicyTest::ReadBytes(output.File("err"));
        return outcome;
    }

    Outcome Tool(const Args& args, const std::string& storePath) const { return Finish(Start(args, storePath)); }

    // A store of its own with those edits made by the tool; it exists, so stderr holds no missing-store note.
    std::string StoreWith(const std::vector<Args>& edits)
    {
        // The counter gives each store a new file name, so edits made for one case cannot reach
        // the next.
        const std::string path = folder.File("store" + std::to_string(stores++) + ".db");
        // The unnamed object lives for this statement only, so it is gone before the tool opens
        // the store.
        Dravik::Host::SqliteSettings{path};
        for (const Args& edit : edits) {
            const Outcome edited = Tool(edit, path);
            // EXPECT is used because a gtest ASSERT can only return from a function without a
            // result.
            EXPECT_EQ(edited.status, 0) << testing::PrintToString(edit) << edited.err;
        }
        return path;
    }

    // The frames the tool's own decode gives of each stream of path, "video 25", "audio 50".
    std::vector<std::string> DecodedFrames(const std::string& path)
    {
        // Decodes under a fresh store without edits, so a policy set for the transcode does not
        // affect the check. This run replaces the captured output files; earlier Outcomes hold
        // their own copies.
        const Outcome decoded = Tool({"decode", "--json", path}, StoreWith({}));
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        const Tree report = ParseJson(decoded.out);
        std::vector<std::string> frames;
        for (const auto& [unused, stream] : report.get_child("files").front().second.get_child("streams"))
            frames.push_back(stream.get<std::string>("type") + " " + stream.get<std::string>("frames"));
        return frames;
    }

    static std::unique_ptr<CodecPolicyTest::TranscodeClip> clip;
    TempFolder folder;  // stores and inputs
    TempFolder written; // the outputs alone
    TempFolder output;  // the tool's standard output and error
    int stores = 0;
};

std::unique_ptr<CodecPolicyTest::TranscodeClip> Transcode::clip;

// Builds the expected tag from the libavcodec this test runs with, so no version is written into
// the tables. It holds as long as the tool uses the same library version.
std::string Lavc(const std::string& encoder)
{
    const unsigned version = avcodec_version();
    return "Lavc" + std::to_string(AV_VERSION_MAJOR(version)) + "." + std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version)) + " " + encoder;
}

TEST_F(Transcode, EncodesEachStreamUnderTheStoredEncoderPolicyAndTagsItAsFFmpegDoes)
{
    // The columns follow one run: edits go into the store, args follow the two paths, out names
    // the file, and the last three are what the report and the finished file must show.
    struct Case {
        std::vector<Args> edits;
        Args args;
        std::string out;
        std::vector<std::string> streams;    // as StreamSummary gives them
        std::vector<std::string> readBack;   // the output's streams as StreamsOf reads them
        std::vector<std::string> passedOver; // "encoder: reason" of each stream's encoders passed over
    };
    const std::string libx264 = Lavc("libx264");
    // Failure numbers for an encoder count frames from 1, and 0 makes it fail at opening. That is
    // why the last two cases end with the same encoder but give different reasons. "aac -" and
    // "mp3 -" expect no encoder tag on the sound stream of an mp4 file.
    const Case cases[] = {
        {{},
         {},
         "default.mp4",
         {"0 video h264: h264 by libx264 into 0", "1 audio opus: aac by aac into 1"},
         {"h264 " + libx264, "aac -"},
         {}},
        {{},
         {"--video", "mpeg4", "--audio", "mp3"},
         "given.mp4",
         {"0 video h264: mpeg4 by mpeg4 into 0", "1 audio opus: mp3 by libmp3lame into 1"},
         {"mpeg4 " + Lavc("mpeg4"), "mp3 -"},
         {}},
        // Matroska tags every stream; its default sound is vorbis, by libvorbis.
        {{},
         {},
         "default.mkv",
         {"0 video h264: h264 by libx264 into 0", "1 audio opus: vorbis by libvorbis into 1"},
         {"h264 " + libx264, "vorbis " + Lavc("libvorbis")},
         {}},
        // The stored encoder order is what runs.
        {{{"--encoders", "order", "mp3", "libshine"}},
         {"--audio", "mp3"},
         "ordered.mkv",
         {"0 video h264: h264 by libx264 into 0", "1 audio opus: mp3 by libshine into 1"},
         {"h264 " + libx264, "mp3 " + Lavc("libshine")},
         {}},
        // An encoder that fails before its first packet gives way to the next candidate, which takes RGB.
        {{},
         {"--simulate-failure", "libx264:3"},
         "fallback.mkv",
         {"0 video h264: h264 by libx264rgb into 0", "1 audio opus: vorbis by libvorbis into 1"},
         {"h264 " + Lavc("libx264rgb"), "vorbis " + Lavc("libvorbis")},
         {"libx264: failed on a frame: Generic error in an external library"}},
        {{},
         {"--simulate-failure", "libx264:0"},
         "unopened.mp4",
         {"0 video h264: h264 by libx264rgb into 0", "1 audio opus: aac by aac into 1"},
         {"h264 " + Lavc("libx264rgb"), "aac -"},
         {"libx264: simulated failure at opening"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.out + " " + testing::PrintToString(each.args));
        const std::string out = written.File(each.out);
        Args args{"transcode", "--json", Clip(), out};
        args.insert(args.end(), each.args.begin(), each.args.end());
        const Outcome outcome = Tool(args, StoreWith(each.edits));
        // Fatal, because without a successful run there is no report worth parsing below.
        ASSERT_EQ(outcome.status, 0) << outcome.err << outcome.out;
        EXPECT_EQ(outcome.err, "");
        const Tree report = ParseJson(outcome.out);
        EXPECT_EQ(report.get<std::string>("written"), "true");
        EXPECT_EQ(report.get<std::string>("output"), out);
        EXPECT_EQ(Summaries(report), each.streams);
        std::vector<std::string> passedOver;
        for (const auto& [unused, stream] : report.get_child("streams")) {
            // No decoded frame may get lost on the way to the encoder. In the fallback case this
            // means that the replacement also received the frames the failed encoder had already
            // taken.
            EXPECT_EQ(stream.get<std::string>("decoding.frames"), stream.get<std::string>("encoding.framesIn"));
            EXPECT_GT(stream.get<int>("encoding.packetsOut"), 0);
            // The tag in the report is the one the file carries, where the format keeps it.
            EXPECT_EQ(stream.get<std::string>("encoderTag"), Lavc(stream.get<std::string>("encoding.encoder")));
            for (const auto& [unusedToo, coder] : stream.get_child("encoding.passedOver"))
                passedOver.push_back(coder.get<std::string>("name") + ": " + coder.get<std::string>("reason"));
        }
        // Collected over both streams, so an encoder passed over in the stream that should be
        // untouched fails the comparison too.
        EXPECT_EQ(passedOver, each.passedOver);
        EXPECT_EQ(StreamsOf(out), each.readBack);
        // Whole: every picture of the source decodes from the output.
        const std::vector<std::string> frames = DecodedFrames(out);
        // Fatal, because the next two lines index both entries.
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0], "video " + std::to_string(FRAMES));
        // The number of audio frames is left open: codecs cut sound into frames of different
        // lengths, 1024 samples for common AAC and 1152 for MP3.
        EXPECT_THAT(frames[1], testing::StartsWith("audio "));
    }
    // Each case writes under a name of its own, so the count of files equals the count of cases
    // unless a temporary file stayed behind.
    EXPECT_EQ(written.Names().size(), std::size(cases)) << "one file per case, and nothing else";

    // The text report says the same, with the encoder's input and the output's path last.
    const std::string out = written.File("text.mp4");
    // Here the option comes after both paths, and the text form is used instead of JSON.
    const Outcome text = Tool({"transcode", Clip(), out, "--simulate-failure", "libx264:0"}, StoreWith({}));
    EXPECT_EQ(text.status, 0) << text.err;
    // The 25s written out here have to agree with FRAMES, the number of pictures in the shared
    // clip.
    EXPECT_THAT(text.out, testing::StartsWith(Clip() + " to " + out +
                                              " (mp4)\n  stream 0 (video, h264): to h264, "
                                              "output stream 0\n    decoded by h264; encoded "
                                              "by libx264rgb\n    frames: 25 decoded, 25 "
                                              "encoded; packets: 25\n"));
    EXPECT_THAT(text.out, testing::HasSubstr("\n    encoder passed over libx264: simulated failure at opening\n"));
    // The pixel format is matched by pattern only, so the test does not depend on which one the
    // encoder is given. The sizes and the source format are fixed.
    EXPECT_THAT(text.out,
                testing::ContainsRegex("\n    encoder input: [a-z0-9]+ 64x64, converted from yuv420p 64x64\n"));
    EXPECT_THAT(text.out, testing::HasSubstr("\n  stream 1 (audio, opus): to aac, output stream 1\n"));
    EXPECT_THAT(text.out, testing::EndsWith("\nwritten: " + out + "\n"));
}

TEST_F(Transcode, RefusesBeforeAnyWorkAndLeavesEveryFileAsItWas)
{
    const std::string plain = StoreWith({});
    const std::string existing = written.File("existing.mp4");
    CodecPolicyTest::WriteBytes(existing, "an older file\n");
    const std::string link = folder.File("linked.mkv");
    // A hard link is the same file under another name. Comparing paths would not notice it, so
    // this case requires the tool to recognise the file itself. The link can only be made when
    // both folders are on one file system.
    ASSERT_EQ(::link(Clip().c_str(), link.c_str()), 0);
    const std::string text = folder.File("notes.txt");
    CodecPolicyTest::WriteBytes(text, "not media\n");
    const std::string out = written.File("out.mp4");
    struct Refusal {
        Args args;
        std::string message;    // what the one line on stderr holds
        bool storeKnown = true; // the parser's own refusals come before the store is known: null
    };
    // The cases cover bad paths, codecs the format cannot hold, faulty failure requests, wrong
    // arguments and unusable inputs. Zero is refused for the decoder h264 because its packets
    // count from 1, whereas for an encoder it stands for opening. A bare "opus" is refused since
    // it names a decoder and an encoder.
    const Refusal refusals[] = {
        {{Clip(), existing}, "\"" + existing + "\" exists; --overwrite replaces it"},
        {{Clip(), Clip()}, "is the input itself"},
        {{Clip(), link, "--overwrite"}, "\"" + link + "\" is the input itself"},
        {{Clip(), written.File("missing/out.mp4")},
         "its folder \"" + written.File("missing") + "\" cannot be used: No such file or directory"},
        {{Clip(), out, "--video", "h265"}, "--video: \"h265\" is no video codec FFmpeg knows; did you mean \"hevc\"?"},
        {{Clip(), out, "--audio", "h264"}, "--audio: \"h264\" is a video codec, not an audio one"},
        {{Clip(), out, "--video", "theora"}, "--video: the mp4 format cannot hold theora; it holds "},
        {{Clip(), written.File("out.webm"), "--audio", "aac"}, "--audio: the webm format cannot hold aac; it holds "},
        {{Clip(), written.File("out.unknown")}, "FFmpeg has no output format for that name"},
        {{Clip(), out, "--simulate-failure", "libx246:1"},
         "this FFmpeg has no decoder or encoder \"libx246\"; did you mean \"libx264\"?"},
        {{Clip(), out, "--simulate-failure", "opus:1"},
         "\"opus\" is both a decoder and an encoder; give decoder:opus:N or encoder:opus:N"},
        {{Clip(), out, "--simulate-failure", "decoder:libx264:1"}, "this FFmpeg has no decoder \"libx264\""},
        {{Clip(), out, "--simulate-failure", "encoder:h264:1"}, "this FFmpeg has no encoder \"h264\""},
        {{Clip(), out, "--simulate-failure", "h264:0"}, "the decoder \"h264\" fails at a packet, numbered from 1"},
        {{Clip(), out, "--simulate-failure", "libx264"}, "--simulate-failure needs CODER:N"},
        {{Clip(), out, "--simulate-failure", "libx264:-1"}, "was given \"libx264:-1\""},
        {{Clip(), out, "--video", "h264", "--video", "mpeg4"}, "--video is given twice"},
        {{Clip()}, "transcode needs IN and OUT"},
        {{Clip(), out, out}, "unexpected argument"},
        {{"--encoders", Clip(), out}, "transcode follows both policies", false},
        {{folder.File("missing.mkv"), out}, "missing.mkv: cannot open: No such file or directory"},
        {{text, out}, "not a media file this FFmpeg can read"},
    };
    for (const Refusal& refusal : refusals) {
        // Each refusal runs in both forms, since the line on stderr must be the same whether or
        // not a JSON document goes to stdout.
        for (const bool json : {false, true}) {
            SCOPED_TRACE(testing::PrintToString(refusal.args) + (json ? " --json" : ""));
            Args args{"transcode"};
            if (json)
                args.emplace_back("--json");
            args.insert(args.end(), refusal.args.begin(), refusal.args.end());
            const Outcome outcome = Tool(args, plain);
            // Status 2 stands for a request refused before work began; a transcode that fails
            // during its work ends with 3.
            EXPECT_EQ(outcome.status, 2);
            EXPECT_THAT(outcome.err, testing::StartsWith("codec-policy: error: "));
            EXPECT_THAT(outcome.err, testing::HasSubstr(refusal.message));
            // Exactly one newline means exactly one line, so no second message or usage text may
            // follow the error.
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
            if (json) {
                // The one document, with the refusal in it.
                const Tree report = ParseJson(outcome.out);
                // A JSON null reads back as the text "null", which is what a refusal by the parser
                // must show for the store.
                EXPECT_EQ(report.get<std::string>("store"), refusal.storeKnown ? plain : "null");
                EXPECT_EQ(report.get<std::string>("written"), "false");
                // The error in the document is the line on stderr without its prefix and its
                // newline.
                EXPECT_EQ("codec-policy: error: " + report.get<std::string>("error") + "\n", outcome.err);
                EXPECT_EQ(report.get_child("streams").size(), 0u);
            } else {
                EXPECT_EQ(outcome.out, "");
            }
            // Checked after every run, not once at the end, so a leftover file is blamed on the
            // case that made it.
            EXPECT_EQ(written.Names(), std::vector<std::string>{"existing.mp4"});
            EXPECT_EQ(CodecPolicyTest::ReadBytes(existing), "an older file\n");
            EXPECT_EQ(CodecPolicyTest::ReadBytes(link), CodecPolicyTest::ReadBytes(Clip()));
        }
    }

    // With --overwrite the old file gives way to a whole new one, and nothing else is left beside it.
    const Outcome replaced = Tool({"transcode", Clip(), existing, "--overwrite"}, plain);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(written.Names(), std::vector<std::string>{"existing.mp4"});
    // Reading the streams back proves that the old text really was replaced by a media file.
    EXPECT_EQ(StreamsOf(existing), (std::vector<std::string>{"h264 " + Lavc("libx264"), "aac -"}));
}

TEST_F(Transcode, AStreamThatCannotBeDecodedOrEncodedEndsItWithStatusThreeAndNothingWritten)
{
    // A pinned coder has no fallback.
    const std::string pinned =
        StoreWith({{"--encoders", "exclusive", "h264", "libx264"}, {"exclusive", "h264", "h264"}});
    const std::string existing = written.File("existing.mkv");
    CodecPolicyTest::WriteBytes(existing, "an older file\n");
    struct Case {
        Args args;
        // Compared as a beginning only, so a case can stop where FFmpeg's own wording would
        // follow.
        std::string failure; // the report's error
    };
    const std::string out = written.File("out.mp4");
    // Under the default policy, failures of libx264 lead to libx264rgb; here the same kind of
    // failure must end the transcode. The third case aims at an existing file with --overwrite, to
    // show that permission to replace it does not cost the old file when the new one fails.
    const Case cases[] = {
        {{Clip(), out, "--simulate-failure", "libx264:5"},
         "stream 0: encoding failed: the pinned encoder libx264 failed: failed on a frame: Generic error in an "
         "external library"},
        {{Clip(), out, "--simulate-failure", "libx264:0"},
         "stream 0: encoding failed: the pinned encoder libx264 did not open: simulated failure at opening"},
        {{Clip(), existing, "--overwrite", "--simulate-failure", "libx264:5"}, "stream 0: encoding failed: "},
        {{Clip(), out, "--simulate-failure", "h264:3"},
         "stream 0: decoding failed: the pinned decoder h264 failed: failed on a packet: "},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args));
        Args args{"transcode", "--json"};
        args.insert(args.end(), each.args.begin(), each.args.end());
        const Outcome outcome = Tool(args, pinned);
        EXPECT_EQ(outcome.status, 3) << outcome.err;
        const Tree report = ParseJson(outcome.out);
        EXPECT_EQ(report.get<std::string>("written"), "false");
        EXPECT_THAT(report.get<std::string>("error"), testing::StartsWith(each.failure));
        // The simulated failures all hit the h264 picture stream, which is the first one in the
        // report.
        EXPECT_EQ(report.get_child("streams").front().second.get<std::string>("fate"), "failed");
        // args[1] is taken as the output path, so each case has to begin with IN and then OUT. The
        // line on stderr is the report's error with that path added.
        EXPECT_EQ(outcome.err, "codec-policy: error: " + report.get<std::string>("error") + "; " + each.args[1] +
                                   " was not written\n");
        // The same listing must hold after each case: the older file is there from the start, and
        // neither out.mp4 nor a temporary file may join it.
        EXPECT_EQ(written.Names(), std::vector<std::string>{"existing.mkv"}) << "no output, no stray file";
        EXPECT_EQ(CodecPolicyTest::ReadBytes(existing), "an older file\n");
    }
}

// Attachments go where the format keeps them (Matroska, by their MIME type) and data streams nowhere, each with
// a note when left out; a stream without packets is copied as it is.
TEST_F(Transcode, CopiesAttachmentsWhereTheyAreKeptAndLeavesOutDataWithANote)
{
    struct Case {
        std::string in;
        ClipWriter::ClipShape extras;
        std::string out;
        std::vector<std::string> streams; // as StreamSummary gives them, with the note
        std::vector<std::string> written; // the output's streams as StreamsOf reads them
    };
    // Gives three streams: pictures, a subtitle stream without any packets and a font of 4096
    // bytes as an attachment.
    ClipWriter::ClipShape font;
    font.videoFrames = FRAMES;
    font.fontBytes = 4096;
    font.emptyStreams = {"subrip"};
    // The data stream goes into an MPEG transport stream file, and the output is Matroska.
    ClipWriter::ClipShape data;
    data.videoFrames = FRAMES;
    data.emptyStreams = {"timed_id3"};
    const std::string x264 = "h264 " + Lavc("libx264");
    // The first two cases use the same input, so the difference in their results comes from the
    // output format alone. A stream that is kept has no note, which shows as "(null)".
    const Case cases[] = {
        {"font.mkv",
         font,
         "font.mkv",
         {"0 video h264: h264 by libx264 into 0 (null)", "1 subtitle subrip: copied into 1 (null)",
          "2 attachment ttf: copied into 2 (null)"},
         {x264, "subrip -", "ttf -"}},
        {"font.mkv",
         font,
         "font.mp4",
         {"0 video h264: h264 by libx264 into 0 (null)",
          "1 subtitle subrip: left out (the mp4 format cannot hold subrip)",
          "2 attachment ttf: left out (the mp4 format cannot hold ttf)"},
         {x264}},
        {"data.ts",
         data,
         "data.mkv",
         {"0 video h264: h264 by libx264 into 0 (null)", "1 data timed_id3: left out (data streams are not written)"},
         {x264}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.out);
        const std::string in = folder.File(each.in);
        // With libx264 as the only encoder the clip has no sound, so the extra streams follow
        // directly after the pictures.
        ClipWriter::WriteClip(in, {"libx264"}, each.extras);
        const std::string out = written.File(each.out);
        const Outcome outcome = Tool({"transcode", "--json", in, out}, StoreWith({}));
        ASSERT_EQ(outcome.status, 0) << outcome.err << outcome.out;
        const Tree report = ParseJson(outcome.out);
        std::vector<std::string> streams;
        for (const auto& [unused, stream] : report.get_child("streams"))
            streams.push_back(StreamSummary(stream) + " (" + stream.get<std::string>("note") + ")");
        EXPECT_EQ(streams, each.streams);
        EXPECT_EQ(StreamsOf(out), each.written);
        EXPECT_EQ(DecodedFrames(out).front(), "video " + std::to_string(FRAMES));
        // Picks the one case that has a font and keeps all three streams. In the mp4 output there
        // is no attachment to compare.
        if (each.extras.fontBytes > 0 && each.written.size() == 3) {
            EXPECT_EQ(AttachmentOf(out), AttachmentOf(in)) << "the font, byte for byte";
            // Two empty results would also be equal, so the size is checked as well: 9 characters
            // of "font.ttf:" and 4096 bytes make 4105.
            EXPECT_EQ(AttachmentOf(out).size(), std::string("font.ttf:").size() + each.extras.fontBytes);
        }
    }
}

// A decoder that fails mid-stream gives way to the next candidate, as decode's do, and is reported at its
// switch alone: it decoded, so it was not passed over.
TEST_F(Transcode, ADecoderThatFailsMidStreamGivesWayToTheNextAndIsReportedAtItsSwitch)
{
    // The failure is asked for as "decoder:opus:5" because opus names an encoder too, and a bare
    // name would be refused.
    const std::string out = written.File("switched.mkv");
    const Outcome outcome =
        Tool({"transcode", "--json", Clip(), out, "--simulate-failure", "decoder:opus:5"}, StoreWith({}));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const Tree report = ParseJson(outcome.out);
    EXPECT_EQ(report.get<std::string>("written"), "true");
    // The sound is the second stream of the shared clip, hence one step past the first element.
    const Tree& sound = std::next(report.get_child("streams").begin())->second;
    const Tree& switches = sound.get_child("decoding.switches");
    // Fatal, because front() on an empty list would be undefined. One switch also means that the
    // replacement ran to the end without failing.
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches.front().second.get<std::string>("from"), "opus");
    EXPECT_EQ(switches.front().second.get<std::string>("to"), "libopus");
    // Packets count from 1, so the switch is reported at the very packet that was made to fail.
    EXPECT_EQ(switches.front().second.get<std::string>("packet"), "5");
    for (const auto& [unused, coder] : sound.get_child("decoding.passedOver"))
        EXPECT_NE(coder.get<std::string>("name"), "opus");
    const Tree& picture = report.get_child("streams").front().second;
    EXPECT_EQ(picture.get_child("decoding.switches").size(), 0u) << "the other stream's decoder is left alone";
    EXPECT_EQ(StreamsOf(out), (std::vector<std::string>{"h264 " + Lavc("libx264"), "vorbis " + Lavc("libvorbis")}));
}

// Whether pid holds a file open in folder: the output, named or not, once the transcode has begun.
bool WritesInto(pid_t pid, const std::string& folder)
{
    // On Linux this folder holds one symbolic link per open descriptor, leading to the file behind
    // it. A file without a name still shows a path in its folder, so it is found before the output
    // gets its name.
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    // The listing cannot be opened once the process is gone, and that counts as not writing.
    DIR* listing = ::opendir(fds.c_str());
    if (listing == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        char target[4096];
        // readlink does not add a terminating zero, so the string is built from the returned
        // length. The entries "." and ".." are not links; the call fails on them and they are
        // skipped.
        const ssize_t length = ::readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        // The slash at the end keeps a folder such as /tmp/a from matching files in /tmp/ab. rfind
        // with position 0 tests for a beginning only.
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)).rfind(folder + "/", 0) == 0)
            found = true;
    }
    ::closedir(listing);
    return found;
}

TEST_F(Transcode, AnInterruptedTranscodeLeavesNothingAndEndsByItsSignalUnlessItsOutputWasInPlace)
{
    // Long enough that it is still at work when the signal comes.
    const std::string longClip = folder.File("long.mkv");
    // 250 pictures of 640x360 with ten seconds of sound are far more work than the shared clip,
    // which leaves time for the signal to arrive.
    ClipWriter::ClipShape shape;
    shape.videoFrames = 250;
    shape.width = 640;
    shape.height = 360;
    shape.audioSeconds = 10;
    ClipWriter::WriteClip(longClip, {"libx264", "libopus"}, shape);
    const std::string plain = StoreWith({});
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Started without waiting, since the signal has to be sent while the tool is working.
        const pid_t child = Start({"transcode", longClip, written.File("long.mp4")}, plain);
        // Must be fatal: kill with -1 would send the signal to every process the user may signal,
        // not to one child.
        ASSERT_GT(child, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits for the output file to be open, so that the signal interrupts a transcode under
        // way and not the tool's start. The deadline only ends the wait; the signal is sent even
        // then.
        while (!WritesInto(child, written.Path()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A child that has already ended stays known to the system until Finish waits for it. The
        // call therefore still succeeds and cannot reach an unrelated process.
        ASSERT_EQ(::kill(child, signal), 0);
        const Outcome outcome = Finish(child);
        // The test cannot control which comes first, the signal or the finished output, so both
        // endings are accepted and each is checked in full.
        if (outcome.status == 0) {
            // The signal came once the whole output was in place: too late to stop it, so it succeeded.
            EXPECT_THAT(outcome.out, testing::EndsWith("written: " + written.File("long.mp4") + "\n"));
            EXPECT_EQ(StreamsOf(written.File("long.mp4")),
                      (std::vector<std::string>{"h264 " + Lavc("libx264"), "aac -"}));
            // The file has to go, or the next signal's run would be refused because its output
            // exists.
            ASSERT_EQ(::unlink(written.File("long.mp4").c_str()), 0);
            continue;
        }
        // For SIGTERM, SIGINT and SIGHUP this is 143, 130 and 129.
        EXPECT_EQ(outcome.status, 128 + signal) << outcome.err << outcome.out;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "codec-policy: error: interrupted; " + written.File("long.mp4") + " was not written\n");
        EXPECT_EQ(written.Names(), std::vector<std::string>{});
    }
}

TEST_F(Transcode, SubtitlesAreCopiedWhereTheFormatHoldsThemAndLeftOutElsewhere)
{
    const std::string ffmpeg = InPath("ffmpeg");
    // An empty text tells the macro that nothing is missing, and the test goes on.
    SKIP_OR_FAIL_IF_MISSING(ffmpeg.empty() ? "the ffmpeg program (Debian package ffmpeg) is not installed" : "");
    const std::string subtitles = folder.File("lines.srt");
    CodecPolicyTest::WriteBytes(subtitles, "1\n00:00:00,000 --> 00:00:00,400\nFirst line\n\n"
                                           "2\n00:00:00,500 --> 00:00:00,900\nSecond line\n");
    const std::string withSubtitles = folder.File("subtitled.mkv");
    // The ffmpeg program only adds the subtitles: "-c copy" leaves the clip's streams unencoded.
    // The order of the two maps puts the subtitle after picture and sound, as stream 2.
    ASSERT_EQ(Wait(Spawn(ffmpeg,
                         {"-nostdin", "-v", "error", "-i", Clip(), "-i", subtitles, "-map", "0", "-map", "1", "-c",
                          "copy", withSubtitles},
                         output.File("ffmpeg.out"), output.File("ffmpeg.err"))),
              0)
        << CodecPolicyTest::ReadBytes(output.File("ffmpeg.err"));
    // The expected packets are read from the input itself, so the output is compared with what the
    // tool was really given.
    const std::vector<Line> lines = SubtitlePacketsOf(withSubtitles);
    // Both lines last 400 ms, from 0 to 400 and from 500 to 900. The check is fatal because an
    // empty list here would let later comparisons pass without testing anything.
    ASSERT_EQ(TextsOf(lines), (std::vector<std::string>{"400 First line", "400 Second line"}));

    struct Case {
        std::string out;
        std::vector<std::string> streams; // as StreamSummary gives them
        std::string note;                 // of the subtitle stream
        // Left empty where the subtitle stream must be missing from the output.
        std::vector<Line> subtitlePackets;
    };
    const Case cases[] = {
        {"subtitled.mkv",
         {"0 video h264: h264 by libx264 into 0", "1 audio opus: vorbis by libvorbis into 1",
          "2 subtitle subrip: copied into 2"},
         "null",
         lines},
        {"subtitled.mp4",
         {"0 video h264: h264 by libx264 into 0", "1 audio opus: aac by aac into 1", "2 subtitle subrip: left out"},
         "the mp4 format cannot hold subrip",
         {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.out);
        const std::string out = written.File(each.out);
        const Outcome outcome = Tool({"transcode", "--json", withSubtitles, out}, StoreWith({}));
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const Tree report = ParseJson(outcome.out);
        EXPECT_EQ(Summaries(report), each.streams);
        EXPECT_EQ(report.get_child("streams").back().second.get<std::string>("note"), each.note);
        // A copied or left out stream never goes through a decoder, so the report has null in
        // place of the decoding details.
        EXPECT_EQ(report.get_child("streams").back().second.get<std::string>("decoding"), "null");
        const std::vector<Line> copied = SubtitlePacketsOf(out);
        // This also compares the number of lines, which the loop below relies on, as it stops at
        // the end of the shorter list.
        EXPECT_EQ(TextsOf(copied), TextsOf(each.subtitlePackets));
        // The pictures' timestamps are on the encoder's frame grid (a tick per frame, as the ffmpeg program has
        // them): the lines keep their place against the pictures within half a frame of 25 per second.
        for (std::size_t at = 0; at < copied.size() && at < each.subtitlePackets.size(); ++at) {
            EXPECT_LE(std::llabs(copied[at].fromFirstPicture - each.subtitlePackets[at].fromFirstPicture), 20)
                << copied[at].text;
        }
        // The report lists three streams in both cases. Matroska holds all three, while mp4 lacks
        // the subtitle and holds two.
        EXPECT_EQ(StreamsOf(out).size(), each.streams.size() - (each.subtitlePackets.empty() ? 1 : 0));
    }
    // The text report has to give the same reason as the JSON note, on the stream's own line and
    // directly before the closing path.
    const Outcome text = Tool({"transcode", withSubtitles, written.File("text.mp4")}, StoreWith({}));
    EXPECT_THAT(text.out, testing::HasSubstr("\n  stream 2 (subtitle, subrip): left out: the mp4 format cannot hold "
                                             "subrip\nwritten: "));
}

} // namespace
