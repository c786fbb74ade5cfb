// Streams of frames made here, encoded through the policy with the machine's
// own encoders and failures injected where an encoder can fail: the right
// encoder runs, given the input it takes, and what it makes decodes back to
// every frame sent.

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/FFmpegEncoderOpener.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/MemorySettings.h>
#include <Dravik/Host/PolicyDecoder.h>
#include <Dravik/Host/PolicyEncoder.h>

#include "support/NeededCoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Dravik::Host::Candidate;
using Dravik::Host::EncoderOpener;
using Dravik::Host::EncoderSetup;
using Dravik::Host::PassedOverCoder;
using Dravik::Host::PolicyEncoder;
using Dravik::Host::PolicyEncoderSettings;
using Names = std::vector<std::string>;
using Store = std::map<std::string, std::string>;

// Inverted by Source::TimeBase, this gives pictures a time base of 1/25, so a picture's pts is
// simply its index.
constexpr AVRational VIDEO_RATE{25, 1};

// The three deleters take their pointer by value because FFmpeg's free functions want its address
// and set it to null. What gets nulled is the deleter's own copy, after the unique_ptr has let go
// of its own.
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ParametersDeleter {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersDeleter>;

// The frames a source gives: yuv420p pictures of a moving, noisy pattern, or a tone.
struct Source {
    bool audio = false;
    int frames = 10;
    int width = 64;
    int height = 64;
    // The four fields from here on describe sound and stay at zero or NONE for pictures, just as
    // width and height mean nothing for a tone.
    int sampleRate = 0;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    int channels = 0;
    int samplesPerFrame = 0;

    // One tick is one sample for sound and one picture for video, which is the unit MakeFrame
    // counts pts in. DecodeBack rescales decoded picture timestamps to this same base before they
    // are compared.
    AVRational TimeBase() const { return audio ? AVRational{1, sampleRate} : av_inv_q(VIDEO_RATE); }
    // The count is widened before the multiplication, so that a long tone is not computed in int.
    long long Samples() const { return static_cast<long long>(frames) * samplesPerFrame; }
};

// The braces fill audio and frames by position, so these must remain the first two fields of
// Source. The picture size keeps its 64 by 64 default.
Source Video(int frames = 10) { return Source{false, frames}; }

// The samplesPerFrame given here decides whether the encoder can take the frames as they are or
// they must be cut. Frames of 1152 suit mp2 as they stand, while frames of 1000 have to be divided
// again.
Source Tone(int rate, AVSampleFormat format, int channels, int samplesPerFrame, int frames)
{
    Source source;
    source.audio = true;
    source.frames = frames;
    source.sampleRate = rate;
    source.sampleFormat = format;
    source.channels = channels;
    source.samplesPerFrame = samplesPerFrame;
    return source;
}

// The picture depends on nothing but its size and index, so making it twice gives equal bytes. The
// replay in Run relies on that to send again what the encoder was sent before.
void FillPicture(AVFrame& frame, int index)
{
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            // Noise that a lossless encode cannot squeeze away, over a gradient that moves.
            const auto noise =
                static_cast<int>((static_cast<unsigned>(x * 73 + y * 151 + index * 31) * 2654435761U) >> 27U);
            // The unsigned product wraps at 32 bits and the shift keeps its top five, so the noise
            // lies between 0 and 31. At x 0, y 0 in picture 1 the product wraps to 683129967, the
            // noise is 5 and the pixel is 5 + 5 = 10. Larger sums wrap at 256 in the cast. Rows
            // are stepped by linesize, which can be wider than the picture.
            frame.data[0][y * frame.linesize[0] + x] = static_cast<std::uint8_t>(x * 3 + y * 2 + index * 5 + noise);
        }
    // In yuv420p the two colour planes have half the width and half the height. Masking with 63
    // keeps their values between 96 and 159, and multiplying y by the plane number makes the two
    // planes differ.
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < frame.height / 2; ++y)
            for (int x = 0; x < frame.width / 2; ++x)
                frame.data[plane][y * frame.linesize[plane] + x] =
                    static_cast<std::uint8_t>(96 + ((x + y * plane + index) & 63));
}

// Every channel gets the same 440 Hz sine at half of full scale. firstSample is the frame's
// position in the whole tone, so the phase runs on across frame borders and the sound does not
// depend on how it was divided into frames.
void FillTone(AVFrame& frame, long long firstSample)
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    for (int at = 0; at < frame.nb_samples; ++at)
        for (int channel = 0; channel < channels; ++channel) {
            const double value =
                0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(firstSample + at) / frame.sample_rate);
            // Planar sound has one plane per channel and packed sound interleaves them all in
            // plane 0. For stereo, sample 3 of channel 1 is slot 3 of plane 1 when planar, and
            // slot 3 * 2 + 1 = 7 of plane 0 when packed.
            const int slot = planar ? at : at * channels + channel;
            // extended_data reaches every channel's plane, while data has a fixed number of
            // entries and would run short for planar sound with many channels.
            std::uint8_t* plane = frame.extended_data[planar ? channel : 0];
            // Mapping to the packed name lets flt and fltp share one branch, since they differ in
            // layout and not in the type of a sample.
            if (av_get_packed_sample_fmt(format) == AV_SAMPLE_FMT_FLT)
                reinterpret_cast<float*>(plane)[slot] = static_cast<float>(value);
            else // s16, the only other format the sources here have
                reinterpret_cast<std::int16_t*>(plane)[slot] = static_cast<std::int16_t>(value * 32767.0);
        }
}

// Equal arguments give a new frame with equal content, format and pts, in a buffer of its own.
// Tests use this to replay frames and to tell the source's data from data made for the encoder.
// The result is null when no buffer can be had.
FramePtr MakeFrame(const Source& source, int index)
{
    FramePtr frame(av_frame_alloc());
    if (source.audio) {
        frame->format = source.sampleFormat;
        frame->sample_rate = source.sampleRate;
        frame->nb_samples = source.samplesPerFrame;
        av_channel_layout_default(&frame->ch_layout, source.channels);
        // The pts counts samples, to match a time base of one over the sample rate: frame 2 of
        // 1000-sample frames starts at 2000. FillTone takes the same number as its first sample.
        frame->pts = static_cast<std::int64_t>(index) * source.samplesPerFrame;
    } else {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = source.width;
        frame->height = source.height;
        frame->pts = index;
    }
    // FFmpeg works out the buffer from the format together with the picture size, or the sample
    // count and channel layout, so those fields must be set before this call. An alignment of 0
    // lets it choose, which can leave padding at the end of each row.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    if (source.audio)
        FillTone(*frame, frame->pts);
    else
        FillPicture(*frame, index);
    return frame;
}

// The largest magnitude among a decoded frame's samples, 1 at full scale; -1 for a format not read here.
double PeakOf(const AVFrame& frame)
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int channels = frame.ch_layout.nb_channels;
    const int planes = planar ? channels : 1;
    // A planar frame is read as one run of samples per channel and a packed frame as one long run.
    // A stereo frame of 960 samples is 2 planes of 960 values or 1 plane of 1920.
    const int perPlane = planar ? frame.nb_samples : frame.nb_samples * channels;
    double peak = 0;
    for (int plane = 0; plane < planes; ++plane)
        for (int at = 0; at < perPlane; ++at) {
            const std::uint8_t* data = frame.extended_data[plane];
            switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_FLT:
                peak = std::max(peak, std::fabs(static_cast<double>(reinterpret_cast<const float*>(data)[at])));
                break;
            case AV_SAMPLE_FMT_S16:
                // The divisor is the magnitude of the most negative value, so -32768 gives exactly
                // 1 and no sample goes above it. The sum is done in double, so taking the
                // magnitude of that value cannot overflow.
                peak = std::max(peak, std::fabs(reinterpret_cast<const std::int16_t*>(data)[at] / 32768.0));
                break;
            case AV_SAMPLE_FMT_S32:
                peak = std::max(peak, std::fabs(reinterpret_cast<const std::int32_t*>(data)[at] / 2147483648.0));
                break;
            default:
                // No real peak is negative, so DecodeBack can carry this value through to the end,
                // where the check for an audible tone fails on it.
                return -1;
            }
        }
    return peak;
}

// How the frames sent so far reach the candidate that takes the place of one that failed.
enum class Resend {
    Kept,            // the encoder's own copies
    Replayed,        // made again by the caller's replay
    ReplayFails,     // the caller's replay gives one frame, then fails
    ReplayGivesFew,  // the caller's replay leaves out the last frame
    ReplayGivesMore, // the caller's replay gives one frame too many
};

// The replay's own error, as when the input read again is damaged.
constexpr int REPLAY_ERROR = AVERROR_INVALIDDATA;

// A packet's timestamps, flags, size and a hash of its data, to compare streams.
std::string PrintOf(const AVPacket& packet)
{
    // The view hashes the packet's bytes without copying them. std::hash is promised to be stable
    // only within one run of the program, which is enough here because both streams compared are
    // made in the same test.
    const std::string_view data(reinterpret_cast<const char*>(packet.data), static_cast<std::size_t>(packet.size));
    return std::to_string(packet.pts) + "/" + std::to_string(packet.dts) + "/" + std::to_string(packet.flags) + "/" +
           std::to_string(packet.size) + "/" + std::to_string(std::hash<std::string_view>{}(data));
}

// A frame as an encoder was sent it: its encoder, pts and a hash of the picture or sound it holds.
std::string PrintOf(const std::string& encoder, const AVFrame& frame)
{
    std::string data;
    // FFmpeg leaves nb_samples at 0 for pictures, which tells the two kinds of frame apart without
    // being told the source.
    if (frame.nb_samples > 0) {
        const auto format = static_cast<AVSampleFormat>(frame.format);
        const int channels = frame.ch_layout.nb_channels;
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        // The bytes are counted from the samples and not taken from linesize, as padding past the
        // last sample could differ between equal frames. A stereo s16 frame of 1152 samples has
        // 1152 * 2 * 2 = 4608 bytes in its one plane.
        const int bytes = frame.nb_samples * av_get_bytes_per_sample(format) * (planar ? 1 : channels);
        for (int plane = 0; plane < (planar ? channels : 1); ++plane)
            data.append(reinterpret_cast<const char*>(frame.extended_data[plane]), static_cast<std::size_t>(bytes));
    } else {
        const auto format = static_cast<AVPixelFormat>(frame.format);
        // An alignment of 1 packs the rows with no padding between them, so only visible pixels
        // enter the hash. A 64 by 64 yuv420p picture takes 4096 + 1024 + 1024 = 6144 bytes.
        data.resize(static_cast<std::size_t>(av_image_get_buffer_size(format, frame.width, frame.height, 1)));
        av_image_copy_to_buffer(reinterpret_cast<std::uint8_t*>(data.data()), static_cast<int>(data.size()), frame.data,
                                frame.linesize, format, frame.width, frame.height, 1);
    }
    return encoder + " " + std::to_string(frame.pts) + " " + std::to_string(std::hash<std::string>{}(data));
}

// Records each frame an encoder is sent.
class SentRecorder final : public Dravik::Host::OpenedEncoder {
public:
    // The recorder owns the real encoder but only refers to the list, which must outlive it. In
    // Run the encoders of one stream all write to the same list, so it shows the order of frames
    // across a switch from one candidate to the next.
    SentRecorder(std::unique_ptr<OpenedEncoder> real, std::string name, std::vector<std::string>& sent)
        : real_(std::move(real)), name_(std::move(name)), sent_(sent)
    {
    }
    const Dravik::Host::EncoderInput& Input() const override { return real_->Input(); }
    int SendFrame(const AVFrame* frame) override
    {
        // A null frame asks the encoder to drain and is not recorded. Recording comes before the
        // real call, so a frame the encoder then fails on is listed too, and one it answers EAGAIN
        // to is listed again each time it comes back.
        if (frame != nullptr)
            sent_.push_back(PrintOf(name_, *frame));
        return real_->SendFrame(frame);
    }
    int ReceivePacket(AVPacket* packet) override { return real_->ReceivePacket(packet); }
    AVRational TimeBase() const override { return real_->TimeBase(); }
    int CopyParameters(AVCodecParameters* parameters) const override { return real_->CopyParameters(parameters); }
    std::vector<std::string> UnusedOptions() const override { return real_->UnusedOptions(); }
    std::vector<std::string> TakeLog() override { return real_->TakeLog(); }

private:
    std::unique_ptr<OpenedEncoder> real_;
    std::string name_;
    std::vector<std::string>& sent_;
};

// A stream as it came out of the policy encoder.
struct Encoded {
    Names tried; // encoders asked to open, in order
    // Filled together with tried, so entry n says whether encoder n was offered as an experimental
    // one.
    std::vector<bool> experimental;
    std::string current;
    std::vector<PassedOverCoder> passedOver;
    // The input of the encoder in use when the stream ended. ExpectEverythingBack takes its frame
    // size and sample rate to work out how much extra sound to allow.
    Dravik::Host::EncoderInput input;
    bool converts = false;
    Names unused;
    std::string failure;
    Names failureLog;
    int error = 0;        // what SendFrame or ReceivePacket ended with, 0 for a clean end
    int sendAgain = 0;    // SendFrame(nullptr) after the error
    int receiveAgain = 0; // ReceivePacket after the error
    int framesSent = 0;   // frames SendFrame took
    // The encoder's own count from FramesIn, kept beside framesSent, which Run counts for itself
    // from what SendFrame returned.
    long long framesIn = 0;
    int replays = 0;               // calls of the replay
    std::vector<std::string> sent; // every frame the encoders were sent, as PrintOf gives it
    std::vector<PacketPtr> packets;
    ParametersPtr parameters{avcodec_parameters_alloc()};
    AVRational timeBase{0, 1};

    // The starting value is a size_t, because accumulate sums in the type of that value and a
    // plain 0 would make it add in int.
    std::size_t Bytes() const
    {
        return std::accumulate(
            packets.begin(), packets.end(), std::size_t{0},
            [](std::size_t sum, const PacketPtr& packet) { return sum + static_cast<std::size_t>(packet->size); });
    }

    // One text per packet in the order received, so comparing two lists shows a packet that is
    // missing, moved or different in a single check.
    Names Prints() const
    {
        Names prints;
        for (const PacketPtr& packet : packets)
            prints.push_back(PrintOf(*packet));
        return prints;
    }
};

// What came back from decoding an encoded stream.
struct Decoded {
    // Counted at the rate of the decoded sound, which need not be the source's. The two are
    // brought to one rate before they are compared.
    long long samples = 0;
    int sampleRate = 0;
    // Turns to -1 at the first frame whose sample format PeakOf does not read, and stays there.
    double peak = 0;
    std::vector<std::int64_t> pts; // video: in the source's time base
    std::string failure;
    int error = 0;
};

// Every passed-over coder's reason and log, as one text to search.
std::string WhyPassedOver(const std::vector<PassedOverCoder>& passedOver)
{
    std::string text;
    for (const PassedOverCoder& coder : passedOver) {
        text += coder.name + ": " + coder.reason + "\n";
        for (const std::string& line : coder.log)
            text += "  " + line + "\n";
    }
    return text;
}

Names NamesOf(const std::vector<PassedOverCoder>& passedOver)
{
    Names names;
    for (const PassedOverCoder& coder : passedOver)
        names.push_back(coder.name);
    return names;
}

// The helpers form one path: LoadedPolicy turns stored settings into a policy, Run encodes a
// source with it and gathers the outcome in an Encoded, and ExpectEverythingBack decodes that
// through DecodeBack and compares it with the source. They are static and pass everything by
// argument and result, so a test can make several runs and compare them.
class Encode : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The level holds for the whole process. Many cases make encoders fail on purpose, and
        // FFmpeg's messages about them would fill the output.
        av_log_set_level(AV_LOG_QUIET);
        // As a host does: the policy is loaded for every codec FFmpeg has, mp2 among them.
        Dravik::Conf::SetAllCodecIds(Dravik::Host::CatalogueOf(Dravik::Host::FFmpegRegistry::Shared()));
    }
    // The codec list set above is not tied to one test, so the default is put back for whatever
    // suite runs next. The fixtures derived from Encode are suites of their own, and this pair
    // runs around each of them.
    static void TearDownTestSuite() { Dravik::Conf::SetAllCodecIds(Dravik::Conf::DefaultCodecIds()); }

    // The stored values loaded through the library into a policy object that knows FFmpeg's encoders.
    static auto LoadedPolicy(const Store& values)
    {
        const Dravik::Host::MemorySettings store(values);
        auto policy = Dravik::Host::CodecPolicy::Create();
        // Only encoders are registered. DecodeBack builds a separate policy with the decoders, so
        // the values stored for a case do not affect how its stream is decoded.
        Dravik::Host::RegisterCoders(*policy, Dravik::Host::FFmpegRegistry::Shared(),
                                     Dravik::Host::CoderDirection::Encoder);
        Dravik::App::CodecPolicyController::LoadFromSettings(policy, Dravik::App::CodecPolicyController::PREFIX_ENCODER,
                                                             store);
        return policy;
    }

    // Sends the source's frames through a policy encoder made from the stored values, and drains it.
    static Encoded Run(const std::string& codecId, const Store& values, const Source& source,
                       PolicyEncoderSettings settings = {}, const EncoderOpener& open = Dravik::Host::OpenFFmpegEncoder,
                       Resend resend = Resend::Kept)
    {
        // The encoder below is given a reference to this policy, so the policy is declared before
        // it and is destroyed after it.
        const auto policy = LoadedPolicy(values);
        Encoded encoded;
        int given = 0; // frames handed to SendFrame, the one it is being handed included
        // With Resend::Kept the settings' replay is left as the caller passed it, empty by
        // default, and the encoder works from its own copies. Otherwise the lambda refers to
        // given, encoded and source, which all outlive the encoder, and reads given when the
        // replay is called and not when it was set.
        if (resend != Resend::Kept)
            settings.replay = [&encoded, &given, &source,
                               resend](const std::function<int(const AVFrame*)>& send) -> int {
                ++encoded.replays;
                // When the encoder fails on frame 5, given is 5, so a full replay sends 5 frames,
                // the short one 4, the long one 6 and the failing one 1.
                const int frames = resend == Resend::ReplayFails       ? 1
                                   : resend == Resend::ReplayGivesFew  ? given - 1
                                   : resend == Resend::ReplayGivesMore ? given + 1
                                                                       : given;
                // Each frame is made afresh and freed as soon as send returns, so the replay holds
                // one frame at a time. A negative answer from send stops the replay and is passed
                // back unchanged, so that the encoder's own error is not replaced.
                for (int index = 0; index < frames; ++index)
                    if (const int sent = send(MakeFrame(source, index).get()); sent < 0)
                        return sent;
                return resend == Resend::ReplayFails ? REPLAY_ERROR : 0;
            };
        // Wraps the opener under test, whether it is FFmpeg's own or one with failures added, and
        // hands on its answer, reason and log as they are. As the wrapping is outermost, a frame
        // on which a simulated failure strikes is recorded as sent.
        const EncoderOpener recording =
            [&encoded, open](const Candidate& candidate, const EncoderSetup& setup, std::string& reason,
                             std::vector<std::string>& log) -> std::unique_ptr<Dravik::Host::OpenedEncoder> {
            // Noted before the attempt, so a candidate that fails to open is in the list as well.
            // The tests compare this list with those passed over.
            encoded.tried.push_back(candidate.name);
            encoded.experimental.push_back(candidate.experimental);
            std::unique_ptr<Dravik::Host::OpenedEncoder> opened = open(candidate, setup, reason, log);
            if (!opened)
                return nullptr;
            return std::make_unique<SentRecorder>(std::move(opened), candidate.name, encoded.sent);
        };
        // Sound keeps the default, since a picture rate says nothing about it.
        if (!source.audio)
            settings.frameRate = VIDEO_RATE;
        PolicyEncoder encoder(codecId, source.TimeBase(), *policy, Dravik::Host::FFmpegRegistry::Shared(),
                              std::move(settings), recording);
        const PacketPtr packet(av_packet_alloc());
        // Collects packets until there are none to be had and returns the code that stopped it:
        // EAGAIN when the encoder wants more frames, AVERROR_EOF when it is drained, or an error.
        // It never returns 0 or more, so callers must compare it with the code they expect.
        const auto take = [&] {
            for (;;) {
                const int received = encoder.ReceivePacket(packet.get());
                if (received < 0)
                    return received;
                // The clone is a new packet with its own reference to the data, so the one packet
                // used for receiving can be emptied and filled again without changing what was
                // stored.
                encoded.packets.emplace_back(av_packet_clone(packet.get()));
                av_packet_unref(packet.get());
            }
        };
        // An encoder that answers EAGAIN has not taken the frame, so packets are fetched to make
        // room and the same frame is offered again. If fetching stops for another reason than
        // EAGAIN, no room will come, and that code is returned in place of the send's.
        const auto send = [&](const AVFrame* frame) {
            int sent = encoder.SendFrame(frame);
            while (sent == AVERROR(EAGAIN)) {
                if (const int taken = take(); taken != AVERROR(EAGAIN))
                    return taken;
                sent = encoder.SendFrame(frame);
            }
            return sent;
        };
        for (int index = 0; index < source.frames && encoded.error == 0; ++index) {
            const FramePtr frame = MakeFrame(source, index);
            const std::int64_t pts = frame->pts;
            // Set before the call, because the encoder may ask for the replay from inside
            // SendFrame and the frame being handed over then has to be among those sent again.
            given = index + 1;
            // The frame that ends the stream is not counted as sent: a failure on frame 5 leaves
            // framesSent at 4.
            if (const int sent = send(frame.get()); sent < 0) {
                encoded.error = sent;
                break;
            }
            EXPECT_EQ(frame->pts, pts) << "the caller's frame is left as it was";
            ++encoded.framesSent;
            // While frames are still to come, EAGAIN is the one proper answer. Everything else is
            // kept as the error and stops the loop, an early end of stream included.
            if (const int taken = take(); taken != AVERROR(EAGAIN))
                encoded.error = taken;
        }
        if (encoded.error == 0) {
            // A null frame starts the drain, and fetching must then run to AVERROR_EOF, which
            // counts as a clean end and becomes 0. Both steps are needed, since an encoder that
            // looks ahead still holds packets when the last frame is in.
            encoded.error = send(nullptr);
            if (encoded.error == 0)
                encoded.error = take();
            if (encoded.error == AVERROR_EOF)
                encoded.error = 0;
        }
        // Both calls are repeated after the end so that tests can see whether the error lasts. A
        // stream that failed once must not appear to work again.
        if (encoded.error != 0) {
            encoded.sendAgain = encoder.SendFrame(nullptr);
            encoded.receiveAgain = encoder.ReceivePacket(packet.get());
        }
        encoded.current = encoder.Current();
        encoded.framesIn = encoder.FramesIn();
        encoded.passedOver = encoder.PassedOver();
        encoded.input = encoder.Input();
        encoded.converts = encoder.Converts();
        encoded.unused = encoder.UnusedOptions();
        encoded.failure = encoder.Failure();
        encoded.failureLog = encoder.FailureLog();
        encoded.timeBase = encoder.TimeBase();
        // After a failure there may be no open encoder to copy from, so the parameters are asked
        // for only when the stream ended cleanly.
        if (encoded.error == 0) {
            EXPECT_EQ(encoder.CopyParameters(encoded.parameters.get()), 0);
        }
        return encoded;
    }

    // Decodes the packets back through the policy's default decoders.
    static Decoded DecodeBack(const Encoded& encoded, const Source& source)
    {
        // No stored values are loaded into this policy, so the choice of decoder is the default
        // one for every case.
        const auto policy = Dravik::Host::CodecPolicy::Create();
        Dravik::Host::RegisterCoders(*policy, Dravik::Host::FFmpegRegistry::Shared(),
                                     Dravik::Host::CoderDirection::Decoder);
        // The decoder learns the stream from the copied parameters and time base alone, much as a
        // demuxer would describe it, so a mistake in these shows up here as well as one in the
        // packets.
        Dravik::Host::PolicyDecoder decoder(*encoded.parameters, encoded.timeBase, *policy,
                                            Dravik::Host::FFmpegRegistry::Shared());
        const FramePtr frame(av_frame_alloc());
        Decoded decoded;
        // Mirrors the take in Run: it reads frames until a negative code and returns that code.
        // Sound is only summed, while each picture's timestamp is kept, because sound may come
        // back in frames of another size than it was sent in.
        const auto take = [&] {
            for (;;) {
                const int received = decoder.ReceiveFrame(frame.get());
                if (received < 0)
                    return received;
                if (source.audio) {
                    decoded.samples += frame->nb_samples;
                    decoded.sampleRate = frame->sample_rate;
                    const double peak = PeakOf(*frame);
                    // Once the peak is -1 it stays -1. With a plain maximum, a later frame that
                    // could be read would hide one that could not.
                    decoded.peak = peak < 0 || decoded.peak < 0 ? -1 : std::max(decoded.peak, peak);
                } else {
                    // Timestamps come back in the encoder's time base, which need not be the
                    // source's. With a base of 1/12800, a pts of 1536 becomes 3 in units of 1/25.
                    decoded.pts.push_back(av_rescale_q(frame->pts, encoded.timeBase, source.TimeBase()));
                }
                av_frame_unref(frame.get());
            }
        };
        const auto send = [&](const AVPacket* packet) {
            int sent = decoder.SendPacket(packet);
            while (sent == AVERROR(EAGAIN)) {
                if (const int taken = take(); taken != AVERROR(EAGAIN))
                    return taken;
                sent = decoder.SendPacket(packet);
            }
            return sent;
        };
        for (const PacketPtr& packet : encoded.packets) {
            if (const int sent = send(packet.get()); sent < 0)
                decoded.error = sent;
            else if (const int taken = take(); taken != AVERROR(EAGAIN))
                decoded.error = taken;
            if (decoded.error != 0)
                break;
        }
        // Each step runs only if the one before it went well, and the order of the assignments
        // keeps the code of the step that stopped it. Sending null must give 0 and fetching must
        // then end in AVERROR_EOF; only that pair is turned back into 0.
        if (decoded.error == 0 && (decoded.error = send(nullptr)) == 0 && (decoded.error = take()) == AVERROR_EOF)
            decoded.error = 0;
        decoded.failure = decoder.Failure();
        return decoded;
    }

    // Every frame sent came back: each picture once, in order, with its timestamp, or all the sound.
    static void ExpectEverythingBack(const Encoded& encoded, const Source& source)
    {
        // A failed ASSERT leaves this function and not the test that called it, so checks that
        // follow the call still run.
        ASSERT_EQ(encoded.error, 0) << encoded.failure;
        ASSERT_EQ(encoded.framesSent, source.frames);
        const Decoded decoded = DecodeBack(encoded, source);
        ASSERT_EQ(decoded.error, 0) << decoded.failure;
        if (source.audio) {
            ASSERT_GT(decoded.sampleRate, 0) << "no sound came back";
            // In the source's samples: at most the encoder's priming and last frame more, and less only by the
            // 2.5 ms that FFmpeg's own opus encoder trims at the end.
            const long long back = av_rescale(decoded.samples, source.sampleRate, decoded.sampleRate);
            // The frame size is in samples at the encoder's input rate and is brought to the
            // source's rate before use. A frame of 1152 samples at 32000 Hz counts as 794 at 22050
            // Hz.
            const long long frame =
                av_rescale(encoded.input.frameSize, source.sampleRate, encoded.input.format.sampleRate);
            // The sample rate divided by 400 is 2.5 ms. For 20 frames of 1000 samples at 48000 Hz,
            // 19880 of the 20000 samples must come back, and with encoder frames of 960 at most
            // 21920 may.
            EXPECT_GE(back, source.Samples() - source.sampleRate / 400) << "every sample";
            EXPECT_LE(back, source.Samples() + 2 * frame) << "each sample once";
            // The tone is made at a peak of 0.5, so the limit leaves lossy codecs plenty of room.
            // The -1 of an unread format fails here too.
            EXPECT_GT(decoded.peak, 0.1) << "the tone, not silence";
        } else {
            std::vector<std::int64_t> sent(static_cast<std::size_t>(source.frames));
            // The list 0, 1, 2 and so on is what MakeFrame gave as pts, so one comparison finds
            // pictures that are missing, repeated or out of order.
            std::iota(sent.begin(), sent.end(), 0);
            EXPECT_EQ(decoded.pts, sent);
        }
    }
};

// GoogleTest wants test names that are unique and made of letters, digits and underscores, which
// the descriptions in the tables are not. The index is used instead, so inserting a row renames
// the tests after it.
template <typename Case> std::string CaseName(const testing::TestParamInfo<Case>& param)
{
    return "Case" + std::to_string(param.index);
}

// Which encoder runs for a policy, and with what input.
struct RunCase {
    const char* what;
    std::string codecId;
    Store values;
    Source source;
    std::string current; // the encoder that ran; the row is skipped without it
    bool experimental;   // opened with experimental coders allowed
    bool converts;
    std::string input; // FFmpeg's name of the input's pixel or sample format; "rgb": any RGB pixel format
    int inputRate;     // audio: the input's sample rate
    Names mayPassOver; // candidates before it that may be tried and left first (hardware without its device)
};

// GoogleTest finds this by overload when it prints a parameter, so a failing row is shown by its
// description and not as raw bytes. The other PrintTo functions do the same for their tables.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.what; }

// Which of these are tried depends on the machine and the FFmpeg build, so the default h264 case
// allows each of them before libx264 and requires none. It stands above RUN_CASES because objects
// in one source file are initialised in order and the table copies it.
const Names H264_HARDWARE = {"h264_nvenc", "h264_qsv", "h264_vaapi", "h264_v4l2m2m", "h264_omx"};

// The rows cover a choice made by default, by stored order and by disabling a coder, each with and
// without conversion. For libshine, 22050 Hz is 9950 away from 32000 but 22050 away from 44100,
// hence an inputRate of 32000. For libopus only the layout changes, from fltp to flt, and that
// already counts as converting.
const RunCase RUN_CASES[] = {
    {"h264 ordered libx264rgb from yuv420p: converted to RGB",
     "h264",
     {{"Encoders/Order/h264", "libx264rgb"}},
     Video(),
     "libx264rgb",
     false,
     true,
     "rgb",
     0,
     {}},
    {"h264 by default: libx264, past any hardware encoder before it",
     "h264",
     {},
     Video(),
     "libx264",
     false,
     false,
     "yuv420p",
     0,
     H264_HARDWARE},
    {"mp3 ordered libshine from 22050 Hz: resampled to its nearest rate",
     "mp3",
     {{"Encoders/Order/mp3", "libshine"}},
     Tone(22050, AV_SAMPLE_FMT_FLTP, 2, 1000, 20),
     "libshine",
     false,
     true,
     "s16p",
     32000,
     {}},
    {"opus by default: libopus, the experimental native one left out",
     "opus",
     {},
     Tone(48000, AV_SAMPLE_FMT_FLTP, 2, 1000, 20),
     "libopus",
     false,
     true,
     "flt",
     48000,
     {}},
    {"opus ordered opus: the experimental native one, named by the policy",
     "opus",
     {{"Encoders/Order/opus", "opus"}},
     Tone(48000, AV_SAMPLE_FMT_FLTP, 2, 1000, 20),
     "opus",
     true,
     false,
     "fltp",
     48000,
     {}},
    {"av1 ordered libaom-av1 first",
     "av1",
     {{"Encoders/Order/av1", "libaom-av1 librav1e libsvtav1"}},
     Video(),
     "libaom-av1",
     false,
     false,
     "yuv420p",
     0,
     {}},
    {"av1 ordered librav1e first",
     "av1",
     {{"Encoders/Order/av1", "librav1e libsvtav1 libaom-av1"}},
     Video(),
     "librav1e",
     false,
     false,
     "yuv420p",
     0,
     {}},
    {"av1 ordered libsvtav1 first",
     "av1",
     {{"Encoders/Order/av1", "libsvtav1 libaom-av1 librav1e"}},
     Video(),
     "libsvtav1",
     false,
     false,
     "yuv420p",
     0,
     {}},
    {"mp2 with mp2 disabled: mp2fixed",
     "mp2",
     {{"Encoders/Disabled/mp2", "mp2"}},
     Tone(44100, AV_SAMPLE_FMT_S16, 2, 1000, 20),
     "mp2fixed",
     false,
     false,
     "s16",
     44100,
     {}},
    {"vorbis by default: libvorbis, the experimental native one left out",
     "vorbis",
     {},
     Tone(44100, AV_SAMPLE_FMT_FLTP, 2, 1000, 20),
     "libvorbis",
     false,
     false,
     "fltp",
     44100,
     {}},
};

// Encode is already a testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would add a second Test base. The parameterized fixtures further down are built
// the same way.
class Runs : public Encode, public testing::WithParamInterface<RunCase> {};

TEST_P(Runs, ThePolicysEncoderRunsOnTheInputClosestToTheSourceAndItsStreamDecodesBack)
{
    const RunCase& c = GetParam();
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {c.current}));
    const Encoded encoded = Run(c.codecId, c.values, c.source);

    EXPECT_EQ(encoded.current, c.current);
    ASSERT_FALSE(encoded.tried.empty());
    // Trying must stop at the first encoder that works, so the one in use has to be the last one
    // asked for. The ASSERT before this guarantees that both lists have a last entry.
    EXPECT_EQ(encoded.tried.back(), c.current);
    EXPECT_EQ(encoded.experimental.back(), c.experimental);
    // Whatever was tried before it was left, in order, each with FFmpeg's reason.
    const Names before(encoded.tried.begin(), encoded.tried.end() - 1);
    // On a machine without hardware encoding the default h264 case may try several names before
    // libx264. All of them must then be listed as passed over in that same order, so none is
    // dropped silently.
    EXPECT_EQ(NamesOf(encoded.passedOver), before);
    for (const std::string& name : before)
        EXPECT_THAT(c.mayPassOver, testing::Contains(name)) << name << " tried before " << c.current;
    for (const PassedOverCoder& coder : encoded.passedOver)
        EXPECT_FALSE(coder.reason.empty()) << coder.name;

    EXPECT_EQ(encoded.converts, c.converts);
    const Dravik::Host::FrameFormat& input = encoded.input.format;
    EXPECT_EQ(input.audio, c.source.audio);
    if (c.source.audio) {
        EXPECT_STREQ(av_get_sample_fmt_name(input.sampleFormat), c.input.c_str());
        EXPECT_EQ(input.sampleRate, c.inputRate);
    } else if (c.input == "rgb") {
        // More than one RGB layout is acceptable here, so the format's flag is tested and not its
        // name.
        const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(input.pixelFormat);
        ASSERT_NE(format, nullptr);
        EXPECT_NE(format->flags & AV_PIX_FMT_FLAG_RGB, 0U) << format->name;
    } else {
        EXPECT_STREQ(av_get_pix_fmt_name(input.pixelFormat), c.input.c_str());
    }
    ASSERT_FALSE(encoded.packets.empty());
    // This is the name of the codec and not of the encoder, so it is h264 for a stream that
    // libx264rgb made.
    EXPECT_EQ(avcodec_get_name(encoded.parameters->codec_id), c.codecId);
    ExpectEverythingBack(encoded, c.source);
}

INSTANTIATE_TEST_SUITE_P(Cases, Runs, testing::ValuesIn(RUN_CASES), CaseName<RunCase>);

// What an encoder is made to do wrong, and how the stream goes on.
struct FailureCase {
    const char* what;
    std::string codecId;
    Store values;
    Source source;
    // Frames are counted from 1, so 5 means that four frames are taken and the fifth fails.
    std::vector<std::pair<std::string, long long>> failing; // coder and frame it fails at (0: at opening)
    std::size_t keptBytes;
    Names tried; // encoders asked to open, in order
    Names devicesAsked;
    // Names the candidates that were given up for another. An encoder whose failure ends the
    // stream without a switch is not among them, and its lines are looked for in the failure log
    // instead.
    Names passedOver;
    std::string passedOverSays; // in their reasons and logs
    std::string current;        // the encoder in use at the end, or the one tried last
    // Empty when the stream ends cleanly, every frame back; else what Failure() says.
    Names failureSays;
    std::string failureLogSays; // in FailureLog(), the lines of the encoder that ended the stream
    int error;                  // what the stream ended with, the encoder's own; 0: any error
    // Compared for failing rows alone. It is above 0 only where the encoder had already given
    // packets, since those cannot be taken back.
    std::size_t packetsBeforeError;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.what; }

const Store H264_TWO = {{"Encoders/Order/h264", "libx264 libx264rgb"}};
// mp2 gives packets early, so its rows can fail an encoder after its first packet. libx264 looks
// ahead and holds its packets back, so its rows can fail on frame 5 with nothing given out yet.
// Disabling libtwolame leaves nothing to try after mp2fixed.
const Store MP2_TWO = {{"Encoders/Order/mp2", "mp2 mp2fixed"}, {"Encoders/Disabled/mp2", "libtwolame"}};
// With the hardware encoders disabled no candidate can follow libx264rgb, which the row where both
// encoders fail needs in order to end with none left on every machine.
const Store H264_TWO_ONLY = {{"Encoders/Order/h264", "libx264 libx264rgb"},
                             {"Encoders/Disabled/h264", "h264_nvenc h264_qsv h264_vaapi h264_v4l2m2m h264_omx"}};
// An exclusive encoder has no successor, so the stream must end with its failure even where other
// h264 encoders are present.
const Store H264_PINNED = {{"Encoders/Exclusive/h264", "libx264"}};
// Frames of mp2's own size, so that the frames it is sent are the source's.
const Source MP2_SOURCE = Tone(44100, AV_SAMPLE_FMT_S16, 2, 1152, 20);
// Read from default settings, so rows that do not care about the limit follow the default if it
// changes.
const std::size_t KEPT = PolicyEncoderSettings{}.keptBytes;

// The row with a limit of 1 byte differs from the one before it in nothing else: no picture fits,
// so the failure on frame 5 cannot be made good and the stream ends. Where mp2 fails on a frame
// and mp2fixed does not open, both are passed over, current is the one tried last, and the error
// is still the one mp2 gave.
const FailureCase FAILURE_CASES[] = {
    {"fails to open: the next candidate encodes it all",
     "h264",
     H264_TWO,
     Video(),
     {{"libx264", 0}},
     KEPT,
     {"libx264", "libx264rgb"},
     {},
     {"libx264"},
     "simulated failure at opening",
     "libx264rgb",
     {},
     "",
     0,
     0},
    {"fails on its first frame: the next is given it",
     "h264",
     H264_TWO,
     Video(),
     {{"libx264", 1}},
     KEPT,
     {"libx264", "libx264rgb"},
     {},
     {"libx264"},
     "simulated failure at frame 1",
     "libx264rgb",
     {},
     "",
     0,
     0},
    {"fails on frame 5, before its first packet: the next is given the five kept frames",
     "h264",
     H264_TWO,
     Video(),
     {{"libx264", 5}},
     KEPT,
     {"libx264", "libx264rgb"},
     {},
     {"libx264"},
     "simulated failure at frame 5",
     "libx264rgb",
     {},
     "",
     0,
     0},
    {"fails on frame 5, before its first packet, past the kept frames: the stream ends, no switch",
     "h264",
     H264_TWO,
     Video(),
     {{"libx264", 5}},
     1,
     {"libx264"},
     {},
     {},
     "",
     "libx264",
     {"libx264", "kept"},
     "simulated failure at frame 5",
     AVERROR_EXTERNAL,
     0},
    {"sound cut to the encoder's frame size, failing on its first frame: the next cuts the frames so far afresh",
     "mp2",
     MP2_TWO,
     Tone(44100, AV_SAMPLE_FMT_S16, 2, 1000, 20),
     {{"mp2", 1}},
     KEPT,
     {"mp2", "mp2fixed"},
     {},
     {"mp2"},
     "simulated failure at frame 1",
     "mp2fixed",
     {},
     "",
     0,
     0},
    {"a hardware encoder whose device cannot be made is passed over at once",
     "h264",
     {{"Encoders/Order/h264", "h264_vaapi libx264"}},
     Video(),
     {},
     KEPT,
     {"h264_vaapi", "libx264"},
     {"vaapi"},
     {"h264_vaapi"},
     "vaapi",
     "libx264",
     {},
     "",
     0,
     0},
    {"fails after its first packet: the stream ends in error, no switch",
     "mp2",
     MP2_TWO,
     MP2_SOURCE,
     {{"mp2", 5}},
     KEPT,
     {"mp2"},
     {},
     {},
     "",
     "mp2",
     {"mp2", "after its first packet"},
     "simulated failure at frame 5",
     AVERROR_EXTERNAL,
     4},
    {"the next candidate fails in its turn: none is left",
     "mp2",
     MP2_TWO,
     MP2_SOURCE,
     {{"mp2", 0}, {"mp2fixed", 1}},
     KEPT,
     {"mp2", "mp2fixed"},
     {},
     {"mp2"},
     "simulated failure at opening",
     "mp2fixed",
     {"mp2fixed", "no candidate was left"},
     "simulated failure at frame 1",
     AVERROR_EXTERNAL,
     0},
    {"the next candidate fails on a frame sent to it again: none is left",
     "h264",
     H264_TWO_ONLY,
     Video(),
     {{"libx264", 3}, {"libx264rgb", 2}},
     KEPT,
     {"libx264", "libx264rgb"},
     {},
     {"libx264"},
     "simulated failure at frame 3",
     "libx264rgb",
     {"the encoder libx264rgb failed", "no candidate was left"},
     "simulated failure at frame 2",
     AVERROR_EXTERNAL,
     0},
    {"fails on its first frame and the one left does not open: the stream ends",
     "mp2",
     MP2_TWO,
     MP2_SOURCE,
     {{"mp2", 1}, {"mp2fixed", 0}},
     KEPT,
     {"mp2", "mp2fixed"},
     {},
     {"mp2", "mp2fixed"},
     "simulated failure at",
     "mp2fixed",
     {"the encoder mp2 failed", "no candidate after it opened"},
     "",
     AVERROR_EXTERNAL,
     0},
    {"a pinned encoder that does not open: no fallback",
     "h264",
     H264_PINNED,
     Video(),
     {{"libx264", 0}},
     KEPT,
     {"libx264"},
     {},
     {"libx264"},
     "simulated failure at opening",
     "libx264",
     {"pinned", "libx264"},
     "",
     0,
     0},
    {"a pinned encoder failing before its first packet: no fallback",
     "h264",
     H264_PINNED,
     Video(),
     {{"libx264", 1}},
     KEPT,
     {"libx264"},
     {},
     {},
     "",
     "libx264",
     {"pinned", "libx264"},
     "simulated failure at frame 1",
     AVERROR_EXTERNAL,
     0},
};

// FFmpeg's encoders, with those of the case failing where it says.
EncoderOpener FailingAsIn(const FailureCase& c)
{
    // Each pass wraps the opener built so far, so a row that fails both mp2 and mp2fixed gets two
    // layers. With an empty list the result is FFmpeg's own opener, as in the row that fails for
    // want of a device.
    EncoderOpener open = Dravik::Host::OpenFFmpegEncoder;
    for (const auto& [coder, frame] : c.failing)
        open = Dravik::Host::WithSimulatedEncoderFailure(open, coder, frame);
    return open;
}

// Settings whose devices cannot be made, each device type asked for recorded.
PolicyEncoderSettings WithoutDevices(Names& devicesAsked)
{
    // The callback refers to the caller's list, which must outlive the settings and every encoder
    // made with them. Refusing each device makes a hardware encoder fail in the same way on
    // machines that have the device and machines that do not.
    PolicyEncoderSettings settings;
    settings.createDevice = [&devicesAsked](AVBufferRef**, AVHWDeviceType type, const char*) {
        devicesAsked.emplace_back(av_hwdevice_get_type_name(type));
        return AVERROR(ENODEV);
    };
    return settings;
}

class Failures : public Encode, public testing::WithParamInterface<FailureCase> {};

// One test body serves two kinds of row. An empty failureSays means the next candidate saved the
// stream and everything must decode back; otherwise the stream must have ended, and how it ended
// is checked.
TEST_P(Failures, BeforeTheFirstPacketTheNextCandidateGetsEveryFrameAfterItTheStreamEnds)
{
    const FailureCase& c = GetParam();
    // Only the last encoder in the row is asked about, the one the outcome rests on. A row can
    // thus run where an earlier candidate such as h264_vaapi is unusable.
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {c.tried.back()}));
    Names devicesAsked;
    PolicyEncoderSettings settings = WithoutDevices(devicesAsked);
    settings.keptBytes = c.keptBytes;
    const Encoded encoded = Run(c.codecId, c.values, c.source, settings, FailingAsIn(c));

    EXPECT_EQ(encoded.tried, c.tried);
    EXPECT_EQ(devicesAsked, c.devicesAsked);
    EXPECT_EQ(NamesOf(encoded.passedOver), c.passedOver);
    if (!c.passedOver.empty()) {
        EXPECT_THAT(WhyPassedOver(encoded.passedOver), testing::HasSubstr(c.passedOverSays));
    }
    for (const PassedOverCoder& coder : encoded.passedOver)
        EXPECT_FALSE(coder.reason.empty()) << coder.name;
    EXPECT_EQ(encoded.current, c.current);
    if (c.failureSays.empty()) {
        EXPECT_TRUE(encoded.failure.empty()) << encoded.failure;
        ExpectEverythingBack(encoded, c.source);
        return;
    }
    EXPECT_NE(encoded.error, 0);
    // A 0 in the table leaves the code open, as for a pinned encoder that does not open, where
    // only some error is required.
    if (c.error != 0) {
        EXPECT_EQ(encoded.error, c.error);
    }
    EXPECT_EQ(encoded.sendAgain, encoded.error) << "the error that ended the stream, again";
    EXPECT_EQ(encoded.receiveAgain, encoded.error) << "the error that ended the stream, again";
    for (const std::string& says : c.failureSays)
        EXPECT_THAT(encoded.failure, testing::HasSubstr(says));
    if (!c.failureLogSays.empty()) {
        EXPECT_THAT(encoded.failureLog, testing::Contains(testing::HasSubstr(c.failureLogSays)));
    }
    // Packets given out before the failure remain with the caller. For mp2 failing on frame 5 that
    // is 4, one for each frame it took, and for a failure before the first packet it is 0.
    EXPECT_EQ(encoded.packets.size(), c.packetsBeforeError);
}

INSTANTIATE_TEST_SUITE_P(Cases, Failures, testing::ValuesIn(FAILURE_CASES), CaseName<FailureCase>);

class Replays : public Encode, public testing::WithParamInterface<FailureCase> {};

// The caller's replay stands in for the kept frames: the same encoders tried and left, the same packets, the same
// end. It is not bound by keptBytes, which bounds only the frames kept: there the kept path is run unbounded.
TEST_P(Replays, AReplayGivesTheNextCandidateWhatTheKeptFramesGiveIt)
{
    const FailureCase& c = GetParam();
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {c.tried.back()}));
    // Each run records into a list of its own, so that the two can be compared and devices asked
    // for twice are not mistaken for one run's.
    Names devicesKept;
    Names devicesReplayed;
    const Encoded kept = Run(c.codecId, c.values, c.source, WithoutDevices(devicesKept), FailingAsIn(c));
    PolicyEncoderSettings settings = WithoutDevices(devicesReplayed);
    settings.keptBytes = c.keptBytes;
    const Encoded replayed = Run(c.codecId, c.values, c.source, settings, FailingAsIn(c), Resend::Replayed);

    EXPECT_EQ(replayed.tried, kept.tried);
    EXPECT_EQ(devicesReplayed, devicesKept);
    // Names, reasons and log lines are compared as one text, so a difference in any of them shows,
    // as does a difference in their order.
    EXPECT_EQ(WhyPassedOver(replayed.passedOver), WhyPassedOver(kept.passedOver));
    EXPECT_EQ(replayed.current, kept.current);
    EXPECT_EQ(replayed.failure, kept.failure);
    EXPECT_EQ(replayed.failureLog, kept.failureLog);
    EXPECT_EQ(replayed.error, kept.error);
    EXPECT_EQ(replayed.framesSent, kept.framesSent);
    EXPECT_EQ(replayed.framesIn, kept.framesIn);
    EXPECT_EQ(replayed.sent, kept.sent) << "each encoder was sent the same frames, converted the same";
    // The same frames make the same packets, but for libx264rgb: on a busy machine, even with one thread, it
    // was seen to make packets of other sizes from frames equal to the byte.
    if (kept.current != "libx264rgb") {
        EXPECT_EQ(replayed.Prints(), kept.Prints());
    }
    if (kept.failure.empty())
        ExpectEverythingBack(replayed, c.source);
}

INSTANTIATE_TEST_SUITE_P(Cases, Replays, testing::ValuesIn(FAILURE_CASES), CaseName<FailureCase>);

// A replay that does not give every frame again ends the stream: what the next candidate would make is not the
// stream the caller sent.
struct BrokenReplayCase {
    const char* what;
    Resend resend;
    int error;
    Names failureSays;
};

void PrintTo(const BrokenReplayCase& c, std::ostream* out) { *out << c.what; }

// A replay that reports an error ends the stream with that same error. One that reports success
// but gave the wrong number of frames ends it with EIO, and the message names both numbers, here 5
// wanted with 4 or 6 received.
const BrokenReplayCase BROKEN_REPLAY_CASES[] = {
    {"fails after one frame",
     Resend::ReplayFails,
     REPLAY_ERROR,
     {"could not be sent again to libx264rgb: Invalid data found when processing input"}},
    {"leaves out the last frame", Resend::ReplayGivesFew, AVERROR(EIO), {"the 5 frames sent so far", ", and 4 came"}},
    {"gives a frame too many", Resend::ReplayGivesMore, AVERROR(EIO), {"the 5 frames sent so far", ", and 6 came"}},
};

class BrokenReplays : public Encode, public testing::WithParamInterface<BrokenReplayCase> {};

TEST_P(BrokenReplays, EndTheStreamInWordsThatSayWhatTheReplayDid)
{
    const BrokenReplayCase& c = GetParam();
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {"libx264", "libx264rgb"}));
    // Failing on frame 5 makes the count of frames to send again larger than 1, so that a replay
    // can fall short, stop midway or run over.
    const EncoderOpener open = Dravik::Host::WithSimulatedEncoderFailure(Dravik::Host::OpenFFmpegEncoder, "libx264", 5);
    const Encoded encoded = Run("h264", H264_TWO, Video(), {}, open, c.resend);

    EXPECT_EQ(encoded.replays, 1);
    // The replacement is opened before the replay begins, so libx264rgb is in the list and is the
    // current encoder even though it never gives a packet. libx264 is passed over for the same
    // reason.
    EXPECT_EQ(encoded.tried, (Names{"libx264", "libx264rgb"}));
    EXPECT_EQ(NamesOf(encoded.passedOver), Names{"libx264"});
    EXPECT_EQ(encoded.current, "libx264rgb");
    EXPECT_EQ(encoded.error, c.error);
    EXPECT_EQ(encoded.sendAgain, c.error) << "the error that ended the stream, again";
    EXPECT_EQ(encoded.receiveAgain, c.error) << "the error that ended the stream, again";
    // The fifth frame is the one whose SendFrame returned the error, so it is not counted,
    // although the replay was asked for all five.
    EXPECT_EQ(encoded.framesSent, 4);
    EXPECT_TRUE(encoded.packets.empty());
    EXPECT_THAT(encoded.failure,
                testing::HasSubstr("the encoder libx264 failed before its first packet: failed on a frame: "));
    for (const std::string& says : c.failureSays)
        EXPECT_THAT(encoded.failure, testing::HasSubstr(says));
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenReplays, testing::ValuesIn(BROKEN_REPLAY_CASES), CaseName<BrokenReplayCase>);

// Each candidate tried and left carries its own reason and lines, none of those of one tried before it.
TEST_F(Encode, EachCandidateLeftCarriesItsOwnReasonAndLines)
{
    // The other two candidates are refused by the test's own opener before FFmpeg is asked, so the
    // build need not have them.
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {"libx264rgb"}));
    const EncoderOpener refusing = [](const Candidate& candidate, const EncoderSetup& setup, std::string& reason,
                                      std::vector<std::string>& log) -> std::unique_ptr<Dravik::Host::OpenedEncoder> {
        if (candidate.name == "libx264rgb")
            return Dravik::Host::OpenFFmpegEncoder(candidate, setup, reason, log);
        reason = "refused " + candidate.name;
        if (candidate.name == "libx264") // the other leaves log as it was given, as a refusal with no lines may
            log = {"libx264 said no", "and why"};
        return nullptr;
    };
    const Encoded encoded =
        Run("h264", {{"Encoders/Order/h264", "libx264 h264_vaapi libx264rgb"}}, Video(), {}, refusing);
    // An ASSERT, because the two entries are read by index below.
    ASSERT_EQ(NamesOf(encoded.passedOver), (Names{"libx264", "h264_vaapi"}));
    for (const PassedOverCoder& coder : encoded.passedOver)
        EXPECT_EQ(coder.reason, "refused " + coder.name);
    EXPECT_EQ(encoded.passedOver[0].log, (Names{"libx264 said no", "and why"}));
    // The opener wrote nothing for h264_vaapi, so a line found here would have been carried over
    // from libx264.
    EXPECT_TRUE(encoded.passedOver[1].log.empty()) << testing::PrintToString(encoded.passedOver[1].log);
    EXPECT_EQ(encoded.current, "libx264rgb");
    ExpectEverythingBack(encoded, Video());
}

// The rehearsed failure strikes on the Nth frame the encoder takes: a frame it answered EAGAIN to comes again and
// counts once. From then on the encoder fails every call, and its lines say so once.
TEST_F(Encode, ASimulatedFailureStrikesOnTheNthFrameTakenAndForGood)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {"libx264"}));
    const Source source = Video(6);
    // Serves twice: its format describes the source to the encoder, and after the failure it is
    // sent once more to show that an ordinary frame is refused as well.
    const FramePtr first = MakeFrame(source, 0);
    EncoderSetup setup;
    // The encoder is opened directly here, so the setup that the policy encoder would otherwise
    // prepare is filled in by hand.
    setup.source = Dravik::Host::FrameFormatOf(*first);
    setup.timeBase = source.TimeBase();
    setup.frameRate = VIDEO_RATE;
    setup.threads = 1;
    // A packet for each frame, which FFmpeg holds until it is received: the third frame sent meets EAGAIN.
    setup.options = {{"tune", "zerolatency"}};
    const EncoderOpener open = Dravik::Host::WithSimulatedEncoderFailure(Dravik::Host::OpenFFmpegEncoder, "libx264", 4);
    std::string reason;
    Names log;
    const auto encoder = open(Candidate{"libx264", false}, setup, reason, log);
    ASSERT_NE(encoder, nullptr) << reason;
    const PacketPtr packet(av_packet_alloc());
    int taken = 0;
    int again = 0;
    int sent = 0;
    // The loop has more frames than the failure needs: it leaves at the fourth, and frames five
    // and six are never made.
    for (int index = 0; index < source.frames && sent == 0; ++index) {
        const FramePtr frame = MakeFrame(source, index);
        while ((sent = encoder->SendFrame(frame.get())) == AVERROR(EAGAIN)) {
            ++again;
            // By FFmpeg's rules an encoder does not answer EAGAIN to both sending and receiving,
            // so a packet must be ready here. The ASSERT also keeps the loop from running forever
            // if none is.
            ASSERT_EQ(encoder->ReceivePacket(packet.get()), 0);
            av_packet_unref(packet.get());
        }
        taken += sent == 0 ? 1 : 0;
    }
    // Without at least one EAGAIN the test would pass without touching the rule about frames that
    // come twice.
    EXPECT_GT(again, 0) << "the fixture must have the encoder answer EAGAIN";
    // If an attempt answered with EAGAIN were counted as a frame, the failure would strike sooner
    // and fewer than 3 frames would be taken.
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(sent, AVERROR_EXTERNAL);
    EXPECT_EQ(encoder->ReceivePacket(packet.get()), AVERROR_EXTERNAL);
    EXPECT_EQ(encoder->SendFrame(first.get()), AVERROR_EXTERNAL);
    EXPECT_EQ(encoder->SendFrame(nullptr), AVERROR_EXTERNAL);
    // TakeLog hands over the lines and leaves none behind. The second call comes after several
    // more failed calls, so a line found there would mean that the failure was logged again.
    EXPECT_THAT(encoder->TakeLog(), testing::Contains("simulated failure at frame 4"));
    EXPECT_THAT(encoder->TakeLog(), testing::Not(testing::Contains(testing::HasSubstr("simulated"))));
}

TEST_F(Encode, TheEncoderTakesTheOptionsItKnowsAndNamesTheRest)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {"libx264"}));
    const Source source = Video();
    PolicyEncoderSettings lossless;
    // In libx264 a crf of 0 is lossless and 51 is the coarsest, so the two runs lie as far apart
    // as the option allows. The made-up name must be reported back as unused without stopping the
    // encoder from opening.
    lossless.options = {{"crf", "0"}, {"nosuchoption", "1"}};
    PolicyEncoderSettings coarse;
    coarse.options = {{"preset", "ultrafast"}, {"crf", "51"}};
    const Encoded big = Run("h264", {}, source, lossless);
    const Encoded small = Run("h264", {}, source, coarse);
    // Only libx264 is sure to read crf in this way, so the sizes are not compared if another
    // encoder was chosen.
    ASSERT_EQ(big.current, "libx264");
    ASSERT_EQ(small.current, "libx264");
    EXPECT_EQ(big.unused, Names{"nosuchoption"});
    EXPECT_TRUE(small.unused.empty()) << testing::PrintToString(small.unused);
    EXPECT_GT(big.Bytes(), 2 * small.Bytes()) << "crf reached the encoder";
    ExpectEverythingBack(big, source);
}

// Sound in frames of a size no encoder takes is cut to the encoder's frame size.
struct ChunkCase {
    std::string codecId;
    std::string current;
    int frameSize;
};

void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.current; }

// These are the sizes the two encoders ask for at 48000 Hz; 960 samples are 20 ms there. Neither
// is a multiple of the 700 samples that the test sends per frame.
const ChunkCase CHUNK_CASES[] = {{"aac", "aac", 1024}, {"opus", "libopus", 960}};

class Chunks : public Encode, public testing::WithParamInterface<ChunkCase> {};

TEST_P(Chunks, EveryPacketButTheLastIsOneEncoderFrameAndTheirDurationsAddUpToTheSource)
{
    const ChunkCase& c = GetParam();
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {c.current}));
    // The source is 40 * 700 = 28000 samples. Cut into 960 that is 29 full frames and 160 samples
    // over, and cut into 1024 it is 27 full frames and 352 over, so both encoders end on a partial
    // frame.
    const Source source = Tone(48000, AV_SAMPLE_FMT_FLTP, 2, 700, 40);
    const Encoded encoded = Run(c.codecId, {}, source);
    ASSERT_EQ(encoded.error, 0) << encoded.failure;
    EXPECT_EQ(encoded.current, c.current);
    EXPECT_EQ(encoded.input.frameSize, c.frameSize);
    ASSERT_GT(encoded.packets.size(), 2U);
    const AVRational samples{1, source.sampleRate};
    long long total = 0;
    for (std::size_t at = 0; at < encoded.packets.size(); ++at) {
        const long long duration = av_rescale_q(encoded.packets[at]->duration, encoded.timeBase, samples);
        total += duration;
        // Only the last packet may be shorter, because only there can the source run out. A short
        // packet before it would mean that a source frame was passed on without being joined to
        // the next.
        if (at + 1 < encoded.packets.size())
            EXPECT_EQ(duration, c.frameSize) << "packet " << at;
        else
            EXPECT_THAT(duration, testing::AllOf(testing::Gt(0), testing::Le(c.frameSize)));
    }
    // One frame of difference allows for the filling of the last frame and for what the encoder
    // adds at the start. Losing or repeating more sound than that fails.
    EXPECT_LE(std::llabs(total - source.Samples()), c.frameSize) << total << " samples in packets";
    ExpectEverythingBack(encoded, source);
}

INSTANTIATE_TEST_SUITE_P(Cases, Chunks, testing::ValuesIn(CHUNK_CASES), CaseName<ChunkCase>);

// A muxer is given the stream's parameters once the encoder is open; its headers out of band when it asks.
TEST_F(Encode, TheParametersForAMuxerComeWithTheFirstFrame)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {"libx264"}));
    const Source source = Video();
    for (const bool globalHeader : {false, true}) {
        SCOPED_TRACE(globalHeader ? "global header" : "headers in band");
        const auto policy = LoadedPolicy({});
        PolicyEncoderSettings settings;
        settings.globalHeader = globalHeader;
        settings.frameRate = VIDEO_RATE;
        PolicyEncoder encoder("h264", source.TimeBase(), *policy, Dravik::Host::FFmpegRegistry::Shared(), settings);
        const ParametersPtr parameters(avcodec_parameters_alloc());
        // The encoder is chosen and opened on the first frame, since the format is not known
        // before it. Until then there is no name, the parameters answer EAGAIN and the time base
        // is 0/1, so a muxer cannot be set up too early.
        EXPECT_FALSE(encoder.Opened());
        EXPECT_TRUE(encoder.Current().empty());
        EXPECT_EQ(encoder.CopyParameters(parameters.get()), AVERROR(EAGAIN));
        EXPECT_EQ(av_cmp_q(encoder.TimeBase(), AVRational{0, 1}), 0);

        const FramePtr frame = MakeFrame(source, 0);
        ASSERT_EQ(encoder.SendFrame(frame.get()), 0) << encoder.Failure();
        EXPECT_TRUE(encoder.Opened());
        EXPECT_EQ(encoder.Current(), "libx264");
        ASSERT_EQ(encoder.CopyParameters(parameters.get()), 0);
        EXPECT_EQ(parameters->codec_type, AVMEDIA_TYPE_VIDEO);
        EXPECT_EQ(parameters->codec_id, AV_CODEC_ID_H264);
        EXPECT_EQ(parameters->width, source.width);
        EXPECT_EQ(parameters->height, source.height);
        // With a global header libx264 puts its headers in extradata, and without one they travel
        // in the packets and extradata is empty. The comparison checks both passes of the loop.
        EXPECT_EQ(parameters->extradata_size > 0, globalHeader);
        EXPECT_GT(encoder.TimeBase().den, 0);
    }
}

} // namespace

namespace {

// Where the encoder's frames hold their data, recorded as it is sent them.
class DataRecorder final : public Dravik::Host::OpenedEncoder {
public:
    // Only addresses are stored, with no reference to the frames behind them. They can be matched
    // against the source frames only as long as those are alive.
    DataRecorder(std::unique_ptr<OpenedEncoder> real, std::vector<const std::uint8_t*>& seen)
        : real_(std::move(real)), seen_(seen)
    {
    }
    const Dravik::Host::EncoderInput& Input() const override { return real_->Input(); }
    int SendFrame(const AVFrame* frame) override
    {
        if (frame != nullptr)
            seen_.push_back(frame->data[0]);
        return real_->SendFrame(frame);
    }
    int ReceivePacket(AVPacket* packet) override { return real_->ReceivePacket(packet); }
    AVRational TimeBase() const override { return real_->TimeBase(); }
    int CopyParameters(AVCodecParameters* parameters) const override { return real_->CopyParameters(parameters); }
    std::vector<std::string> UnusedOptions() const override { return real_->UnusedOptions(); }
    std::vector<std::string> TakeLog() override { return real_->TakeLog(); }

private:
    std::unique_ptr<OpenedEncoder> real_;
    std::vector<const std::uint8_t*>& seen_;
};

struct PassCase {
    std::string what;
    std::string codecId;
    Store values;
    std::string encoder;
    Source source;
    bool untouched; // the encoder is sent the source's own data
};

void PrintTo(const PassCase& c, std::ostream* out) { *out << c.what; }

// For each of the two codecs there is a case that needs no change and one that does: libx264rgb
// needs other colours, and frames of 700 samples must be joined into 1024 for aac. HoldsNoFrame
// uses the same rows and ignores the last field.
const PassCase PASS_CASES[] = {
    {"yuv420p pictures into libx264", "h264", {}, "libx264", Video(5), true},
    {"fltp sound in 1024-sample frames into aac", "aac", {}, "aac", Tone(48000, AV_SAMPLE_FMT_FLTP, 2, 1024, 5), true},
    {"yuv420p pictures into libx264rgb",
     "h264",
     {{"Encoders/Order/h264", "libx264rgb"}},
     "libx264rgb",
     Video(5),
     false},
    {"fltp sound in 700-sample frames into aac", "aac", {}, "aac", Tone(48000, AV_SAMPLE_FMT_FLTP, 2, 700, 5), false},
};

class PassesThrough : public Encode, public testing::WithParamInterface<PassCase> {};

// A frame the encoder takes as it is costs no copy: the encoder is sent a reference to the source's own data.
TEST_P(PassesThrough, AFrameThatNeedsNoConversionReachesTheEncoderAsTheSourcesOwnData)
{
    const PassCase& c = GetParam();
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {c.encoder}));
    const auto policy = LoadedPolicy(c.values);
    std::vector<const std::uint8_t*> seen;
    const EncoderOpener recording = [&seen](const Candidate& candidate, const EncoderSetup& setup, std::string& reason,
                                            std::vector<std::string>& log) {
        std::unique_ptr<Dravik::Host::OpenedEncoder> real =
            Dravik::Host::OpenFFmpegEncoder(candidate, setup, reason, log);
        // The null of an encoder that did not open is passed on unwrapped, so the policy encoder
        // still sees a refusal.
        return real ? std::make_unique<DataRecorder>(std::move(real), seen) : nullptr;
    };
    PolicyEncoderSettings settings;
    settings.frameRate = VIDEO_RATE;
    PolicyEncoder encoder(c.codecId, c.source.TimeBase(), *policy, Dravik::Host::FFmpegRegistry::Shared(), settings,
                          recording);
    // Made before any is sent and alive throughout, so that no frame made for the encoder can take their place.
    std::vector<FramePtr> frames;
    for (int index = 0; index < c.source.frames; ++index)
        frames.push_back(MakeFrame(c.source, index));
    const PacketPtr packet(av_packet_alloc());
    for (const FramePtr& frame : frames) {
        // A plain 0 can be required here, without handling EAGAIN, because every packet that is
        // ready is taken after each frame.
        ASSERT_EQ(encoder.SendFrame(frame.get()), 0) << encoder.Failure();
        while (encoder.ReceivePacket(packet.get()) == 0)
            av_packet_unref(packet.get());
    }
    ASSERT_EQ(encoder.Current(), c.encoder);
    // Cutting sound to another frame size does not count as converting. The 700-sample row
    // therefore expects false, although its data is new.
    EXPECT_EQ(encoder.Converts(), !c.untouched && !c.source.audio);
    // Without this the cases that expect no source data would pass even if nothing had reached the
    // encoder. The five frames of 700 samples make 3500, enough for three full frames of 1024
    // without draining.
    ASSERT_FALSE(seen.empty());
    std::size_t sourceData = 0;
    // The source frames are all alive at once and so have different addresses, which means each
    // recorded address matches at most one of them. The sum is then the number of frames that
    // reached the encoder as the source's own data.
    for (const std::uint8_t* data : seen)
        sourceData += static_cast<std::size_t>(
            std::count_if(frames.begin(), frames.end(), [data](const FramePtr& f) { return f->data[0] == data; }));
    if (c.untouched)
        EXPECT_EQ(sourceData, seen.size()) << "every frame sent was the source's own";
    else
        EXPECT_EQ(sourceData, 0U) << "every frame sent was made for the encoder";
}

INSTANTIATE_TEST_SUITE_P(Cases, PassesThrough, testing::ValuesIn(PASS_CASES), CaseName<PassCase>);

class HoldsNoFrame : public Encode, public testing::WithParamInterface<PassCase> {};

// With a replay the encoder keeps no reference to a frame it was sent: once SendFrame returns, the caller's
// buffer is the caller's alone. Kept frames, the other way, hold one until the first packet.
TEST_P(HoldsNoFrame, WithAReplayNoReferenceToASentFrameOutlivesSendFrame)
{
    const PassCase& c = GetParam();
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {c.encoder}));
    for (const bool replayed : {false, true}) {
        SCOPED_TRACE(replayed ? "replayed" : "kept");
        const auto policy = LoadedPolicy(c.values);
        PolicyEncoderSettings settings;
        settings.frameRate = VIDEO_RATE;
        // Having a replay at all is what turns keeping off. No encoder fails in this test, so this
        // one is not expected to be called, and its error would end the stream if it were.
        if (replayed)
            settings.replay = [](const std::function<int(const AVFrame*)>&) { return AVERROR_BUG; };
        PolicyEncoder encoder(c.codecId, c.source.TimeBase(), *policy, Dravik::Host::FFmpegRegistry::Shared(),
                              settings);
        const PacketPtr packet(av_packet_alloc());
        std::vector<int> references; // to the first buffer of each frame, once SendFrame returned
        for (int index = 0; index < c.source.frames; ++index) {
            const FramePtr frame = MakeFrame(c.source, index);
            ASSERT_EQ(encoder.SendFrame(frame.get()), 0) << encoder.Failure();
            // Read before any packet is taken, as the first packet may release kept frames and
            // hide the reference. A count of 1 is the test's own.
            references.push_back(av_buffer_get_ref_count(frame->buf[0]));
            while (encoder.ReceivePacket(packet.get()) == 0)
                av_packet_unref(packet.get());
        }
        ASSERT_EQ(encoder.Current(), c.encoder);
        // With a replay every frame is checked, including those sent before the first packet. For
        // kept frames only the first is, because later ones may arrive when a packet has already
        // ended the keeping.
        if (replayed)
            EXPECT_THAT(references, testing::Each(1));
        else
            EXPECT_GT(references.front(), 1) << "the first frame is kept until the first packet";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HoldsNoFrame, testing::ValuesIn(PASS_CASES), CaseName<PassCase>);

} // namespace
