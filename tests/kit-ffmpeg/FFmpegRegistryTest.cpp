// The registry of FFmpeg's coders, checked against the framework's own list and
// its own default choices.

#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/FFmpegRegistry.h>

#include "support/NeededCoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Dravik::Host::CoderDirection;
using Dravik::Host::CoderInfo;
using Dravik::Host::FFmpegRegistry;

// Decoder comes first, and this order is also the order of the lines that AllLines gives for one
// codec id.
constexpr CoderDirection DIRECTIONS[] = {CoderDirection::Decoder, CoderDirection::Encoder};

// Flattens a coder into one string, so a failed comparison prints something readable. The flags
// always come in the order hardware, hybrid, wrapper, experimental, as in "vp9_v4l2m2m hardware
// wrapper"; WalkTheFramework has to append them in the same order or equal coders would compare as
// different.
std::string Line(const CoderInfo& coder)
{
    return std::string(coder.name) + (coder.hardware ? " hardware" : "") + (coder.hybrid ? " hybrid" : "") +
           (coder.wrapper ? " wrapper" : "") + (coder.experimental ? " experimental" : "");
}

// Keeps the order of the list, so comparing two results also compares the order of the coders. The
// strings are copies and do not depend on the registry that the list came from.
std::vector<std::string> Lines(Dravik::Host::CoderList coders)
{
    std::vector<std::string> lines;
    for (const CoderInfo& coder : coders)
        lines.push_back(Line(coder));
    return lines;
}

// The device types a coder takes as a device context, each once, in the framework's order.
std::vector<std::string> DeviceTypesOf(const AVCodec& coder)
{
    std::vector<std::string> types;
    // Used only to drop repeats: one coder may offer the same device type in several
    // configurations. The vector keeps the order of first appearance, which the set would lose.
    std::set<AVHWDeviceType> seen;
    // The configurations end at the first null pointer. A type is marked as seen only after the
    // method bit has matched, so a configuration without device contexts does not hide a later one
    // of the same type that has them.
    for (int index = 0; const AVCodecHWConfig* config = avcodec_get_hw_config(&coder, index); ++index)
        if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) != 0 && seen.insert(config->device_type).second)
            types.emplace_back(av_hwdevice_get_type_name(config->device_type));
    return types;
}

// Every coder of every codec id, in both directions, as lines of text of their own.
std::vector<std::string> AllLines(const FFmpegRegistry& registry)
{
    std::vector<std::string> lines;
    for (const std::string_view codecId : registry.CodecIds())
        for (const CoderDirection direction : DIRECTIONS)
            for (const CoderInfo& coder : registry.Coders(codecId, direction))
                lines.push_back(std::string(codecId) + " " + Line(coder));
    return lines;
}

// The framework's list walked the plain way: every coder under its descriptor's
// name, each decoder followed by one hardware path per device type it takes.
struct Walked {
    std::vector<std::string> decoders;
    std::vector<std::string> encoders;
};

std::map<std::string, Walked> WalkTheFramework()
{
    // The map sorts its keys by byte, which gives the tests the expected order of the codec ids
    // without a separate sort.
    std::map<std::string, Walked> codecs;
    // The framework keeps its position in this pointer; it has to start as null for the walk to
    // begin at the first coder.
    void* iteration = nullptr;
    while (const AVCodec* coder = av_codec_iterate(&iteration)) {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(coder->id);
        // Without a descriptor there is no codec name to file the coder under.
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
        // The first coder of either direction creates the entry, so a codec that can only be
        // encoded is still present, with an empty decoder list.
        Walked& codec = codecs[descriptor->name];
        if (av_codec_is_decoder(coder) == 0) {
            codec.encoders.push_back(line);
            continue;
        }
        codec.decoders.push_back(line);
        // A wrapper is listed under its own name alone; the paths below are for the remaining
        // decoders.
        if (coder->wrapper_name != nullptr)
            continue;
        // A path takes over the experimental flag of its decoder but not the hybrid one, and is
        // always marked as hardware. The decoder "vp9" with the device type "vaapi" gives
        // "vp9+vaapi hardware", placed right after "vp9".
        const std::string experimental = (coder->capabilities & AV_CODEC_CAP_EXPERIMENTAL) != 0 ? " experimental" : "";
        for (const std::string& type : DeviceTypesOf(*coder))
            codec.decoders.push_back(std::string(coder->name) + "+" + type + " hardware" + experimental);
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
    // The matcher wants the same ids in the same order, so it also catches an id that the registry
    // has and the walk did not find, which the loop above cannot see.
    EXPECT_THAT(registry.CodecIds(), testing::ElementsAreArray(codecIds))
        << "every codec id with a coder, in byte order";

    // Descriptors without any coder (text formats, fonts, ...) are not codec ids of the registry.
    for (const AVCodecDescriptor* descriptor = avcodec_descriptor_next(nullptr); descriptor != nullptr;
         descriptor = avcodec_descriptor_next(descriptor))
        if (walked.count(descriptor->name) == 0) {
            EXPECT_FALSE(registry.Knows(descriptor->name)) << descriptor->name;
            EXPECT_TRUE(registry.Coders(descriptor->name, CoderDirection::Decoder).empty()) << descriptor->name;
        }
    // Lookup is exact: the empty string, another letter case, a trailing space and a byte that is
    // not valid text all count as unknown, and asking for their coders gives an empty list.
    for (const char* unknown : {"", "H264", "h264 ", "no-such-codec", "\xff"}) {
        EXPECT_FALSE(registry.Knows(unknown)) << unknown;
        EXPECT_TRUE(registry.Coders(unknown, CoderDirection::Decoder).empty()) << unknown;
        EXPECT_TRUE(registry.Coders(unknown, CoderDirection::Encoder).empty()) << unknown;
    }
}

TEST(FFmpegRegistry, FlagsFollowTheCodersCapabilities)
{
    // Which coders exist depends on how FFmpeg was built, so the named ones are checked first:
    // decoders in the first list, encoders in the second.
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"vp9_v4l2m2m", "libdav1d", "vp9_qsv"}, {"opus"}));
    const FFmpegRegistry& registry = FFmpegRegistry::Shared();
    // Finds a coder by its exact name and returns its line. The text "not listed" keeps an absent
    // coder apart from one that is present without flags, which gives its bare name.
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

    // A hardware path of a native decoder needs its device; a wrapper is already its device's coder.
    EXPECT_EQ(flagsOf("vp9", CoderDirection::Decoder, "vp9+vaapi"), "vp9+vaapi hardware");
    EXPECT_EQ(flagsOf("vp9", CoderDirection::Decoder, "vp9_qsv+qsv"), "not listed") << "a wrapper of its own device";
    EXPECT_EQ(flagsOf("vp9", CoderDirection::Decoder, "vp9_v4l2m2m+drm"), "not listed") << "no device configuration";
}

// Encoders take device contexts too (h264_nvenc, ...), yet an encoder list
// holds only the framework's own encoders.
TEST(FFmpegRegistry, EncoderListsHaveNoHardwarePaths)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {"h264_nvenc"}));
    // Makes the test meaningful: if this encoder took no device context, finding no path for it
    // below would prove nothing.
    ASSERT_FALSE(DeviceTypesOf(*avcodec_find_encoder_by_name("h264_nvenc")).empty());
    const FFmpegRegistry& registry = FFmpegRegistry::Shared();
    // The '+' joins a decoder and a device type in a made name, so its absence shows that no path
    // was added.
    for (const std::string_view codecId : registry.CodecIds())
        for (const CoderInfo& coder : registry.Coders(codecId, CoderDirection::Encoder))
            EXPECT_EQ(coder.name.find('+'), std::string_view::npos) << codecId << ": " << coder.name;
    // The space after the name matters: it makes the whole name match and requires at least one
    // flag behind it.
    EXPECT_THAT(Lines(registry.Coders("h264", CoderDirection::Encoder)),
                testing::Contains(testing::StartsWith("h264_nvenc ")));
}

// The made names of a copy, or of a registry assigned from another, stay
// valid after the registry they came from is gone.
TEST(FFmpegRegistry, CopiesKeepValidNamesAfterTheOriginalIsGone)
{
    // Held by pointer so that the test can destroy it while the other registries live on.
    auto original = std::make_unique<FFmpegRegistry>();
    // Copied into strings of their own while the original exists, as these are what the survivors
    // are compared with at the end.
    const std::vector<std::string> lines = AllLines(*original);
    ASSERT_THAT(lines, testing::Contains(testing::HasSubstr("+"))) << "a hardware path to keep";
    const FFmpegRegistry copied(*original);
    // Filled by its own construction first, so the assignment has to replace existing contents and
    // not just fill an empty registry.
    FFmpegRegistry assigned;
    assigned = *original;
    // The inner copy is a temporary that dies at the end of this statement, so this registry has
    // to outlive two sources: that temporary and the original.
    auto moved = std::make_unique<FFmpegRegistry>(FFmpegRegistry(*original));
    original.reset();
    // Memory freed with the original is likely handed out again here, so a dangling view reads '#'s.
    const std::vector<std::string> scribbled(64, std::string(4096, '#'));
    EXPECT_EQ(AllLines(copied), lines);
    EXPECT_EQ(AllLines(assigned), lines);
    EXPECT_EQ(AllLines(*moved), lines);
}

// With an empty policy the first candidate is the coder the framework itself
// would pick, for every codec, except where that pick is experimental (such a
// coder is a candidate only when the policy names it).
TEST(FFmpegRegistry, EmptyPolicyFirstTriesTheFrameworksOwnDefault)
{
    const FFmpegRegistry& registry = FFmpegRegistry::Shared();
    for (const std::string_view codecId : registry.CodecIds()) {
        // A string_view need not end in a null byte, which the C function relies on, hence the
        // temporary string.
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(std::string(codecId).c_str());
        ASSERT_NE(descriptor, nullptr) << codecId;
        for (const CoderDirection direction : DIRECTIONS) {
            const Dravik::Host::CoderList coders = registry.Coders(codecId, direction);
            // The framework's search prefers a coder that is not experimental and returns an
            // experimental one only when it finds no other. An experimental result therefore means
            // that the whole list is experimental, and the empty policy must leave no candidate.
            const AVCodec* chosen = direction == CoderDirection::Decoder ? avcodec_find_decoder(descriptor->id)
                                                                         : avcodec_find_encoder(descriptor->id);
            const auto selection = Dravik::Host::SelectCoders({}, coders);
            // A registered codec id may have coders in one direction only; the framework must then
            // find none in the other direction either.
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
            // The plain coder has to come before its hardware paths, for example "vp9" before
            // "vp9+vaapi", as the framework's pick never has a made name.
            EXPECT_EQ(selection.candidates.front().name, chosen->name) << codecId;
        }
    }
}

// A video codec with a choice of coders in either direction has variant ids, which answer with its coders;
// the catalogue lists them after it, and nothing else is a variant id.
TEST(FFmpegRegistry, VideoCodecsWithAChoiceHaveVariantIdsThatAnswerWithTheirCoders)
{
    const FFmpegRegistry registry;
    // The order counts, because the expected catalogue is built from it and must come out sorted.
    // The leading dot sorts before letters, digits and underscores, so "h263.444" still comes
    // before "h263p".
    const std::vector<std::string_view> suffixes{".10bit", ".12bit", ".422", ".444"}; // in byte order
    std::vector<std::string> catalogue;
    for (const auto& [codecId, coders] : WalkTheFramework()) {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(codecId.c_str());
        // Hardware paths count as choices too: a single video decoder that takes one device type
        // makes two entries, which is enough for variants. Two coders split between the
        // directions, one decoder and one encoder, are not.
        const bool variants =
            descriptor->type == AVMEDIA_TYPE_VIDEO && (coders.decoders.size() > 1 || coders.encoders.size() > 1);
        EXPECT_EQ(registry.HasVariants(codecId), variants) << codecId;
        catalogue.push_back(codecId);
        for (const std::string_view suffix : suffixes) {
            const std::string variant = codecId + std::string(suffix);
            EXPECT_EQ(registry.Knows(variant), variants) << variant;
            EXPECT_EQ(Lines(registry.Coders(variant, CoderDirection::Decoder)),
                      variants ? coders.decoders : std::vector<std::string>{})
                << variant;
            EXPECT_EQ(Lines(registry.Coders(variant, CoderDirection::Encoder)),
                      variants ? coders.encoders : std::vector<std::string>{})
                << variant;
            if (variants)
                catalogue.push_back(variant);
        }
    }
    EXPECT_THAT(Dravik::Host::CatalogueOf(registry), testing::ElementsAreArray(catalogue));
    EXPECT_TRUE(std::is_sorted(catalogue.begin(), catalogue.end()));

    // Placed after the general checks, so those run whatever coders the build has.
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"hevc", "vp9", "opus"}, {}));
    EXPECT_TRUE(registry.HasVariants("hevc"));
    EXPECT_TRUE(registry.HasVariants("vp9"));
    EXPECT_FALSE(registry.HasVariants("opus")) << "sound has no pictures to tell apart";
    // In turn: an unsupported suffix, a suffix used twice, a trailing character, another letter
    // case, a suffix without a codec, a sound codec, and a codec that does not exist.
    for (const char* notVariant :
         {"hevc.8bit", "hevc.10bit.10bit", "hevc.10bitx", "hevc.10BIT", ".10bit", "opus.10bit", "no-such-codec.444"}) {
        EXPECT_FALSE(registry.Knows(notVariant)) << notVariant;
        EXPECT_TRUE(registry.Coders(notVariant, CoderDirection::Decoder).empty()) << notVariant;
    }
}

TEST(FFmpegRegistry, FeedsTheCatalogueAndThePolicyObject)
{
    const FFmpegRegistry& registry = FFmpegRegistry::Shared();
    const std::vector<std::string> catalogue = Dravik::Host::CatalogueOf(registry);
    Dravik::Conf::SetAllCodecIds(catalogue);
    // A failed EXPECT lets the test go on, so the next line still puts the default list back for
    // whatever runs later in this process; an ASSERT here would skip that.
    EXPECT_EQ(Dravik::Conf::GetAllCodecIds(), catalogue);
    Dravik::Conf::SetAllCodecIds(Dravik::Conf::DefaultCodecIds());

    for (const CoderDirection direction : DIRECTIONS) {
        // A new policy object for each direction keeps the decoders of the first round out of the
        // encoder lists of the second.
        const auto policy = Dravik::Host::CodecPolicy::Create();
        Dravik::Host::RegisterCoders(*policy, registry, direction);
        // The catalogue includes the variant ids, so the policy must hold coders for those as
        // well, and an empty list where a codec has none in this direction.
        for (const std::string& codecId : catalogue) {
            std::vector<std::string> names;
            for (const CoderInfo& coder : registry.Coders(codecId, direction))
                names.emplace_back(coder.name);
            EXPECT_EQ(policy->GetCoders(codecId), names) << codecId;
        }
    }
}

// The first call of Shared() races from every thread; all get one registry,
// the same as one built alone, while two more threads build their own.
TEST(FFmpegRegistry, IsSharedAndReadFromSeveralThreadsAtOnce)
{
    constexpr int READERS = 6;
    // Has to equal the number of threads started below, here 6 + 2 = 8. With fewer threads the
    // count would never reach zero and they would all wait forever.
    std::atomic<int> waiting{READERS + 2};
    // Each thread counts itself in and then spins until the last one has arrived, so they all go
    // on at nearly the same moment and their calls overlap.
    const auto startTogether = [&] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0)
            std::this_thread::yield();
    };
    // Both vectors get their full size before any thread starts. Each thread writes only to its
    // own slot, so no lock is needed as long as nothing resizes them meanwhile.
    std::vector<const FFmpegRegistry*> shared(READERS, nullptr);
    std::vector<std::vector<std::string>> read(READERS + 2);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    for (int reader = 0; reader < READERS; ++reader)
        threads.emplace_back([&, reader] {
            startTogether();
            shared[static_cast<std::size_t>(reader)] = &FFmpegRegistry::Shared();
            read[static_cast<std::size_t>(reader)] = AllLines(*shared[static_cast<std::size_t>(reader)]);
        });
    // The builders take slots 6 and 7, behind those of the readers.
    for (int builder = READERS; builder < READERS + 2; ++builder)
        threads.emplace_back([&, builder] {
            startTogether();
            const FFmpegRegistry own;
            read[static_cast<std::size_t>(builder)] = AllLines(own);
        });
    // Joining makes the threads' results visible here, so it must come before any slot is read. It
    // also comes before the ASSERT, whose early return would otherwise destroy running threads and
    // end the program.
    for (std::thread& thread : threads)
        thread.join();

    const std::vector<std::string> alone = AllLines(FFmpegRegistry());
    // Rules out a pass in which every list is equal only because all are empty.
    ASSERT_FALSE(alone.empty());
    for (int reader = 0; reader < READERS + 2; ++reader) {
        if (reader < READERS) {
            EXPECT_EQ(shared[static_cast<std::size_t>(reader)], &FFmpegRegistry::Shared());
        }
        EXPECT_EQ(read[static_cast<std::size_t>(reader)], alone) << "thread " << reader;
    }
}

} // namespace
