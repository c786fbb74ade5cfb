// A stored policy, loaded through the library into the host kit's policy
// object, picks the decoder that decodes each stream of a real clip made here.

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/FFmpegDecoderOpener.h>
#include <Dravik/Host/FFmpegProbe.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/MemorySettings.h>

#include "ClipWriter.h"
#include "support/NeededCoders.h"
#include "support/TempFolder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Dravik::App::CodecPolicyController;
using Dravik::Host::Candidate;
using Dravik::Host::FFmpegRegistry;
using Dravik::Host::MediaError;
using Dravik::Host::OpenedDecoder;
using Dravik::Host::StreamProbe;
using Names = std::vector<std::string>;
using Store = std::map<std::string, std::string>;

// The clip's streams, in this order, and the coders they need.
const Names CLIP_ENCODERS = {"libvpx-vp9", "libaom-av1", "libx264", "libopus", "libmp3lame"};
// Entry i is the codec that CLIP_ENCODERS[i] writes, so libmp3lame pairs with mp3. The tests use
// these positions as stream numbers, and the three video codecs must stay ahead of the audio ones.
const Names CLIP_CODECS = {"vp9", "av1", "h264", "opus", "mp3"};
// Holds the decoders that the cases below name or expect, with more than one for a codec where a
// case needs another to turn to.
const Names NEEDED_DECODERS = {"vp9",  "libvpx-vp9", "libdav1d", "libaom-av1", "h264",
                               "opus", "libopus",    "mp3float", "mp3"};

// The folder and its clip are static because writing the clip encodes five streams; the tests of a
// suite share them and must leave the clip as it is.
class Probe : public testing::Test {
protected:
    // GoogleTest runs this once for each suite, so PolicyTable, Fallback and Kept, which inherit
    // it, each make a folder and a clip of their own.
    static void SetUpTestSuite()
    {
        av_log_set_level(AV_LOG_FATAL); // failing candidates log their complaints; the results say it all
        folder_ = new CodecPolicyTest::TempFolder;
        // WriteClip throws when an encoder is missing, which would fail the suite before SetUp
        // could report the missing coders for each test.
        if (TestSupport::MissingCoders(NEEDED_DECODERS, CLIP_ENCODERS).empty())
            ClipWriter::WriteClip(Clip(), CLIP_ENCODERS);
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }

    void SetUp() override
    {
        SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders(NEEDED_DECODERS, CLIP_ENCODERS));
        // The list of codec ids is shared by the whole process, so it is set for each test and put
        // back in TearDown, which GoogleTest also runs after a skip or a failed assertion.
        Dravik::Conf::SetAllCodecIds(Dravik::Host::CatalogueOf(FFmpegRegistry::Shared()));
    }
    void TearDown() override { Dravik::Conf::SetAllCodecIds(Dravik::Conf::DefaultCodecIds()); }

    // Usable only between SetUpTestSuite and TearDownTestSuite, since folder_ is null outside
    // them.
    static std::string Clip() { return folder_->File("clip.mkv"); }
    static const CodecPolicyTest::TempFolder& Folder() { return *folder_; }

    // The whole road: stored values, LoadFromSettings, the policy object, the probe.
    static std::vector<StreamProbe> ProbeWith(const Store& values, const Dravik::Host::DecoderOpener& open)
    {
        const Dravik::Host::MemorySettings store(values);
        // A new policy for each call keeps the settings of one case from reaching the next.
        const auto policy = Dravik::Host::CodecPolicy::Create();
        Dravik::Host::RegisterCoders(*policy, FFmpegRegistry::Shared(), Dravik::Host::CoderDirection::Decoder);
        CodecPolicyController::LoadFromSettings(policy, CodecPolicyController::PREFIX_DECODER, store);
        return Dravik::Host::ProbeMedia(Clip(), *policy, FFmpegRegistry::Shared(), open);
    }

private:
    static CodecPolicyTest::TempFolder* folder_;
};

CodecPolicyTest::TempFolder* Probe::folder_ = nullptr;

// The clip's streams have a codec each.
int StreamOf(const AVCodecParameters& parameters)
{
    // Comparison is by codec name: h264 gives 2. A codec that is not in the clip gives 5, the size
    // of the list, which matches no stream number.
    const auto found = std::find(CLIP_CODECS.begin(), CLIP_CODECS.end(), avcodec_get_name(parameters.codec_id));
    return static_cast<int>(found - CLIP_CODECS.begin());
}

// Stands between the probe and the framework's decoders: records what was
// opened and what each decoder was fed, and makes chosen decoders fail.
class Recorder {
public:
    // CannotOpen is acted on in Recorder::Open; the others live in Decoder, where SendPacket and
    // ReceiveFrame must treat a fault alike, or the probe would see a decoder that contradicts
    // itself.
    enum class Fault {
        None,
        CannotOpen,
        FailsOnThirdPacket,
        NeverGivesAFrame,
        GivesItsFrameOnlyWhenDrained,   // takes the first packet and holds its frame back until the end of the file
        AsksForMoreBeforeItsFirstFrame, // answers "needs more input" to the first two packets, as mpeg2video in MPEG-TS
    };

    // One record for each decoder that really opened. A stream whose first candidate failed on a
    // packet has two records, while a candidate that could not open has none.
    struct Opened {
        std::string name;
        int stream = 0;
        // Packets that a fault swallows are counted too, since the count is what decides when a
        // fault acts.
        long packets = 0;   // packets fed, the end of the file not counted
        long firstPts = -1; // the first packet's timestamp
        bool gaveFrame = false;
    };

    // Call it before probing, because the fault is looked up when a decoder is opened. It goes by
    // coder name, and a second call for the same name replaces the first.
    void Inject(const std::string& name, Fault fault) { faults_[name] = fault; }

    // The returned function holds a pointer to this Recorder, and the decoders it opens write into
    // its log, so the Recorder must outlive both.
    Dravik::Host::DecoderOpener Opener()
    {
        return [this](const Candidate& candidate, const AVCodecParameters& parameters,
                      const Dravik::Host::DecoderSetup& setup, std::string& reason,
                      std::vector<std::string>& log) { return Open(candidate, parameters, setup, reason, log); };
    }

    const std::deque<Opened>& Log() const { return log_; }

private:
    // Wraps a real decoder and changes only when it is fed and what it answers; the frames
    // themselves still come from FFmpeg.
    class Decoder final : public OpenedDecoder {
    public:
        Decoder(std::unique_ptr<OpenedDecoder> real, Fault fault, Opened& record)
            : real_(std::move(real)), fault_(fault), record_(record)
        {
        }
        int SendPacket(const AVPacket* packet) override
        {
            // Counting comes before the faults so that they see the current packet's number: the
            // first packet makes the count 1 and leaves its timestamp in the record. A null packet
            // marks the end of the file and is not counted.
            if (packet != nullptr && record_.packets++ == 0)
                record_.firstPts = static_cast<long>(packet->pts);
            if (fault_ == Fault::FailsOnThirdPacket) // swallows two packets, then fails
                return record_.packets >= 3 ? AVERROR_EXTERNAL : 0;
            if (fault_ == Fault::NeverGivesAFrame)
                return 0;
            // Packet 1 goes to the real decoder and later ones are dropped. The null packet passes
            // through, so draining brings out the frame of packet 1.
            if (fault_ == Fault::GivesItsFrameOnlyWhenDrained && packet != nullptr && record_.packets > 1)
                return 0;
            // Packets 1 and 2 are accepted but dropped, so packet 3 is the first one the real
            // decoder sees.
            if (fault_ == Fault::AsksForMoreBeforeItsFirstFrame && packet != nullptr && record_.packets <= 2)
                return 0;
            // Only the null packet sets this, and it stays set: from then on ReceiveFrame lets the
            // held-back frame out.
            drained_ = drained_ || packet == nullptr;
            return real_->SendPacket(packet);
        }
        int ReceiveFrame(AVFrame* frame) override
        {
            // Follows SendPacket: after packets 1 and 2 it asks for more input with EAGAIN, and
            // from packet 3 on it reports the error.
            if (fault_ == Fault::FailsOnThirdPacket)
                return record_.packets >= 3 ? AVERROR_EXTERNAL : AVERROR(EAGAIN);
            // EAGAIN is libavcodec's answer for "needs more input", not an error, so the probe has
            // to go on feeding this decoder.
            if (fault_ == Fault::NeverGivesAFrame || (fault_ == Fault::GivesItsFrameOnlyWhenDrained && !drained_))
                return AVERROR(EAGAIN);
            if (fault_ == Fault::AsksForMoreBeforeItsFirstFrame && record_.packets <= 2)
                return AVERROR(EAGAIN);
            const int received = real_->ReceiveFrame(frame);
            // Zero means a frame was delivered. Once set the flag stays set, whatever later calls
            // return.
            record_.gaveFrame = record_.gaveFrame || received == 0;
            return received;
        }
        std::vector<std::string> TakeLog() override { return real_->TakeLog(); }
        int ReorderDepth() const override { return real_->ReorderDepth(); }

    private:
        std::unique_ptr<OpenedDecoder> real_;
        Fault fault_;
        // Refers to an element of the Recorder's log_, which the decoder updates while the probe
        // runs.
        Opened& record_;
        bool drained_ = false;
    };

    std::unique_ptr<OpenedDecoder> Open(const Candidate& candidate, const AVCodecParameters& parameters,
                                        const Dravik::Host::DecoderSetup& setup, std::string& reason,
                                        std::vector<std::string>& log)
    {
        const auto fault = faults_.count(candidate.name) != 0 ? faults_.at(candidate.name) : Fault::None;
        // Handled before FFmpeg is asked, so nothing is logged, and the tests can tell a failed
        // opening from a decoder that opened and then failed.
        if (fault == Fault::CannotOpen) {
            reason = "injected: no such device";
            return nullptr;
        }
        auto real = Dravik::Host::OpenFFmpegDecoder(candidate, parameters, setup, reason, log);
        // A real failure to open is passed on with whatever reason and log lines the opener gave,
        // and it leaves no record either.
        if (!real)
            return nullptr;
        log_.push_back({candidate.name, StreamOf(parameters), 0, -1, false});
        // The record has to be in the log before the decoder takes a reference to it. Adding to
        // the end of a deque leaves references to its elements valid; a vector could move them
        // when the next decoder is logged.
        return std::make_unique<Decoder>(std::move(real), fault, log_.back());
    }

    std::map<std::string, Fault> faults_;
    std::deque<Opened> log_; // the decoders keep references to their records
};

// A stream without a decoder keeps its place in the list, so positions still match the clip's
// streams.
Names Decoders(const std::vector<StreamProbe>& probes)
{
    Names decoders;
    for (const StreamProbe& probe : probes)
        decoders.push_back(probe.decoder);
    return decoders;
}

std::string PassedOver(const StreamProbe& probe)
{
    std::string text;
    for (const auto& coder : probe.passedOver)
        text += (text.empty() ? "" : "; ") + coder.name + ": " + coder.reason;
    return text;
}

struct PolicyCase {
    const char* what;
    // Keys have the form Decoders/Disabled/vp9: the direction, the rule and the codec. The cases
    // separate coder names both by spaces and by commas.
    Store values;
    Names decoders; // the decoder of each stream, in the clip's order; "" for none
};

// GoogleTest finds this by argument type and prints the description instead of the bytes of the
// struct.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.what; }

// The av1 cases rest on FFmpeg's native av1 decoder, which opens but cannot decode without a
// hardware device. When ordered first it gives way to libaom-av1; when exclusive it leaves the
// stream with no decoder.
const PolicyCase POLICY_CASES[] = {
    {"an empty policy gives the framework's defaults", {}, {"vp9", "libdav1d", "h264", "opus", "mp3float"}},
    {"disabled coders are skipped",
     {{"Decoders/Disabled/vp9", "vp9 vp9_v4l2m2m"}, {"Decoders/Disabled/av1", "libdav1d"}},
     {"libvpx-vp9", "libaom-av1", "h264", "opus", "mp3float"}},
    {"an exclusive coder decodes its codec",
     {{"Decoders/Exclusive/opus", "libopus"}},
     {"vp9", "libdav1d", "h264", "libopus", "mp3float"}},
    {"ordered coders go first",
     {{"Decoders/Order/av1", "libaom-av1"}, {"Decoders/Order/mp3", "mp3"}, {"Decoders/Order/vp9", "nosuch,libvpx-vp9"}},
     {"libvpx-vp9", "libaom-av1", "h264", "opus", "mp3"}},
    {"a decoder that opens and fails on its first packet is passed over",
     {{"Decoders/Order/av1", "av1 libaom-av1"}},
     {"vp9", "libaom-av1", "h264", "opus", "mp3float"}},
    {"an exclusive coder that fails leaves its stream without a decoder: no fallback",
     {{"Decoders/Exclusive/av1", "av1"}},
     {"vp9", "", "h264", "opus", "mp3float"}},
};

class PolicyTable : public Probe, public testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyTable, PicksTheDecoderOfEachStream)
{
    const PolicyCase& c = GetParam();
    Recorder recorder;
    const std::vector<StreamProbe> probes = ProbeWith(c.values, recorder.Opener());
    // Stops the test on a mismatch, because the loops below index the clip's lists by stream.
    ASSERT_EQ(probes.size(), CLIP_CODECS.size());
    EXPECT_EQ(Decoders(probes), c.decoders);
    for (std::size_t stream = 0; stream < probes.size(); ++stream) {
        const StreamProbe& probe = probes[stream];
        SCOPED_TRACE(probe.codecId + ", passed over: " + PassedOver(probe));
        EXPECT_EQ(probe.index, static_cast<int>(stream));
        EXPECT_EQ(probe.codecId, CLIP_CODECS[stream]);
        EXPECT_EQ(probe.mediaType, stream < 3 ? "video" : "audio");
        // Tried in the selection's order: the ones passed over, then the one that decoded.
        Names tried;
        for (const auto& coder : probe.passedOver) {
            tried.push_back(coder.name);
            EXPECT_FALSE(coder.reason.empty()) << coder.name;
        }
        if (!probe.decoder.empty())
            tried.push_back(probe.decoder);
        Names candidates;
        for (const Candidate& candidate : probe.selection.candidates)
            candidates.push_back(candidate.name);
        // Has to be an assertion that stops the test: with more names tried than candidates, the
        // range built on the next line would run past the end.
        ASSERT_LE(tried.size(), candidates.size());
        // What was tried must be the beginning of the candidate list, with no gap or swap. With
        // av1 ordered as "av1 libaom-av1", av1 was passed over and libaom-av1 decoded, so both
        // must lead the candidates in that order.
        EXPECT_EQ(tried, Names(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(tried.size())));
        if (probe.decoder.empty()) {
            EXPECT_EQ(tried, candidates) << "no decoder only once every candidate failed";
        }
    }
    // Every decoder named decoded a frame; every decoder tried on a stream started from the same first packet.
    for (std::size_t stream = 0; stream < c.decoders.size(); ++stream) {
        std::vector<long> firstPts;
        bool decoded = false;
        for (const Recorder::Opened& opened : recorder.Log())
            if (opened.stream == static_cast<int>(stream)) {
                firstPts.push_back(opened.firstPts);
                // The name alone is not enough: the decoder that the case expects must itself have
                // delivered a frame on this stream.
                decoded = decoded || (opened.name == c.decoders[stream] && opened.gaveFrame);
            }
        EXPECT_EQ(decoded, !c.decoders[stream].empty()) << "stream " << stream;
        // The choice of 0 only avoids calling front() on an empty list; with no decoder opened on
        // the stream there is nothing to compare.
        EXPECT_THAT(firstPts, testing::Each(testing::Eq(firstPts.empty() ? 0 : firstPts.front()))) << stream;
    }
}

// GoogleTest allows only letters, digits and underscores in these names, and the descriptions
// contain spaces, so the case's index is used instead.
template <typename Case> std::string CaseName(const testing::TestParamInfo<Case>& param)
{
    return "Case" + std::to_string(param.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, PolicyTable, testing::ValuesIn(POLICY_CASES), CaseName<PolicyCase>);

TEST_F(Probe, EveryDecoderDisabledLeavesTheStreamWithoutOneAndSaysWhy)
{
    std::string h264;
    // The names come from the registry, so the test disables whatever h264 decoders this build
    // lists instead of relying on a fixed list.
    for (const auto& coder : FFmpegRegistry::Shared().Coders("h264", Dravik::Host::CoderDirection::Decoder))
        h264 += (h264.empty() ? "" : " ") + std::string(coder.name);
    Recorder recorder;
    const std::vector<StreamProbe> probes =
        ProbeWith({{"Decoders/Disabled/h264", h264 + " nosuch"}}, recorder.Opener());
    ASSERT_EQ(probes.size(), 5U);
    const StreamProbe& probe = probes[2];
    EXPECT_EQ(probe.decoder, "");
    EXPECT_TRUE(probe.selection.candidates.empty());
    EXPECT_TRUE(probe.passedOver.empty()) << "nothing was tried";
    for (const auto& coder : probe.selection.coders)
        EXPECT_EQ(coder.state, Dravik::Host::CoderState::Disabled) << coder.name;
    // Exactly one note is expected: the h264 decoders are listed for the codec and cause none,
    // only the added "nosuch" does.
    EXPECT_THAT(probe.selection.notes, testing::ElementsAre("Disabled \"nosuch\": not listed for this codec, skipped"));
    // rfind with position 0 tests for a prefix, so a coder such as h264_cuvid is caught as well as
    // h264 itself.
    for (const Recorder::Opened& opened : recorder.Log())
        EXPECT_NE(opened.name.rfind("h264", 0), 0U) << opened.name << " was opened";
    EXPECT_EQ(probes[0].decoder, "vp9") << "the other streams decode as before";
}

struct FallbackCase {
    const char* what;
    Recorder::Fault fault;
    // Compared with the probe's reason as a whole, so a change in its wording shows up here.
    std::string reason;
};

void PrintTo(const FallbackCase& c, std::ostream* out) { *out << c.what; }

class Fallback : public Probe, public testing::WithParamInterface<FallbackCase> {};

// libvpx-vp9 is ordered first and made to fail; the next candidate gets every
// packet of the stream from the first one on.
TEST_P(Fallback, PassesOverAFailingCandidateWithItsReason)
{
    const FallbackCase& c = GetParam();
    Recorder recorder;
    recorder.Inject("libvpx-vp9", c.fault);
    const auto probes = ProbeWith({{"Decoders/Order/vp9", "libvpx-vp9,vp9"}}, recorder.Opener());
    ASSERT_EQ(probes.size(), 5U);
    const StreamProbe& vp9 = probes[0];
    EXPECT_EQ(vp9.decoder, "vp9");
    ASSERT_EQ(vp9.passedOver.size(), 1U);
    EXPECT_EQ(vp9.passedOver[0].name, "libvpx-vp9");
    EXPECT_EQ(vp9.passedOver[0].reason, c.reason);
    // These point into the recorder's log, which no longer grows once ProbeWith has returned.
    const Recorder::Opened* kept = nullptr;
    const Recorder::Opened* failed = nullptr;
    for (const Recorder::Opened& opened : recorder.Log()) {
        if (opened.name == "vp9")
            kept = &opened;
        else if (opened.name == "libvpx-vp9")
            failed = &opened;
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->gaveFrame);
    if (failed != nullptr) { // it opened, took packets and failed: the next one starts where it started
        EXPECT_EQ(kept->firstPts, failed->firstPts);
        // Both faults that let the decoder open need three packets: one fails on the third, the
        // other is fed until the stream ends.
        EXPECT_GE(failed->packets, 3);
    }
    // Ties the record to the fault in both directions: only a decoder that could not open may be
    // missing from the log.
    EXPECT_EQ(failed != nullptr, c.fault != Recorder::Fault::CannotOpen);
    EXPECT_EQ(Decoders(probes), (Names{"vp9", "libdav1d", "h264", "opus", "mp3float"}));
}

// The second reason is the probe's own prefix followed by FFmpeg's text for AVERROR_EXTERNAL, the
// code that Recorder's decoder returns.
const FallbackCase FALLBACK_CASES[] = {
    {"fails to open", Recorder::Fault::CannotOpen, "injected: no such device"},
    {"opens and fails on a packet", Recorder::Fault::FailsOnThirdPacket,
     "failed on a packet: Generic error in an external library"},
    {"reaches the end without a frame", Recorder::Fault::NeverGivesAFrame, "no frame before the end of the stream"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Fallback, testing::ValuesIn(FALLBACK_CASES), CaseName<FallbackCase>);

struct KeptCase {
    const char* what;
    // Both the decoder that gets the fault and the one that must still be chosen.
    std::string coder;
    Recorder::Fault fault;
    Store values;
    std::size_t stream;
};

void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.what; }

class Kept : public Probe, public testing::WithParamInterface<KeptCase> {};

// Decoders that are slow to give their first frame are no failures.
TEST_P(Kept, ADecoderThatGivesAFrameLateIsKept)
{
    const KeptCase& c = GetParam();
    Recorder recorder;
    recorder.Inject(c.coder, c.fault);
    const auto probes = ProbeWith(c.values, recorder.Opener());
    ASSERT_EQ(probes.size(), 5U);
    EXPECT_EQ(probes[c.stream].decoder, c.coder) << PassedOver(probes[c.stream]);
    // Also rules out that another candidate was tried and dropped before the slow one.
    EXPECT_TRUE(probes[c.stream].passedOver.empty()) << PassedOver(probes[c.stream]);
}

// The vp9 case orders libvpx-vp9 because the native vp9 decoder comes first by default. The opus
// case needs no policy, since opus is already the default, and it looks at stream 3.
const KeptCase KEPT_CASES[] = {
    {"gives its only frame when drained at the end of the file",
     "libvpx-vp9",
     Recorder::Fault::GivesItsFrameOnlyWhenDrained,
     {{"Decoders/Order/vp9", "libvpx-vp9"}},
     0},
    {"answers \"needs more input\" before its first frame",
     "opus",
     Recorder::Fault::AsksForMoreBeforeItsFirstFrame,
     {},
     3},
};

INSTANTIATE_TEST_SUITE_P(Cases, Kept, testing::ValuesIn(KEPT_CASES), CaseName<KeptCase>);

TEST_F(Probe, AnExclusiveCoderThatFailsToOpenIsNotFallenBackFrom)
{
    Recorder recorder;
    recorder.Inject("libopus", Recorder::Fault::CannotOpen);
    const auto probes = ProbeWith({{"Decoders/Exclusive/opus", "libopus"}}, recorder.Opener());
    ASSERT_EQ(probes.size(), 5U);
    const StreamProbe& opus = probes[3];
    EXPECT_EQ(opus.decoder, "");
    EXPECT_TRUE(opus.selection.pinned);
    ASSERT_EQ(opus.passedOver.size(), 1U);
    EXPECT_EQ(opus.passedOver[0].name, "libopus");
    EXPECT_EQ(opus.passedOver[0].reason, "injected: no such device");
    // An injected CannotOpen leaves no record, so an "opus" entry could only mean that the probe
    // fell back to the native decoder.
    for (const Recorder::Opened& opened : recorder.Log())
        EXPECT_NE(opened.name, "opus") << "the framework's own opus decoder must not stand in";
}

TEST_F(Probe, AnOrderedExperimentalDecoderOpensWithExperimentalCodersAllowed)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {"sonic"}));
    const std::string clip = Folder().File("sonic.mkv");
    ClipWriter::WriteClip(clip, {"sonic"});
    const Dravik::Host::MemorySettings store(Store{{"Decoders/Order/sonic", "sonic"}});
    // The same clip is probed without and then with the ordering, so the ordering alone accounts
    // for the difference. In the first round sonic is no candidate at all, which is why nothing is
    // passed over there.
    for (const bool ordered : {false, true}) {
        const auto policy = Dravik::Host::CodecPolicy::Create();
        if (ordered)
            CodecPolicyController::LoadFromSettings(policy, CodecPolicyController::PREFIX_DECODER, store);
        const auto probes = Dravik::Host::ProbeMedia(clip, *policy, FFmpegRegistry::Shared());
        ASSERT_EQ(probes.size(), 1U);
        EXPECT_EQ(probes[0].decoder, ordered ? "sonic" : "") << "experimental: a candidate only when named";
        EXPECT_TRUE(probes[0].passedOver.empty()) << PassedOver(probes[0]);
    }
}

// MPEG-TS names every MPEG audio layer mp3 in its header; the stream's first packet says which it is.
TEST_F(Probe, TheCodecOfAStreamIsTheOneItsPacketsShowNotTheContainersFirstGuess)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"mp2"}, {"mpeg2video", "mp2"}));
    const std::string clip = Folder().File("mpeg2-mp2.ts");
    ClipWriter::WriteClip(clip, {"mpeg2video", "mp2"});
    // The exclusive rule is stored for mp2 alone, so a pinned selection shows that the policy was
    // looked up under the codec found in the packets.
    const Dravik::Host::MemorySettings store(Store{{"Decoders/Exclusive/mp2", "mp2"}});
    const auto policy = Dravik::Host::CodecPolicy::Create();
    CodecPolicyController::LoadFromSettings(policy, CodecPolicyController::PREFIX_DECODER, store);
    const auto probes = Dravik::Host::ProbeMedia(clip, *policy, FFmpegRegistry::Shared());
    ASSERT_EQ(probes.size(), 2U);
    // Found by media type, so the test does not depend on the order in which the container's
    // streams turn up.
    const auto audio = std::find_if(probes.begin(), probes.end(),
                                    [](const Dravik::Host::StreamProbe& probe) { return probe.mediaType == "audio"; });
    ASSERT_NE(audio, probes.end());
    EXPECT_EQ(audio->codecId, "mp2");
    EXPECT_TRUE(audio->selection.pinned) << "the mp2 policy applies, not the mp3 one";
    EXPECT_EQ(audio->decoder, "mp2") << PassedOver(*audio);
}

TEST_F(Probe, AFileThatCannotBeProbedGivesOneLineNamingIt)
{
    const std::string clip = CodecPolicyTest::ReadBytes(Clip());
    // The damaged copies below overwrite the first 64 bytes and keep the first 60, so the clip has
    // to be longer than both.
    ASSERT_GT(clip.size(), 1000U);
    std::string zeroedHeader = clip;
    zeroedHeader.replace(0, 64, std::string(64, '\0'));
    const std::map<std::string, std::string> files = {
        {"notes.txt", "just some text\n"},
        {"zeroed-header.mkv", zeroedHeader},
        {"cut-in-the-header.mkv", clip.substr(0, 60)},
        {"empty.mkv", ""},
    };
    for (const auto& [name, bytes] : files)
        CodecPolicyTest::WriteBytes(Folder().File(name), bytes);
    const auto policy = Dravik::Host::CodecPolicy::Create();
    const std::pair<std::string, std::string> cases[] = {
        {Folder().File("missing.mkv"), "No such file or directory"},
        {Folder().Path(), "Is a directory"},
        {Folder().File("notes.txt"), "not a media file"},
        {Folder().File("zeroed-header.mkv"), "not a media file"},
        {Folder().File("cut-in-the-header.mkv"), ""},
        {Folder().File("empty.mkv"), ""},
    };
    for (const auto& [path, says] : cases) {
        try {
            Dravik::Host::ProbeMedia(path, *policy, FFmpegRegistry::Shared());
            // Reached only if the probe returned normally. An exception other than MediaError is
            // not caught here and fails the test through GoogleTest.
            ADD_FAILURE() << path << ": no MediaError";
        } catch (const MediaError& error) {
            const std::string message = error.what();
            // A result of 0 means the message begins with the path and a colon.
            EXPECT_EQ(message.rfind(path + ": ", 0), 0U) << message;
            EXPECT_THAT(message, testing::HasSubstr(says));
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST_F(Probe, ClipWriterFailsOnAnEncoderItCannotUseAndLeavesTheFileAlone)
{
    const std::string path = Folder().File("kept.mkv");
    // Existing content shows whether a failed WriteClip touches its target; it is compared again
    // after each case.
    CodecPolicyTest::WriteBytes(path, "what was there");
    // The first case puts a usable encoder before the unknown one, so the clip must also fail when
    // only a later stream is at fault.
    const std::pair<Names, std::string> cases[] = {
        {{"libopus", "nosuch"}, "encoder nosuch: this libavcodec has no encoder of that name"},
        {{"srt"}, "encoder srt: neither a video nor an audio encoder"},
        {{"h263"}, "encoder h263: opening the encoder: "}, // 64x64 is not a size it takes
        {{}, "no encoder named"},
    };
    for (const auto& [encoders, says] : cases) {
        try {
            ClipWriter::WriteClip(path, encoders);
            ADD_FAILURE() << says << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr("making clip " + path));
            EXPECT_THAT(error.what(), testing::HasSubstr(says));
        }
        EXPECT_EQ(CodecPolicyTest::ReadBytes(path), "what was there");
    }
    // After the failures the folder must hold no leftover whose name contains "partial".
    EXPECT_THAT(Folder().Names(), testing::Not(testing::Contains(testing::HasSubstr("partial"))));
}

} // namespace
