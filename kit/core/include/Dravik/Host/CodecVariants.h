#pragma once

#include <Dravik/Proc/IPolicyEx.h>

#include <string>
#include <string_view>
#include <vector>

namespace Dravik::Host {

// How a stream samples its colour, as far as a policy tells streams apart.
enum class ChromaSampling {
    Unknown, // not known before the coder opens, or none of the below (gray, 4:1:1, 4:4:0)
    Yuv420,
    Yuv422,
    Yuv444, // also RGB: every sample at full resolution
};

// What the kit knows of a stream (or of an encoder's frames) before a coder opens.
struct StreamProperties {
    int bitDepth = 0; // bits per sample of the widest component; 0 when not known
    ChromaSampling chroma = ChromaSampling::Unknown;
};

// The suffixes a codec id may carry to name streams of a property, in the
// precedence they take when more than one matches: chroma sampling first,
// the rarer support among coders, then bit depth, the deepest first.
const std::vector<std::string_view>& VariantSuffixes();

// codecId without a known variant suffix ("hevc.10bit" -> "hevc"); codecId itself when it has none.
std::string_view BaseCodecId(std::string_view codecId);

// Whether codecId ends in one of VariantSuffixes() after a non-empty base.
bool IsVariantId(std::string_view codecId);

// The variant ids that match a stream of codecId, in precedence order, without
// codecId itself: ".12bit" matches above 10 bits, ".10bit" above 8 (so a
// 12-bit stream without a 12-bit policy takes the 10-bit one), ".422" and
// ".444" their sampling. Unknown properties match no variant.
std::vector<std::string> MatchingVariantIds(std::string_view codecId, const StreamProperties& properties);

// The codec id whose policy applies to such a stream: the first matching
// variant for which the policy holds anything (an order, a disabled coder or
// an exclusive one), else codecId.
std::string PolicyCodecIdFor(Proc::IPolicyEx& policy, std::string_view codecId, const StreamProperties& properties);

} // namespace Dravik::Host
