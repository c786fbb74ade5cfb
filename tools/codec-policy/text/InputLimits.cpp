/*
 * Holds user input to its bounds: CodecIdFault judges a finished id, and ReadBoundedLine stops an
 * input while it is still being read.
 */
#include "text/InputLimits.h"

#include <streambuf>

namespace CodecPolicyTool {

std::optional<std::string> CodecIdFault(std::string_view codecId)
{
    if (codecId.empty())
        return "it is empty";
    if (codecId.size() > MAX_CODEC_ID_BYTES)
        return "it is longer than " + std::to_string(MAX_CODEC_ID_BYTES) + " bytes";
    for (std::size_t at = 0; at < codecId.size(); ++at) {
        const auto byte = static_cast<unsigned char>(codecId[at]);
        // In UTF-8 the C1 controls are 0xc2 followed by 0x80 to 0x9f. The lead byte alone proves
        // nothing: c2 a0, a no-break space, passes.
        const bool c1 = byte == 0xc2 && at + 1 < codecId.size() &&
                        static_cast<unsigned char>(codecId[at + 1]) >= 0x80 &&
                        static_cast<unsigned char>(codecId[at + 1]) <= 0x9f;
        if (byte < 0x20 || byte == 0x7f || c1)
            return "it holds a control character";
        if (byte == ' ' || byte == ',' || byte == '/')
            return std::string("it holds a '") + static_cast<char>(byte) +
                   "', which separates names in the store's lists and keys";
    }
    return std::nullopt;
}

bool ReadBoundedLine(std::istream& in, std::string& line, std::size_t& consumed, LineFault& fault)
{
    line.clear();
    fault = LineFault::None;
    // Bytes come straight from the stream buffer, so the limits apply before anything more is
    // stored.
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr) {
        in.setstate(std::ios::badbit);
        return false;
    }
    bool any = false;
    for (;;) {
        const auto next = buffer->sbumpc();
        if (std::streambuf::traits_type::eq_int_type(next, std::streambuf::traits_type::eof())) {
            in.setstate(std::ios::eofbit);
            // A last line without a newline is still returned; the next call then finds no byte
            // and returns false.
            return any;
        }
        any = true;
        // Newlines count too. The caller starts consumed at 0 and keeps it between calls.
        if (++consumed > MAX_CODEC_FILE_BYTES) {
            fault = LineFault::PastFileLimit;
            return true;
        }
        const char c = std::streambuf::traits_type::to_char_type(next);
        if (c == '\n')
            return true;
        // Tested after the newline, so a line of exactly MAX_CODEC_ID_BYTES passes and only one
        // more byte breaks the bound.
        if (line.size() == MAX_CODEC_ID_BYTES) {
            fault = LineFault::TooLong;
            return true;
        }
        line += c;
    }
}

} // namespace CodecPolicyTool
