// codec-policy help: the help of the program, or of one command.

#include "commands/Command.h"
#include "commands/CommandTable.h"
#include "commands/HelpText.h"
#include "commands/UsageRefusals.h"
#include "process/Refusal.h"

#include <iostream>

namespace CodecPolicyTool {
namespace {

// Does the whole check of the name here, because HelpText does not report an unknown one: it falls
// back to the program's help, which would hide a typing mistake.
void CheckHelp(const Invocation& invocation)
{
    if (invocation.operands.size() > 1)
        Unexpected(invocation, 1, "at most one COMMAND");
    // The empty case is tested first, since front() needs an operand and plain "help" is valid.
    if (!invocation.operands.empty() && FindCommand(invocation.operands.front()) == nullptr)
        throw Refusal("unknown command " + Quoted(invocation.operands.front()) +
                      CommandHint(invocation.operands.front()) + " (codec-policy --help lists them)");
}

// The target is unused, as help needs no store. Without an operand an empty name is passed on,
// which selects the program's help.
int RunHelp(const Invocation& invocation, const Target&)
{
    std::cout << HelpText(invocation.operands.empty() ? std::string() : invocation.operands.front());
    return 0;
}

} // namespace

const Command& HelpCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "help";
        made.usages = {"[COMMAND]"};
        made.summary = "Print the help of the program, or of one command";
        made.kind = CommandKind::Informs;
        made.check = CheckHelp;
        made.run = RunHelp;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
