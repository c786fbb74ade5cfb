// codec-policy disable: coders a codec must not use.

#include "commands/Command.h"
#include "commands/EditCommand.h"
#include "commands/UsageRefusals.h"

namespace CodecPolicyTool {
namespace {

// The null and the false are where exclusive passes "--none" and true: disable has no flag that
// stands in for its coders, and its usage allows several of them.
void CheckDisable(const Invocation& invocation) { CheckCodecAndCoders(invocation, nullptr, false); }

// EditOf takes the first operand as the codec, so there must be at least one. A refused or failed
// edit leaves by an exception, so 0 is returned only after a commit.
int RunDisable(const Invocation& invocation, const Target& target)
{
    ApplyEdit(target, EditOf(invocation, Edit::Kind::Disable), invocation.options.strict);
    return 0;
}

} // namespace

const Command& DisableCommand()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const Command command = [] {
        Command made;
        made.name = "disable";
        made.usages = {"CODEC CODER..."};
        made.summary = "Disable coders of a codec";
        made.kind = CommandKind::Edits;
        made.check = CheckDisable;
        made.run = RunDisable;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
