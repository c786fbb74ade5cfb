// codec-policy disable: coders a codec must not use.

#include "Command.h"
#include "EditCommand.h"
#include "UsageRefusals.h"

namespace CodecPolicyTool {
namespace {

void CheckDisable(const Invocation& invocation) { CheckCodecAndCoders(invocation, nullptr, false); }

int RunDisable(const Invocation& invocation, const Target& target)
{
    ApplyEdit(target, EditOf(invocation, Edit::Kind::Disable), invocation.options.strict);
    return 0;
}

} // namespace

const Command& DisableCommand()
{
    static const Command command{
        "disable",
        {"CODEC CODER..."},
        "Disable coders of a codec",
        "",
        {},
        {},
        CommandKind::Edits,
        CheckDisable,
        RunDisable,
    };
    return command;
}

} // namespace CodecPolicyTool
