#pragma once

#include "store/Target.h"

#include <string>
#include <vector>

namespace CodecPolicyTool {

// The names among coderNames written as classes no kit knows ("@gpu"), then the
// coder names that the framework does not list for codecId in the target's
// direction (none when the target cannot check names); a known class is never
// among them. With strict, throws Refusal instead of returning any (with a
// hint for each name, as UnknownClassHint or UnlistedCoderHint gives), and also
// when coder names cannot be checked (no framework, or a catalogue of the caller's own).
std::vector<std::string> CheckCoderNames(const Target& target, const std::string& codecId,
                                         const std::vector<std::string>& coderNames, bool strict);

// The warning for one name that CheckCoderNames returned, as one line without the program's prefix,
// ending with what the user may have meant (UnknownClassHint, UnlistedCoderHint).
std::string UnlistedCoderWarning(const Target& target, const std::string& codecId, const std::string& coderName);

} // namespace CodecPolicyTool
