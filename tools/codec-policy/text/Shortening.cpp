#include "text/Shortening.h"

#include "text/Escaping.h"

namespace CodecPolicyTool {
namespace {

// About a line's worth of an argument says which one it was.
constexpr std::size_t MESSAGE_SHOWN_BYTES = 60;
// The longest value a message shows whole.
constexpr std::size_t MESSAGE_WHOLE_BYTES = MESSAGE_SHOWN_BYTES + MESSAGE_SHOWN_BYTES / 2;

std::string WithThousands(std::size_t number)
{
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

bool InQuotes(std::string_view text, std::size_t from, std::size_t to)
{
    return from > 0 && to < text.size() && text[from - 1] == '"' && text[to] == '"';
}

// text escaped, each run without a space too long to show whole shortened (without the quotes it stands in).
std::string WithLongRunsShortened(std::string_view text)
{
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view run = text.substr(at, end - at);
        // The punctuation after a name is the message's.
        std::size_t kept = run.size();
        while (kept > 0 && std::string_view(" :;,)").find(run[kept - 1]) != std::string_view::npos)
            --kept;
        const std::string_view after = run.substr(kept);
        run = run.substr(0, kept);
        if (run.size() <= MESSAGE_WHOLE_BYTES) {
            line += ForTerminalText(text.substr(at, end - at));
        } else {
            if (run.size() >= 2 && run.front() == '"' && run.back() == '"')
                run = run.substr(1, run.size() - 2);
            line += QuotedForMessage(run) + ForTerminalText(after);
        }
        at = end;
    }
    return line;
}

std::vector<std::string>& MessageValues()
{
    static std::vector<std::string> values;
    return values;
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

std::string ShortenedMessage(std::string_view message, const std::vector<std::string>& values)
{
    std::string line;
    std::size_t at = 0;
    for (;;) {
        // The first long value from here on, or a long start of one (a path's folder); of two at one place, the longer.
        std::size_t found = std::string_view::npos;
        std::string_view value;
        for (const std::string& each : values) {
            if (each.size() <= MESSAGE_WHOLE_BYTES)
                continue;
            const std::size_t place = message.find(std::string_view(each).substr(0, MESSAGE_WHOLE_BYTES + 1), at);
            if (place == std::string_view::npos || place > found)
                continue;
            std::size_t length = MESSAGE_WHOLE_BYTES + 1;
            while (length < each.size() && place + length < message.size() && message[place + length] == each[length])
                ++length;
            if (place < found || length > value.size()) {
                found = place;
                value = message.substr(place, length);
            }
        }
        if (found == std::string_view::npos)
            return line + WithLongRunsShortened(message.substr(at));
        std::size_t from = found;
        std::size_t to = found + value.size();
        if (InQuotes(message, from, to)) {
            --from;
            ++to;
        }
        line += WithLongRunsShortened(message.substr(at, from - at)) + QuotedForMessage(value);
        at = to;
    }
}

void QuoteShortenedInMessages(std::string value)
{
    if (value.size() > MESSAGE_WHOLE_BYTES)
        MessageValues().push_back(std::move(value));
}

std::string ForMessage(std::string_view message) { return ShortenedMessage(message, MessageValues()); }

} // namespace CodecPolicyTool
