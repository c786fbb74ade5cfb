// codec-policy reset: a codec back to no stored policy.

#include "commands/Command.h"
#include "commands/EditCommand.h"
#include "commands/UsageRefusals.h"

namespace CodecPolicyTool {
namespace {

void CheckReset(const Invocation& invocation)
{
    RequireCodec(invocation);
    if (invocation.operands.size() > 1)
        Unexpected(invocation, 1, "one CODEC");
}

int RunReset(const Invocation& invocation, const Target& target)
{
    ApplyEdit(target, {Edit::Kind::Reset, invocation.operands.front(), {}}, invocation.options.strict);
    return 0;
}

} // namespace

const Command& ResetCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "reset";
        made.usages = {"CODEC"};
        made.summary = "Clear a codec's order, disabled coders and exclusive choice";
        made.kind = CommandKind::Edits;
        made.check = CheckReset;
        made.run = RunReset;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
