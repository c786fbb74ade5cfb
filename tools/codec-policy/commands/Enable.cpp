// codec-policy enable: disabled coders of a codec back in use.

#include "Command.h"
#include "EditCommand.h"
#include "UsageRefusals.h"

namespace CodecPolicyTool {
namespace {

void CheckEnable(const Invocation& invocation) { CheckCodecAndCoders(invocation, nullptr, false); }

int RunEnable(const Invocation& invocation, const Target& target)
{
    ApplyEdit(target, EditOf(invocation, Edit::Kind::Enable), invocation.options.strict);
    return 0;
}

} // namespace

const Command& EnableCommand()
{
    static const Command command{
        "enable",
        {"CODEC CODER..."},
        "Enable disabled coders of a codec again",
        "",
        {},
        {},
        CommandKind::Edits,
        CheckEnable,
        RunEnable,
    };
    return command;
}

} // namespace CodecPolicyTool
