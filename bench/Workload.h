#pragma once

#include "BenchHost.h"

#include <cstddef>
#include <string>
#include <vector>

namespace CodecPolicyBench {

// Everything about one codec id that the floor gets for free: its keys, the
// entries that loading hands to the policy, and the texts that saving writes.
struct PreparedCodec {
    std::string orderKey;
    std::string disabledKey;
    std::string exclusiveKey;
    std::vector<std::string> orderEntries;    // as read from `stored`
    std::vector<std::string> disabledEntries; // as read from `stored`
    std::string orderText[2];                 // what policies[0] and policies[1] save
    std::string disabledText[2];
};

// A catalogue with its policies and store. policies[0] holds per codec an order
// of five coder names, two disabled coders and, on every other codec, an
// exclusive coder; policies[1] differs from it in every text, so that saving
// them in turn rewrites every value. `stored` holds policies[0]'s texts.
struct Workload {
    std::string prefix;
    std::vector<std::string> codecIds;
    SinkPolicy policies[2];
    MapSettings stored;
    std::vector<PreparedCodec> prepared;
};

// Built on first use and kept for the program's life.
Workload& CodecWorkload(std::size_t codecs);

// One codec whose only stored value is a Disabled list of `entries` coder names.
Workload& DisabledListWorkload(std::size_t entries);

} // namespace CodecPolicyBench
