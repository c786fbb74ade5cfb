// Which codec id's policy applies to a stream, from what is known of it before a coder opens.

#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/CodecVariants.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Dravik::Host::BaseCodecId;
using Dravik::Host::ChromaSampling;
using Dravik::Host::CodecPolicy;
using Dravik::Host::IsVariantId;
using Dravik::Host::MatchingVariantIds;
using Dravik::Host::PolicyCodecIdFor;
using Dravik::Host::StreamProperties;

// At most one suffix is cut, and only at the very end of the id: "hevc.10bit.444" loses ".444" and
// keeps "hevc.10bit". "hevc.8bit" stays whole because that suffix is not a known one, "h264.444x"
// because text follows the suffix, and ".10bit" because no base would be left.
TEST(CodecVariants, BaseIdsStripOnlyAKnownSuffixAfterANonEmptyBase)
{
    const struct {
        const char* id;
        const char* base;
    } cases[] = {
        {"hevc.10bit", "hevc"},     {"hevc.12bit", "hevc"},     {"vp9.422", "vp9"},   {"av1.444", "av1"},
        {"hevc", "hevc"},           {"hevc.8bit", "hevc.8bit"}, {".10bit", ".10bit"}, {"hevc.10bit.444", "hevc.10bit"},
        {"h264.444x", "h264.444x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BaseCodecId(c.id), c.base) << c.id;
        // An id is a variant exactly when stripping changes it, so the expected flag is worked out
        // from the base column.
        EXPECT_EQ(IsVariantId(c.id), std::string(c.id) != c.base) << c.id;
    }
}

TEST(CodecVariants, MatchingVariantsComeInTheirFixedPrecedence)
{
    using Ids = std::vector<std::string>;
    // Chroma variants come before depth variants, and 12bit before 10bit. Depth works by
    // threshold: 9 bits already gives 10bit, and 12 bits gives both. A depth of 0 adds no variant,
    // but the chroma still counts.
    const struct {
        StreamProperties properties;
        Ids ids;
    } cases[] = {
        {{0, ChromaSampling::Unknown}, {}},
        {{8, ChromaSampling::Yuv420}, {}},
        {{9, ChromaSampling::Yuv420}, {"hevc.10bit"}},
        {{10, ChromaSampling::Yuv420}, {"hevc.10bit"}},
        {{12, ChromaSampling::Yuv420}, {"hevc.12bit", "hevc.10bit"}},
        {{8, ChromaSampling::Yuv422}, {"hevc.422"}},
        {{8, ChromaSampling::Yuv444}, {"hevc.444"}},
        {{10, ChromaSampling::Yuv444}, {"hevc.444", "hevc.10bit"}},
        {{12, ChromaSampling::Yuv422}, {"hevc.422", "hevc.12bit", "hevc.10bit"}},
        {{0, ChromaSampling::Yuv444}, {"hevc.444"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchingVariantIds("hevc", c.properties), c.ids)
            << c.properties.bitDepth << " bits, chroma " << static_cast<int>(c.properties.chroma);
}

TEST(CodecVariants, TheFirstMatchingVariantThatHoldsAnythingApplies)
{
    const auto policy = CodecPolicy::Create();
    policy->RegisterCoders("hevc", {"hevc", "hevc_cuvid"});
    policy->SetOrder("hevc", {"hevc_cuvid"});
    policy->SetDisabled("hevc.10bit", "hevc_cuvid", true);
    // hevc.444 and hevc.10bit now both hold something, so a 10-bit 4:4:4 stream has two usable
    // matches and must get the first, hevc.444.
    policy->SetExclusive("hevc.444", "hevc", true);
    // Stored and then emptied again: holds nothing, so it does not apply.
    policy->SetOrder("hevc.12bit", {"hevc"});
    policy->SetOrder("hevc.12bit", {});
    // 12-bit 4:2:0 passes the emptied hevc.12bit and lands on hevc.10bit. 8-bit 4:2:2 matches only
    // hevc.422, where nothing was stored, so the base id applies.
    const struct {
        StreamProperties properties;
        const char* applies;
    } cases[] = {
        {{8, ChromaSampling::Yuv420}, "hevc"},        {{10, ChromaSampling::Yuv420}, "hevc.10bit"},
        {{12, ChromaSampling::Yuv420}, "hevc.10bit"}, {{10, ChromaSampling::Yuv444}, "hevc.444"},
        {{8, ChromaSampling::Yuv422}, "hevc"},        {{0, ChromaSampling::Unknown}, "hevc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PolicyCodecIdFor(*policy, "hevc", c.properties), c.applies)
            << c.properties.bitDepth << " bits, chroma " << static_cast<int>(c.properties.chroma);
}

} // namespace
