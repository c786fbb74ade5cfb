// codec-policy exclusive: the one coder a codec uses, with no fallback.

#include "commands/Command.h"
#include "commands/EditCommand.h"
#include "commands/UsageRefusals.h"
#include "process/Refusal.h"

namespace CodecPolicyTool {
namespace {

void CheckExclusive(const Invocation& invocation) { CheckCodecAndCoders(invocation, "--none", true); }

int RunExclusive(const Invocation& invocation, const Target& target)
{
    if (invocation.Has("--none")) {
        ApplyEdit(target, {Edit::Kind::ClearExclusive, invocation.operands.front(), {}, invocation.arguments},
                  invocation.options.strict);
        return 0;
    }
    if (invocation.operands[1].empty())
        throw Refusal("the exclusive coder name cannot be empty; use --none to clear the choice");
    ApplyEdit(target, EditOf(invocation, Edit::Kind::Exclusive), invocation.options.strict);
    return 0;
}

} // namespace

const Command& ExclusiveCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "exclusive";
        made.usages = {"CODEC CODER", "CODEC --none"};
        made.summary = "Make one coder a codec's exclusive choice, or clear the choice";
        made.details = "The exclusive coder is the only candidate, with no fallback.";
        made.flags = {{"--none", "clear the exclusive choice"}};
        made.kind = CommandKind::Edits;
        made.check = CheckExclusive;
        made.run = RunExclusive;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
