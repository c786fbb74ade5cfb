// codec-policy on streams of one codec told apart by their pictures: edits of a
// variant's policy, and the probe, decode and transcode reports that say whose
// policy applied, run as a user runs them on clips made here.

#include "support/NeededCoders.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

#include <ClipWriter.h>

extern "C" {
#include <libavutil/log.h>
}

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using CodecPolicyTest::TempFolder;
using Args = std::vector<std::string>;
using Tree = boost::property_tree::ptree;

using Outcome = CodecPolicyTest::ProgramOutcome;

Tree ParseJson(const std::string& document)
{
    // read_json throws on text that is not valid JSON, and gtest reports the escaped exception as
    // a failure of the test, so the callers need no check of their own.
    std::istringstream in(document);
    Tree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

// The items of a JSON array, in order.
std::vector<Tree> Items(const Tree& array)
{
    // The property tree keeps array elements as key and value pairs, and for an array the key says
    // nothing. Only the values are copied, so tests can index them: files[1] is the second object
    // of "files".
    std::vector<Tree> items;
    for (const auto& [key, item] : array)
        items.push_back(item);
    return items;
}

// The clips are encoded once and shared by the suite through folder_, while store_ is an ordinary
// member and so is new for each test. An edit made by one test is never seen by another, and tests
// may run in any order.
class VariantTool : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        av_log_set_level(AV_LOG_QUIET); // the clips' encoders' chatter
        folder_ = new TempFolder;
        // The folder is made before this check, so Clip and the teardown have one even when coders
        // are missing and no clip is written. SetUp asks the same question before each test, so no
        // test body should go on to look for clips that were never made.
        if (!Missing().empty())
            return;
        ClipWriter::ClipShape shape;
        shape.videoFrames = 4;
        // The two vp9 clips differ in the pixel format asked for after the colon. That difference
        // alone decides whether the tests below see the policy vp9 or vp9.10bit.
        ClipWriter::WriteClip(Clip("vp9-8.webm"), {"libvpx-vp9"}, shape);
        ClipWriter::WriteClip(Clip("vp9-10.webm"), {"libvpx-vp9:yuv420p10le"}, shape);
        ClipWriter::WriteClip(Clip("hevc-10.mkv"), {"libx265:yuv420p10le"}, shape);
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override { SKIP_OR_FAIL_IF_MISSING(Missing()); }

    static std::string Missing()
    {
        return TestSupport::MissingCoders({"vp9", "libvpx-vp9", "hevc"}, {"libvpx-vp9", "libx265", "libx264"});
    }
    static std::string Clip(const std::string& name) { return folder_->File(name); }

    // The tool on this test's own store, standard input empty.
    Outcome Tool(Args args) const
    {
        // The program and the store go in front, which works because global options may precede
        // the command: Tool({"probe", clip}) runs the tool with --store, the store's path, probe
        // and the clip.
        args.insert(args.begin(), {CODEC_POLICY_TOOL, "--store", store_.File("settings.db")});
        return CodecPolicyTest::RunProgram(args, store_);
    }

    // ASSERT_EQ in a helper returns from the helper only, so after a failed edit the calling test
    // still runs on and may report further failures. The first one is the cause.
    void Edit(const Args& args) const
    {
        const Outcome edit = Tool(args);
        ASSERT_EQ(edit.status, 0) << edit.err;
        EXPECT_EQ(edit.err, "") << "a variant's coders are its codec's: no name is unknown";
    }

private:
    TempFolder store_;
    // Static because gtest calls the suite's set-up and teardown without a fixture object. The
    // suite owns the folder and deletes it after the last test.
    static TempFolder* folder_;
};

TempFolder* VariantTool::folder_ = nullptr;

TEST_F(VariantTool, AVariantTakesItsCodecsCoderNamesAndCodersShowsItsOwnSelection)
{
    // Only the variant is edited, so one and the same coder must read "disabled" under hevc.10bit
    // and "default" under hevc. An edit that leaked into the codec's own policy would fail the
    // second pattern.
    Edit({"disable", "hevc.10bit", "hevc_cuvid"});
    const Outcome variant = Tool({"coders", "hevc.10bit"});
    ASSERT_EQ(variant.status, 0) << variant.err;
    EXPECT_THAT(variant.out, testing::ContainsRegex("\n  hevc_cuvid +[a-z,]+ +disabled\n"));
    const Outcome base = Tool({"coders", "hevc"});
    ASSERT_EQ(base.status, 0) << base.err;
    EXPECT_THAT(base.out, testing::ContainsRegex("\n  hevc_cuvid +[a-z,]+ +default\n"));

    // A variant id the catalogue does not hold is refused with what it does hold.
    const Outcome sound = Tool({"disable", "opus.10bit", "opus"});
    EXPECT_EQ(sound.status, 2);
    EXPECT_THAT(sound.err, testing::HasSubstr("\"opus\" but no variants of it"));
    // The id lacks one letter, close enough for a suggestion, whereas opus above is a codec
    // without any variants and gets a different message. Both end with status 2, the one for bad
    // arguments.
    const Outcome typo = Tool({"disable", "hevc.10bt", "hevc"});
    EXPECT_EQ(typo.status, 2);
    EXPECT_THAT(typo.err, testing::HasSubstr("did you mean \"hevc.10bit\"?"));
}

TEST_F(VariantTool, ProbeSaysWhichPolicyAppliedToEachStreamInTextAndJson)
{
    // The native vp9 decoder stays the choice for 8-bit pictures. Probing both clips in one run
    // shows that the policy is picked for each stream and not once for the run.
    Edit({"exclusive", "vp9.10bit", "libvpx-vp9"});
    const Outcome text = Tool({"probe", Clip("vp9-8.webm"), Clip("vp9-10.webm")});
    ASSERT_EQ(text.status, 0) << text.err;
    // Starting the expected text at the file name ties the stream's lines to that file; the lines
    // alone could match under the other clip.
    EXPECT_THAT(text.out, testing::HasSubstr("vp9-8.webm\n  stream 0 (video, vp9): decoded by vp9\n    policy: vp9\n"));
    EXPECT_THAT(text.out, testing::HasSubstr("vp9-10.webm\n  stream 0 (video, vp9): decoded by libvpx-vp9\n"
                                             "    policy: vp9.10bit\n    candidates: libvpx-vp9 (exclusive"));

    const Outcome json = Tool({"probe", "--json", Clip("vp9-8.webm"), Clip("vp9-10.webm")});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<Tree> files = Items(ParseJson(json.out).get_child("files"));
    ASSERT_EQ(files.size(), 2u);
    const Tree eight = files[0].get_child("streams").front().second;
    const Tree ten = files[1].get_child("streams").front().second;
    EXPECT_EQ(eight.get<std::string>("policy"), "vp9");
    EXPECT_EQ(eight.get<std::string>("decoder"), "vp9");
    EXPECT_EQ(ten.get<std::string>("policy"), "vp9.10bit");
    EXPECT_EQ(ten.get<std::string>("decoder"), "libvpx-vp9");
}

#ifdef CODEC_POLICY_WITH_GSTREAMER
// The notes on names of the other framework are the variant's, as the selection is.
TEST_F(VariantTool, ProbeNotesTheVariantsNamesOfTheOtherFramework)
{
    // Tool is called directly because Edit would also demand an empty standard error, and this
    // test checks the status alone.
    const Outcome edit = Tool({"disable", "vp9.10bit", "avdec_vp9"});
    ASSERT_EQ(edit.status, 0) << edit.err;
    const Outcome probe = Tool({"probe", Clip("vp9-10.webm"), Clip("vp9-8.webm")});
    ASSERT_EQ(probe.status, 0) << probe.err;
    const std::string note = "    note: Disabled \"avdec_vp9\": a coder of GStreamer, not used by FFmpeg\n";
    EXPECT_THAT(probe.out, testing::HasSubstr("    policy: vp9.10bit\n    candidates: vp9 "));
    EXPECT_THAT(probe.out, testing::HasSubstr(note));
    // The first and last positions are equal when the note occurs once. They would also be equal
    // if it were absent, which the check before this one rules out.
    EXPECT_EQ(probe.out.find(note), probe.out.rfind(note)) << "the 8-bit stream's policy names nothing of GStreamer's";
}
#endif

TEST_F(VariantTool, DecodeSaysWhichPolicyAppliedAndAVariantThatLeavesNoDecoderFailsTheStream)
{
    // The two arguments together leave no candidate for 10-bit hevc: one names the software
    // decoder, the other the hardware ones as a group.
    Edit({"disable", "hevc.10bit", "hevc", "@hardware"});
    const Outcome text = Tool({"decode", Clip("hevc-10.mkv")});
    EXPECT_EQ(text.status, 3) << "every decoder is disabled for 10-bit hevc";
    EXPECT_THAT(text.out, testing::HasSubstr("\n    policy: hevc.10bit\n    candidates: none"));

    // Reset removes what was stored for the variant, so the lookup falls back to the codec's own
    // policy and the report must name hevc, although the pictures are still 10-bit.
    Edit({"reset", "hevc.10bit"});
    const Outcome json = Tool({"decode", "--json", Clip("hevc-10.mkv")});
    ASSERT_EQ(json.status, 0) << json.err;
    // The stream is copied out of the parsed document. A reference would dangle, since the
    // document is a temporary that dies at the end of this statement.
    const Tree stream = ParseJson(json.out).get_child("files").front().second.get_child("streams").front().second;
    EXPECT_EQ(stream.get<std::string>("policy"), "hevc") << "nothing stored for the variant: the codec's own applies";
    EXPECT_EQ(stream.get_child("decoders").front().second.data(), "hevc");
}

TEST_F(VariantTool, TranscodeSaysWhichPolicyChoseTheDecoderAndWhichTheEncoder)
{
    Edit({"exclusive", "vp9.10bit", "libvpx-vp9"});
    // This edit goes to the encoder policy and the one before it to the decoder policy, both in
    // one store. The transcode has to consult each for its own half.
    Edit({"--encoders", "disable", "h264.10bit", "libx264", "libx264rgb"});
    const std::string out = Clip("out-" + std::to_string(::getpid()) + ".mkv");
    const Outcome refused = Tool({"transcode", "--json", Clip("vp9-10.webm"), out, "--video", "h264"});
    EXPECT_EQ(refused.status, 3) << "the software encoders are disabled for 10-bit h264: " << refused.err;
    // The report is written to standard output even when the transcode fails. In the lookups
    // below, the dot in "decoding.policy" steps into a nested object; the dot inside the value
    // "vp9.10bit" has no such meaning.
    const Tree failed = ParseJson(refused.out).get_child("streams").front().second;
    EXPECT_EQ(failed.get<std::string>("decoding.policy"), "vp9.10bit");
    EXPECT_EQ(failed.get<std::string>("encoding.policy"), "h264.10bit");
    // A refused transcode must leave no output behind, and the second run below writes to this
    // same path.
    EXPECT_FALSE(CodecPolicyTest::Exists(out));

    Edit({"--encoders", "reset", "h264.10bit"});
    const Outcome text = Tool({"transcode", Clip("vp9-10.webm"), out, "--video", "h264"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.out, testing::HasSubstr("\n    decoded by libvpx-vp9; encoded by libx264\n"));
    // After the reset only the decoder still has a variant policy, so the two halves name
    // different kinds: the variant to decode and the plain codec to encode.
    EXPECT_THAT(text.out, testing::HasSubstr("\n    policy: vp9.10bit to decode, h264 to encode\n"));
}

} // namespace
