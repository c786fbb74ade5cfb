// Streams of one codec told apart by their pictures: what the kit knows of a
// stream before a decoder opens, and the policy of the variant it matches
// choosing the decoders and encoders that run, on clips and frames made here.

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/DecodersThatRan.h>
#include <Dravik/Host/FFmpegDecoderOpener.h>
#include <Dravik/Host/FFmpegProbe.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/MediaInput.h>
#include <Dravik/Host/MemorySettings.h>
#include <Dravik/Host/PolicyDecoder.h>
#include <Dravik/Host/PolicyEncoder.h>
#include <Dravik/Host/StreamPropertiesOf.h>

#include "ClipWriter.h"
#include "support/NeededCoders.h"
#include "support/TempFolder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Dravik::Host {
// For the tables' messages.
void PrintTo(const StreamProperties& properties, std::ostream* out)
{
    // The enumerator's value is the index here, so the strings must keep the order in which
    // ChromaSampling declares its values. An enumerator added without a string would make this
    // read run past the array.
    static const char* const chroma[] = {"unknown", "4:2:0", "4:2:2", "4:4:4"};
    *out << properties.bitDepth << " bits, " << chroma[static_cast<int>(properties.chroma)];
}
// EXPECT_EQ finds this operator and PrintTo by argument-dependent lookup, which is why both stand
// in the namespace of StreamProperties and not in the unnamed one below.
bool operator==(const StreamProperties& a, const StreamProperties& b)
{
    // Unknown is a value like the others and no wildcard: {10, Unknown} differs from {10, Yuv420},
    // so a row that expects Unknown fails when the kit guesses a sampling.
    return a.bitDepth == b.bitDepth && a.chroma == b.chroma;
}
} // namespace Dravik::Host

namespace {

using Dravik::App::CodecPolicyController;
using Dravik::Host::ChromaSampling;
using Dravik::Host::CoderDirection;
using Dravik::Host::FFmpegRegistry;
using Dravik::Host::StreamProperties;
using Store = std::map<std::string, std::string>;

struct ParametersDeleter {
    // avcodec_parameters_free takes the address of a pointer and sets that pointer to null, so it
    // gets the address of the by-value argument.
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};

// One row: five fields to copy into an AVCodecParameters, and the properties that must be read
// back from them.
struct PropertiesCase {
    const char* what;
    AVMediaType type;
    AVCodecID codec;
    AVPixelFormat format;
    // Profile numbers mean something only together with the codec: one row puts FF_PROFILE_VP9_2
    // under AV1 and expects nothing to be learned from it.
    int profile;
    // 0 stands for a container that gives no bit depth. It is the last source asked: the row with
    // a 4:4:4 12-bit format and 8 here still expects 12.
    int bitsPerRawSample;
    // A depth of 0 and ChromaSampling::Unknown stand for what can't be told. The two are
    // independent, so a row may know one without the other, as 10-bit gray does.
    StreamProperties expected;
};

// The rows go from the strongest source to the weakest: pixel formats first, then profiles with
// AV_PIX_FMT_NONE, then bits alone, then nothing. A profile that allows several depths or
// samplings expects only what holds for each stream of it: VP9 profile 2 gives {10, Yuv420}
// although its streams may have 12 bits.
const PropertiesCase PROPERTIES_CASES[] = {
    {"8-bit 4:2:0",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_H264,
     AV_PIX_FMT_YUV420P,
     FF_PROFILE_UNKNOWN,
     0,
     {8, ChromaSampling::Yuv420}},
    {"10-bit 4:2:0",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_HEVC,
     AV_PIX_FMT_YUV420P10LE,
     FF_PROFILE_UNKNOWN,
     0,
     {10, ChromaSampling::Yuv420}},
    {"10-bit 4:2:2",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_HEVC,
     AV_PIX_FMT_YUV422P10LE,
     FF_PROFILE_UNKNOWN,
     0,
     {10, ChromaSampling::Yuv422}},
    {"12-bit 4:4:4",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_HEVC,
     AV_PIX_FMT_YUV444P12LE,
     FF_PROFILE_UNKNOWN,
     0,
     {12, ChromaSampling::Yuv444}},
    {"semi-planar 4:2:0",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_H264,
     AV_PIX_FMT_NV12,
     FF_PROFILE_UNKNOWN,
     0,
     {8, ChromaSampling::Yuv420}},
    {"packed 10-bit 4:2:0",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_HEVC,
     AV_PIX_FMT_P010LE,
     FF_PROFILE_UNKNOWN,
     0,
     {10, ChromaSampling::Yuv420}},
    {"planar RGB is 4:4:4",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_VP9,
     AV_PIX_FMT_GBRP10LE,
     FF_PROFILE_UNKNOWN,
     0,
     {10, ChromaSampling::Yuv444}},
    {"packed RGB is 4:4:4",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_PNG,
     AV_PIX_FMT_RGB24,
     FF_PROFILE_UNKNOWN,
     0,
     {8, ChromaSampling::Yuv444}},
    {"gray has a depth, no sampling",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_HEVC,
     AV_PIX_FMT_GRAY10LE,
     FF_PROFILE_UNKNOWN,
     0,
     {10, ChromaSampling::Unknown}},
    {"4:4:0 is none of the three",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_VP9,
     AV_PIX_FMT_YUV440P,
     FF_PROFILE_UNKNOWN,
     0,
     {8, ChromaSampling::Unknown}},
    {"4:1:1 is none of the three",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_DVVIDEO,
     AV_PIX_FMT_YUV411P,
     FF_PROFILE_UNKNOWN,
     0,
     {8, ChromaSampling::Unknown}},
    {"the pixel format wins over the profile",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_HEVC,
     AV_PIX_FMT_YUV444P12LE,
     FF_PROFILE_HEVC_MAIN,
     8,
     {12, ChromaSampling::Yuv444}},
    {"a device's format leaves it to the profile",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_HEVC,
     AV_PIX_FMT_VAAPI,
     FF_PROFILE_HEVC_MAIN_10,
     0,
     {10, ChromaSampling::Yuv420}},
    {"hevc Main",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_HEVC,
     AV_PIX_FMT_NONE,
     FF_PROFILE_HEVC_MAIN,
     0,
     {8, ChromaSampling::Yuv420}},
    {"hevc Main 10",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_HEVC,
     AV_PIX_FMT_NONE,
     FF_PROFILE_HEVC_MAIN_10,
     0,
     {10, ChromaSampling::Yuv420}},
    {"hevc range extensions say nothing certain",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_HEVC,
     AV_PIX_FMT_NONE,
     FF_PROFILE_HEVC_REXT,
     0,
     {0, ChromaSampling::Unknown}},
    {"hevc range extensions, bits from the container",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_HEVC,
     AV_PIX_FMT_NONE,
     FF_PROFILE_HEVC_REXT,
     12,
     {12, ChromaSampling::Unknown}},
    {"vp9 profile 0",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_VP9,
     AV_PIX_FMT_NONE,
     FF_PROFILE_VP9_0,
     0,
     {8, ChromaSampling::Yuv420}},
    {"vp9 profile 1: not 4:2:0, but which",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_VP9,
     AV_PIX_FMT_NONE,
     FF_PROFILE_VP9_1,
     0,
     {8, ChromaSampling::Unknown}},
    {"vp9 profile 2: 10 bits at least",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_VP9,
     AV_PIX_FMT_NONE,
     FF_PROFILE_VP9_2,
     0,
     {10, ChromaSampling::Yuv420}},
    {"vp9 profile 3",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_VP9,
     AV_PIX_FMT_NONE,
     FF_PROFILE_VP9_3,
     0,
     {10, ChromaSampling::Unknown}},
    {"av1 profile 1 says nothing certain",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_AV1,
     AV_PIX_FMT_NONE,
     FF_PROFILE_AV1_HIGH,
     0,
     {0, ChromaSampling::Unknown}},
    {"a profile number of another codec means nothing",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_AV1,
     AV_PIX_FMT_NONE,
     FF_PROFILE_VP9_2,
     0,
     {0, ChromaSampling::Unknown}},
    {"bits alone",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_H264,
     AV_PIX_FMT_NONE,
     FF_PROFILE_UNKNOWN,
     10,
     {10, ChromaSampling::Unknown}},
    {"nothing said",
     AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_H264,
     AV_PIX_FMT_NONE,
     FF_PROFILE_UNKNOWN,
     0,
     {0, ChromaSampling::Unknown}},
    {"sound has no pictures",
     AVMEDIA_TYPE_AUDIO,
     AV_CODEC_ID_FLAC,
     AV_PIX_FMT_NONE,
     FF_PROFILE_UNKNOWN,
     24,
     {0, ChromaSampling::Unknown}},
};

TEST(StreamProperties, ComeFromThePixelFormatElseTheProfileElseTheBitsAndSayOnlyWhatIsCertain)
{
    for (const PropertiesCase& each : PROPERTIES_CASES) {
        // Each row gets a freshly allocated struct with FFmpeg's defaults, so no field set for one
        // row can reach the next.
        const std::unique_ptr<AVCodecParameters, ParametersDeleter> parameters(avcodec_parameters_alloc());
        ASSERT_TRUE(parameters);
        parameters->codec_type = each.type;
        parameters->codec_id = each.codec;
        // The field is a plain int, since for sound it holds a sample format. AV_PIX_FMT_NONE is
        // -1, the value FFmpeg itself uses for a format not known.
        parameters->format = each.format;
        parameters->profile = each.profile;
        parameters->bits_per_raw_sample = each.bitsPerRawSample;
        EXPECT_EQ(Dravik::Host::StreamPropertiesOf(*parameters), each.expected) << each.what;
    }
}

// What the clips' encoders need, and the decoders the policies below name.
const std::vector<std::string> ENCODERS = {"libx265", "libvpx-vp9", "libaom-av1", "libx264"};
// Both lists are checked before the clips are written and again before each test, so one missing
// name stops the whole suite. libvpx-vp9 stands in both because FFmpeg has a decoder and an
// encoder of that name. A decoder newly named in a policy below belongs here too.
const std::vector<std::string> DECODERS = {"hevc", "vp9", "libvpx-vp9", "libdav1d", "libaom-av1", "h264"};

// The clips are encoded once for the suite and shared through folder_, and the tests only read
// them. The codec id catalogue, in contrast, is set before each test and put back after it.
class Variants : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Some cases make coders fail on purpose, and FFmpeg would print its errors among the
        // test's output. The level holds for the whole process and is not put back.
        av_log_set_level(AV_LOG_QUIET);
        folder_ = new CodecPolicyTest::TempFolder;
        // With a coder missing no clip is written. SetUp makes the same check, so no test gets as
        // far as opening a clip that isn't there.
        if (!TestSupport::MissingCoders(DECODERS, ENCODERS).empty())
            return;
        ClipWriter::ClipShape shape;
        // ADecoderThatTakesOverKeepsTheVariant counts on this number: it expects exactly four
        // frames.
        shape.videoFrames = 4;
        // The mapped text is an encoder's name, followed for some clips by a colon and a pixel
        // format. Without one the clip comes out as 8-bit 4:2:0, as the expectations below show.
        for (const auto& [name, encoder] : CLIPS)
            ClipWriter::WriteClip(Clip(name), {encoder}, shape);
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders(DECODERS, ENCODERS));
        // As a host does: the catalogue holds the variant ids, so the store's variant keys are loaded.
        Dravik::Conf::SetAllCodecIds(Dravik::Host::CatalogueOf(FFmpegRegistry::Shared()));
    }
    // The id list is shared by the whole process, so the default goes back for tests that run
    // after this one.
    void TearDown() override { Dravik::Conf::SetAllCodecIds(Dravik::Conf::DefaultCodecIds()); }

    static std::string Clip(const std::string& name) { return folder_->File(name); }

    // Builds a policy from literal settings by way of the controller's own loading. The prefix and
    // the direction have to agree: PREFIX_DECODER goes with CoderDirection::Decoder,
    // PREFIX_ENCODER with Encoder.
    static auto Loaded(const Store& values, const std::string& prefix, CoderDirection direction)
    {
        const Dravik::Host::MemorySettings store(values);
        auto policy = Dravik::Host::CodecPolicy::Create();
        Dravik::Host::RegisterCoders(*policy, FFmpegRegistry::Shared(), direction);
        CodecPolicyController::LoadFromSettings(policy, prefix, store);
        return policy;
    }

    // Clips by file name: the container follows the extension, and MPEG-TS carries HEVC's headers in band.
    static inline const std::map<std::string, std::string> CLIPS = {
        {"hevc-8.mkv", "libx265"},
        {"hevc-10.mp4", "libx265:yuv420p10le"},
        {"hevc-10.ts", "libx265:yuv420p10le"},
        {"hevc-12-422.mkv", "libx265:yuv422p12le"},
        {"hevc-444.mkv", "libx265:yuv444p"},
        {"vp9-8.webm", "libvpx-vp9"},
        {"vp9-10.webm", "libvpx-vp9:yuv420p10le"},
        {"vp9-444.webm", "libvpx-vp9:yuv444p"},
        {"vp9-10-422.mkv", "libvpx-vp9:yuv422p10le"},
        {"vp9-12-444.webm", "libvpx-vp9:yuv444p12le"},
        {"vp9-rgb.webm", "libvpx-vp9:gbrp"},
        {"av1-8.mkv", "libaom-av1"},
        {"av1-10.mkv", "libaom-av1:yuv420p10le"},
        {"h264-444.mkv", "libx264:yuv444p"},
    };

private:
    static CodecPolicyTest::TempFolder* folder_;
};

CodecPolicyTest::TempFolder* Variants::folder_ = nullptr;

// Containers that leave the pixel format unsaid: the first packet's headers say it before a decoder opens.
TEST_F(Variants, TheFirstPacketSettlesWhatTheContainerLeavesUnsaid)
{
    // Each clip in CLIPS has its entry here, and the values follow from the pixel format it was
    // encoded in: yuv422p12le gives 12 bits and 4:2:2, gbrp gives 8 bits and 4:4:4.
    const std::map<std::string, StreamProperties> expected = {
        {"hevc-8.mkv", {8, ChromaSampling::Yuv420}},
        {"hevc-10.mp4", {10, ChromaSampling::Yuv420}},
        {"hevc-10.ts", {10, ChromaSampling::Yuv420}},
        {"hevc-12-422.mkv", {12, ChromaSampling::Yuv422}},
        {"hevc-444.mkv", {8, ChromaSampling::Yuv444}},
        {"vp9-8.webm", {8, ChromaSampling::Yuv420}},
        {"vp9-10.webm", {10, ChromaSampling::Yuv420}},
        {"av1-8.mkv", {8, ChromaSampling::Yuv420}},
        {"av1-10.mkv", {10, ChromaSampling::Yuv420}},
        {"h264-444.mkv", {8, ChromaSampling::Yuv444}},
        // VP9's parser reads no picture format: its keyframe header does.
        {"vp9-444.webm", {8, ChromaSampling::Yuv444}},
        {"vp9-10-422.mkv", {10, ChromaSampling::Yuv422}},
        {"vp9-12-444.webm", {12, ChromaSampling::Yuv444}},
        {"vp9-rgb.webm", {8, ChromaSampling::Yuv444}},
    };
    for (const auto& [name, properties] : expected) {
        const Dravik::Host::MediaInput input(Clip(name));
        // This refers to the parameters inside the open input, so it is valid only while input
        // lives, and what is settled below is written into the input's own stream.
        AVCodecParameters& parameters = *input.Context().streams[0]->codecpar;
        const std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                                    [](AVPacket* each) { av_packet_free(&each); });
        // A failed read ends the whole test here, because the next step needs the packet's bytes.
        ASSERT_TRUE(input.ReadPacket(*packet)) << name;
        // This must come before the properties are read: it completes the parameters in place, and
        // StreamPropertiesOf looks only at the parameters.
        Dravik::Host::SettleCodecFromFirstPacket(parameters, *packet);
        EXPECT_EQ(Dravik::Host::StreamPropertiesOf(parameters), properties) << name;
    }
}

// A VP9 keyframe cut inside its colour settings says nothing: the bits it lacks are not read as zeros.
TEST_F(Variants, AVp9KeyframeCutShortLeavesThePixelFormatUnsaid)
{
    // One clip of VP9 profile 0, whose sampling is fixed, and one of profile 1, whose header
    // spells it out. In the second, missing sampling bits taken as zeros would read as 4:4:4,
    // which happens to be right, so the check below asks for no format at all and not for a wrong
    // one.
    for (const char* name : {"vp9-8.webm", "vp9-444.webm"}) {
        const Dravik::Host::MediaInput input(Clip(name));
        const std::unique_ptr<AVPacket, void (*)(AVPacket*)> whole(av_packet_alloc(),
                                                                   [](AVPacket* each) { av_packet_free(&each); });
        ASSERT_TRUE(input.ReadPacket(*whole)) << name;
        // Four bytes end right after the sync code: the colour space and sampling bits are missing.
        const std::unique_ptr<AVPacket, void (*)(AVPacket*)> cut(av_packet_alloc(),
                                                                 [](AVPacket* each) { av_packet_free(&each); });
        // The frame marker, profile and flags take one byte and the sync code three: 1 + 3 = 4.
        // FFmpeg puts zeroed padding behind a packet's data, so a reader that ignored the size
        // would find zeros there and not crash.
        ASSERT_EQ(av_new_packet(cut.get(), 4), 0);
        std::memcpy(cut->data, whole->data, 4);
        AVCodecParameters& parameters = *input.Context().streams[0]->codecpar;
        // Opening the input may already have filled in the format. It is cleared so that only the
        // packet can supply one.
        parameters.format = AV_PIX_FMT_NONE;
        Dravik::Host::SettleCodecFromFirstPacket(parameters, *cut);
        EXPECT_EQ(parameters.format, AV_PIX_FMT_NONE) << name;
        // The same parameters now get the uncut packet, which shows that the cut, and not
        // something else about the clip, kept the format unsaid.
        Dravik::Host::SettleCodecFromFirstPacket(parameters, *whole);
        EXPECT_NE(parameters.format, AV_PIX_FMT_NONE) << name << ": the whole keyframe says it";
    }
}

struct DecodeCase {
    const char* clip;
    // Keys are the kind of setting followed by a codec or variant id, as in
    // "Decoders/Disabled/hevc.10bit". Where an order names several coders, spaces separate them.
    Store stored;
    // This is the plain codec id when no stored variant fits the stream.
    std::string policy;  // the id whose policy applies
    std::string decoder; // that gave the first frame; empty when none did
};

// Every case's store holds a base policy too, which the variant's must outrank.
const DecodeCase DECODE_CASES[] = {
    {"vp9-10.webm", {{"Decoders/Exclusive/vp9.10bit", "libvpx-vp9"}}, "vp9.10bit", "libvpx-vp9"},
    {"vp9-8.webm", {{"Decoders/Exclusive/vp9.10bit", "libvpx-vp9"}}, "vp9", "vp9"},
    {"vp9-8.webm",
     {{"Decoders/Exclusive/vp9", "libvpx-vp9"}, {"Decoders/Exclusive/vp9.10bit", "vp9"}},
     "vp9",
     "libvpx-vp9"},
    {"av1-10.mkv",
     {{"Decoders/Order/av1.10bit", "libaom-av1"}, {"Decoders/Order/av1", "libdav1d"}},
     "av1.10bit",
     "libaom-av1"},
    {"av1-8.mkv", {{"Decoders/Order/av1.10bit", "libaom-av1"}, {"Decoders/Order/av1", "libdav1d"}}, "av1", "libdav1d"},
    {"hevc-10.mp4", {{"Decoders/Disabled/hevc.10bit", "hevc"}}, "hevc.10bit", ""},
    {"hevc-10.ts", {{"Decoders/Disabled/hevc.10bit", "hevc"}}, "hevc.10bit", ""},
    {"hevc-8.mkv", {{"Decoders/Disabled/hevc.10bit", "hevc"}}, "hevc", "hevc"},
    // A 12-bit stream without a 12-bit policy takes the 10-bit one.
    {"hevc-12-422.mkv", {{"Decoders/Disabled/hevc.10bit", "hevc"}}, "hevc.10bit", ""},
    {"hevc-12-422.mkv",
     {{"Decoders/Disabled/hevc.10bit", "hevc"}, {"Decoders/Exclusive/hevc.12bit", "hevc"}},
     "hevc.12bit",
     "hevc"},
    // Chroma sampling comes first.
    {"hevc-12-422.mkv",
     {{"Decoders/Exclusive/hevc.422", "hevc"}, {"Decoders/Disabled/hevc.12bit", "hevc"}},
     "hevc.422",
     "hevc"},
    {"hevc-444.mkv", {{"Decoders/Disabled/hevc.444", "hevc"}, {"Decoders/Disabled/hevc.422", "hevc"}}, "hevc.444", ""},
    {"hevc-444.mkv",
     {{"Decoders/Disabled/hevc.422", "hevc"}, {"Decoders/Disabled/hevc.10bit", "hevc"}},
     "hevc",
     "hevc"},
    {"h264-444.mkv", {{"Decoders/Exclusive/h264.444", "h264"}, {"Decoders/Disabled/h264", "h264"}}, "h264.444", "h264"},
};

// The rows fix the search order: sampling, then 12 bits, then 10 bits, then the plain codec. For
// the 12-bit 4:2:2 clip, hevc.422 beats hevc.12bit, which beats hevc.10bit. The 8-bit 4:4:4 clip
// fits neither hevc.422 nor hevc.10bit, so with only those stored it falls to hevc.
TEST_F(Variants, TheProbeAppliesTheMostSpecificVariantThatHoldsAPolicy)
{
    for (const DecodeCase& each : DECODE_CASES) {
        // The policy is built anew for each row, so one row's settings can't leak into the next.
        const auto policy = Loaded(each.stored, CodecPolicyController::PREFIX_DECODER, CoderDirection::Decoder);
        const std::vector<Dravik::Host::StreamProbe> streams =
            Dravik::Host::ProbeMedia(Clip(each.clip), *policy, FFmpegRegistry::Shared());
        ASSERT_EQ(streams.size(), 1u) << each.clip;
        const std::string context = std::string(each.clip) + " under " + testing::PrintToString(each.stored);
        EXPECT_EQ(streams[0].policyCodecId, each.policy) << context;
        EXPECT_EQ(streams[0].decoder, each.decoder) << context;
        // An empty decoder in the row stands for a stream that nothing could decode, so the
        // expected outcome is derived from it and needs no field of its own.
        EXPECT_EQ(streams[0].outcome, each.decoder.empty() ? Dravik::Host::StreamOutcome::EveryCandidateFailed
                                                           : Dravik::Host::StreamOutcome::Decoded)
            << context;
    }
}

// The variant is chosen once: the decoder that takes over from one failing mid-stream is the variant's next.
TEST_F(Variants, ADecoderThatTakesOverKeepsTheVariant)
{
    // The plain codec's policy disables the very decoder that must take over. If the fallback
    // consulted vp9 instead of vp9.10bit, the native decoder would be ruled out and the checks at
    // the end would fail.
    const auto policy = Loaded({{"Decoders/Order/vp9.10bit", "libvpx-vp9 vp9"}, {"Decoders/Disabled/vp9", "vp9"}},
                               CodecPolicyController::PREFIX_DECODER, CoderDirection::Decoder);
    const Dravik::Host::MediaInput input(Clip("vp9-10.webm"));
    AVStream& stream = *input.Context().streams[0];
    // Created only at the first packet, because the variant is chosen from parameters which that
    // packet settles.
    std::unique_ptr<Dravik::Host::PolicyDecoder> decoder;
    const std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                                [](AVPacket* each) { av_packet_free(&each); });
    const std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                             [](AVFrame* each) { av_frame_free(&each); });
    // Counted across both decoders, so a frame lost or given twice at the change shows up in the
    // total.
    long long frames = 0;
    // Takes frames until the decoder gives none, be it for want of input, at the end or on an
    // error. An error isn't told apart here; the check of Failure() at the end catches it. It
    // dereferences decoder, so it may run only once that is set.
    const auto drain = [&] {
        while (decoder->ReceiveFrame(frame.get()) == 0) {
            ++frames;
            av_frame_unref(frame.get());
        }
    };
    while (input.ReadPacket(*packet)) {
        if (!decoder) {
            Dravik::Host::SettleCodecFromFirstPacket(*stream.codecpar, *packet);
            // The wrapped opener makes only the decoder named here fail, so the native vp9 that
            // follows it in the order runs undisturbed.
            decoder = std::make_unique<Dravik::Host::PolicyDecoder>(
                *stream.codecpar, stream.time_base, *policy, FFmpegRegistry::Shared(), Dravik::Host::OneThread(),
                Dravik::Host::WithSimulatedFailure(Dravik::Host::OpenFFmpegDecoder, "libvpx-vp9", 3));
        }
        // Sending must succeed for each packet, including the one at which the first decoder gives
        // up: the change is not the caller's concern.
        EXPECT_EQ(decoder->SendPacket(packet.get()), 0);
        av_packet_unref(packet.get());
        drain();
    }
    // A clip without packets would leave decoder null, and the lines below dereference it.
    ASSERT_TRUE(decoder);
    // A null packet tells the decoder that the input has ended, so that frames it still holds come
    // out before they are counted.
    decoder->SendPacket(nullptr);
    drain();
    EXPECT_EQ(decoder->PolicyCodecId(), "vp9.10bit");
    // The list is in order of use: the failing decoder did give frames before the other replaced
    // it.
    EXPECT_EQ(Dravik::Host::DecodersOf(*decoder), (std::vector<std::string>{"libvpx-vp9", "vp9"}));
    EXPECT_EQ(decoder->Failure(), "");
    EXPECT_EQ(frames, 4);
}

// Frames of one pixel format, all black, numbered from 0.
std::unique_ptr<AVFrame, void (*)(AVFrame*)> Picture(AVPixelFormat format, int index)
{
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* each) { av_frame_free(&each); });
    // The format and size must be set before av_frame_get_buffer, which works out the planes from
    // them.
    frame->format = format;
    frame->width = 64;
    frame->height = 64;
    frame->pts = index;
    // On failure the caller gets a null pointer, whose deleter has nothing to do, and must test it
    // before use.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return {nullptr, [](AVFrame*) {}};
    // The buffers are cleared whole, alignment padding included, since av_frame_get_buffer leaves
    // their contents undefined. The loop stops at the first absent buffer, so it suits formats
    // with any number of planes.
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->buf[plane] != nullptr; ++plane)
        std::memset(frame->buf[plane]->data, 0, frame->buf[plane]->size);
    return frame;
}

struct EncodeCase {
    const char* codec;
    AVPixelFormat format;
    Store stored;
    std::string policy;  // the id whose policy applies
    // This is compared with the encoder in use at the end. When it is empty, the test expects an
    // error and a failure text instead.
    std::string encoder; // that gave the packets; empty when the stream failed
};

// The two av1 rows share one store and differ only in pixel format, so nothing but the frames can
// account for the different encoders. The last row has 8-bit 4:4:4 frames, which the disabling for
// hevc.10bit must not touch.
const EncodeCase ENCODE_CASES[] = {
    {"av1",
     AV_PIX_FMT_YUV420P10LE,
     {{"Encoders/Exclusive/av1.10bit", "libsvtav1"}, {"Encoders/Exclusive/av1", "libaom-av1"}},
     "av1.10bit",
     "libsvtav1"},
    {"av1",
     AV_PIX_FMT_YUV420P,
     {{"Encoders/Exclusive/av1.10bit", "libsvtav1"}, {"Encoders/Exclusive/av1", "libaom-av1"}},
     "av1",
     "libaom-av1"},
    // The only software encoder disabled for the variant: the hardware ones fail, and the stream with them.
    {"hevc", AV_PIX_FMT_YUV420P10LE, {{"Encoders/Disabled/hevc.10bit", "libx265"}}, "hevc.10bit", ""},
    {"hevc", AV_PIX_FMT_YUV420P, {{"Encoders/Disabled/hevc.10bit", "libx265"}}, "hevc", "libx265"},
    {"hevc",
     AV_PIX_FMT_YUV444P,
     {{"Encoders/Disabled/hevc.10bit", "libx265"}, {"Encoders/Exclusive/hevc.444", "libx265"}},
     "hevc.444",
     "libx265"},
};

// The encoder's variant comes from the frames it is given, chosen at the first one.
TEST_F(Variants, TheFirstFrameChoosesTheEncodersVariant)
{
    // Checked here and not in the suite's lists, so that a build without libsvtav1 loses this test
    // alone.
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {"libsvtav1"}));
    for (const EncodeCase& each : ENCODE_CASES) {
        const auto policy = Loaded(each.stored, CodecPolicyController::PREFIX_ENCODER, CoderDirection::Encoder);
        Dravik::Host::PolicyEncoderSettings settings;
        settings.threads = 1;
        // Matches the time base of 1/25 given to the encoder: the frames' timestamps 0, 1 and 2
        // are then one frame apart.
        settings.frameRate = AVRational{25, 1};
        Dravik::Host::PolicyEncoder encoder(each.codec, AVRational{1, 25}, *policy, FFmpegRegistry::Shared(), settings);
        const std::string context = std::string(each.codec) + " from " + av_get_pix_fmt_name(each.format) + " under " +
                                    testing::PrintToString(each.stored);
        // Before a frame arrives there is no picture to judge by, so the plain codec id must be
        // reported.
        EXPECT_EQ(encoder.PolicyCodecId(), each.codec) << "no frame yet: " << context;
        const std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                                    [](AVPacket* one) { av_packet_free(&one); });
        // Holds the first error of the whole run. Once it is negative, the loops and the flush
        // below are passed over, so it still holds that error at the checks.
        int result = 0;
        for (int index = 0; index < 3 && result >= 0; ++index) {
            const auto frame = Picture(each.format, index);
            ASSERT_TRUE(frame) << context;
            result = encoder.SendFrame(frame.get());
            while (result >= 0 && encoder.ReceivePacket(packet.get()) == 0)
                av_packet_unref(packet.get());
        }
        // A null frame ends the input. Encoders may hold back all three frames until then, so the
        // check for packets below depends on this flush.
        if (result >= 0)
            result = encoder.SendFrame(nullptr);
        while (result >= 0 && encoder.ReceivePacket(packet.get()) == 0)
            av_packet_unref(packet.get());
        // Checked for failing rows too: the variant is settled even when no encoder for it works,
        // as hevc.10bit shows.
        EXPECT_EQ(encoder.PolicyCodecId(), each.policy) << context;
        if (each.encoder.empty()) {
            EXPECT_LT(result, 0) << context;
            EXPECT_NE(encoder.Failure(), "") << context;
            // Shows that the stream failed because the policy kept libx265 out, and not because
            // libx265 was tried and broke.
            for (const Dravik::Host::Candidate& candidate : encoder.Selection().candidates)
                EXPECT_NE(candidate.name, "libx265") << context;
        } else {
            EXPECT_EQ(encoder.Failure(), "") << context;
            EXPECT_EQ(encoder.Current(), each.encoder) << context;
            // An encoder that opened but gave nothing would pass the two checks above, so packets
            // must have come out as well.
            EXPECT_GT(encoder.PacketsOut(), 0) << context;
        }
    }
}

} // namespace
