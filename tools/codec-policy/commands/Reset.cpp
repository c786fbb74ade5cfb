// codec-policy reset: a codec back to no stored policy.

#include "Command.h"
#include "EditCommand.h"
#include "UsageRefusals.h"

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
    static const Command command{
        "reset",
        {"CODEC"},
        "Clear a codec's order, disabled coders and exclusive choice",
        "",
        {},
        {},
        CommandKind::Edits,
        CheckReset,
        RunReset,
    };
    return command;
}

} // namespace CodecPolicyTool
