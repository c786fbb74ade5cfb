// Policies of a codec's variants (hevc.10bit, hevc.444, ...) under GStreamer: what
// caps say of a stream, the catalogue's variant ids, the variant decodebin applies
// to real clips of 8, 10 and 12 bits and of 4:4:4, and the ranks that leave it out.

#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/DecodebinPolicy.h>
#include <Dravik/Host/GStreamerCodecCaps.h>
#include <Dravik/Host/GStreamerProbe.h>
#include <Dravik/Host/GStreamerRegistry.h>
#include <Dravik/Host/GStreamerStreamProperties.h>
#include <Dravik/Host/PolicyRanks.h>

#include "ClipWriter.h"
#include "FailingDecoder.h"
#include "support/TempFolder.h"

#include <gst/gst.h>

#ifdef __has_feature
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define CLIP_ENCODERS_KEEP_MEMORY 1
#endif
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Dravik::Host::ChromaSampling;
using Dravik::Host::CoderDirection;
using Dravik::Host::GStreamerRegistry;
using Dravik::Host::PluggedStream;
using Names = std::vector<std::string>;

TEST(StreamPropertiesOfCaps, ReadsTheFieldsThenTheRawFormatThenTheProfile)
{
    struct Case {
        const char* caps;
        int bitDepth;
        ChromaSampling chroma;
    };
    const Case cases[] = {
        // What parsers add, as int or as unsigned, the deeper of the two depths.
        {"video/x-vp9, chroma-format=(string)4:2:0, bit-depth-luma=(uint)10, bit-depth-chroma=(uint)10, "
         "profile=(string)2",
         10, ChromaSampling::Yuv420},
        {"video/x-h265, chroma-format=(string)4:2:2, bit-depth-luma=(int)8, bit-depth-chroma=(int)12", 12,
         ChromaSampling::Yuv422},
        {"video/x-vp9, chroma-format=(string)4:4:4, bit-depth-luma=(uint)8, profile=(string)1", 8,
         ChromaSampling::Yuv444},
        // The fields win over a profile that says otherwise; gray is no variant's sampling.
        {"video/x-h265, profile=(string)main-444, chroma-format=(string)4:0:0, bit-depth-luma=(uint)10", 10,
         ChromaSampling::Unknown},
        // A demuxer's caps: only the profile.
        {"video/x-h265, profile=(string)main-10", 10, ChromaSampling::Yuv420},
        {"video/x-h265, profile=(string)main-12", 12, ChromaSampling::Yuv420},
        {"video/x-h265, profile=(string)main-444-10", 10, ChromaSampling::Yuv444},
        {"video/x-h265, profile=(string)main-422-10", 0, ChromaSampling::Yuv422}, // 8 or 10 bits
        {"video/x-h265, profile=(string)main", 8, ChromaSampling::Yuv420},
        {"video/x-h264, profile=(string)high-10", 10, ChromaSampling::Yuv420},
        {"video/x-h264, profile=(string)high-4:4:4", 0, ChromaSampling::Yuv444},
        {"video/x-vp9, profile=(string)2", 10, ChromaSampling::Yuv420},
        {"video/x-vp9, profile=(string)3", 10, ChromaSampling::Unknown},
        {"video/mpeg, mpegversion=(int)2, profile=(string)4:2:2", 8, ChromaSampling::Yuv422},
        {"video/mpeg, mpegversion=(int)2, profile=(string)main", 0, ChromaSampling::Unknown},
        // A profile is read for its own codec only.
        {"video/x-vp8, profile=(string)2", 0, ChromaSampling::Unknown},
        {"video/x-h265, profile=(string)no-such-profile", 0, ChromaSampling::Unknown},
        // Raw video by its format.
        {"video/x-raw, format=(string)I420_10LE", 10, ChromaSampling::Yuv420},
        {"video/x-raw, format=(string)P010_10LE", 10, ChromaSampling::Yuv420},
        {"video/x-raw, format=(string)I422_12LE", 12, ChromaSampling::Yuv422},
        {"video/x-raw, format=(string)Y444", 8, ChromaSampling::Yuv444},
        {"video/x-raw, format=(string)NV12", 8, ChromaSampling::Yuv420},
        {"video/x-raw, format=(string)GBR_10LE", 10, ChromaSampling::Yuv444},
        {"video/x-raw, format=(string)GRAY16_LE", 16, ChromaSampling::Unknown},
        {"video/x-raw, format=(string)Y41B", 8, ChromaSampling::Unknown},
        {"video/x-raw", 0, ChromaSampling::Unknown},
        // Nothing said: nothing known.
        {"video/x-vp9, width=(int)64", 0, ChromaSampling::Unknown},
        {"audio/x-opus", 0, ChromaSampling::Unknown},
    };
    for (const Case& c : cases) {
        GstCaps* caps = gst_caps_from_string(c.caps);
        ASSERT_NE(caps, nullptr) << c.caps;
        const Dravik::Host::StreamProperties properties = Dravik::Host::StreamPropertiesOfCaps(caps);
        EXPECT_EQ(properties.bitDepth, c.bitDepth) << c.caps;
        EXPECT_EQ(properties.chroma, c.chroma) << c.caps;
        gst_caps_unref(caps);
    }
}

Names NamesOf(Dravik::Host::CoderList coders)
{
    Names names;
    for (const Dravik::Host::CoderInfo& coder : coders)
        names.emplace_back(coder.name);
    return names;
}

// The catalogue holds a codec's variant ids where the video codec has a choice of decoders, and a variant id
// has its codec's coders; elsewhere a variant id is no codec of the registry's.
TEST(VariantCatalogue, NamesTheVariantsOfVideoCodecsWithMoreThanOneDecoder)
{
    const GStreamerRegistry registry;
    const Names catalogue = Dravik::Host::CatalogueOf(registry);
    EXPECT_TRUE(std::is_sorted(catalogue.begin(), catalogue.end()));
    for (const std::string& codecId : registry.CodecIds())
        EXPECT_THAT(catalogue, testing::Contains(codecId));
    for (const char* codecId : {"vp9", "hevc", "h264"}) {
        ASSERT_GT(registry.Coders(codecId, CoderDirection::Decoder).size(), 1U) << codecId;
        for (const char* suffix : {".10bit", ".12bit", ".422", ".444"}) {
            const std::string variantId = std::string(codecId) + suffix;
            EXPECT_THAT(catalogue, testing::Contains(variantId));
            EXPECT_EQ(NamesOf(registry.Coders(variantId, CoderDirection::Decoder)),
                      NamesOf(registry.Coders(codecId, CoderDirection::Decoder)))
                << variantId;
            EXPECT_EQ(NamesOf(registry.Coders(variantId, CoderDirection::Encoder)),
                      NamesOf(registry.Coders(codecId, CoderDirection::Encoder)))
                << variantId;
        }
    }
    // Audio has no variants, however many decoders it has; nor has a codec of one decoder.
    ASSERT_GT(registry.Coders("opus", CoderDirection::Decoder).size(), 1U);
    for (const std::string& codecId : registry.CodecIds()) {
        const std::string mediaType = Dravik::Host::MediaTypesOfCodec(codecId).front();
        const bool choice = registry.Coders(codecId, CoderDirection::Decoder).size() > 1 &&
                            (mediaType.rfind("video/", 0) == 0 || mediaType.rfind("image/", 0) == 0);
        EXPECT_EQ(std::count(catalogue.begin(), catalogue.end(), codecId + ".10bit"), choice ? 1 : 0) << codecId;
        EXPECT_EQ(registry.Knows(codecId + ".444"), choice) << codecId;
    }
    EXPECT_FALSE(registry.Knows("opus.10bit"));
    EXPECT_FALSE(registry.Knows("vp9.20bit"));
}

// Clips of one video stream made here with FFmpeg's encoders, by the pixel format they are given.
struct VariantClip {
    const char* file;
    const char* encoder;
    const char* pixelFormat;
};

const VariantClip VARIANT_CLIPS[] = {
    {"vp9-8bit.mkv", "libvpx-vp9", "yuv420p"},        {"vp9-10bit.mkv", "libvpx-vp9", "yuv420p10le"},
    {"hevc-8bit.mkv", "libx265", "yuv420p"},          {"hevc-10bit.mkv", "libx265", "yuv420p10le"},
    {"hevc-12bit.mkv", "libx265", "yuv420p12le"},     {"hevc-444.mkv", "libx265", "yuv444p"},
    {"hevc-444-10bit.mp4", "libx265", "yuv444p10le"},
};

class VariantDecodebin : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new CodecPolicyTest::TempFolder("gstreamer-variant-test");
        for (const VariantClip& clip : VARIANT_CLIPS) {
            ClipWriter::ClipShape shape;
            shape.encoderOptions[clip.encoder]["pixel_format"] = clip.pixelFormat;
#ifdef CLIP_ENCODERS_KEEP_MEMORY
            // The clips are not under test, and libx265 keeps some of what its encoder allocates.
            const __lsan::ScopedDisabler encodersKeepMemory;
#endif
            ClipWriter::WriteClip(folder_->File(clip.file), {clip.encoder}, shape);
        }
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }

    // The one video stream of a clip, decoded under the policy.
    static PluggedStream Stream(const std::string& file, Dravik::Host::CodecPolicy& policy)
    {
        gchar* uri = gst_filename_to_uri(folder_->File(file).c_str(), nullptr);
        const GStreamerRegistry registry;
        const Dravik::Host::GStreamerProbe probe = Dravik::Host::ProbeUri(uri, &policy, registry);
        g_free(uri);
        EXPECT_EQ(probe.streams.size(), 1U) << file;
        return probe.streams.empty() ? PluggedStream{} : probe.streams.front();
    }

    static CodecPolicyTest::TempFolder* folder_;
};

CodecPolicyTest::TempFolder* VariantDecodebin::folder_ = nullptr;

TEST_F(VariantDecodebin, AppliesTheMostSpecificVariantWithAPolicyToEachStream)
{
    struct Case {
        const char* file;
        const char* policy;  // the codec id whose policy applied
        const char* decoder; // the one that decoded the stream
    };
    // vp9dec is vp9's first decoder and avdec_h265 hevc's; each policy below puts another first.
    const auto policy = Dravik::Host::CodecPolicy::Create();
    policy->SetOrder("vp9.10bit", {"avdec_vp9"});
    policy->SetOrder("hevc", {"libde265dec"});
    policy->SetOrder("hevc.10bit", {"avdec_h265"});
    policy->SetDisabled("hevc.444", "libde265dec", true);
    const Case cases[] = {
        {"vp9-8bit.mkv", "vp9", "vp9dec"},
        {"vp9-10bit.mkv", "vp9.10bit", "avdec_vp9"},
        {"hevc-8bit.mkv", "hevc", "libde265dec"},
        {"hevc-10bit.mkv", "hevc.10bit", "avdec_h265"},
        // No policy of its own for 12 bits: the 10-bit one's.
        {"hevc-12bit.mkv", "hevc.10bit", "avdec_h265"},
        {"hevc-444.mkv", "hevc.444", "avdec_h265"},
        // The chroma sampling comes before the bit depth.
        {"hevc-444-10bit.mp4", "hevc.444", "avdec_h265"},
    };
    for (const Case& c : cases) {
        const PluggedStream stream = Stream(c.file, *policy);
        EXPECT_EQ(stream.policyCodecId, c.policy) << c.file;
        EXPECT_EQ(stream.decoder, c.decoder) << c.file;
        // The variant's candidates, none of its disabled ones: nothing was tried before the one that decoded.
        EXPECT_EQ(stream.tried, Names{c.decoder}) << c.file;
    }
}

// A fallback to the next candidate stays with the variant the stream was given.
TEST_F(VariantDecodebin, KeepsTheStreamsVariantThroughAFallback)
{
    const auto policy = Dravik::Host::CodecPolicy::Create();
    policy->SetOrder("vp9.10bit", {GStreamerTest::FAILING_DECODER, "avdec_vp9"});
    policy->SetDisabled("vp9", "avdec_vp9", true);
    const PluggedStream stream = Stream("vp9-10bit.mkv", *policy);
    EXPECT_EQ(stream.policyCodecId, "vp9.10bit");
    EXPECT_EQ(stream.tried, (Names{GStreamerTest::FAILING_DECODER, "avdec_vp9"}));
    EXPECT_EQ(stream.decoder, "avdec_vp9");
    ASSERT_EQ(stream.failed.size(), 1U);
    EXPECT_EQ(stream.failed[0].name, GStreamerTest::FAILING_DECODER);
    // The 8-bit stream keeps vp9's own policy, avdec_vp9 disabled.
    const PluggedStream eightBit = Stream("vp9-8bit.mkv", *policy);
    EXPECT_EQ(eightBit.policyCodecId, "vp9");
    EXPECT_THAT(eightBit.tried, testing::Not(testing::Contains("avdec_vp9")));
}

// decodebin's questions about one pad, asked as decodebin asks them: its factories for the caps, then the one it
// tries. Gives the codec id whose policy applied to each question's stream.
class PadQuestions {
public:
    explicit PadQuestions(Dravik::Host::CodecPolicy& policy)
        : decodebin_(gst_element_factory_make("decodebin", nullptr)), pad_(gst_pad_new("src", GST_PAD_SRC)),
          record_(Dravik::Host::ApplyDecoderPolicy(decodebin_, policy, registry_))
    {
    }
    ~PadQuestions()
    {
        gst_object_unref(pad_);
        gst_object_unref(decodebin_);
    }
    PadQuestions(const PadQuestions&) = delete;
    PadQuestions& operator=(const PadQuestions&) = delete;

    void Ask(const char* capsText, const char* tried)
    {
        GstCaps* caps = gst_caps_from_string(capsText);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS // GValueArray is what the signal returns.
            GValueArray* factories = nullptr;
        g_signal_emit_by_name(decodebin_, "autoplug-factories", pad_, caps, &factories);
        ASSERT_NE(factories, nullptr);
        g_value_array_free(factories);
        G_GNUC_END_IGNORE_DEPRECATIONS
        GstElementFactory* factory = gst_element_factory_find(tried);
        ASSERT_NE(factory, nullptr) << tried;
        gint answer = -1;
        g_signal_emit_by_name(decodebin_, "autoplug-select", pad_, caps, factory, &answer);
        EXPECT_EQ(answer, 0); // TRY
        gst_object_unref(factory);
        gst_caps_unref(caps);
    }

    Names Policies() const
    {
        Names ids;
        for (const PluggedStream& stream : record_.Streams())
            ids.push_back(stream.policyCodecId);
        return ids;
    }

private:
    GstElement* decodebin_;
    GstPad* pad_;
    const GStreamerRegistry registry_;
    Dravik::Host::DecodebinRecord record_;
};

constexpr const char* DEMUXED_VP9 = "video/x-vp9, width=(int)64, height=(int)64";
constexpr const char* PARSED_10BIT_VP9 = "video/x-vp9, width=(int)64, height=(int)64, chroma-format=(string)4:2:0, "
                                         "bit-depth-luma=(uint)10, bit-depth-chroma=(uint)10";

// A parser's output says more than the demuxer's caps: until a decoder of the stream is tried, the latest question
// decides its variant; once one was, later questions about the stream keep it, whatever their caps say.
TEST(VariantQuestions, DecideOnTheLastQuestionBeforeADecoderAndKeepItAfter)
{
    const auto policy = Dravik::Host::CodecPolicy::Create();
    policy->SetOrder("vp9.10bit", {"avdec_vp9"});
    {
        PadQuestions questions(*policy);
        questions.Ask(DEMUXED_VP9, "vp9parse");
        questions.Ask(PARSED_10BIT_VP9, "avdec_vp9");
        EXPECT_EQ(questions.Policies(), Names{"vp9.10bit"});
    }
    {
        PadQuestions questions(*policy);
        questions.Ask(DEMUXED_VP9, "vp9dec");
        // Asked again about a stream whose decoder was tried: its policy stays vp9's.
        questions.Ask(PARSED_10BIT_VP9, "avdec_vp9");
        EXPECT_EQ(questions.Policies(), (Names{"vp9", "vp9"}));
    }
}

TEST(VariantRanks, LeavesAVariantsPolicyOutWithANote)
{
    const GStreamerRegistry registry;
    const auto policy = Dravik::Host::CodecPolicy::Create();
    policy->SetOrder("hevc.10bit", {"libde265dec"});
    policy->SetDisabled("vp9.444", "vp9dec", true);
    policy->SetOrder("vp9", {"avdec_vp9"});
    const Dravik::Host::PolicyRanks ranks = Dravik::Host::RanksOfPolicy(*policy, registry);
    // Only vp9's own policy has ranks: libde265dec and vp9dec keep GStreamer's.
    ASSERT_EQ(ranks.ranks.size(), 1U) << Dravik::Host::RankString(ranks);
    EXPECT_EQ(ranks.ranks[0].first, "avdec_vp9");
    EXPECT_EQ(ranks.notes, (Names{"hevc.10bit: ranks apply to every hevc stream; the variant's policy is left out",
                                  "vp9.444: ranks apply to every vp9 stream; the variant's policy is left out"}));
}

} // namespace
