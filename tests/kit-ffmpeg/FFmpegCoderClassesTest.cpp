// Classes of coders over FFmpeg's real registry: a class reaches exactly the
// coders that FFmpeg's own capabilities put in it, whatever this build lists.

#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/CoderClasses.h>
#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/FFmpegRegistry.h>

#include "support/NeededCoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Dravik::Host::CoderDirection;
using Dravik::Host::CoderInfo;
using Dravik::Host::FFmpegRegistry;
using Names = std::vector<std::string>;

// What FFmpeg itself says of a listed coder: a name with '+' is a native decoder's hardware path.
struct FrameworkFlags {
    // Covers hybrid coders too, which may use a device or fall back to software, so such a coder
    // counts as hardware and stays out of "@software".
    bool mayUseDevice = false;
    bool wrapper = false;
};

// Asks libavcodec itself, so that the expected side of these tests is worked out apart from
// SelectCoders.
FrameworkFlags FlagsFromFFmpeg(std::string_view name, CoderDirection direction)
{
    // Must come before the lookup: libavcodec has no coder under a name with '+', so the null
    // branch would report such a path as software.
    if (name.find('+') != std::string_view::npos)
        return {true, false};
    // A string_view need not end in a null byte, and the FFmpeg lookups take a C string.
    const std::string owned(name);
    const AVCodec* coder = direction == CoderDirection::Decoder ? avcodec_find_decoder_by_name(owned.c_str())
                                                                : avcodec_find_encoder_by_name(owned.c_str());
    // Both flags stay false, which puts an unknown name in "@software" and outside "@wrapper".
    if (coder == nullptr)
        return {};
    return {(coder->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID)) != 0, coder->wrapper_name != nullptr};
}

// The classes form two opposite pairs, and a coder is in one class of each pair: libdav1d,
// software that wraps an outside library, is in "@software" and in "@wrapper".
bool InClassByFFmpeg(std::string_view className, const FrameworkFlags& flags)
{
    if (className == "@hardware")
        return flags.mayUseDevice;
    if (className == "@software")
        return !flags.mayUseDevice;
    if (className == "@wrapper")
        return flags.wrapper;
    // Any name not handled above ends up here as the opposite of "@wrapper"; a class added to
    // CoderClassNames needs its own branch, or the test below would hold it to this rule.
    return !flags.wrapper;
}

// Keeps the selection's order, so comparing the result with == checks the order of the candidates
// as well as their names.
Names CandidateNames(const Dravik::Host::CoderSelection& selection)
{
    Names names;
    for (const Dravik::Host::Candidate& candidate : selection.candidates)
        names.push_back(candidate.name);
    return names;
}

// The complaint that asked for classes: no hardware path and no hardware coder is left to hevc.
TEST(FFmpegCoderClasses, DisablingHardwareLeavesHevcNoHardwareCandidate)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"hevc"}, {}));
    const FFmpegRegistry& registry = FFmpegRegistry::Shared();
    const auto policy = Dravik::Host::CodecPolicy::Create();
    policy->SetDisabled("hevc", "@hardware", true);
    const Dravik::Host::CoderList listed = registry.Coders("hevc", CoderDirection::Decoder);
    const Dravik::Host::CoderSelection selection =
        Dravik::Host::SelectCoders(Dravik::Host::ReadPolicyEntry(*policy, "hevc"), listed);

    Names hardware;
    for (const CoderInfo& coder : listed)
        if (FlagsFromFFmpeg(coder.name, CoderDirection::Decoder).mayUseDevice)
            hardware.emplace_back(coder.name);
    // Without a hardware decoder the checks below would have nothing to tell apart, so the test
    // stops here.
    ASSERT_FALSE(hardware.empty()) << "this build lists no hardware decoder of hevc to disable";
    EXPECT_THAT(CandidateNames(selection), testing::Contains("hevc"));
    for (const std::string& candidate : CandidateNames(selection)) {
        EXPECT_EQ(candidate.find('+'), std::string::npos) << candidate;
        EXPECT_THAT(hardware, testing::Not(testing::Contains(candidate)));
    }
    ASSERT_EQ(selection.classes.size(), 1U);
    EXPECT_EQ(selection.classes[0].aspect, "Disabled");
    // Compared in order: hardware was filled in listing order, so the class must report its
    // members in that order too.
    EXPECT_EQ(selection.classes[0].members, hardware);
    for (const Dravik::Host::CoderVerdict& verdict : selection.coders) {
        const bool isHardware = std::find(hardware.begin(), hardware.end(), verdict.name) != hardware.end();
        // Comparing the two truth values checks both directions: a hardware coder has to be
        // Disabled, and another one must not be.
        EXPECT_EQ(verdict.state == Dravik::Host::CoderState::Disabled, isHardware) << verdict.name;
    }
}

// Every codec in both directions, each class disabled in turn: the candidates left are the
// listed coders outside the class by FFmpeg's own flags (experimental ones are never candidates
// unless named), and an ordered class puts exactly its members first.
TEST(FFmpegCoderClasses, EachClassReachesTheCodersFFmpegsFlagsPutInIt)
{
    const FFmpegRegistry& registry = FFmpegRegistry::Shared();
    for (const std::string_view className : Dravik::Host::CoderClassNames())
        for (const std::string_view codecId : registry.CodecIds())
            for (const CoderDirection direction : {CoderDirection::Decoder, CoderDirection::Encoder}) {
                const Dravik::Host::CoderList listed = registry.Coders(codecId, direction);
                Names inside;
                Names outside;
                std::set<std::string_view> seen;
                for (const CoderInfo& coder : listed) {
                    // A name listed more than once counts at its first place only, since insert
                    // reports false for the later ones.
                    if (coder.experimental || !seen.insert(coder.name).second)
                        continue;
                    (InClassByFFmpeg(className, FlagsFromFFmpeg(coder.name, direction)) ? inside : outside)
                        .emplace_back(coder.name);
                }
                const std::string where = std::string(className) + " of " + std::string(codecId) +
                                          (direction == CoderDirection::Decoder ? " decoders" : " encoders");

                Dravik::Host::CodecPolicyEntry disabled;
                disabled.disabled.insert(std::string(className));
                EXPECT_EQ(CandidateNames(Dravik::Host::SelectCoders(disabled, listed)), outside) << where;

                Dravik::Host::CodecPolicyEntry ordered;
                // A class name stands where a coder name could. For coders listed as a, b+x, c,
                // ordering "@hardware" must give b+x, a, c: members first, with listing order kept
                // inside both groups.
                ordered.order.emplace_back(className);
                Names expected = inside;
                expected.insert(expected.end(), outside.begin(), outside.end());
                EXPECT_EQ(CandidateNames(Dravik::Host::SelectCoders(ordered, listed)), expected) << where;
            }
}

} // namespace
