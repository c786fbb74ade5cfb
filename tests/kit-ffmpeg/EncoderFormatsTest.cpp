// The input each of this machine's encoders is given for a source's frames,
// and what the encoders declare they take.

#include <Dravik/Host/EncoderFormats.h>

#include "support/NeededCoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Dravik::Host::ClosestInputOf;
using Dravik::Host::ClosestOf;
using Dravik::Host::DeclaredInputs;
using Dravik::Host::DeclaredInputsOf;
using Dravik::Host::EncoderInput;
using Dravik::Host::FormatText;
using Dravik::Host::FrameFormat;
using Dravik::Host::FrameFormatOf;
using Dravik::Host::NeedsConversion;
using testing::AnyOf;
using testing::ElementsAre;
using testing::IsEmpty;

// Builds a picture with square pixels and leaves the audio fields at their defaults.
FrameFormat Video(AVPixelFormat pixelFormat, int width = 320, int height = 240)
{
    FrameFormat format;
    format.width = width;
    format.height = height;
    format.pixelFormat = pixelFormat;
    format.sampleAspect = {1, 1};
    return format;
}

// A mask of 0 stands for channels of no known order, where the count is all that is known. With a
// mask, the caller must pass the matching count; nothing here checks it.
FrameFormat Audio(AVSampleFormat sampleFormat, int sampleRate, int channels, std::uint64_t mask)
{
    FrameFormat format;
    format.audio = true;
    format.sampleFormat = sampleFormat;
    format.sampleRate = sampleRate;
    format.channels = channels;
    format.channelMask = mask;
    return format;
}

// The lookup gives null for an encoder this build lacks, and the result is dereferenced at once.
// The name must be known to exist before this is called.
const AVCodec& EncoderNamed(const char* name) { return *avcodec_find_encoder_by_name(name); }

struct InputCase {
    const char* what;
    const char* encoder;
    FrameFormat source;
    // A matcher instead of a fixed text, since several answers can be equally good: the RGB-only
    // case accepts any of three formats.
    testing::Matcher<std::string> input; // FormatText of the input's format
    bool converted;
    // With both device fields left at NONE the encoder is expected to take software frames; the
    // VAAPI row is the one that sets them.
    AVHWDeviceType device = AV_HWDEVICE_TYPE_NONE;
    AVPixelFormat devicePixelFormat = AV_PIX_FMT_NONE;
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.what; }

// Rates are compared by ratio: 22050 Hz against 44100, 48000 and 32000 gives about 2.0, 2.18 and
// 1.45, so 32000 wins. For the hexagonal source, "5.1" shares five channels (front left, right and
// centre, back left and right) but "5.1(side)" only the three front ones, so "5.1" is chosen. Two
// channels of no known order become stereo without counting as a conversion.
const InputCase INPUT_CASES[] = {
    {"an RGB-only encoder is given RGB", "libx264rgb", Video(AV_PIX_FMT_YUV420P),
     AnyOf("bgr0 320x240", "bgr24 320x240", "rgb24 320x240"), true},
    {"a format the encoder takes passes untouched", "libx264", Video(AV_PIX_FMT_YUV420P), "yuv420p 320x240", false},
    {"10-bit stays 10-bit", "libx264", Video(AV_PIX_FMT_YUV420P10BE, 64, 48), "yuv420p10le 64x48", true},
    {"alpha the encoder can keep is kept", "libvpx-vp9", Video(AV_PIX_FMT_RGBA), "yuva420p 320x240", true},
    {"an encoder that declares no pixel format takes the source's", "rawvideo", Video(AV_PIX_FMT_NV21, 30, 20),
     "nv21 30x20", false},
    {"a device-only encoder is given its device and no software format", "h264_vaapi", Video(AV_PIX_FMT_YUV420P),
     "none 320x240", true, AV_HWDEVICE_TYPE_VAAPI, AV_PIX_FMT_VAAPI},
    {"a rate nearest by ratio, the planar twin", "libshine", Audio(AV_SAMPLE_FMT_S16, 22050, 1, AV_CH_LAYOUT_MONO),
     "s16p 32000 Hz mono", true},
    {"44100 Hz into an encoder of 48000 and below", "libopus", Audio(AV_SAMPLE_FMT_FLT, 44100, 2, AV_CH_LAYOUT_STEREO),
     "flt 48000 Hz stereo", true},
    {"everything taken as it is", "libmp3lame", Audio(AV_SAMPLE_FMT_FLTP, 48000, 2, AV_CH_LAYOUT_STEREO),
     "fltp 48000 Hz stereo", false},
    {"packed float into planar float, not planar integers", "libmp3lame",
     Audio(AV_SAMPLE_FMT_FLT, 44100, 2, AV_CH_LAYOUT_STEREO), "fltp 44100 Hz stereo", true},
    {"16-bit samples into a float-only encoder", "aac", Audio(AV_SAMPLE_FMT_S16, 44100, 2, AV_CH_LAYOUT_STEREO),
     "fltp 44100 Hz stereo", true},
    {"8-bit samples widened to the narrowest taken", "libmp3lame", Audio(AV_SAMPLE_FMT_U8, 44100, 1, AV_CH_LAYOUT_MONO),
     "s16p 44100 Hz mono", true},
    {"32-bit integers into 16-bit and float: float", "libopus", Audio(AV_SAMPLE_FMT_S32, 48000, 1, AV_CH_LAYOUT_MONO),
     "flt 48000 Hz mono", true},
    {"doubles into narrower formats only: the widest", "libopus", Audio(AV_SAMPLE_FMT_DBL, 48000, 1, AV_CH_LAYOUT_MONO),
     "flt 48000 Hz mono", true},
    {"5.1 into mono and stereo: stereo", "mp2", Audio(AV_SAMPLE_FMT_S16, 48000, 6, AV_CH_LAYOUT_5POINT1),
     "s16 48000 Hz stereo", true},
    {"channels of no known order: a layout of that many", "mp2", Audio(AV_SAMPLE_FMT_S16, 44100, 2, 0),
     "s16 44100 Hz stereo", false},
    {"of two six-channel layouts, the one sharing more channels", "ac3",
     Audio(AV_SAMPLE_FMT_FLTP, 48000, 6, AV_CH_LAYOUT_HEXAGONAL), "fltp 48000 Hz 5.1", true},
    {"the same six channels where taken", "ac3", Audio(AV_SAMPLE_FMT_FLTP, 48000, 6, AV_CH_LAYOUT_5POINT1),
     "fltp 48000 Hz 5.1(side)", false},
};

class ClosestInput : public testing::TestWithParam<InputCase> {};

TEST_P(ClosestInput, IsTheNearestFormatTheEncoderTakes)
{
    const InputCase& c = GetParam();
    // Must run before EncoderNamed, which needs the encoder to exist. Encoder names go into the
    // second list.
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {c.encoder}));
    const EncoderInput input = ClosestInputOf(EncoderNamed(c.encoder), c.source);
    EXPECT_THAT(FormatText(input.format), c.input);
    // Compares the source with the format actually returned, so it also checks that both functions
    // agree on what passes untouched.
    EXPECT_EQ(NeedsConversion(c.source, input.format), c.converted);
    EXPECT_EQ(input.device, c.device);
    EXPECT_EQ(input.devicePixelFormat, c.devicePixelFormat);
    EXPECT_EQ(input.frameSize, 0) << "known only once the encoder is open";
    EXPECT_EQ(input.format.audio, c.source.audio);
    // Pixel aspect has a meaning only for pictures. It must carry over unchanged whatever pixel
    // format is chosen; av_cmp_q compares the fractions by value and returns 0 when they are
    // equal.
    if (!c.source.audio) {
        EXPECT_EQ(av_cmp_q(input.format.sampleAspect, c.source.sampleAspect), 0);
    }
}

std::string CaseName(const testing::TestParamInfo<InputCase>& param) { return "Case" + std::to_string(param.index); }

INSTANTIATE_TEST_SUITE_P(Cases, ClosestInput, testing::ValuesIn(INPUT_CASES), CaseName);

// Rules no encoder of this machine meets, on an encoder's declarations as FFmpeg lays them out.
TEST(ClosestInputRules, RatesTieToTheHigherAndLayoutsFallBackToTheFewest)
{
    // The zero ends the list. 32000 is a factor of 2 from both rates, so by ratio they tie and the
    // higher wins; by plain distance 16000 would be nearer.
    const int rates[] = {16000, 64000, 0};
    // The third, zeroed layout ends the list. Mono is not offered, and six channels come first, so
    // the stereo result shows that the fewest channels decide and not the position.
    AVChannelLayout layouts[3] = {};
    av_channel_layout_default(&layouts[0], 6);
    av_channel_layout_default(&layouts[1], 2);
    // Zeroed, so every list not set below is null, which reads as not declared. That is why the
    // source's s16 survives.
    AVCodec encoder{};
    encoder.type = AVMEDIA_TYPE_AUDIO;
    encoder.supported_samplerates = rates;
    encoder.ch_layouts = layouts;
    const EncoderInput input = ClosestInputOf(encoder, Audio(AV_SAMPLE_FMT_S16, 32000, 1, AV_CH_LAYOUT_MONO));
    EXPECT_EQ(FormatText(input.format), "s16 64000 Hz stereo") << "no sample formats declared: the source's";
}

TEST(ClosestOf, TakesTheSourceWhereOfferedAndSkipsDeviceFormats)
{
    // NV12 comes first, yet the exact match further on wins. AV_PIX_FMT_NONE ends each of these
    // lists.
    const AVPixelFormat withSource[] = {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
    EXPECT_EQ(ClosestOf(withSource, AV_PIX_FMT_YUV420P), AV_PIX_FMT_YUV420P);
    // Device formats describe frames in device memory and are passed over; P010LE is the software
    // format left, and it keeps the 10 bits.
    const AVPixelFormat deviceFirst[] = {AV_PIX_FMT_VAAPI, AV_PIX_FMT_CUDA, AV_PIX_FMT_P010LE, AV_PIX_FMT_NONE};
    EXPECT_EQ(ClosestOf(deviceFirst, AV_PIX_FMT_YUV420P10LE), AV_PIX_FMT_P010LE);
    // A list of device formats alone gives the same NONE as a null list. The caller has to tell
    // them apart: in the table above rawvideo, which declares nothing, keeps the source's format,
    // while h264_vaapi gets its device.
    const AVPixelFormat deviceOnly[] = {AV_PIX_FMT_VAAPI, AV_PIX_FMT_NONE};
    EXPECT_EQ(ClosestOf(deviceOnly, AV_PIX_FMT_YUV420P), AV_PIX_FMT_NONE);
    EXPECT_EQ(ClosestOf(nullptr, AV_PIX_FMT_YUV420P), AV_PIX_FMT_NONE);
}

struct FrameDeleter {
    // av_frame_free wants the address of a pointer and sets it to null. Here that is the local
    // copy, which is enough because unique_ptr gives up its own pointer.
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

TEST(FrameFormatOf, ReadsVideoAndAudioFrames)
{
    // An AVFrame has no field for its media type, and its format number is either a pixel or a
    // sample format. The frames here differ in what is filled in: width and height for video,
    // sample count and rate for audio.
    const FramePtr video(av_frame_alloc());
    ASSERT_NE(video, nullptr);
    video->width = 64;
    video->height = 48;
    video->format = AV_PIX_FMT_YUV422P;
    video->sample_aspect_ratio = {4, 3};
    const FrameFormat picture = FrameFormatOf(*video);
    EXPECT_FALSE(picture.audio);
    EXPECT_EQ(FormatText(picture), "yuv422p 64x48");
    EXPECT_EQ(av_cmp_q(picture.sampleAspect, AVRational{4, 3}), 0);

    const FramePtr stereo(av_frame_alloc());
    ASSERT_NE(stereo, nullptr);
    stereo->nb_samples = 1024;
    stereo->sample_rate = 44100;
    stereo->format = AV_SAMPLE_FMT_S16P;
    ASSERT_EQ(av_channel_layout_from_mask(&stereo->ch_layout, AV_CH_LAYOUT_STEREO), 0);
    const FrameFormat sound = FrameFormatOf(*stereo);
    EXPECT_TRUE(sound.audio);
    EXPECT_EQ(sound.channelMask, AV_CH_LAYOUT_STEREO);
    EXPECT_EQ(FormatText(sound), "s16p 44100 Hz stereo");

    const FramePtr unordered(av_frame_alloc());
    ASSERT_NE(unordered, nullptr);
    unordered->nb_samples = 10;
    unordered->sample_rate = 8000;
    unordered->format = AV_SAMPLE_FMT_FLT;
    // Fills in the count and the usual mask for three channels; changing the order afterwards
    // makes that mask meaningless. The result must therefore report mask 0, and the text falls
    // back to "3 channels".
    av_channel_layout_default(&unordered->ch_layout, 3);
    unordered->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
    const FrameFormat three = FrameFormatOf(*unordered);
    EXPECT_EQ(three.channels, 3);
    EXPECT_EQ(three.channelMask, 0U);
    EXPECT_EQ(FormatText(three), "flt 8000 Hz 3 channels");
}

struct ConversionCase {
    const char* what;
    FrameFormat source;
    FrameFormat input;
    bool converted;
};

TEST(NeedsConversion, ComparesWhatMattersForTheMediaType)
{
    FrameFormat unknownAspect = Video(AV_PIX_FMT_YUV420P);
    // An aspect of 0/1 means unknown. It still counts as different from 1/1.
    unknownAspect.sampleAspect = {0, 1};
    // An audio format with a stray width, which must not make it differ from the same sound
    // without one.
    FrameFormat audioWithVideoLeftovers = Audio(AV_SAMPLE_FMT_S16, 48000, 2, AV_CH_LAYOUT_STEREO);
    audioWithVideoLeftovers.width = 320;
    // A mask of 0 on either side matches any layout with as many channels, so two unordered
    // channels equal stereo in both directions, but three do not. When both masks are known they
    // must be the same: stereo and stereo downmix both have two channels and still need
    // converting.
    const ConversionCase cases[] = {
        {"the same picture", Video(AV_PIX_FMT_YUV420P), Video(AV_PIX_FMT_YUV420P), false},
        {"another pixel format", Video(AV_PIX_FMT_YUV420P), Video(AV_PIX_FMT_NV12), true},
        {"another size", Video(AV_PIX_FMT_YUV420P), Video(AV_PIX_FMT_YUV420P, 320, 180), true},
        {"another aspect", Video(AV_PIX_FMT_YUV420P), unknownAspect, true},
        {"video against audio", Video(AV_PIX_FMT_YUV420P), Audio(AV_SAMPLE_FMT_S16, 48000, 2, 0), true},
        {"the same sound", Audio(AV_SAMPLE_FMT_S16, 48000, 2, AV_CH_LAYOUT_STEREO),
         Audio(AV_SAMPLE_FMT_S16, 48000, 2, AV_CH_LAYOUT_STEREO), false},
        {"fields of the other media type do not count", Audio(AV_SAMPLE_FMT_S16, 48000, 2, AV_CH_LAYOUT_STEREO),
         audioWithVideoLeftovers, false},
        {"no known order against stereo", Audio(AV_SAMPLE_FMT_S16, 48000, 2, 0),
         Audio(AV_SAMPLE_FMT_S16, 48000, 2, AV_CH_LAYOUT_STEREO), false},
        {"stereo against no known order", Audio(AV_SAMPLE_FMT_S16, 48000, 2, AV_CH_LAYOUT_STEREO),
         Audio(AV_SAMPLE_FMT_S16, 48000, 2, 0), false},
        {"no known order, another count", Audio(AV_SAMPLE_FMT_S16, 48000, 3, 0),
         Audio(AV_SAMPLE_FMT_S16, 48000, 2, AV_CH_LAYOUT_STEREO), true},
        {"another layout of as many channels", Audio(AV_SAMPLE_FMT_S16, 48000, 2, AV_CH_LAYOUT_STEREO),
         Audio(AV_SAMPLE_FMT_S16, 48000, 2, AV_CH_LAYOUT_STEREO_DOWNMIX), true},
        {"another rate", Audio(AV_SAMPLE_FMT_S16, 44100, 2, 0), Audio(AV_SAMPLE_FMT_S16, 48000, 2, 0), true},
        {"planar against packed", Audio(AV_SAMPLE_FMT_S16, 48000, 2, 0), Audio(AV_SAMPLE_FMT_S16P, 48000, 2, 0), true},
    };
    // All cases run in one test, so the description is attached to tell which one failed.
    for (const ConversionCase& c : cases)
        EXPECT_EQ(NeedsConversion(c.source, c.input), c.converted) << c.what;
}

TEST(DeclaredInputsOf, ListsEveryDeclaredInput)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {"libshine", "libx264rgb", "h264_vaapi"}));
    const DeclaredInputs shine = DeclaredInputsOf(EncoderNamed("libshine"));
    EXPECT_THAT(shine.sampleFormats, ElementsAre("s16p"));
    // Listed as the encoder declares them, not sorted; ElementsAre checks the sequence as well.
    EXPECT_THAT(shine.sampleRates, ElementsAre(44100, 48000, 32000));
    EXPECT_THAT(shine.channelLayouts, ElementsAre("mono", "stereo"));
    // Lists of the other media type stay empty for an audio encoder, as the sample formats do for
    // the video encoder below.
    EXPECT_THAT(shine.pixelFormats, IsEmpty());
    EXPECT_THAT(shine.devices, IsEmpty());
    EXPECT_EQ(shine.frameSize, 0);

    const DeclaredInputs rgb = DeclaredInputsOf(EncoderNamed("libx264rgb"));
    // The same three formats that the RGB-only row of the input table accepts.
    EXPECT_THAT(rgb.pixelFormats, ElementsAre("bgr0", "bgr24", "rgb24"));
    EXPECT_THAT(rgb.sampleFormats, IsEmpty());

    const DeclaredInputs vaapi = DeclaredInputsOf(EncoderNamed("h264_vaapi"));
    // The two equal names come from different FFmpeg enumerations: this one is a pixel format, the
    // next a device type.
    EXPECT_THAT(vaapi.pixelFormats, ElementsAre("vaapi"));
    EXPECT_THAT(vaapi.devices, ElementsAre("vaapi"));

    // Empty lists mean that nothing is declared, not that nothing is accepted: the same encoder
    // takes nv21 unchanged in the input table.
    const DeclaredInputs raw = DeclaredInputsOf(EncoderNamed("rawvideo"));
    EXPECT_THAT(raw.pixelFormats, IsEmpty());
    EXPECT_THAT(raw.devices, IsEmpty());
}

} // namespace
