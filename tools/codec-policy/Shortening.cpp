#include "Shortening.h"

#include "Escaping.h"

namespace CodecPolicyTool {
namespace {

// About a line's worth of an argument says which one it was.
constexpr std::size_t MESSAGE_SHOWN_BYTES = 60;

std::string WithThousands(std::size_t number)
{
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace

std::string QuotedShortened(std::string_view value, std::size_t shownBytes)
{
    if (value.size() <= shownBytes + shownBytes / 2)
        return "\"" + ForTerminal(value) + "\"";
    // Cut after a whole name where one ends close enough, else at the start of a UTF-8 sequence.
    std::size_t cut = value.rfind(' ', shownBytes);
    if (cut == std::string_view::npos || cut < shownBytes / 2) {
        cut = shownBytes;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xc0u) == 0x80u)
            --cut;
    } else {
        ++cut;
    }
    return "\"" + ForTerminal(value.substr(0, cut)) + "…\" (" + WithThousands(value.size()) + " bytes)";
}

std::string QuotedForMessage(std::string_view value) { return QuotedShortened(value, MESSAGE_SHOWN_BYTES); }

} // namespace CodecPolicyTool
