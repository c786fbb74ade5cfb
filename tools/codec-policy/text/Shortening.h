#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace CodecPolicyTool {

// value escaped for a terminal and in double quotes. Past shownBytes and half
// as many again it is cut to about shownBytes (after a whole name where one
// ends close enough, never inside a UTF-8 sequence) and its length follows:
// "abc…" (1,600,001 bytes).
std::string QuotedShortened(std::string_view value, std::size_t shownBytes);

// An argument or a name as a message quotes it: QuotedShortened to a length
// that leaves the message readable, whatever size the argument has.
std::string QuotedForMessage(std::string_view value);

// message escaped for a terminal as one line, with each of values that is too
// long to show whole, or a start of one as long (a path's folder), wherever it
// stands (in double quotes or not), as QuotedForMessage gives it, and so is
// any other run of bytes without a space that is as long: a path or a name in
// the words of a kit or of FFmpeg.
std::string ShortenedMessage(std::string_view message, const std::vector<std::string>& values);

// The values that the tool's messages may quote (its arguments, the store's
// path), kept for ForMessage.
void QuoteShortenedInMessages(std::string value);

// ShortenedMessage with those values: every message line the tool prints is made by it.
std::string ForMessage(std::string_view message);

} // namespace CodecPolicyTool
