#pragma once

#include "commands/CommandLine.h"
#include "commands/Commands.h"

#include <ostream>
#include <string>
#include <vector>

namespace CodecPolicyTool {

// One editing command as given.
struct Edit {
    enum class Kind { Order, ClearOrder, Disable, Enable, Exclusive, ClearExclusive, Reset };
    Kind kind = Kind::Order;
    std::string codecId;
    std::vector<std::string> coders;      // the order, the coders to disable or enable, or the one exclusive coder
    std::vector<std::string> commandLine; // as given, for the store's history
};

// What a committed edit has to report.
struct EditResult {
    Writes writes;
    std::vector<std::string> warnings; // one line each, without the program's prefix
};

// The edit of kind that an invocation's operands name: CODEC, then the coders.
Edit EditOf(const Invocation& invocation, Edit::Kind kind);

// Checks the edit, then applies it to the codec's stored policy in one store
// transaction. Each coder name that FFmpeg does not list for the codec gets a
// warning; with strict it is refused instead (Refusal), with nothing changed.
// Returns only once the edit is committed; throws with nothing committed.
EditResult RunEdit(const Target& target, const Edit& edit, bool strict);

// Prints each write on out (a long value shortened, with its length), then the
// warnings on err. Never throws: the edit is saved whatever happens here, so a
// report that cannot be written gets a line on err saying so instead.
void ReportEdit(const EditResult& result, std::ostream& out, std::ostream& err);

// RunEdit, then ReportEdit: the edit is saved once this returns, whatever became of its report.
void ApplyEdit(const Target& target, const Edit& edit, bool strict);

// A stored value as an edit report shows it: escaped and quoted, and past
// a few hundred bytes cut short with its length in bytes after it.
std::string ReportedValue(const std::string& value);

} // namespace CodecPolicyTool
