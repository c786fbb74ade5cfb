#pragma once

#include <Dravik/Proc/IPolicyEx.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Dravik::Host {

// Which kind of coder a policy is about: its keys live under Decoders/ or Encoders/.
enum class CoderDirection { Decoder, Encoder };

// One coder of a codec as the media framework lists it. The name is a view:
// the registry's point at the framework's own static strings or at the
// registry's own names of hardware paths, a caller's list at whatever strings
// it keeps alive; anything kept longer copies it.
struct CoderInfo {
    std::string_view name;
    bool hardware = false;     // needs a device to open
    bool hybrid = false;       // may run on a device or in software
    bool wrapper = false;      // wraps an outside library or system API
    bool experimental = false; // opens only when experimental coders are allowed
};

// A view of coders stored one after another, such as one codec's coders in a
// registry or a caller's own vector; it does not own them.
class CoderList {
public:
    using value_type = CoderInfo;
    using const_iterator = const CoderInfo*;
    using iterator = const_iterator;

    CoderList() = default;
    CoderList(const CoderInfo* first, std::size_t count) : first_(first), count_(count) {}
    // Implicit, so that a vector of coders can be passed where a list is asked for.
    CoderList(const std::vector<CoderInfo>& coders) // NOLINT(google-explicit-constructor)
        : first_(coders.data()), count_(coders.size())
    {
    }

    const CoderInfo* begin() const { return first_; }
    const CoderInfo* end() const { return first_ + count_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const CoderInfo& operator[](std::size_t index) const { return first_[index]; }
    const CoderInfo& front() const { return first_[0]; }
    const CoderInfo& back() const { return first_[count_ - 1]; }

private:
    const CoderInfo* first_ = nullptr;
    std::size_t count_ = 0;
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

// What one class named in a policy (a name beginning with '@') stood for, for the note that says so.
struct ClassExpansion {
    std::string aspect;               // "Order" or "Disabled": where the policy names the class
    std::string className;            // e.g. "@hardware"
    std::vector<std::string> members; // the listed coders it stood for, in the framework's order
};

// The outcome of applying one codec's policy to the coders the framework lists.
struct CoderSelection {
    std::vector<Candidate> candidates;   // to try in this order; the first that works is used
    bool pinned = false;                 // an exclusive coder is in effect: no fallback past it
    std::vector<CoderVerdict> coders;    // every listed coder, in the framework's order
    std::vector<std::string> notes;      // one line for each policy entry that had no effect, and why
    std::vector<ClassExpansion> classes; // each known class the order or the disabled set names
};

// The coder names another media framework lists, for a policy that names coders
// of both: a note on such a name says whose it is, not that it is unknown.
struct OtherFrameworkCoders {
    std::string framework;     // e.g. "FFmpeg"
    std::string thisFramework; // e.g. "GStreamer"
    std::set<std::string, std::less<>> names;
};

// Pure: no framework call. listed is the framework's coders of one codec and
// direction, in the framework's order of preference; a name it lists twice is
// one coder, with the flags of its first listing. other, when given, names the
// coders of a second framework that shares the stored policy.
CoderSelection SelectCoders(const CodecPolicyEntry& policy, CoderList listed,
                            const OtherFrameworkCoders* other = nullptr);

} // namespace Dravik::Host
