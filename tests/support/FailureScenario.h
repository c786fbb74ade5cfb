#pragma once

#include "RecordingHost.h"

#include <boost/intrusive_ptr.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

// One load and one save over recording doubles, rich enough that every kind of
// host call and every branch of both operations is on their path: four catalogue
// entries (one codec id twice), all three aspects, empty entries, repeated names,
// values equal to and different from what a save makes. The failure suites make
// each step of these runs fail in turn.
namespace CodecPolicyTest {

enum class Operation { Load, Save };

// Everything a load or a save can change.
struct HostState {
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> order;
    std::map<std::string, std::set<std::string>> disabled;
    std::map<std::string, std::string> exclusive;

    bool operator==(const HostState& other) const;
};

class FailureScenario {
public:
    explicit FailureScenario(Operation operation);
    FailureScenario(const FailureScenario&) = delete;
    FailureScenario& operator=(const FailureScenario&) = delete;

    // Calls the library; allocates nothing itself before it does.
    void Run();
    HostState State() const;

    // Every call of a run in which nothing fails, written out by hand.
    static std::vector<std::string> CleanLog(Operation operation);

    const Operation operation;
    HostLog log;
    RecordingPolicy policy{log};
    RecordingSettings settings{log};

private:
    std::vector<std::string> catalogue_;
    std::string prefix_;
    boost::intrusive_ptr<Dravik::Proc::IPolicyEx> handle_{&policy};
};

// The log of a run in which nothing fails, with the state that the host held
// after each prefix of it: states[j] is the state after the first j calls.
struct CleanRun {
    std::vector<std::string> calls;
    std::vector<HostState> states;
};

CleanRun RecordCleanRun(Operation operation);

std::string Describe(Operation operation);

} // namespace CodecPolicyTest
