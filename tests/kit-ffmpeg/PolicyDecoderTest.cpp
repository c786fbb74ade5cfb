// Whole streams of clips made here, decoded through the policy with failures
// injected at every point a decoder can fail: the right decoders run, every
// frame comes out once and in order, and the frames equal an uninterrupted decode.

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/FFmpegDecoderOpener.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/MemorySettings.h>
#include <Dravik/Host/PolicyDecoder.h>

#include "ClipWriter.h"
#include "support/NeededCoders.h"
#include "support/TempFolder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/md5.h>
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Dravik::Host::Candidate;
using Dravik::Host::DecoderOpener;
using Dravik::Host::DecoderSetup;
using Dravik::Host::OpenedDecoder;
using Dravik::Host::PolicyDecoder;
using Dravik::Host::PolicyDecoderSettings;
using Names = std::vector<std::string>;
using Store = std::map<std::string, std::string>;

// The clip's streams, in this order: 40 frames with a keyframe every 10, and a second of sound.
const Names CLIP_ENCODERS = {"libvpx-vp9", "libaom-av1", "libx264", "libopus"};
// Names as FFmpeg registers them, so "vp9", "h264" and "opus" are its built-in decoders and the
// rest come from external libraries. A case that names a further decoder needs it added here, or
// it fails where the decoder is absent instead of being caught in SetUp.
const Names NEEDED_DECODERS = {"vp9", "libvpx-vp9", "libdav1d", "libaom-av1", "h264", "opus", "libopus"};
// These four numbers are positions: in CLIP_ENCODERS, in the clip's format->streams and in the
// table inside CodecOf. A stream added or moved has to change in all of them together.
constexpr int VP9 = 0;
constexpr int AV1 = 1;
constexpr int H264 = 2;
constexpr int OPUS = 3;
constexpr int FRAMES = 40;
// With 40 frames and an interval of 10 the keyframes are packets 1, 11, 21 and 31, counted from 1.
// The failure points below are chosen against that: 15 is inside the second GOP, 21 is on a
// keyframe, 35 has no keyframe after it.
constexpr int KEYFRAME_INTERVAL = 10;

// What a decoder is made to do wrong, and from which of its packets on (1-based).
struct Fault {
    // Three mechanisms stand behind these kinds. CannotOpen is answered before a real decoder is
    // made, FailsHard is handed to the library's WithSimulatedFailure, and the remaining four wrap
    // the real decoder in Refusing.
    enum Kind { CannotOpen, FailsHard, RefusesOne, RefusesFromThenOn, RefusesThese, FailsAtTheDrain } kind;
    // Has no effect for CannotOpen, RefusesThese and FailsAtTheDrain. For FailsHard, 0 means a
    // failure at opening and not at a packet.
    long long packet = 0;
    std::vector<long long> these = {}; // for RefusesThese
};

// Opens the framework's decoders, and makes chosen ones fail; records which ran.
class FaultyOpener {
public:
    // Give a coder one fault. The map is a multimap, so a second call adds to the first and does
    // not replace it, and which of the two find() returns is not specified. Switches may inject
    // CannotOpen twice for one name, which does no harm as both entries are alike.
    void Inject(const std::string& coder, Fault fault) { faults_.emplace(coder, fault); }
    const Names& Opened() const { return opened_; }

    // The returned function captures this, so the FaultyOpener has to outlive every PolicyDecoder
    // that holds it, and Opened() is to be read from the same object after the decode.
    DecoderOpener Opener()
    {
        return [this](const Candidate& candidate, const AVCodecParameters& parameters, const DecoderSetup& setup,
                      std::string& reason, std::vector<std::string>& log) -> std::unique_ptr<OpenedDecoder> {
            // The match is on the full candidate name, so a fault for "vp9" does not touch
            // "vp9+vaapi".
            const auto fault = faults_.find(candidate.name);
            // A null result with a reason is how an opener says no. Returning here, ahead of the
            // real opening, also keeps the name out of Opened().
            if (fault != faults_.end() && fault->second.kind == Fault::CannotOpen) {
                reason = "injected: cannot open";
                return nullptr;
            }
            // The real decoder is opened even when a fault is waiting for it, so a fault that
            // comes later in the stream strikes a decoder that has truly decoded up to that point.
            auto real = Dravik::Host::OpenFFmpegDecoder(candidate, parameters, setup, reason, log);
            if (!real)
                return nullptr;
            // Recorded once the framework's own opening succeeded. A FailsHard fault at packet 0
            // refuses after this line, so such a coder is listed here although the policy decoder
            // never got it.
            opened_.push_back(candidate.name);
            if (fault == faults_.end())
                return real;
            // WithSimulatedFailure wraps an opener and not a decoder, so the decoder already
            // opened is passed through a small opener that moves it out. The wrapped opener is
            // called within this same statement, while the captured local is still alive; it can
            // give the decoder away just once and must not be stored.
            if (fault->second.kind == Fault::FailsHard)
                return Dravik::Host::WithSimulatedFailure(
                    [&real](const Candidate&, const AVCodecParameters&, const DecoderSetup&, std::string&,
                            std::vector<std::string>&) { return std::move(real); },
                    candidate.name, fault->second.packet)(candidate, parameters, setup, reason, log);
            return std::make_unique<Refusing>(std::move(real), fault->second);
        };
    }

private:
    // Refuses packets as a decoder refuses damaged ones, without taking them.
    class Refusing final : public OpenedDecoder {
    public:
        Refusing(std::unique_ptr<OpenedDecoder> real, Fault fault) : real_(std::move(real)), fault_(fault) {}
        // A refused packet is dropped before the real decoder sees it, so that decoder goes on
        // with a gap in its input, as it would after real damage. Everything not refused reaches
        // it unchanged.
        int SendPacket(const AVPacket* packet) override
        {
            // The null packet asks for the drain. The real decoder is not told of it, so frames it
            // still holds stay inside and can come only from the next candidate.
            if (packet == nullptr && fault_.kind == Fault::FailsAtTheDrain)
                return AVERROR_EXTERNAL;
            if (packet != nullptr && fault_.kind != Fault::FailsAtTheDrain) {
                // Counted before the real decoder is asked, so the first packet is number 1, as in
                // Fault, and a packet offered again after an EAGAIN would count a second time.
                ++given_;
                // Traced for the same packet number 13: RefusesOne with 12 lets it pass,
                // RefusesFromThenOn with 12 refuses it, and RefusesThese with {5, 6, 12, 13}
                // refuses it too, while 7 is on no list and passes.
                const bool refused = fault_.kind == Fault::RefusesOne ? given_ == fault_.packet
                                     : fault_.kind == Fault::RefusesThese
                                         ? std::count(fault_.these.begin(), fault_.these.end(), given_) > 0
                                         : given_ >= fault_.packet;
                // The code FFmpeg's decoders return for damaged input, unlike the AVERROR_EXTERNAL
                // of the failing drain. A policy decoder can conceal the first and count it, so a
                // single refusal need not end the decoder.
                if (refused)
                    return AVERROR_INVALIDDATA;
            }
            return real_->SendPacket(packet);
        }
        int ReceiveFrame(AVFrame* frame) override { return real_->ReceiveFrame(frame); }
        std::vector<std::string> TakeLog() override { return real_->TakeLog(); }
        int ReorderDepth() const override { return real_->ReorderDepth(); }

    private:
        std::unique_ptr<OpenedDecoder> real_;
        Fault fault_;
        long long given_ = 0;
    };

    std::multimap<std::string, Fault> faults_;
    // In the order of opening. Names that could not open are absent, which is how a test tells a
    // candidate that was tried from one that ran.
    Names opened_;
};

// One frame as it came out: its timestamp and what it holds.
struct FrameSeen {
    std::int64_t pts = 0;
    std::string md5; // of the picture's planes packed at alignment 1; empty for sound
    // Samples per channel of a sound frame. It is 0 for a picture, and Decode uses that to decide
    // whether there is a picture to hash.
    int samples = 0;
    // For sound the md5 is empty on both sides, so two sound frames are equal when their timestamp
    // and length agree, whatever their samples hold.
    bool operator==(const FrameSeen& other) const
    {
        return pts == other.pts && md5 == other.md5 && samples == other.samples;
    }
};

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the namespace of FrameSeen. Without it a mismatch would be shown as raw bytes.
void PrintTo(const FrameSeen& frame, std::ostream* out)
{
    *out << frame.pts << ":" << frame.md5 << ":" << frame.samples;
}

// Hashes the pixels and leaves out the padding at the end of each row, which may differ between
// decoders that give the same picture. A 320x240 picture in 8-bit 4:2:0 packs to 320 * 240 * 3 / 2
// = 115200 bytes. The frame must be in ordinary memory with its format and size set.
std::string PictureMd5(const AVFrame& frame)
{
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const int size = av_image_get_buffer_size(format, frame.width, frame.height, 1);
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(size));
    av_image_copy_to_buffer(packed.data(), size, frame.data, frame.linesize, format, frame.width, frame.height, 1);
    std::uint8_t digest[16];
    av_md5_sum(digest, packed.data(), packed.size());
    // Room for 32 hex digits and the final NUL. Each snprintf may write 3 bytes, two digits and a
    // NUL, and the next one starts on that NUL and overwrites it.
    char text[33];
    for (int at = 0; at < 16; ++at)
        std::snprintf(text + 2 * at, 3, "%02x", digest[at]);
    return text;
}

// What one run of Decode saw. switches, framesLost and switchPts share an index, one entry per
// switch; packetTimes, packetBytes, keyframes and keptAfter share another, one entry per packet of
// the stream read, from 0. So packet 15 in a test's counting is entry 14 here.
struct Decoded {
    std::vector<FrameSeen> frames;
    Names passedOver;                                          // names, in order
    std::vector<std::pair<std::string, std::string>> switches; // from, to
    std::vector<long long> framesLost;
    std::vector<std::int64_t> switchPts;
    std::vector<std::pair<std::int64_t, std::int64_t>> packetTimes; // pts and dts of the stream's packets, in order
    std::vector<std::size_t> packetBytes;
    std::vector<bool> keyframes;
    std::vector<std::size_t> keptAfter; // the decoder's kept bytes once each packet's frames were taken
    std::string last;                   // the decoder in use at the end
    std::string failure;
    int error = 0; // what SendPacket or ReceiveFrame ended with, 0 for a clean end
    long long damaged = 0;
    std::vector<Dravik::Host::PassedOverCoder> passedOverWhy;
    // The largest value of KeptBytes seen right after a packet was first sent, before its frames
    // were taken.
    std::size_t keptHighWater = 0;
    std::vector<std::size_t> gopBytes; // of the stream's packets, from one keyframe to the next
};

// avformat_close_input wants the address of a pointer and sets it to null. The by-value parameter
// gives it a local one to clear, as unique_ptr has already let go of its own. The two deleters
// below work the same way.
struct FormatDeleter {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

class WholeStream : public testing::Test {
protected:
    // Runs once per test suite, so the four encoders do not run for every test. Switches is a
    // suite of its own that inherits these functions and the one folder_ pointer, so the clip is
    // made again for it after the other suite's teardown, or the other way round.
    static void SetUpTestSuite()
    {
        // This setting is for the whole process and stops FFmpeg's printing to stderr. The tests
        // on a decoder's log lines still expect them at this level, so collecting those lines must
        // not depend on it.
        av_log_set_level(AV_LOG_QUIET);
        folder_ = new CodecPolicyTest::TempFolder;
        // Where a coder is missing no clip is written, and SetUp makes the same check before a
        // test body could try to open it.
        if (TestSupport::MissingCoders(NEEDED_DECODERS, CLIP_ENCODERS).empty()) {
            ClipWriter::ClipShape shape;
            shape.videoFrames = FRAMES;
            shape.keyframeInterval = KEYFRAME_INTERVAL;
            shape.audioSeconds = 1.0;
            ClipWriter::WriteClip(Clip(), CLIP_ENCODERS, shape);
        }
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        // Cleared because the next suite that shares this pointer fills it again.
        folder_ = nullptr;
    }
    void SetUp() override { SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders(NEEDED_DECODERS, CLIP_ENCODERS)); }

    // As the default argument of Decode this is evaluated at each call, not at start-up, so
    // folder_ is already set by then. It must not be called outside a running suite.
    static std::string Clip() { return folder_->File("gop.mkv"); }
    static std::string File(const std::string& name) { return folder_->File(name); }

    // The stored values loaded through the library into a policy object that knows FFmpeg's decoders.
    static auto LoadedPolicy(const Store& values)
    {
        const Dravik::Host::MemorySettings store(values);
        auto policy = Dravik::Host::CodecPolicy::Create();
        Dravik::Host::RegisterCoders(*policy, Dravik::Host::FFmpegRegistry::Shared(),
                                     Dravik::Host::CoderDirection::Decoder);
        Dravik::App::CodecPolicyController::LoadFromSettings(policy, Dravik::App::CodecPolicyController::PREFIX_DECODER,
                                                             store);
        return policy;
    }

    // Reads the clip's stream and decodes it through a policy decoder made from the stored values.
    static Decoded Decode(int stream, const Store& values, FaultyOpener& opener, PolicyDecoderSettings settings = {},
                          const std::string& path = Clip())
    {
        // Declared before the decoder, as the open file is too, so both are destroyed after it.
        const auto policy = LoadedPolicy(values);

        AVFormatContext* opened = nullptr;
        // Throws because ASSERT macros can be used only in functions that return void. GoogleTest
        // reports the exception as a failure of the running test.
        if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0)
            throw std::runtime_error("cannot open the clip");
        const std::unique_ptr<AVFormatContext, FormatDeleter> format(opened);
        const AVStream& input = *format->streams[stream];
        PolicyDecoder decoder(*input.codecpar, input.time_base, *policy, Dravik::Host::FFmpegRegistry::Shared(),
                              std::move(settings), opener.Opener());
        const std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
        const std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
        Decoded decoded;
        // Takes frames until the decoder gives none and returns the code that stopped it: EAGAIN
        // when it wants another packet, AVERROR_EOF when it is drained, anything else for a
        // failure. It cannot return 0.
        const auto take = [&] {
            for (;;) {
                const int received = decoder.ReceiveFrame(frame.get());
                if (received < 0)
                    return received;
                FrameSeen seen{frame->pts, frame->nb_samples == 0 ? PictureMd5(*frame) : "", frame->nb_samples};
                decoded.frames.push_back(seen);
                av_frame_unref(frame.get());
            }
        };
        // Once false it stays false, and from then on the loop sends null, the request to drain,
        // in place of packets. A read error counts as the end of the file.
        bool reading = true;
        // There is one way out of this loop, a decoded.error other than 0. A clean end therefore
        // needs a value too: it is marked with 1, which no AVERROR code can be as those are
        // negative, and set back to 0 after the loop.
        while (decoded.error == 0) {
            if (reading && av_read_frame(format.get(), packet.get()) < 0)
                reading = false;
            if (reading && packet->stream_index != stream) {
                av_packet_unref(packet.get());
                continue;
            }
            // A keyframe opens a new sum. The test for empty gives a stream that does not begin on
            // a keyframe its first entry, without which back() below would be called on an empty
            // vector.
            if (reading && ((packet->flags & AV_PKT_FLAG_KEY) != 0 || decoded.gopBytes.empty()))
                decoded.gopBytes.push_back(0);
            if (reading) {
                decoded.gopBytes.back() += static_cast<std::size_t>(packet->size);
                decoded.packetTimes.emplace_back(packet->pts, packet->dts);
                decoded.packetBytes.push_back(static_cast<std::size_t>(packet->size));
                decoded.keyframes.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
            }
            int sent = decoder.SendPacket(reading ? packet.get() : nullptr);
            // Measured before frames are taken, because taking a keyframe's frame lets the GOP
            // before it go and the peak would be missed.
            decoded.keptHighWater = std::max(decoded.keptHighWater, decoder.KeptBytes());
            // EAGAIN from SendPacket means the packet was not taken and frames must be fetched
            // first. The same packet is then sent again, so it must not be unreferenced before
            // this loop is done.
            while (sent == AVERROR(EAGAIN)) {
                if (const int taken = take(); taken != AVERROR(EAGAIN))
                    decoded.error = taken;
                sent = decoder.SendPacket(reading ? packet.get() : nullptr);
            }
            // AVERROR_EOF here only says that the decoder is already draining, as when null is
            // sent a second time. The frames taken below decide how the stream ended.
            if (sent < 0 && sent != AVERROR_EOF)
                decoded.error = sent;
            av_packet_unref(packet.get());
            // take() runs in the initializer, before the condition is looked at, so the frames a
            // decoder can still give are collected even after SendPacket failed. The check for 0
            // then keeps that first error from being overwritten.
            if (const int taken = take(); decoded.error == 0 && taken != AVERROR(EAGAIN))
                decoded.error = taken == AVERROR_EOF ? 1 : taken;
            if (reading)
                decoded.keptAfter.push_back(decoder.KeptBytes());
        }
        if (decoded.error == 1)
            decoded.error = 0;
        for (const auto& coder : decoder.PassedOver())
            decoded.passedOver.push_back(coder.name);
        decoded.passedOverWhy = decoder.PassedOver();
        for (const auto& handOver : decoder.Switches()) {
            decoded.switches.emplace_back(handOver.from, handOver.to);
            decoded.framesLost.push_back(handOver.framesLost);
            decoded.switchPts.push_back(handOver.pts);
        }
        decoded.last = decoder.Current();
        decoded.failure = decoder.Failure();
        decoded.damaged = decoder.DamagedPackets();
        return decoded;
    }

    // A decode with no fault injected, used as the reference. It goes through the same policy
    // decoder, so it shows that a switch changes nothing, not that the decoder itself is right.
    static Decoded Uninterrupted(int stream, const Store& values)
    {
        FaultyOpener plain;
        return Decode(stream, values, plain);
    }

private:
    static CodecPolicyTest::TempFolder* folder_;
};

CodecPolicyTest::TempFolder* WholeStream::folder_ = nullptr;

struct SwitchCase {
    const char* what;
    int stream;
    Store values;
    std::vector<std::pair<std::string, Fault>> faults;
    Names opened; // decoders opened, in order
    // Empty when the stream is expected to end in error. The test then compares Current() with the
    // last name in opened instead.
    std::string last;
    Store reference; // the policy of the uninterrupted decode whose frames must come out
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.what; }

// The value lists candidates from first to last choice. It also serves as the reference for the
// case that tries libvpx-vp9 first: both decoders must give the same pixels for a VP9 stream, so
// either order is a valid reference.
const Store VP9_FIRST = {{"Decoders/Order/vp9", "vp9 libvpx-vp9"}};
const Store AV1_DAV1D_FIRST = {{"Decoders/Order/av1", "libdav1d libaom-av1"}};
const Store OPUS_FIRST = {{"Decoders/Order/opus", "opus libopus"}};

// In the cases that fail at packet 15, the next decoder cannot start there, since that frame
// predicts from earlier ones. It has to begin at the keyframe, packet 11, and decode 11 to 14
// again, and those frames must not come out twice. In the case with two failing decoders vp9's 3
// counts the packets given to vp9, so it fails soon after it took over.
const SwitchCase SWITCH_CASES[] = {
    {"no failure: the first candidate decodes it all", VP9, VP9_FIRST, {}, {"vp9"}, "vp9", VP9_FIRST},
    {"fails to open: the next candidate decodes it all",
     VP9,
     VP9_FIRST,
     {{"vp9", {Fault::CannotOpen}}},
     {"libvpx-vp9"},
     "libvpx-vp9",
     VP9_FIRST},
    {"fails on its first packet, before any frame",
     VP9,
     VP9_FIRST,
     {{"vp9", {Fault::FailsHard, 1}}},
     {"vp9", "libvpx-vp9"},
     "libvpx-vp9",
     VP9_FIRST},
    {"fails mid-GOP: vp9 to libvpx-vp9, bit for bit",
     VP9,
     VP9_FIRST,
     {{"vp9", {Fault::FailsHard, 15}}},
     {"vp9", "libvpx-vp9"},
     "libvpx-vp9",
     VP9_FIRST},
    {"fails on a keyframe",
     VP9,
     VP9_FIRST,
     {{"vp9", {Fault::FailsHard, 21}}},
     {"vp9", "libvpx-vp9"},
     "libvpx-vp9",
     VP9_FIRST},
    {"fails on the last packet",
     VP9,
     VP9_FIRST,
     {{"vp9", {Fault::FailsHard, FRAMES}}},
     {"vp9", "libvpx-vp9"},
     "libvpx-vp9",
     VP9_FIRST},
    {"the other way: libvpx-vp9 to vp9",
     VP9,
     {{"Decoders/Order/vp9", "libvpx-vp9 vp9"}},
     {{"libvpx-vp9", {Fault::FailsHard, 27}}},
     {"libvpx-vp9", "vp9"},
     "vp9",
     VP9_FIRST},
    {"libdav1d to libaom-av1 mid-stream, bit for bit",
     AV1,
     AV1_DAV1D_FIRST,
     {{"libdav1d", {Fault::FailsHard, 33}}},
     {"libdav1d", "libaom-av1"},
     "libaom-av1",
     AV1_DAV1D_FIRST},
    {"an isolated refused packet is concealed, not a failure",
     H264,
     {},
     {{"h264", {Fault::RefusesOne, KEYFRAME_INTERVAL}}},
     {"h264"},
     "h264",
     {}},
    {"a run of refused packets fails the decoder",
     VP9,
     VP9_FIRST,
     {{"vp9", {Fault::RefusesFromThenOn, 12}}},
     {"vp9", "libvpx-vp9"},
     "libvpx-vp9",
     VP9_FIRST},
    {"the next candidate fails in its turn: the one after it takes over",
     VP9,
     {{"Decoders/Order/vp9", "libvpx-vp9 vp9"}},
     {{"libvpx-vp9", {Fault::FailsHard, 18}}, {"vp9", {Fault::FailsHard, 3}}},
     {"libvpx-vp9", "vp9"},
     "",
     VP9_FIRST},
    {"fails mid-stream and the next cannot open: the stream ends in error",
     VP9,
     VP9_FIRST,
     {{"vp9", {Fault::FailsHard, 15}}, {"libvpx-vp9", {Fault::CannotOpen}}},
     {"vp9"},
     "",
     VP9_FIRST},
};

// Turns a stream's position in the clip into its codec. The argument is not checked, so it must be
// one of the four constants above.
AVCodecID CodecOf(int stream)
{
    const AVCodecID codecs[] = {AV_CODEC_ID_VP9, AV_CODEC_ID_AV1, AV_CODEC_ID_H264, AV_CODEC_ID_OPUS};
    return codecs[stream];
}

class Switches : public WholeStream, public testing::WithParamInterface<SwitchCase> {};

TEST_P(Switches, EveryFrameComesOutOnceInOrderAsAnUninterruptedDecodeGivesIt)
{
    const SwitchCase& c = GetParam();
    FaultyOpener opener;
    for (const auto& [coder, fault] : c.faults)
        opener.Inject(coder, fault);
    // Any other decoder of the codec, a hardware one on a machine that has its device included, cannot open.
    const std::string codecId = avcodec_get_name(CodecOf(c.stream));
    // Decoders that the case does not expect to open are blocked by name. Without this, another
    // decoder installed on the machine could take over in a case that expects the stream to end in
    // error, and the result would depend on the machine.
    for (const auto& coder :
         Dravik::Host::FFmpegRegistry::Shared().Coders(codecId, Dravik::Host::CoderDirection::Decoder))
        if (std::find(c.opened.begin(), c.opened.end(), coder.name) == c.opened.end())
            opener.Inject(std::string(coder.name), {Fault::CannotOpen});
    const Decoded decoded = Decode(c.stream, c.values, opener);
    const Decoded reference = Uninterrupted(c.stream, c.reference);
    // The reference is checked first, so a fault in the clip or in plain decoding shows here and
    // not as a difference caused by a switch.
    ASSERT_EQ(reference.error, 0);
    ASSERT_EQ(reference.frames.size(), static_cast<std::size_t>(FRAMES));

    EXPECT_EQ(opener.Opened(), c.opened);
    if (!c.last.empty()) {
        EXPECT_EQ(decoded.error, 0) << decoded.failure;
        EXPECT_EQ(decoded.last, c.last);
        // Looks at the first fault alone, so a case that refuses one packet must list that fault
        // first.
        const bool refusedOne = !c.faults.empty() && c.faults.front().second.kind == Fault::RefusesOne;
        if (refusedOne) { // the refused packet's frame is missing, and only it
            EXPECT_EQ(decoded.damaged, 1);
            // One frame fewer and a subset of the reference together mean that exactly one is
            // missing. The refused packet is number 10, with a keyframe right after it, so the
            // loss does not spread into the next GOP. IsSubsetOf ignores order, which the
            // timestamps check at the end.
            EXPECT_EQ(decoded.frames.size() + 1, reference.frames.size());
            EXPECT_THAT(decoded.frames, testing::IsSubsetOf(reference.frames));
        } else {
            EXPECT_EQ(decoded.frames, reference.frames);
        }
        // Each decoder opened after another had run is one switch: {"vp9", "libvpx-vp9"} gives 1.
        // A candidate that could not open before it is no switch, so the case where vp9 cannot
        // open has one name and expects 0.
        EXPECT_EQ(decoded.switches.size(), c.opened.size() - 1);
    } else { // the last candidate failed too: the stream ends in error after the frames it gave
        EXPECT_NE(decoded.error, 0);
        EXPECT_THAT(decoded.failure, testing::HasSubstr("every candidate decoder failed"));
        EXPECT_EQ(decoded.last, c.opened.back()) << "the last that decoded, not one that never opened";
        // Which frames were already out at the failure depends on how many the decoder's threads
        // still held, so the number is left open.
        EXPECT_THAT(decoded.frames, testing::IsSubsetOf(reference.frames));
    }
    std::vector<std::int64_t> pts;
    for (const FrameSeen& frame : decoded.frames)
        pts.push_back(frame.pts);
    // Sorted alone would accept 40, 40; with no equal neighbours either, the timestamps rise
    // strictly.
    EXPECT_TRUE(std::is_sorted(pts.begin(), pts.end()) && std::adjacent_find(pts.begin(), pts.end()) == pts.end())
        << "each frame once, in order";
}

// GoogleTest allows only letters, digits and underscores in these names and wants them unique, so
// the sentence in what cannot be used. The index serves instead, and PrintTo shows the sentence.
template <typename Case> std::string CaseName(const testing::TestParamInfo<Case>& param)
{
    return "Case" + std::to_string(param.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, Switches, testing::ValuesIn(SWITCH_CASES), CaseName<SwitchCase>);

TEST_F(WholeStream, ASwitchReportsFromToWhereAndWhyInFFmpegsWords)
{
    FaultyOpener opener;
    opener.Inject("vp9", {Fault::FailsHard, 15});
    const Dravik::Host::MemorySettings store(VP9_FIRST);
    const Decoded decoded = Decode(VP9, VP9_FIRST, opener);
    ASSERT_EQ(decoded.switches.size(), 1U);
    EXPECT_EQ(decoded.switches[0], (std::pair<std::string, std::string>{"vp9", "libvpx-vp9"}));
    ASSERT_EQ(decoded.passedOverWhy.size(), 1U);
    // The text after the colon is FFmpeg's own for AVERROR_EXTERNAL, so the reason follows from
    // the error code. The packet number appears in the log lines and not here.
    EXPECT_EQ(decoded.passedOverWhy[0].reason, "failed on a packet: Generic error in an external library");
    EXPECT_THAT(decoded.passedOverWhy[0].log, testing::Contains("simulated failure at packet 15"));
}

// Made to fail at packet 0, a decoder fails at its opening, as an encoder made to fail at frame 0 does.
TEST_F(WholeStream, ADecoderMadeToFailAtPacketZeroDoesNotOpenAndTheNextDecodesItAll)
{
    const Decoded reference = Uninterrupted(VP9, VP9_FIRST);
    FaultyOpener opener;
    opener.Inject("vp9", {Fault::FailsHard, 0});
    const Decoded decoded = Decode(VP9, VP9_FIRST, opener);
    ASSERT_EQ(decoded.passedOverWhy.size(), 1U);
    EXPECT_EQ(decoded.passedOverWhy[0].name, "vp9");
    EXPECT_EQ(decoded.passedOverWhy[0].reason, "simulated failure at opening");
    EXPECT_TRUE(decoded.switches.empty()) << "a decoder that never opened hands nothing over";
    EXPECT_EQ(decoded.last, "libvpx-vp9");
    EXPECT_EQ(decoded.frames, reference.frames);
}

// Opus decoders need not agree bit for bit, so the samples themselves are not compared. Timestamps
// and frame lengths that match one by one show that no stretch of sound was lost or repeated at
// the switch.
TEST_F(WholeStream, AudioSwitchesKeepEverySampleOnceAndTheTimestamps)
{
    FaultyOpener opener;
    opener.Inject("opus", {Fault::FailsHard, 20});
    const Decoded decoded = Decode(OPUS, OPUS_FIRST, opener);
    const Decoded reference = Uninterrupted(OPUS, OPUS_FIRST);
    EXPECT_EQ(opener.Opened(), (Names{"opus", "libopus"}));
    // Has to be an ASSERT, as the loop indexes both vectors by the length of one.
    ASSERT_EQ(decoded.frames.size(), reference.frames.size());
    for (std::size_t at = 0; at < reference.frames.size(); ++at) {
        EXPECT_EQ(decoded.frames[at].pts, reference.frames[at].pts) << at;
        EXPECT_EQ(decoded.frames[at].samples, reference.frames[at].samples) << at;
    }
}

TEST_F(WholeStream, APinnedDecoderIsNeverFallenBackFromItsErrorGoesToTheCaller)
{
    // A failure at opening, on the first packet and in the middle of a GOP: a pin has to hold at
    // each stage, not only while the decoder is chosen.
    for (const Fault& fault : {Fault{Fault::CannotOpen}, Fault{Fault::FailsHard, 1}, Fault{Fault::FailsHard, 15}}) {
        FaultyOpener opener;
        opener.Inject("vp9", fault);
        const Decoded decoded = Decode(VP9, {{"Decoders/Exclusive/vp9", "vp9"}}, opener);
        EXPECT_NE(decoded.error, 0);
        EXPECT_THAT(opener.Opened(), testing::Not(testing::Contains("libvpx-vp9")));
        EXPECT_THAT(decoded.passedOver, testing::ElementsAre("vp9"));
        if (fault.kind == Fault::FailsHard) {
            // At most packet - 1 frames can be out, 14 for the fault at 15. The bound is not an
            // equality, since frame threads may hold some of them back when the failure comes.
            EXPECT_THAT(decoded.failure, testing::HasSubstr("the pinned decoder vp9 failed"));
            EXPECT_LE(decoded.frames.size(), static_cast<std::size_t>(fault.packet - 1)) << "the frames before it";
        }
    }
}

// Packets refused in a row fail their decoder at the settings' count, and a frame between them starts the count anew.
TEST_F(WholeStream, RefusedPacketsFailTheDecoderOnlyAtTheCountInARow)
{
    struct Row {
        const char* what;
        std::vector<long long> refused;
        bool switches;
    };
    // With the count at 3: packets 5 and 6 make two refusals and packet 7 gives a frame, so the
    // run ends. With 7 refused as well the third refusal is reached. In the last row four are
    // refused in all, but 7 to 11 decode in between, so neither run gets past two.
    const Row rows[] = {
        {"one short of the count: concealed", {5, 6}, false},
        {"the count in a row: the next candidate takes over", {5, 6, 7}, true},
        {"two runs short of it, frames between: concealed", {5, 6, 12, 13}, false},
    };
    const Decoded reference = Uninterrupted(VP9, VP9_FIRST);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FaultyOpener opener;
        opener.Inject("vp9", {Fault::RefusesThese, 0, row.refused});
        PolicyDecoderSettings settings;
        settings.refusedInARow = 3;
        settings.threads = 1; // each packet gives its frame before the next is sent
        const Decoded decoded = Decode(VP9, VP9_FIRST, opener, settings);
        EXPECT_EQ(decoded.error, 0) << decoded.failure;
        if (row.switches) {
            EXPECT_THAT(decoded.switches,
                        testing::ElementsAre(std::pair<std::string, std::string>{"vp9", "libvpx-vp9"}));
            // Every frame is expected here, those of 5, 6 and 7 included, because the next
            // candidate starts from the keyframe at packet 1 and is given the packets the first
            // one refused. In the other rows those frames are not recovered, so only the damage
            // count is checked.
            EXPECT_EQ(decoded.frames, reference.frames);
        } else {
            EXPECT_TRUE(decoded.switches.empty());
            EXPECT_EQ(decoded.damaged, static_cast<long long>(row.refused.size()));
        }
    }
}

// A decoder that fails only when drained, after its frames, is fallen back from as anywhere else: the next
// candidate gives the frames it still held, and the stream ends cleanly.
TEST_F(WholeStream, ADecoderFailingAtTheDrainHandsOverTheFramesItHeld)
{
    FaultyOpener opener;
    opener.Inject("vp9", {Fault::FailsAtTheDrain});
    const Decoded decoded = Decode(VP9, VP9_FIRST, opener);
    EXPECT_EQ(decoded.error, 0) << decoded.failure;
    EXPECT_THAT(decoded.switches, testing::ElementsAre(std::pair<std::string, std::string>{"vp9", "libvpx-vp9"}));
    EXPECT_EQ(decoded.frames, Uninterrupted(VP9, VP9_FIRST).frames);
}

// A switch names the packet it happened on by its pts, also where the packet's dts differs (B-frames).
TEST_F(WholeStream, ASwitchCarriesThePtsOfThePacketItHappenedOn)
{
    constexpr long long failsAt = 6;
    FaultyOpener opener;
    // Other h264 decoders are kept from opening by the loop below, so the one switch counted
    // afterwards comes from this fault. With no other decoder left in the codec's list, the switch
    // is to whichever candidate can still open.
    opener.Inject("h264", {Fault::FailsHard, failsAt});
    for (const auto& coder :
         Dravik::Host::FFmpegRegistry::Shared().Coders("h264", Dravik::Host::CoderDirection::Decoder))
        if (coder.name != "h264")
            opener.Inject(std::string(coder.name), {Fault::CannotOpen});
    const Decoded decoded = Decode(H264, {}, opener);
    ASSERT_EQ(decoded.switchPts.size(), 1U);
    // Packets are counted from 1 and the vector from 0, so packet 6 is entry 5. at() throws if the
    // stream was shorter.
    const auto [pts, dts] = decoded.packetTimes.at(failsAt - 1);
    ASSERT_NE(pts, dts) << "the fixture needs a packet whose dts is not its pts";
    EXPECT_EQ(decoded.switchPts[0], pts);
}

// With the kept packets bounded below a GOP, a switch waits for the next keyframe and counts what it lost,
// also when the stream ends before that keyframe.
TEST_F(WholeStream, PastTheMemoryBoundASwitchStartsAtTheNextKeyframeAndCountsTheLostFrames)
{
    const Decoded reference = Uninterrupted(VP9, VP9_FIRST);
    struct Row {
        long long failsAt; // the packet vp9 fails on; the frames from it to the next keyframe are lost
        long long lost;
    };
    // The keyframes are 1, 11, 21 and 31. Failing at 15 loses 15 to 20, six frames, and decoding
    // resumes at 21. Failing at 35 loses 35 to 40, six again, with the end of the stream in place
    // of a keyframe.
    for (const Row row : {Row{15, 6}, Row{35, 6}}) {
        SCOPED_TRACE(row.failsAt);
        FaultyOpener opener;
        opener.Inject("vp9", {Fault::FailsHard, row.failsAt});
        PolicyDecoderSettings settings;
        settings.keptBytes = 1; // every packet runs over it
        settings.threads = 1;   // no frames held back in threads: the frames delivered before the failure are known
        const Decoded decoded = Decode(VP9, VP9_FIRST, opener, settings);
        ASSERT_EQ(decoded.error, 0) << decoded.failure;
        ASSERT_EQ(decoded.framesLost.size(), 1U);
        EXPECT_EQ(decoded.framesLost[0], row.lost);
        ASSERT_EQ(decoded.frames.size(), reference.frames.size() - static_cast<std::size_t>(row.lost));
        // The expected result is the reference with the gap cut out. For 15, gone points at entry
        // 14, so 14 frames are kept before it and 20 from entry 20 on. For 35, gone + 6 is the
        // end, and nothing is added after the first 34.
        const auto gone = reference.frames.begin() + row.failsAt - 1;
        std::vector<FrameSeen> kept(reference.frames.begin(), gone);
        kept.insert(kept.end(), gone + row.lost, reference.frames.end());
        EXPECT_EQ(decoded.frames, kept);
    }
}

TEST_F(WholeStream, KeptPacketsNeverHoldMoreThanTwoGopsOfTheStream)
{
    PolicyDecoderSettings settings;
    settings.threads = 1; // frame threads hold packets back: the bound then grows by the thread count
    // An empty policy with no faults, so each codec's default candidate is measured.
    for (const int stream : {VP9, AV1, H264}) {
        FaultyOpener opener;
        const Decoded decoded = Decode(stream, {}, opener, settings);
        ASSERT_EQ(decoded.frames.size(), static_cast<std::size_t>(FRAMES));
        ASSERT_EQ(decoded.gopBytes.size(), static_cast<std::size_t>(FRAMES / KEYFRAME_INTERVAL)) << stream;
        // The limit is the largest sum of two neighbouring GOPs, since at a keyframe the old GOP
        // is still kept while the new one begins. The loop stops one short of the end because each
        // step reads the entry after it.
        std::size_t twoGops = 0;
        for (std::size_t at = 0; at + 1 < decoded.gopBytes.size(); ++at)
            twoGops = std::max(twoGops, decoded.gopBytes[at] + decoded.gopBytes[at + 1]);
        // Without this the upper bound would also hold for a decoder that kept nothing at all, and
        // could not recover from a failure.
        EXPECT_GT(decoded.keptHighWater, 0U) << stream;
        EXPECT_LE(decoded.keptHighWater, twoGops) << stream;
    }
}

// The GOP before a keyframe is let go as soon as the keyframe's own frame is out: from then on no decoder needs it.
TEST_F(WholeStream, KeptPacketsLetAGopGoWhenTheNextKeyframesFrameIsOut)
{
    PolicyDecoderSettings settings;
    settings.threads = 1; // each packet's frame is out before the next packet
    FaultyOpener opener;
    const Decoded decoded = Decode(VP9, VP9_FIRST, opener, settings);
    ASSERT_EQ(decoded.keptAfter.size(), static_cast<std::size_t>(FRAMES));
    // Visits entries 10, 20 and 30, packets 11, 21 and 31. Entry 0 is left out, having no GOP
    // before it to let go.
    for (std::size_t at = KEYFRAME_INTERVAL; at < decoded.keptAfter.size(); at += KEYFRAME_INTERVAL) {
        ASSERT_TRUE(decoded.keyframes[at]) << at;
        EXPECT_EQ(decoded.keptAfter[at], decoded.packetBytes[at]) << "only the keyframe at packet " << at + 1;
    }
}

// The hardware path's device is created for it; one that cannot be created is passed over with FFmpeg's reason.
TEST_F(WholeStream, AHardwarePathWithoutItsDeviceIsPassedOverAtOnce)
{
    const Dravik::Host::MemorySettings store(Store{});
    AVFormatContext* opened = nullptr;
    ASSERT_GE(avformat_open_input(&opened, Clip().c_str(), nullptr, nullptr), 0);
    const std::unique_ptr<AVFormatContext, FormatDeleter> format(opened);
    std::vector<std::pair<AVHWDeviceType, std::string>> asked;
    DecoderSetup setup;
    // Stands in for FFmpeg's device creation: it notes what was asked for and fails, leaving the
    // buffer untouched, so the test runs alike with or without such a device.
    setup.createDevice = [&asked](AVBufferRef**, AVHWDeviceType type, const char* name) {
        asked.emplace_back(type, name != nullptr ? name : "(default)");
        return AVERROR(ENODEV);
    };
    setup.deviceName = "/dev/dri/renderD200";
    std::string reason;
    std::vector<std::string> log;
    // A hardware path is named as decoder, plus sign, device type. The opener is called directly
    // here, so the reason can be read without a policy decoder between.
    const auto decoder =
        Dravik::Host::OpenFFmpegDecoder({"vp9+vaapi", false}, *format->streams[VP9]->codecpar, setup, reason, log);
    EXPECT_EQ(decoder, nullptr);
    EXPECT_EQ(reason, "cannot create the vaapi device /dev/dri/renderD200: No such device");
    EXPECT_THAT(asked, testing::ElementsAre(
                           std::pair<AVHWDeviceType, std::string>{AV_HWDEVICE_TYPE_VAAPI, "/dev/dri/renderD200"}));

    // Each name fails a different check: the device type is unknown, the decoder has no path on
    // it, or the decoder is for another codec than the VP9 parameters passed in.
    const std::pair<std::string, std::string> refusals[] = {
        {"vp9+nosuchdevice", "not a device type of this FFmpeg"},
        {"libvpx-vp9+vaapi", "this decoder has no decode path on that device type"},
        {"h264+vaapi", "decodes another codec"},
    };
    for (const auto& [name, says] : refusals) {
        // Emptied on each round, because the successful request above, or an earlier name's, would
        // otherwise make the check below fail.
        asked.clear();
        EXPECT_EQ(Dravik::Host::OpenFFmpegDecoder({name, false}, *format->streams[VP9]->codecpar, setup, reason, log),
                  nullptr);
        EXPECT_EQ(reason, says) << name;
        EXPECT_TRUE(asked.empty()) << name << ": no device for a path that cannot exist";
    }
}

// The policy orders, pins and disables hardware paths as any coder; their devices are injected here.
TEST_F(WholeStream, HardwarePathsFollowThePolicyAndFallBackWhenTheirDeviceFails)
{
    const Decoded reference = Uninterrupted(VP9, VP9_FIRST);
    struct Row {
        const char* what;
        Store values;
        Names devicesAsked;
        std::string last;   // empty: the stream ends in error
        std::string reason; // of the hardware path passed over; empty when none was
    };
    const Row rows[] = {
        {"ordered first, no device: software takes over",
         {{"Decoders/Order/vp9", "vp9+vaapi vp9"}},
         {"vaapi"},
         "vp9",
         "cannot create the vaapi device: No such device"},
        {"pinned, no device: no fallback",
         {{"Decoders/Exclusive/vp9", "vp9+vaapi"}},
         {"vaapi"},
         "",
         "cannot create the vaapi device: No such device"},
        {"disabled: its device is never asked for",
         {{"Decoders/Order/vp9", "vp9+vaapi vp9"}, {"Decoders/Disabled/vp9", "vp9+vaapi"}},
         {},
         "vp9",
         ""},
        {"an empty policy keeps the software decoder", {}, {}, "vp9", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Names asked;
        PolicyDecoderSettings settings;
        // Reaches the opener by way of the settings, so the test sees which devices a policy leads
        // to. asked has to live until Decode returns, as it is captured by reference.
        settings.createDevice = [&asked](AVBufferRef**, AVHWDeviceType type, const char*) {
            asked.emplace_back(av_hwdevice_get_type_name(type));
            return AVERROR(ENODEV);
        };
        FaultyOpener opener;
        const Decoded decoded = Decode(VP9, row.values, opener, settings);
        // The whole list is compared, so this also catches a second attempt at the same device
        // and, in the last row, a hardware path tried without the policy asking for it.
        EXPECT_EQ(asked, row.devicesAsked);
        EXPECT_EQ(decoded.last, row.last) << "a path that never opened is never the one in use";
        if (row.last.empty()) {
            EXPECT_NE(decoded.error, 0);
            // The pinned path failed inside the real opener, ahead of the point where FaultyOpener
            // records a name, and no software decoder was tried after it.
            EXPECT_TRUE(opener.Opened().empty());
        } else {
            EXPECT_EQ(decoded.frames, reference.frames);
        }
        if (!row.reason.empty()) {
            ASSERT_FALSE(decoded.passedOverWhy.empty());
            // Entry 0, as the hardware path comes first in these rows' order or is pinned.
            EXPECT_EQ(decoded.passedOverWhy[0].name, "vp9+vaapi");
            EXPECT_EQ(decoded.passedOverWhy[0].reason, row.reason);
        }
    }
}

// A device path that fails mid-stream (here a stand-in for the device: the software decoder, made to fail) hands
// over to software with every frame once.
TEST_F(WholeStream, AHardwarePathLosingItsDeviceMidStreamHandsOverToSoftware)
{
    const Decoded reference = Uninterrupted(VP9, VP9_FIRST);
    const Store values = {{"Decoders/Order/vp9", "vp9+vaapi vp9"}};
    DecoderOpener device = [](const Candidate& candidate, const AVCodecParameters& parameters,
                              const DecoderSetup& setup, std::string& reason, std::vector<std::string>& log) {
        // The software decoder is opened under the hardware path's name, and the policy decoder
        // knows it by that name. Other candidates pass through as they are.
        const Candidate software{candidate.name == "vp9+vaapi" ? "vp9" : candidate.name, candidate.experimental};
        return Dravik::Host::OpenFFmpegDecoder(software, parameters, setup, reason, log);
    };
    // The failure is tied to the candidate name "vp9+vaapi". The plain "vp9" that takes over is
    // the same decoder underneath, yet it is not made to fail.
    const DecoderOpener failing = Dravik::Host::WithSimulatedFailure(device, "vp9+vaapi", 17);
    const auto policy = LoadedPolicy(values);
    AVFormatContext* opened = nullptr;
    ASSERT_GE(avformat_open_input(&opened, Clip().c_str(), nullptr, nullptr), 0);
    const std::unique_ptr<AVFormatContext, FormatDeleter> format(opened);
    const AVStream& input = *format->streams[VP9];
    PolicyDecoder decoder(*input.codecpar, input.time_base, *policy, Dravik::Host::FFmpegRegistry::Shared(), {},
                          failing);
    const std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::vector<FrameSeen> frames;
    const auto take = [&] {
        while (decoder.ReceiveFrame(frame.get()) == 0) {
            frames.push_back({frame->pts, PictureMd5(*frame), 0});
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == VP9) {
            // Returns 0 for packet 17 as well: the caller does not notice the switch. Frames are
            // taken after every packet, so the decoder is not expected to answer EAGAIN.
            EXPECT_EQ(decoder.SendPacket(packet.get()), 0);
            take();
        }
        av_packet_unref(packet.get());
    }
    EXPECT_EQ(decoder.SendPacket(nullptr), 0);
    take();
    EXPECT_TRUE(decoder.Failure().empty()) << decoder.Failure();
    ASSERT_EQ(decoder.Switches().size(), 1U);
    EXPECT_EQ(decoder.Switches()[0].from, "vp9+vaapi");
    EXPECT_EQ(decoder.Switches()[0].to, "vp9");
    EXPECT_EQ(decoder.Switches()[0].packet, 17);
    // Switches count packets from 1, so packet 17 belongs to entry 16. This works because the
    // clip's VP9 packets give their frames in the order they are stored.
    EXPECT_EQ(decoder.Switches()[0].pts, reference.frames[16].pts);
    EXPECT_EQ(frames, reference.frames);
}

// A real decoder fed damage logs why; with no patience for refused packets, that is the reason it was left.
TEST_F(WholeStream, APassedOverDecoderCarriesTheLinesFFmpegLoggedForIt)
{
    const Dravik::Host::MemorySettings store(Store{});
    AVFormatContext* opened = nullptr;
    ASSERT_GE(avformat_open_input(&opened, Clip().c_str(), nullptr, nullptr), 0);
    const std::unique_ptr<AVFormatContext, FormatDeleter> format(opened);
    const auto policy = Dravik::Host::CodecPolicy::Create();
    PolicyDecoderSettings settings;
    // The first refusal is enough to leave the decoder, so the reason and log come from that
    // refusal.
    settings.refusedInARow = 1;
    settings.threads = 1; // h264's frame threads conceal the damage instead of refusing the packet
    const AVStream& h264 = *format->streams[H264];
    PolicyDecoder decoder(*h264.codecpar, h264.time_base, *policy, Dravik::Host::FFmpegRegistry::Shared(), settings);
    const std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    ASSERT_EQ(av_new_packet(packet.get(), 64), 0);
    // In this stream a NAL unit is preceded by its length. Bytes of 0xff read as a length cannot
    // fit in a 64-byte packet, which is what h264 complains about below.
    std::fill(packet->data, packet->data + packet->size, 0xff);
    packet->flags = AV_PKT_FLAG_KEY;
    const std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    // Stops when no candidate is left, or after 8 packets at most. What SendPacket returns is not
    // needed, since the assertions read PassedOver().
    for (int sent = 0; sent < 8 && decoder.Failure().empty(); ++sent) {
        decoder.SendPacket(packet.get());
        while (decoder.ReceiveFrame(frame.get()) == 0)
            av_frame_unref(frame.get());
    }
    ASSERT_FALSE(decoder.PassedOver().empty());
    EXPECT_EQ(decoder.PassedOver()[0].name, "h264");
    EXPECT_THAT(decoder.PassedOver()[0].reason, testing::HasSubstr("Invalid data found when processing input"));
    EXPECT_THAT(decoder.PassedOver()[0].log, testing::Contains(testing::HasSubstr("Invalid NAL unit size")))
        << "h264's own complaint";
}

// The lines FFmpeg logs reach the decoder they are about, with several decoding at once on several threads, and
// lines logged on a decoder's own frame threads too: vp9 decodes here with its frame threads, h264 with none.
TEST_F(WholeStream, DecodersAtOnceOnSeveralThreadsEachCarryOnlyTheirOwnLines)
{
    // All threads share this file and the policy. They read just the streams' parameters and time
    // base from it, and no packets, so no lock is used.
    AVFormatContext* opened = nullptr;
    ASSERT_GE(avformat_open_input(&opened, Clip().c_str(), nullptr, nullptr), 0);
    const std::unique_ptr<AVFormatContext, FormatDeleter> format(opened);
    struct Kind {
        int stream;
        int threads;
        std::string own;   // a line only this decoder logs for the damage
        std::string other; // the other's
    };
    const Kind kinds[] = {{VP9, 0, "Invalid frame marker", "Invalid NAL unit size"},
                          {H264, 1, "Invalid NAL unit size", "Invalid frame marker"}};
    // Pinned, so each policy decoder has one candidate and the log under test can come from no
    // other.
    const auto policy = LoadedPolicy({{"Decoders/Exclusive/vp9", "vp9"}, {"Decoders/Exclusive/h264", "h264"}});
    constexpr int THREADS = 6;
    constexpr int ROUNDS = 4;
    // Sized in full before the threads start: 6 * 4 = 24 entries. Each thread writes only its own
    // entries, from at * ROUNDS on, so they need no lock; growing the vector from the threads
    // would be a race.
    std::vector<std::vector<std::string>> logs(THREADS * ROUNDS);
    std::vector<std::thread> threads;
    for (int at = 0; at < THREADS; ++at)
        threads.emplace_back([&, at] {
            const Kind& kind = kinds[at % 2];
            const AVStream& input = *format->streams[kind.stream];
            for (int round = 0; round < ROUNDS; ++round) {
                PolicyDecoderSettings settings;
                settings.refusedInARow = 1;
                settings.threads = kind.threads;
                PolicyDecoder decoder(*input.codecpar, input.time_base, *policy, Dravik::Host::FFmpegRegistry::Shared(),
                                      settings);
                const std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
                const std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
                // Leaves this thread's remaining entries empty, which the check for its own line
                // then reports in the main thread.
                if (!packet || !frame || av_new_packet(packet.get(), 64) < 0)
                    return;
                // The bytes run 5, 42, 79, 116 and so on, and one pattern damages both codecs. A
                // VP9 frame must start with the bits 10, and 5 starts with 00. Read as a four-byte
                // NAL length they give 0x052A4F74, far more than the 64 bytes there are.
                for (int byte = 0; byte < packet->size; ++byte)
                    packet->data[byte] = static_cast<std::uint8_t>(byte * 37 + 5);
                packet->flags = AV_PKT_FLAG_KEY;
                // With frame threads an error comes back some packets after the one that caused
                // it, so vp9 may need several sends before it fails. 40 is the limit should no
                // failure come.
                for (int sent = 0; sent < 40 && decoder.Failure().empty(); ++sent) {
                    decoder.SendPacket(packet.get());
                    while (decoder.ReceiveFrame(frame.get()) == 0)
                        av_frame_unref(frame.get());
                }
                if (!decoder.PassedOver().empty())
                    logs[static_cast<std::size_t>(at * ROUNDS + round)] = decoder.PassedOver()[0].log;
            }
        });
    // All threads are joined before the log entries are read.
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t at = 0; at < logs.size(); ++at) {
        // Undoes the index used for writing: entry 5 is 5 / 4 = thread 1, which decoded h264.
        const Kind& kind = kinds[(at / ROUNDS) % 2];
        SCOPED_TRACE(kind.own);
        EXPECT_THAT(logs[at], testing::Contains(testing::HasSubstr(kind.own))) << "decoder " << at;
        EXPECT_THAT(logs[at], testing::Not(testing::Contains(testing::HasSubstr(kind.other)))) << "decoder " << at;
    }
}

// A NAL unit's payload without its emulation prevention bytes, and back.
std::string Unescaped(const std::string& nal)
{
    std::string rbsp;
    int zeros = 0;
    for (const char byte : nal) {
        // A 03 after two zero bytes was put in by the encoder and is dropped. The count starts
        // again after it, so 00 00 03 00 00 03 01 becomes 00 00 00 00 01.
        if (zeros >= 2 && byte == '\x03') {
            zeros = 0;
            continue;
        }
        rbsp += byte;
        zeros = byte == '\0' ? zeros + 1 : 0;
    }
    return rbsp;
}

// Puts a 03 before a byte of 0 to 3 that follows two zeros, so 00 00 01 becomes 00 00 03 01 and
// cannot be taken for a start code. Empty input gives empty output, which the test below relies on
// to notice an SPS that could not be rewritten.
std::string Escaped(const std::string& rbsp)
{
    std::string nal;
    int zeros = 0;
    for (const char byte : rbsp) {
        // The cast matters where char is signed: a byte of 0x80 or more would be negative there
        // and pass as 3 or less.
        if (zeros >= 2 && static_cast<unsigned char>(byte) <= 3) {
            nal += '\x03';
            zeros = 0;
        }
        nal += byte;
        zeros = byte == '\0' ? zeros + 1 : 0;
    }
    return nal;
}

// The bits of an H.264 SPS's RBSP.
class SpsBits {
public:
    // Keeps a reference, so the string must outlive the reader and a temporary must not be passed.
    explicit SpsBits(const std::string& bytes) : bytes_(bytes) {}
    // Reads from the most significant bit of each byte on, so the byte 0x64 gives 100 for Bits(8).
    // A count over 32 still moves the position correctly but its value keeps only the last 32
    // bits; the timing fields are skipped that way. Reading past the end throws from at().
    unsigned Bits(int count)
    {
        unsigned value = 0;
        for (int at = 0; at < count; ++at, ++position_)
            value =
                (value << 1U) | ((static_cast<unsigned char>(bytes_.at(position_ / 8)) >> (7 - position_ % 8)) & 1U);
        return value;
    }
    // An unsigned Exp-Golomb code: n zeros, a one, then n more bits, worth 2^n - 1 plus those
    // bits. For 00101, n is 2 and the last bits are 01, so the result is 3 + 1 = 4.
    unsigned Golomb()
    {
        int zeros = 0;
        while (Bits(1) == 0)
            ++zeros;
        return (1U << static_cast<unsigned>(zeros)) - 1 + Bits(zeros);
    }
    std::size_t Position() const { return position_; }

private:
    const std::string& bytes_;
    std::size_t position_ = 0;
};

// The SPS after its NAL header byte with its VUI's bitstream_restriction taken out (reorder < 0), as a broadcast
// remux does, or saying the stream reorders that many frames, as a damaged one may; "" when it has none.
std::string WithBitstreamRestriction(const std::string& sps, int reorder)
{
    // The fields have no index, so each has to be read in the standard's order just to find where
    // the next begins. One field skipped or misjudged shifts all that follow. The shapes not
    // handled return an empty string instead of a guess.
    SpsBits bits(sps);
    const unsigned profile = bits.Bits(8);
    bits.Bits(16); // constraint flags, level
    bits.Golomb(); // id
    // The High, High 10, High 4:2:2 and High 4:4:4 Predictive profiles carry chroma format, bit
    // depth and scaling fields here that Baseline and Main do not have.
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244) {
        if (bits.Golomb() == 3) // chroma_format_idc
            bits.Bits(1);
        bits.Golomb();
        bits.Golomb();
        bits.Bits(1);
        if (bits.Bits(1) != 0) // scaling matrices: not what the machine's x264 writes here
            return "";
    }
    bits.Golomb(); // log2_max_frame_num
    // Type 0 is followed by one more code and type 2 by nothing. Type 1 brings a list of its own
    // and is not handled.
    const unsigned pocType = bits.Golomb();
    if (pocType == 0)
        bits.Golomb();
    else if (pocType == 1)
        return "";
    bits.Golomb(); // references
    bits.Bits(1);
    bits.Golomb();         // width
    bits.Golomb();         // height
    if (bits.Bits(1) == 0) // frame_mbs_only
        bits.Bits(1);
    bits.Bits(1);
    if (bits.Bits(1) != 0) // cropping
        for (int edge = 0; edge < 4; ++edge)
            bits.Golomb();
    if (bits.Bits(1) == 0) // no VUI
        return "";
    // 255 means that the ratio is written out, as two 16-bit numbers. The eight bits are read only
    // if the flag before them is set.
    if (bits.Bits(1) != 0 && bits.Bits(8) == 255) // aspect ratio
        bits.Bits(32);
    if (bits.Bits(1) != 0) // overscan
        bits.Bits(1);
    if (bits.Bits(1) != 0 && (bits.Bits(4) & 1U) != 0) // video signal type, colour description
        bits.Bits(24);
    if (bits.Bits(1) != 0) { // chroma location
        bits.Golomb();
        bits.Golomb();
    }
    // Two 32-bit numbers and one flag make 65 bits. Their value is not used.
    if (bits.Bits(1) != 0) // timing
        bits.Bits(65);
    if (bits.Bits(1) != 0 || bits.Bits(1) != 0) // HRD parameters: not without a VBV
        return "";
    bits.Bits(1); // pic_struct_present
    // The position is taken before the flag is read: all bits ahead of it are copied unchanged,
    // and the flag and what follows are written anew.
    const std::size_t flag = bits.Position();
    if (bits.Bits(1) == 0)
        return "";
    std::vector<bool> out;
    for (std::size_t at = 0; at < flag; ++at)
        out.push_back(((static_cast<unsigned char>(sps[at / 8]) >> (7 - at % 8)) & 1U) != 0);
    // Writes the low count bits of value, highest first, the order SpsBits reads them in.
    const auto put = [&out](unsigned value, int count) {
        for (int at = count - 1; at >= 0; --at)
            out.push_back(((value >> static_cast<unsigned>(at)) & 1U) != 0);
    };
    // The reverse of Golomb(). For 4, value + 1 is 5, binary 101, and length becomes 2: two zeros
    // and then 101 give 00101.
    const auto putGolomb = [&put](unsigned value) {
        int length = 0;
        while (((value + 1) >> static_cast<unsigned>(length)) > 1)
            ++length;
        put(0, length);
        put(value + 1, length + 1);
    };
    put(reorder < 0 ? 0 : 1, 1);
    if (reorder >= 0) {
        put(bits.Bits(1), 1); // motion vectors over picture boundaries
        for (int field = 0; field < 4; ++field)
            putGolomb(bits.Golomb());
        // The stream's own reorder count is read and dropped, so that the reader stands at the
        // buffer size, and the new count takes its place. A count of 0 is a single bit, the
        // shortest code, so the result does not outgrow the original.
        bits.Golomb();
        putGolomb(static_cast<unsigned>(reorder));
        putGolomb(bits.Golomb()); // the decoded picture buffer
    }
    put(1, 1); // the RBSP's stop bit
    // Rounded up to whole bytes, 17 bits making 3. The bytes start as zeros, so only ones need
    // setting, and the bits left over are the zero padding that follows the stop bit.
    std::string bytes((out.size() + 7) / 8, '\0');
    for (std::size_t at = 0; at < out.size(); ++at)
        if (out[at])
            bytes[at / 8] = static_cast<char>(static_cast<unsigned char>(bytes[at / 8]) | (0x80U >> (at % 8)));
    return bytes;
}

// The ffmpeg program's frames of one stream, decoded with its default probing: "size md5" each, in order.
std::vector<std::string> FFmpegFrames(const std::string& path, int stream)
{
    // The path stands in single quotes, so it must not contain one. Raw video is hashed without
    // row padding, as PictureMd5 does, which makes the two hashes comparable. Error messages share
    // the pipe and are sorted out by their form below.
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -map 0:" + std::to_string(stream) +
                                " -c:v rawvideo -f framemd5 - 2>&1";
    // unique_ptr does not call pclose when popen gave null; the loop then ends at once and no
    // frames are returned. The exit status is not looked at.
    std::unique_ptr<FILE, int (*)(FILE*)> output(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> frames;
    char line[512];
    while (output && std::fgets(line, sizeof line, output.get()) != nullptr) {
        std::vector<std::string> columns;
        std::string field;
        for (const char* at = line; *at != '\0' && *at != '\n'; ++at)
            if (*at == ',') {
                columns.push_back(field);
                field.clear();
            } else if (*at != ' ') {
                field += *at;
            }
        columns.push_back(field);
        // A frame's line has six columns, the last being the hash, for example "0, 0, 0, 1,
        // 115200, ...". Header lines begin with #, and other lines are dropped unless they happen
        // to split into six. Only the hash is kept, not the size.
        if (line[0] != '#' && columns.size() == 6)
            frames.push_back(columns[5]);
    }
    return frames;
}

// An H.264 stream whose SPS does not say how many frames it reorders (broadcast streams often leave it out), or
// says too few: decoded through the policy, it gives the frames the ffmpeg program gives with its default
// probing, bit for bit.
TEST_F(WholeStream, AnH264StreamWithoutItsReorderDepthGivesEveryFrameTheFFmpegProgramGives)
{
    SKIP_OR_FAIL_IF_MISSING(std::system("ffmpeg -version >/dev/null 2>&1") == 0
                                ? ""
                                : "the ffmpeg program (Debian package ffmpeg) is not installed");
    // Big enough for x264 to reorder as it does in earnest: B-frames that are references for others.
    const std::string made = File("reordered.mkv");
    ClipWriter::ClipShape shape;
    shape.videoFrames = 100;
    shape.width = 320;
    shape.height = 240;
    shape.encoderOptions["libx264"]["preset"] = "medium"; // its B-frames, which the quick preset leaves out
    ClipWriter::WriteClip(made, {"libx264"}, shape);
    std::string original; // the SPS of the stream's avcC, after its NAL header byte
    {
        AVFormatContext* opened = nullptr;
        ASSERT_GE(avformat_open_input(&opened, made.c_str(), nullptr, nullptr), 0);
        const std::unique_ptr<AVFormatContext, FormatDeleter> format(opened);
        const AVCodecParameters& h264 = *format->streams[0]->codecpar;
        ASSERT_GT(h264.extradata_size, 8);
        ASSERT_EQ(h264.extradata[0], 1) << "avcC";
        // In avcC the first SPS has its length in bytes 6 and 7, high byte first, its NAL header
        // in byte 8 and its content from byte 9. A length of 00 1A is 26, header included, so 25
        // bytes are copied.
        const std::size_t size = (std::size_t{h264.extradata[6]} << 8U) | h264.extradata[7];
        original.assign(reinterpret_cast<const char*>(h264.extradata) + 9, size - 1);
    }
    // The container stores the avcC as it is, so the SPS can be found by its bytes and patched in
    // place, without a muxer that might write it differently.
    const std::size_t sps = CodecPolicyTest::ReadBytes(made).find(original);
    ASSERT_NE(sps, std::string::npos);
    struct Row {
        const char* what;
        int reorder; // what the SPS says; < 0 says nothing
    };
    for (const Row& row : {Row{"bitstream_restriction left out", -1}, Row{"a damaged SPS that says none", 0}}) {
        SCOPED_TRACE(row.what);
        // The escapes have to come off before the bits are read and go back on afterwards, because
        // the bytes changed and may need escapes in other places.
        std::string rewritten = Escaped(WithBitstreamRestriction(Unescaped(original), row.reorder));
        ASSERT_FALSE(rewritten.empty()) << "the fixture needs an SPS with bitstream_restriction";
        ASSERT_LE(rewritten.size(), original.size());
        // Zeros after the stop bit add no field. Keeping the length means the size in the avcC and
        // those of the container around it remain true.
        rewritten.resize(original.size(), '\0'); // the file's sizes stay as they are
        std::string clip = CodecPolicyTest::ReadBytes(made);
        clip.replace(sps, rewritten.size(), rewritten);
        const std::string path = File("rewritten.mkv");
        CodecPolicyTest::WriteBytes(path, clip);

        const std::vector<std::string> theirs = FFmpegFrames(path, 0);
        // The full count is demanded only where the SPS says nothing. With one that claims no
        // reordering the program may give a different number, and the policy decoder is just held
        // to the same frames.
        if (row.reorder < 0) {
            ASSERT_EQ(theirs.size(), static_cast<std::size_t>(shape.videoFrames)) << "the ffmpeg program gives all";
        }
        // One thread and FFmpeg's own choice of threads: the result must not depend on how many
        // frames are in work at once.
        for (const int threads : {1, 0}) {
            SCOPED_TRACE(threads);
            PolicyDecoderSettings settings;
            settings.threads = threads;
            FaultyOpener opener;
            const Decoded decoded = Decode(0, {}, opener, settings, path);
            std::vector<std::string> ours;
            for (const FrameSeen& frame : decoded.frames)
                ours.push_back(frame.md5);
            // Compares hashes and their order. Timestamps are left out, as FFmpegFrames does not
            // return them.
            EXPECT_EQ(ours, theirs);
        }
    }
}

} // namespace
