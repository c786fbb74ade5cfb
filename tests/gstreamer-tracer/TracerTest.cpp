// Unmodified GStreamer programs started with the tracer: the decoder they create
// follows the store as it is at their start, a store they cannot read leaves
// GStreamer's own ranks with one warning, and the registry cache keeps none of it.

#include "ClipWriter.h"
#include "support/RawConnection.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using CodecPolicyTest::TempFolder;
using Names = std::vector<std::string>;

// What one run of a GStreamer program left: its exit status, the elements it created, the tracer's warnings.
struct ProgramRun {
    int status = -1;
    std::set<std::string> created;
    Names warnings;
    Names notes; // what the tracer logged of the ranks, "note: ..."
};

class TracerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clips_ = new TempFolder("codec-policy-tracer-clips");
        ClipWriter::WriteClip(clips_->File("vp9.mkv"), {"libvpx-vp9"});
        ClipWriter::WriteClip(clips_->File("h264.mp4"), {"libx264"});
        ClipWriter::WriteClip(clips_->File("h264.ts"), {"libx264"});
        ClipWriter::WriteClip(clips_->File("mp3.mkv"), {"libmp3lame"});
        ClipWriter::WriteClip(clips_->File("opus.mkv"), {"libopus"});
    }
    static void TearDownTestSuite()
    {
        delete clips_;
        clips_ = nullptr;
    }

    static std::string Clip(const std::string& name) { return clips_->File(name); }

    // Every way of starting GStreamer's own programs on a clip that the test checks.
    static std::vector<Names> Programs(const std::string& clip)
    {
        const std::string uri = "uri=file://" + clip;
        return {
            {"gst-launch-1.0", "-q", "playbin", uri, "video-sink=fakesink", "audio-sink=fakesink"},
            {"gst-launch-1.0", "-q", "playbin3", uri, "video-sink=fakesink", "audio-sink=fakesink"},
            {"gst-launch-1.0", "-q", "filesrc", "location=" + clip, "!", "decodebin3", "!", "fakesink"},
            {"gst-play-1.0", "-q", "--no-interactive", "--videosink=fakesink", "--audiosink=fakesink", clip},
            {"gst-play-1.0", "-q", "--no-interactive", "--use-playbin3", "--videosink=fakesink", "--audiosink=fakesink",
             clip},
        };
    }

    std::string StorePath() const { return folder_.File("config/codec-policy/settings.db"); }

    // The tool edits the store the tracer reads: the default store under this test's XDG_CONFIG_HOME.
    void Tool(const std::string& arguments) const
    {
        const std::string command =
            "XDG_CONFIG_HOME=" + folder_.File("config") + " " CODEC_POLICY_TOOL " " + arguments + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // What the tool prints on standard output, run with GStreamer's environment as the programs get it, but a
    // registry cache of its own: a sanitized tracer fails to load in the tool's plugin scanner, which must not
    // keep it out of the programs' cache.
    std::string ToolOutput(const std::string& arguments, bool withTracer) const
    {
        const std::string output = folder_.File("tool.out");
        const std::string command =
            std::string(withTracer ? "GST_TRACERS=codecpolicy " : "") +
            "GST_PLUGIN_PATH=" CODEC_POLICY_PLUGIN_DIR " GST_REGISTRY=" + folder_.File("tool-registry.bin") +
            " XDG_CONFIG_HOME=" + folder_.File("config") + " " CODEC_POLICY_TOOL " " + arguments + " >" + output +
            " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return CodecPolicyTest::ReadBytes(output);
    }

    // Runs a program with GStreamer's debug log in a file; with the tracer unless told otherwise, and with
    // GST_PLUGIN_FEATURE_RANK when given.
    ProgramRun Start(const Names& program, bool withTracer = true, const std::string& registry = "",
                     const std::string& featureRanks = "") const
    {
        const std::string log = folder_.File("gst.log");
        const std::string config = folder_.File("config");
        const std::string registryFile = registry.empty() ? sharedRegistry_ : registry;
        ProgramRun run;
        run.status = CodecPolicyTest::RunInChild([&] {
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            ::setenv("GST_REGISTRY", registryFile.c_str(), 1);
            ::setenv("GST_PLUGIN_PATH", CODEC_POLICY_PLUGIN_DIR, 1);
            ::setenv("GST_DEBUG", "codecpolicy:4,GST_ELEMENT_FACTORY:4", 1);
            ::setenv("GST_DEBUG_FILE", log.c_str(), 1);
            ::setenv("GST_DEBUG_NO_COLOR", "1", 1);
#ifdef CODEC_POLICY_SANITIZER_RUNTIME
            ::setenv("LD_PRELOAD", CODEC_POLICY_SANITIZER_RUNTIME, 1);
#endif
            if (!featureRanks.empty())
                ::setenv("GST_PLUGIN_FEATURE_RANK", featureRanks.c_str(), 1);
            if (withTracer)
                ::setenv("GST_TRACERS", "codecpolicy", 1);
            else
                ::unsetenv("GST_TRACERS");
            std::vector<char*> argv;
            for (const std::string& argument : program)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            return 127;
        });
        const std::string text = CodecPolicyTest::ReadBytes(log);
        static const std::regex created(R"re(creating element "([^"]+)")re");
        for (auto match = std::sregex_iterator(text.begin(), text.end(), created); match != std::sregex_iterator();
             ++match)
            run.created.insert((*match)[1]);
        static const std::regex warning(R"re(\sWARN\s+codecpolicy\s[^\n]*)re");
        for (auto match = std::sregex_iterator(text.begin(), text.end(), warning); match != std::sregex_iterator();
             ++match)
            run.warnings.push_back(match->str());
        static const std::regex note(R"re(\sINFO\s+codecpolicy\s[^\n]*(note: [^\n]*))re");
        for (auto match = std::sregex_iterator(text.begin(), text.end(), note); match != std::sregex_iterator();
             ++match)
            run.notes.push_back((*match)[1]);
        return run;
    }

    TempFolder folder_{"codec-policy-tracer"};
    // One registry cache for the test's runs, apart from the user's own.
    std::string sharedRegistry_ = clips_->File("registry.bin");

private:
    static TempFolder* clips_;
};

TempFolder* TracerTest::clips_ = nullptr;

TEST_F(TracerTest, EveryProgramCreatesTheDecoderTheStoreAsksForAtItsStart)
{
    struct Case {
        const char* clip;
        const char* edit; // the only stored policy when the programs start
        const char* wanted;
        const char* unwanted;
    };
    const Case cases[] = {
        {"vp9.mkv", "order opus avdec_opus", "vp9dec", "avdec_vp9"},
        {"vp9.mkv", "order vp9 avdec_vp9", "avdec_vp9", "vp9dec"},
        {"vp9.mkv", "disable vp9 vp9dec", "avdec_vp9", "vp9dec"},
        // mp4 carries avc, which openh264dec takes only after h264parse made it byte-stream.
        {"h264.mp4", "exclusive h264 openh264dec", "openh264dec", "avdec_h264"},
        {"h264.ts", "order h264 openh264dec", "openh264dec", "avdec_h264"},
        // avdec_mp3 decodes mp1 and mp2 too: the rank is global, the choice for mp3 is still the policy's.
        {"mp3.mkv", "disable mp3 avdec_mp3 avdec_mp3float", "mpg123audiodec", "avdec_mp3"},
        {"opus.mkv", "order opus avdec_opus", "avdec_opus", "opusdec"},
    };
    for (const Case& c : cases) {
        // Each case edits the same store, and no export runs in between.
        for (const char* codecId : {"vp9", "h264", "opus", "mp3"})
            Tool(std::string("reset ") + codecId);
        Tool(c.edit);
        std::string exported = ToolOutput("--framework gstreamer export --gst-ranks", false);
        exported.erase(exported.find_last_not_of('\n') + 1);
        for (const Names& program : Programs(Clip(c.clip))) {
            const std::string what = c.edit + std::string(", ") + testing::PrintToString(program);
            const ProgramRun run = Start(program);
            EXPECT_EQ(run.status, 0) << what;
            EXPECT_THAT(run.created, testing::Contains(c.wanted)) << what;
            EXPECT_THAT(run.created, testing::Not(testing::Contains(c.unwanted))) << what;
            EXPECT_THAT(run.warnings, testing::IsEmpty()) << what;
            // The same choice as the exported ranks give the program without the tracer.
            const ProgramRun byExport = Start(program, false, "", exported);
            EXPECT_THAT(byExport.created, testing::Contains(c.wanted)) << what << " under " << exported;
            EXPECT_THAT(byExport.created, testing::Not(testing::Contains(c.unwanted))) << what << " under " << exported;
        }
    }
}

// A variant's policy is for some of a codec's streams, which no rank tells apart: the tracer leaves it out and says
// so, and every stream of the codec keeps what the codec's own policy gives.
TEST_F(TracerTest, LeavesAVariantsPolicyOutOfTheRanksWithANote)
{
    // The tool's own catalogue, so that the variant is one it edits whichever catalogue FFmpeg gives.
    Tool("--codecs vp9,vp9.10bit order vp9.10bit avdec_vp9");
    const ProgramRun run = Start(Programs(Clip("vp9.mkv")).front());
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.created, testing::Contains("vp9dec"));
    EXPECT_THAT(run.created, testing::Not(testing::Contains("avdec_vp9")));
    EXPECT_THAT(run.warnings, testing::IsEmpty());
    EXPECT_EQ(run.notes, Names{"note: vp9.10bit: ranks apply to every vp9 stream; the variant's policy is left out"});
}

TEST_F(TracerTest, AStoreItCannotReadLeavesGStreamersRanksWithOneWarning)
{
    const Names playbin = Programs(Clip("vp9.mkv")).front();
    const auto expectDefaults = [&](const char* why, const std::string& says) {
        const ProgramRun run = Start(playbin);
        EXPECT_EQ(run.status, 0) << why;
        EXPECT_THAT(run.created, testing::Contains("vp9dec")) << why;
        EXPECT_THAT(run.created, testing::Not(testing::Contains("avdec_vp9"))) << why;
        ASSERT_THAT(run.warnings, testing::SizeIs(1)) << why;
        EXPECT_THAT(run.warnings.front(), testing::HasSubstr(says)) << why;
    };

    expectDefaults("missing", "no settings store at");
    EXPECT_FALSE(CodecPolicyTest::Exists(StorePath())) << "the tracer never creates a store";

    Tool("order vp9 avdec_vp9");
    {
        // A writer in the middle of its commit: the start waits a moment, then goes on without the store.
        CodecPolicyTest::RawConnection writer(StorePath());
        writer.Execute("BEGIN EXCLUSIVE");
        expectDefaults("locked", "another program is writing to it");
        writer.Execute("ROLLBACK");
    }

    const std::string stored = CodecPolicyTest::ReadBytes(StorePath());
    CodecPolicyTest::WriteBytes(StorePath(), "not a settings store, though it has a store's name, and long enough");
    expectDefaults("damaged", StorePath());
    EXPECT_EQ(CodecPolicyTest::ReadBytes(StorePath()),
              "not a settings store, though it has a store's name, and long enough")
        << "the tracer leaves a damaged store as it was";
}

TEST_F(TracerTest, TheToolSeesGStreamersOwnRanksWhenTheTracerIsOn)
{
    // The tool hosts the policy itself: ranks already moved by the tracer would make it report them as GStreamer's.
    Tool("order vp9 avdec_vp9");
    Tool("disable h264 avdec_h264");
    for (const char* arguments : {"--framework gstreamer export --gst-ranks", "--framework gstreamer coders vp9",
                                  "--framework gstreamer coders h264"}) {
        const std::string without = ToolOutput(arguments, false);
        EXPECT_THAT(without, testing::HasSubstr("avdec_")) << arguments;
        EXPECT_EQ(ToolOutput(arguments, true), without) << arguments;
    }
}

TEST_F(TracerTest, TheToolsProfileLinesTurnTheTracerOn)
{
    Tool("order vp9 avdec_vp9");
    const std::string profile = folder_.File("profile.sh");
    CodecPolicyTest::WriteBytes(profile, ToolOutput("export --gst-tracer", false));
    Names program = Programs(Clip("vp9.mkv")).front();
    program.insert(program.begin(), {"sh", "-c", ". " + profile + " && exec \"$0\" \"$@\""});
    // The environment names no tracer: only the profile's lines do; the plugin path already set stays.
    const ProgramRun run = Start(program, false);
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.created, testing::Contains("avdec_vp9"));
    EXPECT_THAT(run.created, testing::Not(testing::Contains("vp9dec")));
}

TEST_F(TracerTest, TheRegistryCacheKeepsNoneOfTheTracersRanks)
{
    const Names playbin = Programs(Clip("vp9.mkv")).front();
    // The tracer's run is the one that writes a fresh cache.
    const std::string registry = folder_.File("fresh-registry.bin");
    Tool("order vp9 avdec_vp9");
    EXPECT_THAT(Start(playbin, true, registry).created, testing::Contains("avdec_vp9"));
    ASSERT_TRUE(CodecPolicyTest::Exists(registry));

    const ProgramRun without = Start(playbin, false, registry);
    EXPECT_THAT(without.created, testing::Contains("vp9dec"));
    EXPECT_THAT(without.created, testing::Not(testing::Contains("avdec_vp9")));

    // Nor does a policy cleared since stay in the cache for the next start with the tracer.
    Tool("reset vp9");
    const ProgramRun cleared = Start(playbin, true, registry);
    EXPECT_THAT(cleared.created, testing::Contains("vp9dec"));
    EXPECT_THAT(cleared.created, testing::Not(testing::Contains("avdec_vp9")));
}

} // namespace
