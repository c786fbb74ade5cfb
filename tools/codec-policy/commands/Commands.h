#pragma once

#include "store/RecordingSettings.h"
#include "store/Target.h"

#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/PolicyHistory.h>
#include <Dravik/Host/SqliteSettings.h>

#include <cstdint>
#include <optional>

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

// Prints every stored key and value, in key order, as lines or as a JSON
// document {"store", "entries": [{"key", "value"}]}. A missing store gets a line on err.
void DumpStore(const Target& target, bool json, std::ostream& out, std::ostream& err);

// Takes the store's write lock, then loads codecId's policy, applies change and
// saves it, and records what changed in the store's history with
// commandLine, all in one store transaction; no other codec's keys are read or
// written. Returns the writes once they are committed; throws with nothing committed.
Writes EditPolicy(const Target& target, const std::string& codecId, const std::vector<std::string>& commandLine,
                  const std::function<void(Dravik::Host::CodecPolicy&)>& change);

// What a change of the whole store does: it writes through recording and
// returns the history entry it reverts, if it is an undo.
using StoreChange =
    std::function<std::optional<std::int64_t>(Dravik::Host::SqliteSettings&, RecordingSettings& recording)>;

// Takes the store's write lock, runs change on the store (a Refusal from it
// leaves everything as it was), records what changed in the history with
// commandLine, and commits, all in one transaction. Returns the keys that changed.
std::vector<Dravik::Host::PolicyKeyChange>
ChangeWholeStore(const Target& target, const std::vector<std::string>& commandLine, const StoreChange& change);

// One line per changed key, "KEY: OLD -> NEW", a value escaped and quoted, (none) for an absent key.
void PrintKeyChanges(const std::vector<Dravik::Host::PolicyKeyChange>& changes, std::ostream& out);

// PrintKeyChanges for a committed change, or the line nothing when it changed
// no key. Never throws: a report that cannot be written gets a line on err.
void ReportStoreChange(const std::vector<Dravik::Host::PolicyKeyChange>& changes, const std::string& nothing,
                       std::ostream& out, std::ostream& err);

} // namespace CodecPolicyTool
