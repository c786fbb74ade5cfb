#pragma once

#include "store/Target.h"

#include <string>
#include <vector>

namespace CodecPolicyTool {

// The coder names among coderNames that the framework does not list for
// codecId in the target's direction; none when the target cannot check names.
// With strict, throws Refusal instead of returning any (with a hint for each
// name, as UnlistedCoderHint gives), and also when names
// cannot be checked (no framework, or a catalogue of the caller's own).
std::vector<std::string> CheckCoderNames(const Target& target, const std::string& codecId,
                                         const std::vector<std::string>& coderNames, bool strict);

// The warning for one name that CheckCoderNames returned, as one line without the program's prefix,
// ending with what the user may have meant (UnlistedCoderHint).
std::string UnlistedCoderWarning(const Target& target, const std::string& codecId, const std::string& coderName);

} // namespace CodecPolicyTool
