#pragma once

#include <Dravik/Proc/IPolicyEx.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace Dravik::Host {

// Which kind of coder a policy is about: its keys live under Decoders/ or Encoders/.
enum class CoderDirection { Decoder, Encoder };

// One coder of a codec as the media framework lists it.
struct CoderInfo {
    std::string name;
    bool hardware = false;     // needs a device to open
    bool hybrid = false;       // may run on a device or in software
    bool wrapper = false;      // wraps an outside library or system API
    bool experimental = false; // opens only when experimental coders are allowed
};

// One codec's policy, as a policy object holds it.
struct CodecPolicyEntry {
    std::vector<std::string> order;
    std::set<std::string> disabled;
    std::string exclusive;
};

// The policy of codecId, read through the three getters of a policy object.
CodecPolicyEntry ReadPolicyEntry(Proc::IPolicyEx& policy, const std::string& codecId);

// What the policy makes of one coder that the framework lists.
enum class CoderState {
    Exclusive,  // the only candidate
    Ordered,    // a candidate at the place the order gives it
    Default,    // a candidate after the ordered ones, in the framework's order
    Disabled,   // never a candidate
    PassedOver, // enabled, but another coder is exclusive, or experimental and not named by the policy
};

struct CoderVerdict {
    std::string name;
    CoderState state = CoderState::Default;
    // When state is Ordered, the 1-based place among the candidates (order entries that had no
    // effect take no place); else 0.
    std::size_t orderPlace = 0;
};

struct Candidate {
    std::string name;
    bool experimental = false; // open it with experimental coders allowed
};

// The outcome of applying one codec's policy to the coders the framework lists.
struct CoderSelection {
    std::vector<Candidate> candidates; // to try in this order; the first that works is used
    bool pinned = false;               // an exclusive coder is in effect: no fallback past it
    std::vector<CoderVerdict> coders;  // every listed coder, in the framework's order
    std::vector<std::string> notes;    // one line for each policy entry that had no effect, and why
};

// Pure: no framework call. listed is the framework's coders of one codec and
// direction, in the framework's order of preference.
CoderSelection SelectCoders(const CodecPolicyEntry& policy, const std::vector<CoderInfo>& listed);

} // namespace Dravik::Host
