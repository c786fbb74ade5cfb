// codec-policy order: a codec's preference order of coders.

#include "commands/Command.h"
#include "commands/EditCommand.h"
#include "commands/UsageRefusals.h"

namespace CodecPolicyTool {
namespace {

// Passing false for oneCoder leaves the number of coders open: `order h264 a b c` passes, `order
// h264` is refused, and `order h264 --clear` passes without a coder.
void CheckOrder(const Invocation& invocation) { CheckCodecAndCoders(invocation, "--clear", false); }

int RunOrder(const Invocation& invocation, const Target& target)
{
    const bool clear = invocation.Has("--clear");
    // CheckOrder refuses a coder beside --clear, so an invocation that passed it reaches a
    // ClearOrder edit with the CODEC as its one operand.
    ApplyEdit(target, EditOf(invocation, clear ? Edit::Kind::ClearOrder : Edit::Kind::Order),
              invocation.options.strict);
    return 0;
}

} // namespace

const Command& OrderCommand()
{
    // The command is built once, on the first call, and the returned reference stays valid until
    // the program exits.
    static const Command command = [] {
        Command made;
        made.name = "order";
        made.usages = {"CODEC CODER...", "CODEC --clear"};
        made.summary = "Set a codec's preference order of coders, or clear it";
        made.details = "A coder named twice is refused. The disabled coders and the exclusive coder stay as they are.";
        made.flags = {{"--clear", "clear the order alone; the disabled coders and the exclusive coder stay"}};
        made.kind = CommandKind::Edits;
        made.check = CheckOrder;
        made.run = RunOrder;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
