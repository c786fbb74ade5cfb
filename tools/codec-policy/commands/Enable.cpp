// codec-policy enable: disabled coders of a codec back in use.

#include "commands/Command.h"
#include "commands/EditCommand.h"
#include "commands/UsageRefusals.h"

namespace CodecPolicyTool {
namespace {

// Takes the same operands as disable: a codec and its coders, with no flag in place of the coders.
void CheckEnable(const Invocation& invocation) { CheckCodecAndCoders(invocation, nullptr, false); }

// Differs from disable only in the kind of edit, which makes RunEdit pass false to SetDisabled for
// each named coder. With strict, a name not listed for the codec is refused instead of warned
// about.
int RunEnable(const Invocation& invocation, const Target& target)
{
    ApplyEdit(target, EditOf(invocation, Edit::Kind::Enable), invocation.options.strict);
    return 0;
}

} // namespace

const Command& EnableCommand()
{
    // A local static, so the command exists once and is made when it is first asked for.
    static const Command command = [] {
        Command made;
        made.name = "enable";
        made.usages = {"CODEC CODER..."};
        made.summary = "Enable disabled coders of a codec again";
        made.kind = CommandKind::Edits;
        made.check = CheckEnable;
        made.run = RunEnable;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
