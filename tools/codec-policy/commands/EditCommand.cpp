/*
 * Takes an edit from the parsed command line to the stored policy, then to a printed report.
 * EditOf splits the operands, RunEdit makes its checks and changes the policy inside a callback
 * given to EditPolicy, and ReportEdit prints what RunEdit returned. A failed check throws out of
 * RunEdit before the store is edited, so no report is begun for it. ReportEdit turns its own
 * failures into warnings, so that a saved edit does not look like a failed one.
 */
#include "commands/EditCommand.h"

#include "frameworks/CodecIdCheck.h"
#include "frameworks/CoderNameCheck.h"
#include "process/Refusal.h"
#include "text/Escaping.h"
#include "text/Shortening.h"

#include <iostream>
#include <string_view>
#include <unordered_set>

namespace CodecPolicyTool {
namespace {

// Values up to this many bytes are shown whole; longer ones get about as many.
constexpr std::size_t SHOWN_BYTES = 200;

// A set, not a pairwise search: an order may hold as many names as a command line can.
void RequireDistinct(const std::vector<std::string>& coders)
{
    // The views point into coders, which outlives the set and is not changed here, so no name is
    // copied.
    std::unordered_set<std::string_view> seen;
    seen.reserve(coders.size());
    for (const std::string& name : coders)
        if (!seen.insert(name).second)
            throw Refusal("order names the coder " + QuotedForMessage(name) +
                          " more than once; each coder takes one place");
}

} // namespace

std::string ReportedValue(const std::string& value) { return QuotedShortened(value, SHOWN_BYTES); }

Edit EditOf(const Invocation& invocation, Edit::Kind kind)
{
    // Needs at least one operand. The operands h264, a, b give the codec h264 and the coders a and
    // b; h264 alone gives an empty coder list.
    return {kind, invocation.operands.front(),
            std::vector<std::string>(invocation.operands.begin() + 1, invocation.operands.end()), invocation.arguments};
}

EditResult RunEdit(const Target& target, const Edit& edit, bool strict)
{
    RequireKnownCodec(edit.codecId);
    // The exclusive coder is stored whole; the other names go into lists.
    if (edit.kind != Edit::Kind::Exclusive)
        for (const std::string& name : edit.coders)
            RequireListableCoder(name);
    // Only an order gives a repeated name two places; disabling or enabling a coder twice just
    // sets the same state again.
    if (edit.kind == Edit::Kind::Order)
        RequireDistinct(edit.coders);
    EditResult result;
    // Runs before EditPolicy, so that a strict refusal comes before any change.
    const std::vector<std::string> unlisted =
        edit.coders.empty() ? std::vector<std::string>() : CheckCoderNames(target, edit.codecId, edit.coders, strict);

    const std::string& codecId = edit.codecId;
    result.writes = EditPolicy(target, codecId, edit.commandLine, [&](Dravik::Host::CodecPolicy& policy) {
        switch (edit.kind) {
        case Edit::Kind::Order:
        case Edit::Kind::ClearOrder:
            // ClearOrder shares this call because its coder list is empty, and setting an empty
            // order clears it. An edit of that kind must therefore carry no coders.
            policy.SetOrder(codecId, edit.coders);
            break;
        case Edit::Kind::Disable:
        case Edit::Kind::Enable:
            for (const std::string& name : edit.coders)
                policy.SetDisabled(codecId, name, edit.kind == Edit::Kind::Disable);
            break;
        case Edit::Kind::Exclusive:
            policy.SetExclusive(codecId, edit.coders.front(), true);
            break;
        case Edit::Kind::ClearExclusive:
            // SetExclusive takes a coder name even to clear the choice, so the current name is
            // read from the policy first.
            policy.SetExclusive(codecId, policy.GetExclusive(codecId), false);
            break;
        case Edit::Kind::Reset:
            policy.Reset(codecId);
            break;
        }
    });
    // Only an edit that went through has stored the names warned about.
    for (const std::string& name : unlisted)
        result.warnings.push_back(UnlistedCoderWarning(target, codecId, name));
    return result;
}

void ReportEdit(const EditResult& result, std::ostream& out, std::ostream& err)
{
    try {
        for (const auto& [key, value] : result.writes)
            out << "wrote " << ForTerminal(key) << " = " << ReportedValue(value) << '\n';
        if (result.writes.empty())
            out << "nothing written: the store already holds this policy\n";
        // Buffered output may fail only when it is written out, so the flush has to come before
        // the stream is tested.
        out.flush();
        if (!out)
            err << "codec-policy: warning: the edit is saved, but its report could not be written to standard "
                   "output\n";
        for (const std::string& warning : result.warnings)
            err << "codec-policy: warning: " << ForMessage(warning) << '\n';
    } catch (const std::exception& error) {
        err << "codec-policy: warning: the edit is saved, but its report could not be made: "
            << ForMessage(error.what()) << '\n';
    }
}

void ApplyEdit(const Target& target, const Edit& edit, bool strict)
{
    const EditResult result = RunEdit(target, edit, strict);
    ReportEdit(result, std::cout, std::cerr);
}

} // namespace CodecPolicyTool
