/*
 * Sets up one load or one save against recording doubles and spells out the calls that a faultless
 * run must make. The constructor fills the store and the policy for the chosen operation, Run
 * hands them to the library, and State copies what they hold. RecordCleanRun gathers the actual
 * calls with the states between them. The constructor's data and CleanLog belong together: a
 * changed entry in one changes the calls due in the other.
 */
#include "FailureScenario.h"

#include <Dravik/App/CodecPolicyController.h>

namespace CodecPolicyTest {
namespace {

using Dravik::App::CodecPolicyController;
using Texts = std::vector<std::string>;

// The second h264 makes a load set everything again, and a save find its own writes.
const Texts kCatalogue{"h264", "opus", "av1", "h264"};
// Longer than any short-string buffer, so that every copy of them allocates.
const std::string kHw = "hardware_accelerated";
const std::string kSw = "software_reference";

std::string Read(const std::string& key) { return "GetValue(" + Quote(key) + ", \"\")"; }
std::string Write(const std::string& key, const std::string& value)
{
    return "SetValue(" + Quote(key) + ", " + Quote(value) + ")";
}
std::string SetOrder(const std::string& codecId, const Texts& order)
{
    return "SetOrder(" + Quote(codecId) + ", " + QuoteList(order) + ")";
}
std::string SetDisabled(const std::string& codecId, const std::string& coderName)
{
    return "SetDisabled(" + Quote(codecId) + ", " + Quote(coderName) + ", true)";
}
std::string SetExclusive(const std::string& codecId, const std::string& coderName)
{
    return "SetExclusive(" + Quote(codecId) + ", " + Quote(coderName) + ", true)";
}
Texts Reads(const std::string& prefix, const std::string& codecId)
{
    // The order of the three aspects matters, as a log lists its calls in the order they were
    // made.
    return {Read(prefix + "Order/" + codecId), Read(prefix + "Disabled/" + codecId),
            Read(prefix + "Exclusive/" + codecId)};
}
Texts Getters(const std::string& codecId)
{
    const std::string id = Quote(codecId);
    return {"GetOrder(" + id + ")", "GetDisabled(" + id + ")", "GetExclusive(" + id + ")"};
}
Texts Concat(std::initializer_list<Texts> parts)
{
    Texts all;
    for (const Texts& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

bool HostState::operator==(const HostState& other) const
{
    return values == other.values && order == other.order && disabled == other.disabled &&
           exclusive == other.exclusive;
}

FailureScenario::FailureScenario(Operation op) : operation(op), catalogue_(kCatalogue)
{
    if (operation == Operation::Load) {
        prefix_ = CodecPolicyController::PREFIX_DECODER;
        // The first value splits at both delimiters into kHw, kSw, an empty entry and kHw, the
        // list that CleanLog expects in SetOrder. The exclusive text " a, b " is passed on whole
        // instead of being split. The encoder key lies outside the decoder prefix.
        settings.values = {
            {"Decoders/Order/h264", kHw + "," + kSw + ", " + kHw},
            {"Decoders/Disabled/h264", kSw + ",," + kSw},
            {"Decoders/Exclusive/h264", kHw},
            {"Decoders/Order/opus", " "},
            {"Decoders/Disabled/opus", ""},
            {"Decoders/Exclusive/opus", " a, b "},
            {"Decoders/Disabled/av1", "aom,"},
            {"Encoders/Order/av1", "never read"},
        };
        // What a load finds already set, and must not clear where the store holds nothing.
        policy.order = {{"av1", {"kept"}}};
        policy.exclusive = {{"av1", "kept"}};
    } else {
        prefix_ = CodecPolicyController::PREFIX_ENCODER;
        policy.order = {{"h264", {kHw, "", kSw, kHw}}, {"opus", {"", ""}}, {"av1", {}}};
        // Sets are written in byte order: the empty name, "old", then kSw. That gives " old
        // software_reference", the text already stored below, so no write is due.
        policy.disabled = {{"h264", {kSw, "old", ""}}, {"opus", {"lib"}}, {"av1", {}}};
        policy.exclusive = {{"h264", kHw}, {"opus", " a, b "}, {"av1", ""}};
        settings.values = {
            {"Encoders/Order/h264", kHw + ",," + kSw + "," + kHw}, // same entries, other delimiters: rewritten
            {"Encoders/Disabled/h264", " old " + kSw},             // equal: kept
            {"Encoders/Exclusive/h264", kSw},
            {"Encoders/Disabled/opus", "lib"},
            {"Encoders/Order/av1", ""},
            {"Encoders/Exclusive/av1", "stale"}, // cleared with the empty text
            {"Decoders/Order/h264", "other prefix"},
        };
    }
}

void FailureScenario::Run()
{
    // The catalogue has to be in place first, as the library's first logged call is
    // GetAllCodecIds().
    UseCatalogue(catalogue_, log);
    if (operation == Operation::Load)
        CodecPolicyController::LoadFromSettings(handle_, prefix_, settings);
    else
        CodecPolicyController::SaveToSettings(handle_, prefix_, settings);
}

HostState FailureScenario::State() const
{
    // Reads the fields directly, not through host calls, so taking a state adds nothing to the
    // log.
    return {settings.values, policy.order, policy.disabled, policy.exclusive};
}

Texts FailureScenario::CleanLog(Operation operation)
{
    if (operation == Operation::Load) {
        // Expected twice in full, because a load sets the values again without comparing: 1 + 8 +
        // 5 + 5 + 8 = 27 calls.
        const Texts h264 = Concat({Reads("Decoders/", "h264"),
                                   {SetOrder("h264", {kHw, kSw, "", kHw}), SetDisabled("h264", kSw),
                                    SetDisabled("h264", ""), SetDisabled("h264", kSw), SetExclusive("h264", kHw)}});
        return Concat({{"GetAllCodecIds()"},
                       h264,
                       Reads("Decoders/", "opus"),
                       {SetOrder("opus", {"", ""}), SetExclusive("opus", " a, b ")},
                       Reads("Decoders/", "av1"),
                       {SetDisabled("av1", "aom"), SetDisabled("av1", "")},
                       h264});
    }
    // Each catalogue entry costs three getters and three reads, plus a write for each text that
    // differs: 1 + 8 + 8 + 7 + 6 = 30 calls.
    return Concat({{"GetAllCodecIds()"},
                   Getters("h264"),
                   Reads("Encoders/", "h264"),
                   {Write("Encoders/Order/h264", kHw + "  " + kSw + " " + kHw), Write("Encoders/Exclusive/h264", kHw)},
                   Getters("opus"),
                   Reads("Encoders/", "opus"),
                   {Write("Encoders/Order/opus", " "), Write("Encoders/Exclusive/opus", " a, b ")},
                   Getters("av1"),
                   Reads("Encoders/", "av1"),
                   {Write("Encoders/Exclusive/av1", "")},
                   // The repeated codec id finds its own writes and writes nothing.
                   Getters("h264"),
                   Reads("Encoders/", "h264")});
}

CleanRun RecordCleanRun(Operation operation)
{
    CleanRun run;
    FailureScenario scenario(operation);
    // The state before one call is the state after the call before it, so the hook supplies all
    // states but the last, which is added after Run: 28 states for the 27 calls of a load.
    scenario.log.BeforeEachCall([&] { run.states.push_back(scenario.State()); });
    scenario.Run();
    run.states.push_back(scenario.State());
    run.calls = scenario.log.Texts();
    return run;
}

std::string Describe(Operation operation) { return operation == Operation::Load ? "Load" : "Save"; }

} // namespace CodecPolicyTest
