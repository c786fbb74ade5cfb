// The kit's applier against GStreamer itself: for a clip of each common codec
// and container, under a default, an order, a disable and an exclusive policy,
// the decoder the kit's decodebin keeps is the one playbin and playbin3 create
// under the policy's ranks, and the one the policy asks for.

#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/GStreamerProbe.h>
#include <Dravik/Host/GStreamerRegistry.h>
#include <Dravik/Host/PipelineTasks.h>
#include <Dravik/Host/PolicyRanks.h>

#include "ClipWriter.h"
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

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Dravik::Host::CoderDirection;
using Dravik::Host::GStreamerRegistry;
using Names = std::vector<std::string>;

struct Clip {
    const char* codecId;
    const char* file; // the extension chooses the container
    const char* encoder;
    const char* other; // the decoder an order puts first and an exclusive policy pins
};

const Clip CLIPS[] = {
    {"h264", "h264.mp4", "libx264", "openh264dec"}, // avc, which openh264dec takes only after h264parse
    {"h264", "h264.ts", "libx264", "openh264dec"},  // byte-stream
    {"hevc", "hevc.mkv", "libx265", "libde265dec"},       {"vp8", "vp8.webm", "libvpx", "avdec_vp8"},
    {"vp9", "vp9.webm", "libvpx-vp9", "avdec_vp9"},       {"av1", "av1.mkv", "libaom-av1", "av1dec"},
    {"mpeg2video", "mpeg2.ts", "mpeg2video", "mpeg2dec"}, {"aac", "aac.mp4", "aac", "faad"},
    {"mp3", "mp3.mkv", "libmp3lame", "mpg123audiodec"},   {"opus", "opus.ogg", "libopus", "avdec_opus"},
    {"vorbis", "vorbis.ogg", "libvorbis", "vorbisdec"},   {"flac", "flac.mkv", "flac", "avdec_flac"},
};

void PrintTo(const Clip& clip, std::ostream* out) { *out << clip.file; }

enum class Policy { Default, Order, Disable, Exclusive };

const char* NameOf(Policy policy)
{
    switch (policy) {
    case Policy::Default:
        return "Default";
    case Policy::Order:
        return "Order";
    case Policy::Disable:
        return "Disable";
    case Policy::Exclusive:
        return "Exclusive";
    }
    return "?";
}

std::string UriOf(const std::string& path)
{
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    std::string copy = uri;
    g_free(uri);
    return copy;
}

// The decoder elements a bin made and kept, as GStreamer itself tells of them.
class DecodersMade {
public:
    explicit DecodersMade(GstElement* bin) : bin_(bin)
    {
        ready_.store(true);
        g_signal_connect(bin, "deep-element-added", G_CALLBACK(OnAdded), this);
        g_signal_connect(bin, "deep-element-removed", G_CALLBACK(OnRemoved), this);
    }
    // The bin lets go of its elements later, when it is freed.
    ~DecodersMade() { g_signal_handlers_disconnect_by_data(bin_, this); }
    DecodersMade(const DecodersMade&) = delete;
    DecodersMade& operator=(const DecodersMade&) = delete;
    Names Kept()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        Names names;
        for (const auto& [element, name] : kept_)
            names.push_back(name);
        return names;
    }

private:
    static bool IsDecoder(GstElement* element)
    {
        GstElementFactory* factory = gst_element_get_factory(element);
        // playbin's own bins (uridecodebin, decodebin3: "Generic/Bin/Decoder") call themselves decoders too.
        return factory != nullptr && gst_element_factory_list_is_type(factory, GST_ELEMENT_FACTORY_TYPE_DECODER) &&
               std::string(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS)).find("Generic") ==
                   std::string::npos;
    }
    // GLib hands the watch to the streaming threads through its own locks, which the race detector
    // cannot see; the atomic makes the hand-over one it can.
    static DecodersMade* Ready(gpointer data)
    {
        auto* self = static_cast<DecodersMade*>(data);
        (void)self->ready_.load();
        return self;
    }
    static void OnAdded(GstBin*, GstBin*, GstElement* element, gpointer data)
    {
        auto* self = Ready(data);
        if (!IsDecoder(element))
            return;
        const std::lock_guard<std::mutex> lock(self->mutex_);
        self->kept_[element] = GST_OBJECT_NAME(gst_element_get_factory(element));
    }
    static void OnRemoved(GstBin*, GstBin*, GstElement* element, gpointer data)
    {
        auto* self = Ready(data);
        const std::lock_guard<std::mutex> lock(self->mutex_);
        self->kept_.erase(element);
    }

    GstElement* bin_;
    std::atomic<bool> ready_{false};
    std::mutex mutex_;
    std::map<const GstElement*, std::string> kept_;
};

// Plays uri with playbin or playbin3 into fake sinks up to preroll (or failure) and gives the decoders it
// kept; settled is false when the pipeline neither prerolled nor failed within the time given.
struct PlaybinRun {
    Names kept;
    bool settled = false;
};

PlaybinRun RunPlaybin(const char* playbin, const std::string& uri)
{
    GstElement* pipeline = gst_element_factory_make(playbin, nullptr);
    if (pipeline == nullptr)
        throw std::runtime_error(std::string("this GStreamer has no ") + playbin);
    g_object_set(pipeline, "uri", uri.c_str(), "video-sink", gst_element_factory_make("fakesink", nullptr),
                 "audio-sink", gst_element_factory_make("fakesink", nullptr), nullptr);
    PlaybinRun run;
    {
        DecodersMade made(pipeline);
        Dravik::Host::PipelineTasks tasks(pipeline);
        GstBus* bus = gst_element_get_bus(pipeline);
        if (gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
            GstMessage* message = gst_bus_timed_pop_filtered(
                bus, 10 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE));
            run.settled = message != nullptr;
            if (message != nullptr)
                gst_message_unref(message);
        } else {
            run.settled = true;
        }
        run.kept = made.Kept(); // before teardown, which removes them
        tasks.Stop();
        gst_object_unref(bus);
    }
    gst_object_unref(pipeline);
    return run;
}

// playbin3 of GStreamer 1.22 now and then never prerolls on a loaded machine, before it makes any
// decoder; a fresh pipeline does. Only a run that settled is an answer.
Names DecodersOfPlaybin(const char* playbin, const std::string& uri)
{
    PlaybinRun run = RunPlaybin(playbin, uri);
    for (int again = 0; again < 2 && !run.settled; ++again)
        run = RunPlaybin(playbin, uri);
    EXPECT_TRUE(run.settled) << playbin << " did not preroll or fail within 10 s, three times";
    return run.kept;
}

class PlaybinAgreement : public testing::TestWithParam<std::tuple<Clip, Policy>> {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new CodecPolicyTest::TempFolder("gstreamer-playbin-test");
        writeFailures_ = new std::map<std::string, std::string>;
        for (const Clip& clip : CLIPS) {
            try {
#ifdef CLIP_ENCODERS_KEEP_MEMORY
                // The clips are not under test, and libx265 keeps some of what its encoder allocates.
                const __lsan::ScopedDisabler encodersKeepMemory;
#endif
                ClipWriter::WriteClip(folder_->File(clip.file), {clip.encoder});
            } catch (const std::exception& error) {
                (*writeFailures_)[clip.file] = error.what();
            }
        }
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        delete writeFailures_;
        folder_ = nullptr;
        writeFailures_ = nullptr;
    }

    static CodecPolicyTest::TempFolder* folder_;
    static std::map<std::string, std::string>* writeFailures_;
};

CodecPolicyTest::TempFolder* PlaybinAgreement::folder_ = nullptr;
std::map<std::string, std::string>* PlaybinAgreement::writeFailures_ = nullptr;

// The one decoder the kit kept for the clip's one stream; "-" when none did.
std::string KitDecoder(const std::string& uri, Dravik::Host::CodecPolicy& policy, const GStreamerRegistry& registry)
{
    const Dravik::Host::GStreamerProbe probe = Dravik::Host::ProbeUri(uri, &policy, registry);
    std::string decoder = "-";
    for (const Dravik::Host::PluggedStream& stream : probe.streams)
        if (!stream.decoder.empty())
            decoder = stream.decoder;
    return decoder;
}

TEST_P(PlaybinAgreement, KitPicksWhatPlaybinMakesUnderTheExportedRanks)
{
    const auto& [clip, kind] = GetParam();
    const auto failure = writeFailures_->find(clip.file);
    if (failure != writeFailures_->end())
        GTEST_SKIP() << "no " << clip.file << " clip on this machine: " << failure->second;
    const std::string uri = UriOf(folder_->File(clip.file));
    const GStreamerRegistry registry;

    // The clip's other decoder ordered first or made exclusive; the one GStreamer picks by default disabled.
    const auto none = Dravik::Host::CodecPolicy::Create();
    const std::string byDefault = KitDecoder(uri, *none, registry);
    ASSERT_NE(byDefault, "-") << clip.file << " is not decoded under no policy";
    const Dravik::Host::CoderSelection defaults = Dravik::Host::SelectCoders(
        Dravik::Host::ReadPolicyEntry(*none, clip.codecId), registry.Coders(clip.codecId, CoderDirection::Decoder));
    const std::string other = clip.other;
    if (std::none_of(defaults.candidates.begin(), defaults.candidates.end(),
                     [&](const Dravik::Host::Candidate& candidate) { return candidate.name == other; }))
        GTEST_SKIP() << other << " is not a candidate for " << clip.codecId << " on this machine";
    const auto policy = Dravik::Host::CodecPolicy::Create();
    std::string wanted = byDefault; // what the policy asks the kit to keep; empty: anything but the disabled one
    if (kind == Policy::Order) {
        policy->SetOrder(clip.codecId, {other});
        wanted = other;
    } else if (kind == Policy::Disable) {
        policy->SetDisabled(clip.codecId, byDefault, true);
        wanted.clear();
    } else if (kind == Policy::Exclusive) {
        policy->SetExclusive(clip.codecId, other, true);
        wanted = other;
    }

    const std::string kit = KitDecoder(uri, *policy, registry);
    if (wanted.empty())
        EXPECT_NE(kit, byDefault);
    else
        EXPECT_EQ(kit, wanted);

    const Dravik::Host::PolicyRanks ranks = Dravik::Host::RanksOfPolicy(*policy, registry);
    const std::string orderNote = std::string(clip.codecId) + ": the ranks give the order";
    for (const std::string& note : ranks.notes)
        if (note.rfind(orderNote, 0) == 0)
            GTEST_SKIP() << "ranks cannot express this policy, and the export says so: " << note;
    ASSERT_TRUE(Dravik::Host::ApplyRanks(ranks).empty());
    const Names expected = kit == "-" ? Names{} : Names{kit};
    EXPECT_EQ(DecodersOfPlaybin("playbin", uri), expected) << "ranks: " << Dravik::Host::RankString(ranks);
    EXPECT_EQ(DecodersOfPlaybin("playbin3", uri), expected) << "ranks: " << Dravik::Host::RankString(ranks);
    Dravik::Host::PolicyRanks restore;
    for (const auto& [name, rank] : ranks.ranks)
        restore.ranks.emplace_back(name, registry.Rank(name));
    EXPECT_TRUE(Dravik::Host::ApplyRanks(restore).empty());
}

INSTANTIATE_TEST_SUITE_P(Clips, PlaybinAgreement,
                         testing::Combine(testing::ValuesIn(CLIPS),
                                          testing::Values(Policy::Default, Policy::Order, Policy::Disable,
                                                          Policy::Exclusive)),
                         [](const testing::TestParamInfo<std::tuple<Clip, Policy>>& param) {
                             std::string name = std::get<0>(param.param).file;
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name + "_" + NameOf(std::get<1>(param.param));
                         });

} // namespace
