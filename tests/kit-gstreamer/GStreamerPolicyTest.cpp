// The stored policy applied to GStreamer: the registry's codecs, the decoders
// decodebin plugs for real clips made here, fallback past a failing decoder,
// and the same choice made by ranks alone in a fresh process.

#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/GLibMessages.h>
#include <Dravik/Host/GStreamerCodecCaps.h>
#include <Dravik/Host/GStreamerProbe.h>
#include <Dravik/Host/GStreamerRegistry.h>
#include <Dravik/Host/PolicyRanks.h>

#include "ClipWriter.h"
#include "FailingDecoder.h"
#include "support/TempFolder.h"

#include <gst/gst.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Dravik::Host::CodecPolicy;
using Dravik::Host::CoderDirection;
using Dravik::Host::GStreamerProbe;
using Dravik::Host::GStreamerRegistry;
using Dravik::Host::PluggedStream;
using Names = std::vector<std::string>;
using Decoders = std::map<std::string, std::string>; // codec id -> the decoder that decoded its stream

// GStreamer for the whole test program, torn down at its end so that its own allocations go with it.
class GStreamerEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        gst_init(nullptr, nullptr);
        GStreamerTest::RegisterFailingDecoder();
    }
    // GStreamer cannot be initialised again after gst_deinit, so this has to wait until the last
    // test has run.
    void TearDown() override { gst_deinit(); }
};
// Runs before main, which is early enough for SetUp to precede the first test. GoogleTest takes
// ownership of the object and deletes it, so nothing here may.
const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new GStreamerEnvironment);

// Copies each name into a string of its own, so the result can outlive the list it was read from.
Names NamesOf(Dravik::Host::CoderList coders)
{
    Names names;
    for (const Dravik::Host::CoderInfo& coder : coders)
        names.emplace_back(coder.name);
    return names;
}

// The caller owns the returned reference and has to release it with gst_caps_unref.
GstCaps* Caps(const char* text) { return gst_caps_from_string(text); }

TEST(CodecCaps, NamesTheCodecOfAStreamsCaps)
{
    // The media type alone does not settle the codec: audio/mpeg becomes mp3, mp2, aac or aac_latm
    // by its version, layer and stream format. The last two cases expect an empty id, one for a
    // type without a known codec and one for an MPEG system stream, which is a container and not a
    // video codec.
    const std::pair<const char*, const char*> cases[] = {
        {"video/x-h264, stream-format=(string)avc, alignment=(string)au", "h264"},
        {"video/x-h265", "hevc"},
        {"video/x-vp9, width=(int)64", "vp9"},
        {"video/mpeg, mpegversion=(int)2, systemstream=(boolean)false", "mpeg2video"},
        {"video/mpeg, mpegversion=(int)4, systemstream=(boolean)false", "mpeg4"},
        {"audio/mpeg, mpegversion=(int)1, layer=(int)3, rate=(int)44100", "mp3"},
        {"audio/mpeg, mpegversion=(int)1, layer=(int)2", "mp2"},
        {"audio/mpeg, mpegversion=(int)4, stream-format=(string)raw", "aac"},
        {"audio/mpeg, mpegversion=(int)2", "aac"},
        {"audio/mpeg, mpegversion=(int)4, stream-format=(string)loas", "aac_latm"},
        {"audio/x-opus, channel-mapping-family=(int)0", "opus"},
        {"audio/x-tta", ""},
        {"video/mpeg, mpegversion=(int)2, systemstream=(boolean)true", ""},
    };
    for (const auto& [text, codecId] : cases) {
        GstCaps* caps = Caps(text);
        EXPECT_EQ(Dravik::Host::CodecIdOfCaps(caps), codecId) << text;
        gst_caps_unref(caps);
    }
    // A pad template that takes several layers is a coder of each.
    GstCaps* layers = Caps("audio/mpeg, mpegversion=(int)1, layer=(int)[ 1, 3 ]");
    EXPECT_EQ(Dravik::Host::CodecIdsOfCaps(layers), (Names{"mp1", "mp2", "mp3"}));
    gst_caps_unref(layers);
}

TEST(Registry, GroupsElementsByCodecInGStreamersOrder)
{
    const GStreamerRegistry registry;
    // Rank descending, then name: vp9dec is PRIMARY, avdec_vp9 MARGINAL, the test's decoder NONE.
    const Names vp9 = NamesOf(registry.Coders("vp9", CoderDirection::Decoder));
    EXPECT_THAT(vp9, testing::IsSupersetOf({"vp9dec", "avdec_vp9", GStreamerTest::FAILING_DECODER}));
    // With equal ranks the name decides, so last place also needs no other NONE decoder of vp9 to
    // sort after failingvp9dec.
    EXPECT_EQ(vp9.back(), GStreamerTest::FAILING_DECODER);
    EXPECT_LT(std::find(vp9.begin(), vp9.end(), "vp9dec"), std::find(vp9.begin(), vp9.end(), "avdec_vp9"));
    // Checks both directions: a coder of rank NONE has to be marked experimental, and a coder of a
    // higher rank must not be.
    for (const Dravik::Host::CoderInfo& coder : registry.Coders("vp9", CoderDirection::Decoder))
        EXPECT_EQ(coder.experimental, registry.Rank(coder.name) == GST_RANK_NONE) << coder.name;
    EXPECT_THAT(NamesOf(registry.Coders("vp9", CoderDirection::Encoder)), testing::Contains("vp9enc"));
    EXPECT_THAT(NamesOf(registry.Coders("mp3", CoderDirection::Decoder)),
                testing::IsSupersetOf({"mpg123audiodec", "avdec_mp3", "avdec_mp3float"}));
    EXPECT_THAT(NamesOf(registry.Coders("mp3", CoderDirection::Encoder)), testing::Contains("lamemp3enc"));
    // avdec_mp3's sink takes layers 1 to 3; encoders are not decoders.
    EXPECT_EQ(registry.CodecsOf("avdec_mp3", CoderDirection::Decoder), (Names{"mp1", "mp2", "mp3"}));
    EXPECT_TRUE(registry.CodecsOf("vp9enc", CoderDirection::Decoder).empty());
    // A codec id the registry has never seen gives an empty list and not an error.
    EXPECT_TRUE(registry.Coders("no-such-codec", CoderDirection::Decoder).empty());
    EXPECT_FALSE(registry.Knows("no-such-codec"));
    EXPECT_TRUE(std::is_sorted(registry.CodecIds().begin(), registry.CodecIds().end()));

    // Caps the table does not know are reported with their elements, not put under a codec.
    const auto& unknown = registry.UnknownMediaTypes(CoderDirection::Decoder);
    const auto adu = std::find_if(unknown.begin(), unknown.end(), [](const Dravik::Host::UnknownMediaType& type) {
        return type.mediaType == "audio/x-gst-av-mp3adufloat";
    });
    // Fatal on purpose, since the next check dereferences the iterator.
    ASSERT_NE(adu, unknown.end());
    EXPECT_THAT(adu->elements, testing::Contains("avdec_mp3adufloat"));
    for (const std::string& codecId : registry.CodecIds())
        EXPECT_THAT(NamesOf(registry.Coders(codecId, CoderDirection::Decoder)),
                    testing::Not(testing::Contains("avdec_mp3adufloat")))
            << codecId;
}

// The flags the classes go by, on this machine's elements: wrapper for those whose plugin hands the coding to an
// outside library (gst-libav's to FFmpeg), hardware for those whose class says so.
TEST(Registry, FlagsTheElementsThatWrapAnOutsideLibrary)
{
    struct Flags {
        const char* codecId;
        CoderDirection direction;
        const char* element;
        bool wrapper;
    };
    const Flags cases[] = {
        {"h264", CoderDirection::Decoder, "avdec_h264", true},
        {"h264", CoderDirection::Decoder, "openh264dec", true},
        {"hevc", CoderDirection::Decoder, "libde265dec", true},
        {"vp9", CoderDirection::Decoder, "vp9dec", true},
        {"av1", CoderDirection::Decoder, "av1dec", true},
        {"mp3", CoderDirection::Decoder, "mpg123audiodec", true},
        {"opus", CoderDirection::Decoder, "opusdec", true},
        {"vorbis", CoderDirection::Decoder, "vorbisdec", true},
        {"mpeg2video", CoderDirection::Decoder, "mpeg2dec", true},
        {"h264", CoderDirection::Encoder, "x264enc", true},
        {"mp3", CoderDirection::Encoder, "lamemp3enc", true},
        {"vp9", CoderDirection::Decoder, "vp9alphadecodebin", false}, // GStreamer's bin around other decoders
        {"vp9", CoderDirection::Decoder, GStreamerTest::FAILING_DECODER, false},
        {"pcm_alaw", CoderDirection::Decoder, "alawdec", false},
        {"pcm_mulaw", CoderDirection::Encoder, "mulawenc", false},
    };
    const GStreamerRegistry registry;
    for (const Flags& c : cases) {
        const Dravik::Host::CoderList coders = registry.Coders(c.codecId, c.direction);
        const auto coder = std::find_if(coders.begin(), coders.end(),
                                        [&](const Dravik::Host::CoderInfo& each) { return each.name == c.element; });
        ASSERT_NE(coder, coders.end()) << c.element << " is not a coder of " << c.codecId << " here";
        EXPECT_EQ(coder->wrapper, c.wrapper) << c.element;
        EXPECT_FALSE(coder->hardware) << c.element;
    }
    // gst-libav's every element wraps FFmpeg.
    for (const Dravik::Host::CoderInfo& coder : registry.Coders("aac", CoderDirection::Decoder))
        if (std::string(coder.name).rfind("avdec_", 0) == 0) {
            EXPECT_TRUE(coder.wrapper) << coder.name;
        }
}

// A codec asked for before the whole view is read only from the templates whose caps text names its media types:
// the same coders, in the same order and with the same flags, as the view of every element gives.
TEST(Registry, CodecsAskedOneByOneHaveTheCodersOfTheWholeView)
{
    const GStreamerRegistry oneByOne;
    const GStreamerRegistry whole;
    ASSERT_FALSE(whole.CodecIds().empty());
    for (const CoderDirection direction : {CoderDirection::Decoder, CoderDirection::Encoder})
        for (const std::string& codecId : Dravik::Host::TableCodecIds()) {
            const Dravik::Host::CoderList alone = oneByOne.Coders(codecId, direction);
            const Dravik::Host::CoderList all = whole.Coders(codecId, direction);
            ASSERT_EQ(NamesOf(alone), NamesOf(all)) << codecId;
            for (std::size_t at = 0; at < all.size(); ++at) {
                EXPECT_EQ(alone[at].hardware, all[at].hardware) << codecId << " " << all[at].name;
                EXPECT_EQ(alone[at].wrapper, all[at].wrapper) << codecId << " " << all[at].name;
                EXPECT_EQ(alone[at].experimental, all[at].experimental) << codecId;
            }
            EXPECT_EQ(oneByOne.Knows(codecId), whole.Knows(codecId)) << codecId;
        }
    // Every codec of the whole view is one the table names, so none was left out above.
    for (const std::string& codecId : whole.CodecIds())
        EXPECT_THAT(Dravik::Host::TableCodecIds(), testing::Contains(codecId));
}

TEST(GLibMessages, KeepsWarningsAndCriticalsWhileItLivesAndPutsGLibsHandlerBack)
{
    {
        const Dravik::Host::GLibMessageCapture capture;
        g_critical("connect_pad: assertion '%s' failed", "factories->n_values > 0");
        g_log("GStreamer", G_LOG_LEVEL_WARNING, "a warning of %d", 1);
        EXPECT_EQ(capture.Messages(),
                  (Names{"warning: GLib critical: connect_pad: assertion 'factories->n_values > 0' failed",
                         "warning: GStreamer warning: a warning of 1"}));
    }
    const GLogFunc restored = g_log_set_default_handler(g_log_default_handler, nullptr);
    EXPECT_EQ(restored, g_log_default_handler);
}

// One codec's stored policy, as a test case writes it.
struct CodecEntry {
    std::string codecId;
    // Most preferred first. It may leave decoders out, and it may name coders GStreamer does not
    // have.
    Names order;
    Names disabled;
    // Empty means that no coder is exclusive, and PolicyOf then makes no call for it.
    std::string exclusive;
};

// Turns the entries of a test case into a fresh policy. The order is stored even when it is empty,
// while disabled and exclusive coders are stored just where the entry names them.
boost::intrusive_ptr<CodecPolicy> PolicyOf(const std::vector<CodecEntry>& entries)
{
    auto policy = CodecPolicy::Create();
    for (const CodecEntry& entry : entries) {
        policy->SetOrder(entry.codecId, entry.order);
        for (const std::string& name : entry.disabled)
            policy->SetDisabled(entry.codecId, name, true);
        if (!entry.exclusive.empty())
            policy->SetExclusive(entry.codecId, entry.exclusive, true);
    }
    return policy;
}

// Reduces a probe to one decoder per codec, so that a test can compare the whole result at once.
// An undecoded stream stays in the map as "-" and does not vanish from the comparison. Two streams
// of the same codec would share a key, and the later one would win.
Decoders DecodersOf(const GStreamerProbe& probe)
{
    Decoders decoders;
    for (const PluggedStream& stream : probe.streams)
        decoders[stream.codecId] = stream.decoder.empty() ? "-" : stream.decoder;
    return decoders;
}

// The result points into the probe, which has to outlive it. It is null when no stream has that
// codec, so tests assert on it before reading several fields.
const PluggedStream* StreamOf(const GStreamerProbe& probe, const std::string& codecId)
{
    for (const PluggedStream& stream : probe.streams)
        if (stream.codecId == codecId)
            return &stream;
    return nullptr;
}

// Joins the messages one to a line, both as the explanation of a failed check and as text to
// search for what GStreamer reported.
std::string AllMessages(const GStreamerProbe& probe)
{
    std::string text;
    for (const std::string& message : probe.messages)
        text += message + "\n";
    return text;
}

// Encodes the clips once per suite, because the tests just read them. StreamDecoders inherits the
// static hooks, so the folder is made and deleted again for that suite, through the same folder_
// pointer.
class Decodebin : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new CodecPolicyTest::TempFolder("gstreamer-policy-test");
        // Two streams of different codecs let a test set a policy for one and check that the other
        // keeps its usual decoder.
        ClipWriter::WriteClip(folder_->File("vp9-opus.mkv"), {"libvpx-vp9", "libopus"});
        ClipWriter::WriteClip(folder_->File("mp3.mkv"), {"libmp3lame"});
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }

    static std::string Uri(const std::string& name)
    {
        // GLib allocates the URI, so it is copied into a std::string before g_free releases it.
        gchar* uri = gst_filename_to_uri(folder_->File(name).c_str(), nullptr);
        std::string copy = uri;
        g_free(uri);
        return copy;
    }

    // Builds the registry and the policy anew on each call, so that one case cannot affect the
    // next. ProbeUri gets a raw pointer, and the local policy keeps the object alive until it
    // returns.
    static GStreamerProbe Probe(const std::string& name, const std::vector<CodecEntry>& entries)
    {
        const GStreamerRegistry registry;
        const auto policy = PolicyOf(entries);
        return Dravik::Host::ProbeUri(Uri(name), policy.get(), registry);
    }

    static CodecPolicyTest::TempFolder* folder_;
};

CodecPolicyTest::TempFolder* Decodebin::folder_ = nullptr;

struct StreamCase {
    const char* what;
    std::string file;
    std::vector<CodecEntry> policy;
    // Compared as a whole map, so a case has to list each codec of its clip, including those its
    // policy does not mention.
    Decoders decoders;
};

// GoogleTest finds this by argument lookup and shows the case's description. Without it, a failure
// would print the bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.what; }

// Policy entries read codec, order, disabled, exclusive. For example, {"vp9", {}, {"vp9dec"}, ""}
// sets no order and takes vp9dec away, which leaves the stream to avdec_vp9. The last case
// disables two mp3 decoders, so that avdec_mp3float is what remains of the three the registry test
// names.
const StreamCase STREAM_CASES[] = {
    {"no policy: GStreamer's ranks", "vp9-opus.mkv", {}, {{"vp9", "vp9dec"}, {"opus", "opusdec"}}},
    {"the FFmpeg wrappers ordered first",
     "vp9-opus.mkv",
     {{"vp9", {"avdec_vp9"}, {}, ""}, {"opus", {"avdec_opus", "opusdec"}, {}, ""}},
     {{"vp9", "avdec_vp9"}, {"opus", "avdec_opus"}}},
    {"the native decoders disabled",
     "vp9-opus.mkv",
     {{"vp9", {}, {"vp9dec"}, ""}, {"opus", {}, {"opusdec"}, ""}},
     {{"vp9", "avdec_vp9"}, {"opus", "avdec_opus"}}},
    {"one codec exclusive, the other left alone",
     "vp9-opus.mkv",
     {{"opus", {}, {}, "avdec_opus"}},
     {{"vp9", "vp9dec"}, {"opus", "avdec_opus"}}},
    {"a policy of another codec changes nothing",
     "vp9-opus.mkv",
     {{"vp8", {"avdec_vp8"}, {"vp8dec"}, ""}},
     {{"vp9", "vp9dec"}, {"opus", "opusdec"}}},
    {"an exclusive element GStreamer lacks is ignored, as the selection rules say",
     "vp9-opus.mkv",
     {{"vp9", {}, {}, "vp9dec_gone"}},
     {{"vp9", "vp9dec"}, {"opus", "opusdec"}}},
    {"mp3 to mpg123", "mp3.mkv", {{"mp3", {"mpg123audiodec"}, {}, ""}}, {{"mp3", "mpg123audiodec"}}},
    {"mp3 to FFmpeg's float decoder",
     "mp3.mkv",
     {{"mp3", {"avdec_mp3float", "mpg123audiodec"}, {}, ""}},
     {{"mp3", "avdec_mp3float"}}},
    {"mp3 with mpg123 disabled",
     "mp3.mkv",
     {{"mp3", {}, {"mpg123audiodec", "avdec_mp3"}, ""}},
     {{"mp3", "avdec_mp3float"}}},
};

class StreamDecoders : public Decodebin, public testing::WithParamInterface<StreamCase> {};

TEST_P(StreamDecoders, DecodeEachStreamWithThePolicysDecoder)
{
    const StreamCase& c = GetParam();
    const GStreamerProbe probe = Probe(c.file, c.policy);
    EXPECT_TRUE(probe.prerolled) << AllMessages(probe);
    EXPECT_EQ(DecodersOf(probe), c.decoders) << AllMessages(probe);
    for (const PluggedStream& stream : probe.streams) {
        // Nothing disabled is ever tried, and the first decoder tried is the one that decoded.
        for (const CodecEntry& entry : c.policy) {
            // An entry for another codec says nothing about this stream. The vp8 case therefore
            // checks no disabled names here and relies on the decoder comparison above.
            if (entry.codecId != stream.codecId)
                continue;
            for (const std::string& disabled : entry.disabled)
                EXPECT_THAT(stream.tried, testing::Not(testing::Contains(disabled)));
        }
        // For a stream decoded by avdec_vp9 the tried list has to be exactly {"avdec_vp9"}. An
        // undecoded stream fails here as well, because a list holding one empty name differs from
        // an empty list.
        EXPECT_EQ(stream.tried, Names{stream.decoder}) << stream.codecId;
        EXPECT_TRUE(stream.failed.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamDecoders, testing::ValuesIn(STREAM_CASES),
                         [](const testing::TestParamInfo<StreamCase>& param) {
                             // GoogleTest allows letters, digits and underscores in these names,
                             // and the descriptions have spaces and apostrophes, so the index is
                             // used: the first case is Case0.
                             return "Case" + std::to_string(param.index);
                         });

TEST_F(Decodebin, PassesOverADecoderThatFailsForTheNextCandidate)
{
    const GStreamerProbe probe =
        Probe("vp9-opus.mkv", {{"vp9", {GStreamerTest::FAILING_DECODER, "avdec_vp9"}, {}, ""}});
    EXPECT_TRUE(probe.prerolled) << AllMessages(probe);
    const PluggedStream* vp9 = StreamOf(probe, "vp9");
    ASSERT_NE(vp9, nullptr);
    // Both names appear in the policy's order, while the failed list below holds just the first.
    // That shows the fallback went to the next candidate and did not start over.
    EXPECT_EQ(vp9->tried, (Names{GStreamerTest::FAILING_DECODER, "avdec_vp9"}));
    // Fatal, because the lines after it read element 0.
    ASSERT_EQ(vp9->failed.size(), 1U);
    EXPECT_EQ(vp9->failed[0].name, GStreamerTest::FAILING_DECODER);
    EXPECT_THAT(vp9->failed[0].messages, testing::Contains(testing::HasSubstr("the test's decoder fails to start")));
    EXPECT_EQ(vp9->decoder, "avdec_vp9");
    EXPECT_EQ(DecodersOf(probe), (Decoders{{"vp9", "avdec_vp9"}, {"opus", "opusdec"}}));
}

TEST_F(Decodebin, LeavesAStreamUndecodedWhenItsExclusiveDecoderFails)
{
    const GStreamerProbe probe = Probe("vp9-opus.mkv", {{"vp9", {}, {}, GStreamerTest::FAILING_DECODER}});
    const PluggedStream* vp9 = StreamOf(probe, "vp9");
    ASSERT_NE(vp9, nullptr);
    // Pinned because the exclusive element exists in this process. The table's vp9dec_gone case is
    // the contrast: an exclusive name GStreamer lacks is ignored, and vp9dec is used.
    EXPECT_TRUE(vp9->selection.pinned);
    // No fallback past a pinned decoder: nothing else is tried.
    EXPECT_EQ(vp9->tried, Names{GStreamerTest::FAILING_DECODER});
    ASSERT_EQ(vp9->failed.size(), 1U);
    EXPECT_EQ(vp9->failed[0].name, GStreamerTest::FAILING_DECODER);
    // The decoder's own words, which decodebin keeps to itself.
    EXPECT_THAT(vp9->failed[0].messages,
                testing::Contains(testing::StartsWith("error: the test's decoder fails to start")));
    EXPECT_EQ(vp9->decoder, "");
    // The failure stays with its own stream, and opus is still decoded.
    EXPECT_EQ(StreamOf(probe, "opus")->decoder, "opusdec");
    // GStreamer says the stream went undecoded.
    EXPECT_THAT(AllMessages(probe), testing::HasSubstr("No decoder available for type 'video/x-vp9"));
}

TEST_F(Decodebin, LeavesAStreamWithNoCandidateUndecodedAndSaysWhy)
{
    const GStreamerRegistry registry;
    Names everyVp9;
    // Read from the registry and not written out, so that the list also covers vp9 decoders that
    // just some hosts have, along with the test's failing one.
    for (const Dravik::Host::CoderInfo& coder : registry.Coders("vp9", CoderDirection::Decoder))
        everyVp9.emplace_back(coder.name);
    const GStreamerProbe probe = Probe("vp9-opus.mkv", {{"vp9", {}, everyVp9, ""}});
    const PluggedStream* vp9 = StreamOf(probe, "vp9");
    ASSERT_NE(vp9, nullptr);
    EXPECT_TRUE(vp9->selection.candidates.empty());
    // Differs from the failing exclusive decoder above: there one element was tried and failed,
    // here nothing is left to try.
    EXPECT_TRUE(vp9->tried.empty());
    EXPECT_EQ(vp9->decoder, "");
    EXPECT_EQ(StreamOf(probe, "opus")->decoder, "opusdec");
}

// A stored list that names FFmpeg's coders beside GStreamer's: GStreamer uses its
// own names, and the note says the others are FFmpeg's when the host tells it which.
TEST_F(Decodebin, UsesItsOwnNamesOfAListThatNamesBothFrameworks)
{
    const GStreamerRegistry registry;
    const auto policy = PolicyOf({{"vp9", {"libvpx-vp9", "avdec_vp9", "vp9"}, {}, ""}});
    // The name "vp9" is listed as a coder although it is also the codec's id, so the order's third
    // name gets a note too.
    const Dravik::Host::OtherFrameworkCoders ffmpeg{"FFmpeg", "GStreamer", {"libvpx-vp9", "vp9"}};
    const GStreamerProbe probe = Dravik::Host::ProbeUri(Uri("vp9-opus.mkv"), policy.get(), registry, &ffmpeg);
    const PluggedStream* vp9 = StreamOf(probe, "vp9");
    ASSERT_NE(vp9, nullptr);
    // It stands second in the stored order but is the first name there that GStreamer can use.
    EXPECT_EQ(vp9->decoder, "avdec_vp9");
    // The whole list is compared: avdec_vp9 must get no note, and the notes follow the stored
    // order.
    EXPECT_EQ(vp9->selection.notes, (Names{"Order \"libvpx-vp9\": a coder of FFmpeg, not used by GStreamer",
                                           "Order \"vp9\": a coder of FFmpeg, not used by GStreamer"}));
}

// The policy as a rank string, run in a fresh process that has only ranks,
// chooses what the policy chose in this one.
TEST_F(Decodebin, RankStringReproducesThePolicysChoiceInAFreshProcess)
{
    const std::vector<CodecEntry> entries = {{"vp9", {"avdec_vp9"}, {}, ""}, {"opus", {}, {"opusdec"}, ""}};
    const GStreamerRegistry registry;
    const auto policy = PolicyOf(entries);
    const Dravik::Host::PolicyRanks ranks = Dravik::Host::RanksOfPolicy(*policy, registry);
    const std::string rankString = Dravik::Host::RankString(ranks);
    // Ranks have no word for disabled, so opusdec gets 0, which is GST_RANK_NONE, and decodebin
    // does not plug elements of that rank by itself.
    EXPECT_THAT(rankString, testing::HasSubstr("opusdec:0"));
    // Asserted before the child runs, so that a later mismatch points at the ranks and not at the
    // policy.
    const Decoders byPolicy = DecodersOf(Dravik::Host::ProbeUri(Uri("vp9-opus.mkv"), policy.get(), registry));
    ASSERT_EQ(byPolicy, (Decoders{{"vp9", "avdec_vp9"}, {"opus", "avdec_opus"}}));

    // A registry file of the test's own, so that the host's cache neither helps nor hinders.
    const std::string command = "GST_REGISTRY='" + folder_->File("registry.bin") + "' GST_PLUGIN_FEATURE_RANK='" +
                                rankString + "' '" + GSTREAMER_PROBE_BY_RANKS + "' '" + Uri("vp9-opus.mkv") + "'";
    // popen hands the command to a shell. The single quotes keep each path, the rank string and
    // the URI one word, so none of them may contain a single quote.
    std::FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[256];
    // Each pass reads at most 255 characters and appends them, so a longer line is put together
    // again. Reading to the end before pclose keeps the child from blocking on a full pipe.
    while (std::fgets(buffer, sizeof buffer, child) != nullptr)
        output += buffer;
    EXPECT_EQ(pclose(child), 0) << output;
    Decoders byRanks;
    // The line "vp9 avdec_vp9" becomes the key vp9 with the value avdec_vp9. When the last line
    // has no newline, end is npos: substr takes the rest and start jumps to the end of the output,
    // which stops the loop. A line without a space becomes both key and value, since npos + 1 is
    // 0, and so makes the comparison below fail.
    for (std::size_t start = 0; start < output.size();) {
        const std::size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end - start);
        byRanks[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
        start = end == std::string::npos ? output.size() : end + 1;
    }
    EXPECT_EQ(byRanks, byPolicy) << output;
    // Shows that the child wrote its registry to the path given in GST_REGISTRY.
    EXPECT_TRUE(CodecPolicyTest::Exists(folder_->File("registry.bin")));
}

struct RankCase {
    const char* what;
    std::vector<CodecEntry> policy;
    std::string ranks; // the whole GST_PLUGIN_FEATURE_RANK value
    std::string note;  // the start of a note the ranks must carry; empty for none asked
};

// Each element's rank as GStreamer's own elements on Debian 12 give it.
TEST(PolicyRanks, GivesEachPolicyTheRanksThatReproduceIt)
{
    const RankCase cases[] = {
        // No candidate is left in default order, so the ranks start just under MARGINAL, not at 0.
        {"every candidate ordered",
         {{"vp9", {"avdec_vp9", "vp9dec", "vp9alphadecodebin"}, {}, ""}},
         "avdec_vp9:66,vp9alphadecodebin:64,vp9dec:65",
         ""},
        // An exclusive element below MARGINAL is raised to it, or decodebin would never plug it.
        {"an exclusive element of rank NONE",
         {{"png", {}, {}, "gdkpixbufdec"}},
         "avdec_png:0,gdkpixbufdec:64,pngdec:0",
         ""},
        // The exclusive one keeps its own rank; those it passes over go to NONE.
        {"an exclusive element", {{"vp9", {}, {}, "avdec_vp9"}}, "vp9alphadecodebin:0,vp9dec:0", ""},
        // An exclusive element is not an ordered one: PRIMARY stays PRIMARY, not the top of an order.
        {"an exclusive element above MARGINAL", {{"vp9", {}, {}, "vp9dec"}}, "avdec_vp9:0,vp9alphadecodebin:0", ""},
        // mp2 comes first in id order: its order decides avdec_mp3's rank, and mp3 loses its disable.
        {"one element named by two codecs",
         {{"mp2", {"avdec_mp3"}, {}, ""}, {"mp3", {}, {"avdec_mp3"}, ""}},
         "avdec_mp3:65",
         "avdec_mp3: rank 65 for mp2; a global rank cannot also give it the rank its other codecs want: mp1 (64) mp3 "
         "(0)"},
    };
    const GStreamerRegistry registry;
    for (const RankCase& c : cases) {
        const auto policy = PolicyOf(c.policy);
        const Dravik::Host::PolicyRanks ranks = Dravik::Host::RanksOfPolicy(*policy, registry);
        EXPECT_EQ(Dravik::Host::RankString(ranks), c.ranks) << c.what;
        if (!c.note.empty()) {
            EXPECT_THAT(ranks.notes, testing::Contains(testing::StartsWith(c.note))) << c.what;
        }
    }
}

TEST(PolicyRanks, NotesWhatAGlobalRankCannotSay)
{
    const GStreamerRegistry registry;
    // avdec_mp3 decodes mp1, mp2 and mp3: disabling it for mp3 alone takes it from the others too.
    const auto policy = PolicyOf({{"mp3", {"mpg123audiodec"}, {"avdec_mp3"}, ""}});
    const Dravik::Host::PolicyRanks ranks = Dravik::Host::RanksOfPolicy(*policy, registry);
    const std::string rankString = Dravik::Host::RankString(ranks);
    EXPECT_THAT(rankString, testing::HasSubstr("avdec_mp3:0"));
    EXPECT_THAT(rankString, testing::HasSubstr("mpg123audiodec:"));
    EXPECT_THAT(ranks.notes,
                testing::Contains(testing::AllOf(testing::StartsWith("avdec_mp3: rank 0 for mp3"),
                                                 testing::HasSubstr("mp1 (64)"), testing::HasSubstr("mp2 (64)"))));
    // Ordered candidates go above the rest, in order, and at least MARGINAL.
    const auto vp9Policy = PolicyOf({{"vp9", {"avdec_vp9", GStreamerTest::FAILING_DECODER}, {}, ""}});
    const Dravik::Host::PolicyRanks vp9 = Dravik::Host::RanksOfPolicy(*vp9Policy, registry);
    // A name missing from the ranks reads as 0 through operator[], so the first comparison below
    // fails if avdec_vp9 was left out.
    std::map<std::string, unsigned> rankOf(vp9.ranks.begin(), vp9.ranks.end());
    EXPECT_GT(rankOf["avdec_vp9"], rankOf[GStreamerTest::FAILING_DECODER]);
    // The order does not mention vp9dec, which keeps PRIMARY, 256. The failing decoder therefore
    // needs at least 257, and avdec_vp9, ordered before it, at least 258.
    EXPECT_GT(rankOf[GStreamerTest::FAILING_DECODER], registry.Rank("vp9dec"));
    // The message is evaluated just when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(vp9.notes.empty()) << vp9.notes.front();

    // Applied in this process, the ranks make decodebin's own order the policy's.
    EXPECT_TRUE(Dravik::Host::ApplyRanks(vp9).empty());
    // A second registry is built to see the new order, because the first was built before the
    // change and supplies the ranks to restore.
    const GStreamerRegistry ranked;
    EXPECT_EQ(NamesOf(ranked.Coders("vp9", CoderDirection::Decoder)).front(), "avdec_vp9");
    // Ranks belong to the whole process. Left in place, they would make avdec_vp9 the first choice
    // in tests that run later, such as the case without a policy, which expects vp9dec.
    Dravik::Host::PolicyRanks restore;
    for (const auto& [name, rank] : vp9.ranks)
        restore.ranks.emplace_back(name, registry.Rank(name));
    EXPECT_TRUE(Dravik::Host::ApplyRanks(restore).empty());
}

} // namespace
