#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace CodecPolicyTool {

// value escaped for a terminal and in double quotes. Past shownBytes and half
// as many again it is cut to about shownBytes (after a whole name where one
// ends close enough, never inside a UTF-8 sequence) and its length follows:
// "abc…" (1,600,001 bytes).
std::string QuotedShortened(std::string_view value, std::size_t shownBytes);

// An argument or a name as a message quotes it: QuotedShortened to a length
// that leaves the message readable, whatever size the argument has.
std::string QuotedForMessage(std::string_view value);

} // namespace CodecPolicyTool
