#pragma once

#include "Commands.h"

#include <ostream>
#include <string>
#include <vector>

namespace CodecPolicyTool {

// One editing command as given.
struct Edit {
    enum class Kind { Order, Disable, Enable, Exclusive, ClearExclusive, Reset };
    Kind kind = Kind::Order;
    std::string codecId;
    std::vector<std::string> coders; // the order, the coders to disable or enable, or the one exclusive coder
};

// Checks the edit, then applies it to the stored policy in one store
// transaction and prints each write on out. Each coder name that FFmpeg does
// not list for the codec gets a warning on err once the edit is stored; with
// strict it is refused instead (Refusal), with nothing changed.
void RunEdit(const Target& target, const Edit& edit, bool strict, std::ostream& out, std::ostream& err);

} // namespace CodecPolicyTool
