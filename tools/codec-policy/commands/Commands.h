#pragma once

#include "store/Target.h"

#include <Dravik/Host/CodecPolicy.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace CodecPolicyTool {

// The keys a save wrote with their values, in the order they were written.
using Writes = std::vector<std::pair<std::string, std::string>>;

// Throws Refusal for a coder name that a name list cannot hold: empty, or with a comma or a space.
void RequireListableCoder(const std::string& coderName);

// One escaped codec id per line.
void ListCodecs(std::ostream& out);

// Loads the policy from the store and prints codecIds, reading only their
// keys; without any, the catalogue's codecs that have a stored value, or all
// of them with all. A missing store gets a line on err.
void ShowPolicy(const Target& target, const std::vector<std::string>& codecIds, bool all, bool json, std::ostream& out,
                std::ostream& err);

// Prints every stored key and value, in key order. A missing store gets a line on err.
void DumpStore(const Target& target, std::ostream& out, std::ostream& err);

// Takes the store's write lock, then loads codecId's policy, applies change and
// saves it, all in one store transaction; no other codec's keys are read or
// written. Returns the writes once they are committed; throws with nothing committed.
Writes EditPolicy(const Target& target, const std::string& codecId,
                  const std::function<void(Dravik::Host::CodecPolicy&)>& change);

} // namespace CodecPolicyTool
