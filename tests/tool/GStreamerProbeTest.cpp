// codec-policy probe --framework gstreamer, run as a user runs it on clips made
// here: every stream is reported with its caps and why it was not decoded, and
// the exit status is FFmpeg's: 2 for a file GStreamer cannot read, 3 for a
// stream left undecoded.

#include "ClipWriter.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using CodecPolicyTest::TempFolder;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class GStreamerProbe : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clips_ = new TempFolder("gstreamer-probe-tool-test");
        ClipWriter::WriteClip(clips_->File("h264-aac.mp4"), {"libx264", "aac"});
        ClipWriter::WriteClip(clips_->File("vp9-opus.mkv"), {"libvpx-vp9", "libopus"});
        ClipWriter::WriteClip(clips_->File("vp9-10bit.mkv"), {"libvpx-vp9:yuv420p10le"});
        ClipWriter::WriteClip(clips_->File("opus.mkv"), {"libopus"});
        const std::string whole = CodecPolicyTest::ReadBytes(clips_->File("h264-aac.mp4"));
        CodecPolicyTest::WriteBytes(clips_->File("cut.mp4"), whole.substr(0, whole.size() / 8));
        CodecPolicyTest::WriteBytes(clips_->File("notes.txt"), "shopping: bread, milk\n");
        // Its headers whole and no audio packet after them: oggdemux reads it, opusdec gets nothing to decode.
        ClipWriter::WriteClip(clips_->File("opus.ogg"), {"libopus"});
        CodecPolicyTest::WriteBytes(clips_->File("opus-cut.ogg"),
                                    CodecPolicyTest::ReadBytes(clips_->File("opus.ogg")).substr(0, 512));
        // Cut where the pictures are read and the sound's first frame is not.
        ClipWriter::WriteClip(clips_->File("h264-flac.mkv"), {"libx264", "flac"});
        const std::string both = CodecPolicyTest::ReadBytes(clips_->File("h264-flac.mkv"));
        CodecPolicyTest::WriteBytes(clips_->File("h264-flac-cut.mkv"), both.substr(0, both.size() * 3 / 10));
    }
    static void TearDownTestSuite()
    {
        delete clips_;
        clips_ = nullptr;
    }

    // The tool on this test's store, with GStreamer; stdout and stderr apart.
    Outcome Tool(const std::vector<std::string>& args) const
    {
        std::string command = std::string("'") + CODEC_POLICY_TOOL + "' --store '" + folder_.File("settings.db") +
                              "' --framework gstreamer";
        for (const std::string& arg : args)
            command += " '" + arg + "'";
        command += " >'" + folder_.File("out") + "' 2>'" + folder_.File("err") + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, CodecPolicyTest::ReadBytes(folder_.File("out")),
                CodecPolicyTest::ReadBytes(folder_.File("err"))};
    }

    static std::string Clip(const std::string& name) { return clips_->File(name); }

    TempFolder folder_{"gstreamer-probe-tool-store"};
    static TempFolder* clips_;
};

TempFolder* GStreamerProbe::clips_ = nullptr;

TEST_F(GStreamerProbe, RefusesAFileItCannotReadWithFFmpegsStatus)
{
    struct Case {
        std::string file;
        std::string error; // what follows the path on standard error and in the JSON's message
        std::string kind;  // the JSON's error kind, as FFmpeg's side names it
    };
    for (const Case& c : {Case{"notes.txt", ": not media: ", "not-media"}, Case{"cut.mp4", ": damaged: ", "damaged"},
                          // Every stream's decoder failed on what it was given.
                          Case{"opus-cut.ogg", ": damaged: no stream's decoder could decode", "damaged"},
                          Case{"missing.mkv", ": cannot open: no such file", "unreadable"}}) {
        const Outcome text = Tool({"probe", Clip(c.file)});
        EXPECT_EQ(text.status, 2) << c.file << '\n' << text.out << text.err;
        EXPECT_THAT(text.err, testing::HasSubstr("codec-policy: error: " + Clip(c.file) + c.error)) << text.err;
        EXPECT_EQ(text.out, "") << c.file;
        const Outcome json = Tool({"probe", "--json", Clip(c.file)});
        EXPECT_EQ(json.status, 2) << c.file;
        EXPECT_THAT(json.out, testing::HasSubstr("\"error\": {\"kind\": \"" + c.kind + "\", \"message\": \"" +
                                                 Clip(c.file) + c.error))
            << json.out;
    }
    // A refused file beside one that was read: still refused.
    EXPECT_EQ(Tool({"probe", Clip("vp9-opus.mkv"), Clip("notes.txt")}).status, 2);
    EXPECT_EQ(Tool({"probe", Clip("vp9-opus.mkv")}).status, 0);
}

struct UndecodedCase {
    const char* what;
    std::string file;
    std::vector<std::vector<std::string>> edits;
    std::string stream; // the report's line for the undecoded stream
    std::string caps;   // how its caps line starts
    std::string reason; // the JSON's reason
};

TEST_F(GStreamerProbe, ReportsEveryUndecodedStreamWithItsCapsAndReason)
{
    const std::string noCandidate = "no candidate: every decoder is disabled, or experimental and not named";
    const UndecodedCase cases[] = {
        // In MP4 the stream goes through h264parse before any decoder is looked for.
        {"h264 in MP4, every decoder disabled",
         "h264-aac.mp4",
         {{"disable", "h264", "avdec_h264", "openh264dec"}},
         "  stream (video/x-h264, h264): " + noCandidate + "\n",
         "    caps: video/x-h264, stream-format=(string)avc",
         noCandidate},
        // decodebin would be handed an empty list here, which GLib reports as a failed check; and with no
        // stream decoded, GStreamer says a plugin is missing, which is not a file it cannot read.
        {"opus alone, every decoder disabled",
         "opus.mkv",
         {{"disable", "opus", "opusdec", "avdec_opus"}},
         "  stream (audio/x-opus, opus): " + noCandidate + "\n",
         "    caps: audio/x-opus",
         noCandidate},
        // The decoder stayed in the pipeline, then failed before its first frame: the stream is not decoded.
        {"flac cut off beside h264",
         "h264-flac-cut.mkv",
         {},
         "  stream (audio/x-flac, flac): its decoder failed on the stream's data: flacdec\n",
         "    caps: audio/x-flac",
         "its decoder failed on the stream's data: flacdec"},
        // vp9alphadecodebin takes only streams with alpha, even after vp9parse.
        {"vp9 pinned to a decoder that cannot take it",
         "vp9-opus.mkv",
         {{"exclusive", "vp9", "vp9alphadecodebin"}},
         "  stream (video/x-vp9, vp9): no candidate takes these caps, even after a parser: vp9alphadecodebin\n",
         "    caps: video/x-vp9",
         "no candidate takes these caps, even after a parser: vp9alphadecodebin"},
    };
    for (const UndecodedCase& c : cases) {
        std::remove(folder_.File("settings.db").c_str()); // each case on a fresh store
        for (const std::vector<std::string>& edit : c.edits)
            ASSERT_EQ(Tool(edit).status, 0) << c.what;
        const Outcome text = Tool({"probe", Clip(c.file)});
        EXPECT_EQ(text.status, 3) << c.what << '\n' << text.out << text.err;
        EXPECT_THAT(text.out, testing::HasSubstr(c.stream + c.caps)) << c.what << '\n' << text.out;
        EXPECT_THAT(text.err, testing::Not(testing::HasSubstr("CRITICAL"))) << c.what;
        EXPECT_THAT(text.out, testing::Not(testing::HasSubstr("critical"))) << c.what;
        const Outcome json = Tool({"probe", "--json", Clip(c.file)});
        EXPECT_EQ(json.status, 3) << c.what;
        EXPECT_THAT(json.out, testing::HasSubstr("\"decoder\": null, \"reason\": \"" + c.reason + "\""))
            << c.what << '\n'
            << json.out;
    }
}

// The element that takes avc only after h264parse is reachable under the policy, as under ranks.
TEST_F(GStreamerProbe, DecodesAvcWithADecoderThatNeedsTheParser)
{
    ASSERT_EQ(Tool({"exclusive", "h264", "openh264dec"}).status, 0);
    const Outcome probe = Tool({"probe", Clip("h264-aac.mp4")});
    EXPECT_EQ(probe.status, 0) << probe.out << probe.err;
    EXPECT_THAT(probe.out, testing::HasSubstr("stream (video/x-h264, h264): decoded by openh264dec\n"));
}

} // namespace

namespace {

// A class in a variant's policy, under GStreamer: the 10-bit stream gets the variant's order of wrappers, the
// 8-bit one vp9's own, and the report says which policy applied and what the class stood for.
TEST_F(GStreamerProbe, AVariantsPolicyWithAClassDecidesOnlyItsStreamsAndIsReported)
{
    ASSERT_EQ(Tool({"order", "vp9.10bit", "@wrapper"}).status, 0);
    ASSERT_EQ(Tool({"disable", "vp9.10bit", "vp9dec"}).status, 0);
    const Outcome text = Tool({"probe", Clip("vp9-10bit.mkv"), Clip("vp9-opus.mkv")});
    ASSERT_EQ(text.status, 0) << text.out << text.err;
    EXPECT_THAT(text.out, testing::HasSubstr("  stream (video/x-vp9, vp9): decoded by avdec_vp9\n"
                                             "    policy: vp9.10bit\n"));
    EXPECT_THAT(text.out, testing::ContainsRegex("\n    class @wrapper \\(Order\\): [^\n]*avdec_vp9"));
    EXPECT_THAT(text.out, testing::HasSubstr("  stream (video/x-vp9, vp9): decoded by vp9dec\n    policy: vp9\n"));

    const Outcome json = Tool({"probe", "--json", Clip("vp9-10bit.mkv")});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_THAT(json.out, testing::HasSubstr("\"policy\": \"vp9.10bit\""));
    EXPECT_THAT(json.out, testing::ContainsRegex("\"classes\": \\[\\{\"aspect\": \"Order\", \"class\": \"@wrapper\""));
}

} // namespace
