#pragma once

#include <istream>
#include <string>
#include <vector>

namespace CodecPolicyTool {

// The codec ids of --codecs ID,ID...; throws Refusal for an empty id or one
// that CodecIdFault finds fault with.
std::vector<std::string> SplitCodecIds(const std::string& list);

// The codec ids of a catalogue file, one per line (the last line may lack its
// newline); throws Refusal, naming source and the line, for an empty line, an
// id that CodecIdFault finds fault with, no id at all, or a file or a line past
// the bounds of InputLimits.h (it stops reading there).
std::vector<std::string> ReadCodecIdLines(std::istream& in, const std::string& source);

// ReadCodecIdLines over the file at path, or over standard input for "-"; a file that cannot be read is a Refusal.
std::vector<std::string> ReadCodecFile(const std::string& path);

} // namespace CodecPolicyTool
