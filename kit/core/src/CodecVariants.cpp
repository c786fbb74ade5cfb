/*
 * Finds the codec id whose policy applies to a stream, by appending suffixes for its chroma
 * sampling and bit depth and asking the policy about each result in turn. Each id gets one suffix;
 * they are not combined.
 */
#include <Dravik/Host/CodecVariants.h>

namespace Dravik::Host {

namespace {

constexpr std::string_view kYuv444 = ".444";
constexpr std::string_view kYuv422 = ".422";
constexpr std::string_view kTwelveBit = ".12bit";
constexpr std::string_view kTenBit = ".10bit";

bool EndsWith(std::string_view text, std::string_view suffix)
{
    // Strictly longer, so that a bare ".10bit" counts as a plain id and no base comes out empty.
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool HoldsAnything(Proc::IPolicyEx& policy, const std::string& codecId)
{
    return !policy.GetExclusive(codecId).empty() || !policy.GetOrder(codecId).empty() ||
           !policy.GetDisabled(codecId).empty();
}

} // namespace

const std::vector<std::string_view>& VariantSuffixes()
{
    static const std::vector<std::string_view> suffixes{kYuv444, kYuv422, kTwelveBit, kTenBit};
    return suffixes;
}

std::string_view BaseCodecId(std::string_view codecId)
{
    // Strips one suffix at most: "hevc.444.10bit" gives "hevc.444".
    for (const std::string_view suffix : VariantSuffixes())
        if (EndsWith(codecId, suffix))
            return codecId.substr(0, codecId.size() - suffix.size());
    return codecId;
}

bool IsVariantId(std::string_view codecId) { return BaseCodecId(codecId).size() != codecId.size(); }

std::vector<std::string> MatchingVariantIds(std::string_view codecId, const StreamProperties& properties)
{
    std::vector<std::string> ids;
    const auto add = [&](std::string_view suffix) {
        std::string id(codecId);
        id += suffix;
        ids.push_back(std::move(id));
    };
    // The order of these tests is the precedence, so keep it in step with VariantSuffixes(): a
    // 12-bit 4:2:2 "hevc" gives "hevc.422", "hevc.12bit", "hevc.10bit".
    if (properties.chroma == ChromaSampling::Yuv444)
        add(kYuv444);
    else if (properties.chroma == ChromaSampling::Yuv422)
        add(kYuv422);
    if (properties.bitDepth > 10)
        add(kTwelveBit);
    if (properties.bitDepth > 8)
        add(kTenBit);
    return ids;
}

std::string PolicyCodecIdFor(Proc::IPolicyEx& policy, std::string_view codecId, const StreamProperties& properties)
{
    // The first id that holds anything wins whole; nothing is merged in from codecId's own policy.
    for (std::string& id : MatchingVariantIds(codecId, properties))
        if (HoldsAnything(policy, id))
            return std::move(id);
    return std::string(codecId);
}

} // namespace Dravik::Host
