#pragma once

#include "store/Target.h"

#include <string>

// The "did you mean" part of a message about a name the tool does not know,
// from the catalogue in use and what the framework knows.
namespace CodecPolicyTool {

// `; did you mean "hevc"?` for a codec id the catalogue lacks, or "" when nothing is near.
std::string UnknownCodecHint(const std::string& typed);

// For a coder name that the framework does not list for codecId in the
// target's direction: `; "libx264" is an encoder of h264 (use --encoders)` when
// it is a coder of the other direction, else `; did you mean "vp9"?` (with
// nameIt, `; did you mean "vp9" for "VP9"?`) when a listed coder is near, else "".
std::string UnlistedCoderHint(const Target& target, const std::string& codecId, const std::string& coderName,
                              bool nameIt);

// For a name written as a class that no kit knows: `; did you mean "@hardware"?` (with nameIt,
// `... for "@hw"?`) when a class is near or the name is a usual word for one ("@gpu"), else "".
std::string UnknownClassHint(const std::string& typed, bool nameIt);

// "the classes are @hardware, @software, @wrapper and @native", for a message about a class.
std::string ClassList();

} // namespace CodecPolicyTool
