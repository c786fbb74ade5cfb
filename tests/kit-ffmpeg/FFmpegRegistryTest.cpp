// The registry of FFmpeg's coders, checked against the framework's own list and
// its own default choices.

#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/FFmpegRegistry.h>

#include "support/NeededCoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Dravik::Host::CoderDirection;
using Dravik::Host::CoderInfo;
using Dravik::Host::FFmpegRegistry;

constexpr CoderDirection DIRECTIONS[] = {CoderDirection::Decoder, CoderDirection::Encoder};

std::string Line(const CoderInfo& coder)
{
    return std::string(coder.name) + (coder.hardware ? " hardware" : "") + (coder.hybrid ? " hybrid" : "") +
           (coder.wrapper ? " wrapper" : "") + (coder.experimental ? " experimental" : "");
}

std::vector<std::string> Lines(Dravik::Host::CoderList coders)
{
    std::vector<std::string> lines;
    for (const CoderInfo& coder : coders)
        lines.push_back(Line(coder));
    return lines;
}

// The framework's list walked the plain way: every coder under its descriptor's name.
struct Walked {
    std::vector<std::string> decoders;
    std::vector<std::string> encoders;
};

std::map<std::string, Walked> WalkTheFramework()
{
    std::map<std::string, Walked> codecs;
    void* iteration = nullptr;
    while (const AVCodec* coder = av_codec_iterate(&iteration)) {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(coder->id);
        if (descriptor == nullptr)
            continue;
        std::string line = coder->name;
        if ((coder->capabilities & AV_CODEC_CAP_HARDWARE) != 0)
            line += " hardware";
        if ((coder->capabilities & AV_CODEC_CAP_HYBRID) != 0)
            line += " hybrid";
        if (coder->wrapper_name != nullptr)
            line += " wrapper";
        if ((coder->capabilities & AV_CODEC_CAP_EXPERIMENTAL) != 0)
            line += " experimental";
        Walked& codec = codecs[descriptor->name];
        (av_codec_is_decoder(coder) != 0 ? codec.decoders : codec.encoders).push_back(line);
    }
    return codecs;
}

TEST(FFmpegRegistry, HoldsEveryCoderUnderItsCodecIdInTheFrameworksOrder)
{
    const FFmpegRegistry registry;
    const std::map<std::string, Walked> walked = WalkTheFramework();
    std::vector<std::string> codecIds;
    for (const auto& [codecId, coders] : walked) {
        codecIds.push_back(codecId);
        EXPECT_TRUE(registry.Knows(codecId)) << codecId;
        EXPECT_EQ(Lines(registry.Coders(codecId, CoderDirection::Decoder)), coders.decoders) << codecId;
        EXPECT_EQ(Lines(registry.Coders(codecId, CoderDirection::Encoder)), coders.encoders) << codecId;
    }
    EXPECT_THAT(registry.CodecIds(), testing::ElementsAreArray(codecIds))
        << "every codec id with a coder, in byte order";

    // Descriptors without any coder (text formats, fonts, ...) are not codec ids of the registry.
    for (const AVCodecDescriptor* descriptor = avcodec_descriptor_next(nullptr); descriptor != nullptr;
         descriptor = avcodec_descriptor_next(descriptor))
        if (walked.count(descriptor->name) == 0) {
            EXPECT_FALSE(registry.Knows(descriptor->name)) << descriptor->name;
            EXPECT_TRUE(registry.Coders(descriptor->name, CoderDirection::Decoder).empty()) << descriptor->name;
        }
    for (const char* unknown : {"", "H264", "h264 ", "no-such-codec", "\xff"}) {
        EXPECT_FALSE(registry.Knows(unknown)) << unknown;
        EXPECT_TRUE(registry.Coders(unknown, CoderDirection::Decoder).empty()) << unknown;
        EXPECT_TRUE(registry.Coders(unknown, CoderDirection::Encoder).empty()) << unknown;
    }
}

TEST(FFmpegRegistry, FlagsFollowTheCodersCapabilities)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"vp9_v4l2m2m", "libdav1d", "vp9_qsv"}, {"opus"}));
    const FFmpegRegistry& registry = FFmpegRegistry::Shared();
    const auto flagsOf = [&](const std::string& codecId, CoderDirection direction, const std::string& name) {
        for (const CoderInfo& coder : registry.Coders(codecId, direction))
            if (coder.name == name)
                return Line(coder);
        return std::string("not listed");
    };
    EXPECT_EQ(flagsOf("vp9", CoderDirection::Decoder, "vp9"), "vp9");
    EXPECT_EQ(flagsOf("vp9", CoderDirection::Decoder, "vp9_v4l2m2m"), "vp9_v4l2m2m hardware wrapper");
    EXPECT_EQ(flagsOf("vp9", CoderDirection::Decoder, "vp9_qsv"), "vp9_qsv hybrid wrapper");
    EXPECT_EQ(flagsOf("av1", CoderDirection::Decoder, "libdav1d"), "libdav1d wrapper");
    EXPECT_EQ(flagsOf("opus", CoderDirection::Encoder, "opus"), "opus experimental");
}

// With an empty policy the first candidate is the coder the framework itself
// would pick, for every codec, except where that pick is experimental (such a
// coder is a candidate only when the policy names it).
TEST(FFmpegRegistry, EmptyPolicyFirstTriesTheFrameworksOwnDefault)
{
    const FFmpegRegistry& registry = FFmpegRegistry::Shared();
    for (const std::string_view codecId : registry.CodecIds()) {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(std::string(codecId).c_str());
        ASSERT_NE(descriptor, nullptr) << codecId;
        for (const CoderDirection direction : DIRECTIONS) {
            const Dravik::Host::CoderList coders = registry.Coders(codecId, direction);
            const AVCodec* chosen = direction == CoderDirection::Decoder ? avcodec_find_decoder(descriptor->id)
                                                                         : avcodec_find_encoder(descriptor->id);
            const auto selection = Dravik::Host::SelectCoders({}, coders);
            if (coders.empty()) {
                EXPECT_EQ(chosen, nullptr) << codecId;
                continue;
            }
            ASSERT_NE(chosen, nullptr) << codecId;
            if ((chosen->capabilities & AV_CODEC_CAP_EXPERIMENTAL) != 0) {
                EXPECT_TRUE(selection.candidates.empty()) << codecId << ": only experimental coders";
                continue;
            }
            ASSERT_FALSE(selection.candidates.empty()) << codecId;
            EXPECT_EQ(selection.candidates.front().name, chosen->name) << codecId;
        }
    }
}

TEST(FFmpegRegistry, FeedsTheCatalogueAndThePolicyObject)
{
    const FFmpegRegistry& registry = FFmpegRegistry::Shared();
    Dravik::Conf::SetAllCodecIds(Dravik::Host::CatalogueOf(registry));
    EXPECT_THAT(Dravik::Conf::GetAllCodecIds(), testing::ElementsAreArray(registry.CodecIds()));
    Dravik::Conf::SetAllCodecIds(Dravik::Conf::DefaultCodecIds());

    for (const CoderDirection direction : DIRECTIONS) {
        const auto policy = Dravik::Host::CodecPolicy::Create();
        Dravik::Host::RegisterCoders(*policy, registry, direction);
        for (const std::string_view codecId : registry.CodecIds()) {
            std::vector<std::string> names;
            for (const CoderInfo& coder : registry.Coders(codecId, direction))
                names.emplace_back(coder.name);
            EXPECT_EQ(policy->GetCoders(std::string(codecId)), names) << codecId;
        }
    }
}

// The first call of Shared() races from every thread; all get one registry,
// the same as one built alone, while two more threads build their own.
TEST(FFmpegRegistry, IsSharedAndReadFromSeveralThreadsAtOnce)
{
    constexpr int READERS = 6;
    std::atomic<int> waiting{READERS + 2};
    const auto startTogether = [&] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0)
            std::this_thread::yield();
    };
    std::vector<const FFmpegRegistry*> shared(READERS, nullptr);
    std::vector<std::vector<std::string>> read(READERS + 2);
    std::vector<std::thread> threads;
    const auto readAll = [](const FFmpegRegistry& registry, std::vector<std::string>& lines) {
        for (const std::string_view codecId : registry.CodecIds())
            for (const CoderDirection direction : DIRECTIONS)
                for (const CoderInfo& coder : registry.Coders(codecId, direction))
                    lines.push_back(std::string(codecId) + " " + Line(coder));
    };
    for (int reader = 0; reader < READERS; ++reader)
        threads.emplace_back([&, reader] {
            startTogether();
            shared[static_cast<std::size_t>(reader)] = &FFmpegRegistry::Shared();
            readAll(*shared[static_cast<std::size_t>(reader)], read[static_cast<std::size_t>(reader)]);
        });
    for (int builder = READERS; builder < READERS + 2; ++builder)
        threads.emplace_back([&, builder] {
            startTogether();
            const FFmpegRegistry own;
            readAll(own, read[static_cast<std::size_t>(builder)]);
        });
    for (std::thread& thread : threads)
        thread.join();

    std::vector<std::string> alone;
    readAll(FFmpegRegistry(), alone);
    ASSERT_FALSE(alone.empty());
    for (int reader = 0; reader < READERS + 2; ++reader) {
        if (reader < READERS) {
            EXPECT_EQ(shared[static_cast<std::size_t>(reader)], &FFmpegRegistry::Shared());
        }
        EXPECT_EQ(read[static_cast<std::size_t>(reader)], alone) << "thread " << reader;
    }
}

} // namespace
