// codec-policy exclusive: the one coder a codec uses, with no fallback.

#include "commands/Command.h"
#include "commands/EditCommand.h"
#include "commands/UsageRefusals.h"
#include "process/Refusal.h"
#include "text/Escaping.h"
#include "text/Shortening.h"

#include <Dravik/Host/CoderClasses.h>

namespace CodecPolicyTool {
namespace {

// Names --none as the flag that replaces the coder and passes true where disable and enable pass
// false, in line with the two usages: one coder, or --none.
void CheckExclusive(const Invocation& invocation) { CheckCodecAndCoders(invocation, "--none", true); }

int RunExclusive(const Invocation& invocation, const Target& target)
{
    // Has to come first, because with --none there is no second operand for the checks below to
    // read. The edit is built with an empty coder list, as clearing needs no name.
    if (invocation.Has("--none")) {
        ApplyEdit(target, {Edit::Kind::ClearExclusive, invocation.operands.front(), {}, invocation.arguments},
                  invocation.options.strict);
        return 0;
    }
    if (invocation.operands[1].empty())
        throw Refusal("the exclusive coder name cannot be empty; use --none to clear the choice");
    // RunEdit does not put an exclusive coder through its check for list names, so a class has to
    // be caught here. For example, "exclusive h264 @hardware" is refused, and the message offers
    // "codec-policy order h264 @hardware" instead.
    if (const std::string& named = invocation.operands[1]; Dravik::Host::IsCoderClassName(named))
        throw Refusal(QuotedForMessage(named) +
                      " names a class of coders, and an exclusive coder is one coder; use order to try a class's "
                      "coders first (codec-policy order " +
                      ForTerminal(invocation.operands[0]) + " " + ForTerminal(named) +
                      ") or disable to rule a class out; nothing changed");
    // The edit has exactly the one coder that RunEdit reads with front(), and an empty name has
    // been refused by now.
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
        made.details = "The exclusive coder is the only candidate, with no fallback. It is one coder: a class of "
                       "coders (@hardware) is refused; order or disable take classes.";
        made.flags = {{"--none", "clear the exclusive choice"}};
        made.kind = CommandKind::Edits;
        made.check = CheckExclusive;
        made.run = RunExclusive;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
