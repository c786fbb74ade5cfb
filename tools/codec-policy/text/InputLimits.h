#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

// The bounds on what the tool reads from its user: a catalogue file is read
// up to a size and a line length, so that a device or a huge file cannot
// make it grow without end, and every codec id must be one the store can key.
namespace CodecPolicyTool {

constexpr std::size_t MAX_CODEC_FILE_BYTES = 16u << 20; // 16 MiB
constexpr std::size_t MAX_CODEC_ID_BYTES = 4096;

// What is wrong with codecId as a codec id, or nothing: it may be neither
// empty nor longer than MAX_CODEC_ID_BYTES, and may hold no space, comma or
// '/' (the name lists and the store's keys split at them) and no control byte
// (C0, DEL, or a C1 control in UTF-8).
std::optional<std::string> CodecIdFault(std::string_view codecId);

// Why a line could not be read whole.
enum class LineFault { None, TooLong, PastFileLimit };

// Reads the next line of in into line (without its newline), reading at most
// MAX_CODEC_ID_BYTES + 1 bytes of it and stopping once consumed bytes of the
// whole input would pass MAX_CODEC_FILE_BYTES. Returns false at the end of
// the input; a line that breaks a bound returns true with fault set.
bool ReadBoundedLine(std::istream& in, std::string& line, std::size_t& consumed, LineFault& fault);

} // namespace CodecPolicyTool
