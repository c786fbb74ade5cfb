// codec-policy export --mpv, judged by mpv itself: clips made here are played
// headless by mpv with the exported mpv.conf (and, apart, the exported
// arguments), and mpv's own log says which decoders it opened.

#include "ClipWriter.h"
#include "support/NeededCoders.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using CodecPolicyTest::TempFolder;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// What mpv's log says it did with one kind of stream ("vd" or "ad").
struct Decoding {
    std::vector<std::string> opened; // "Opening decoder NAME", in order
    std::vector<std::string> hwdecs; // "Looking at hwdec NAME...", in order
    std::string selected;            // "Selected codec: NAME"
};

Decoding DecodingIn(const std::string& log, const std::string& kind)
{
    Decoding decoding;
    const std::regex line("^\\[" + kind +
                          "\\] (Opening decoder (\\S+)|Looking at hwdec (\\S+)\\.\\.\\.|"
                          "Selected codec: (\\S+) .*)$");
    std::istringstream lines(log);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (!std::regex_match(text, match, line))
            continue;
        if (match[2].matched)
            decoding.opened.push_back(match[2]);
        else if (match[3].matched)
            decoding.hwdecs.push_back(match[3]);
        else
            decoding.selected = match[4];
    }
    return decoding;
}

// The tool on a store of the test's own.
class MpvExportCommand : public testing::Test {
protected:
    // The tool on this test's store; stdout and stderr apart.
    Outcome Tool(const std::vector<std::string>& args) const
    {
        std::string command = std::string("'") + CODEC_POLICY_TOOL + "' --store '" + folder_.File("settings.db") + "'";
        for (const std::string& arg : args)
            command += " '" + arg + "'";
        return Run(command);
    }

    Outcome Run(const std::string& command) const
    {
        const std::string redirected =
            command + " >'" + folder_.File("out") + "' 2>'" + folder_.File("err") + "' </dev/null";
        const int status = std::system(redirected.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, CodecPolicyTest::ReadBytes(folder_.File("out")),
                CodecPolicyTest::ReadBytes(folder_.File("err"))};
    }

    TempFolder folder_{"mpv-export-store"};
};

TEST_F(MpvExportCommand, RefusesWhatIsNoMpvExportAndExportsAMissingStoreAsMpvsDefaults)
{
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"export", "--args"}, "export needs one form to write, --json, --gst-ranks, --gst-tracer or --mpv"},
        {{"export", "--mpv", "--gst-ranks"},
         "export writes one form at a time, --json, --gst-ranks, --gst-tracer or --mpv"},
        {{"export", "--mpv", "--json"}, "export writes one form at a time"},
        {{"export", "--gst-ranks", "--args"}, "--args goes only with --mpv"},
        {{"--framework", "gstreamer", "export", "--mpv"}, "--mpv writes FFmpeg's decoders, which mpv runs"},
        {{"--encoders", "export", "--mpv"},
         "export writes both policies with --json and the decoder policy otherwise; --encoders does not apply"},
    };
    for (const Case& c : cases) {
        const Outcome refused = Tool(c.args);
        EXPECT_EQ(refused.status, 2) << testing::PrintToString(c.args);
        EXPECT_THAT(refused.err, testing::StartsWith("codec-policy: error: " + c.error)) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_EQ(refused.out, "");
    }
    const Outcome missing = Tool({"export", "--mpv"});
    EXPECT_EQ(missing.status, 0) << missing.err;
    EXPECT_EQ(missing.out, "vd=\nad=\nhwdec=no\n");
    EXPECT_EQ(missing.err, "codec-policy: note: no settings store exists at " + folder_.File("settings.db") +
                               "; nothing is stored there yet\n");
    EXPECT_EQ(Tool({"export", "--mpv", "--args"}).out, "--vd= --ad= --hwdec=no\n");
    EXPECT_FALSE(CodecPolicyTest::Exists(folder_.File("settings.db")));
}

class MpvExport : public MpvExportCommand {
protected:
    static void SetUpTestSuite()
    {
        if (std::system("command -v mpv >/dev/null 2>&1") != 0)
            return;
        clips_ = new TempFolder("mpv-export-clips");
        if (!TestSupport::MissingCoders({}, {"libvpx-vp9", "libopus", "libx264", "libmp3lame"}).empty())
            return;
        ClipWriter::WriteClip(clips_->File("vp9-opus.mkv"), {"libvpx-vp9", "libopus"});
        ClipWriter::WriteClip(clips_->File("h264-mp3.mkv"), {"libx264", "libmp3lame"});
    }
    static void TearDownTestSuite()
    {
        delete clips_;
        clips_ = nullptr;
    }

    void SetUp() override
    {
        if (clips_ == nullptr)
            GTEST_SKIP() << "mpv is not installed";
        SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"libvpx-vp9", "libopus", "h264", "h264_v4l2m2m", "mp3"},
                                                           {"libvpx-vp9", "libopus", "libx264", "libmp3lame"}));
    }

    // mpv on clip, headless, up to its fifth frame, with the decoders' choices in its log; options as a shell
    // reads them, which keep the machine's and the user's configuration out.
    Outcome Mpv(const std::string& options, const std::string& clip) const
    {
        return Run("timeout 120 mpv " + options + " --vo=null --ao=null --frames=5 --msg-level=all=warn,vd=v,ad=v '" +
                   clips_->File(clip) + "'");
    }

    // Writes export --mpv into a folder of its own as the mpv.conf there; the options that make mpv read only it.
    std::string ExportedConfig() const
    {
        const Outcome exported = Tool({"export", "--mpv"});
        EXPECT_EQ(exported.status, 0) << exported.err;
        std::filesystem::create_directory(folder_.File("mpv"));
        CodecPolicyTest::WriteBytes(folder_.File("mpv/mpv.conf"), exported.out);
        return "--config-dir='" + folder_.File("mpv") + "'";
    }

    std::string ExportedArguments() const
    {
        const Outcome exported = Tool({"export", "--mpv", "--args"});
        EXPECT_EQ(exported.status, 0) << exported.err;
        EXPECT_THAT(exported.out, testing::EndsWith("\n"));
        return "--no-config " + exported.out.substr(0, exported.out.find('\n'));
    }

    static TempFolder* clips_;
};

TempFolder* MpvExport::clips_ = nullptr;

TEST_F(MpvExport, MpvOpensTheDecodersThePolicyOrdersFirst)
{
    // mpv's own choice first, so that the decoders below are the export's doing.
    const Outcome own = Mpv("--no-config", "vp9-opus.mkv");
    ASSERT_EQ(own.status, 0) << own.out << own.err;
    EXPECT_EQ(DecodingIn(own.out + own.err, "vd").selected, "vp9") << own.out;
    EXPECT_EQ(DecodingIn(own.out + own.err, "ad").selected, "opus") << own.out;

    ASSERT_EQ(Tool({"order", "vp9", "libvpx-vp9"}).status, 0);
    ASSERT_EQ(Tool({"order", "opus", "libopus"}).status, 0);
    for (const std::string& options : {ExportedConfig(), ExportedArguments()}) {
        SCOPED_TRACE(options);
        const Outcome played = Mpv(options, "vp9-opus.mkv");
        ASSERT_EQ(played.status, 0) << played.out << played.err;
        const Decoding video = DecodingIn(played.out + played.err, "vd");
        EXPECT_EQ(video.selected, "libvpx-vp9") << played.out;
        EXPECT_THAT(video.opened, testing::ElementsAre("libvpx-vp9"));
        EXPECT_THAT(video.hwdecs, testing::IsEmpty());
        EXPECT_EQ(DecodingIn(played.out + played.err, "ad").selected, "libopus") << played.out;
    }
}

TEST_F(MpvExport, MpvTriesTheHardwareApiAndTheOtherDecodersBeforeADisabledOne)
{
    ASSERT_EQ(Tool({"disable", "h264", "h264"}).status, 0);
    ASSERT_EQ(Tool({"order", "mp3", "mp3"}).status, 0);
    const Outcome exported = Tool({"export", "--mpv"});
    EXPECT_THAT(exported.err, testing::HasSubstr("codec-policy: note: h264: mpv still opens h264 after the decoders "
                                                 "listed before fail to open"));
    for (const std::string& options : {ExportedConfig(), ExportedArguments()}) {
        SCOPED_TRACE(options);
        const Outcome played = Mpv(options, "h264-mp3.mkv");
        ASSERT_EQ(played.status, 0) << played.out << played.err;
        const Decoding video = DecodingIn(played.out + played.err, "vd");
        // The candidates begin with h264 on CUDA, then the wrappers; where none of them opens, mpv ends on h264.
        ASSERT_FALSE(video.opened.empty()) << played.out;
        EXPECT_EQ(video.opened.front(), "h264_v4l2m2m") << played.out;
        EXPECT_THAT(video.hwdecs, testing::Contains("h264-nvdec-copy")) << played.out;
        EXPECT_THAT(video.hwdecs, testing::Each("h264-nvdec-copy")) << played.out;
        const auto h264 = std::find(video.opened.begin(), video.opened.end(), "h264");
        EXPECT_TRUE(h264 == video.opened.end() || h264 + 1 == video.opened.end()) << played.out;
        EXPECT_FALSE(video.selected.empty()) << played.out;
        EXPECT_EQ(DecodingIn(played.out + played.err, "ad").selected, "mp3") << played.out;
    }
}

} // namespace
