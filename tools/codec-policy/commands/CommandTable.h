#pragma once

#include "commands/Command.h"

#include <string>
#include <vector>

namespace CodecPolicyTool {

// Every command of the tool, in the order the program's help lists them.
const std::vector<const Command*>& CommandTable();

// The command called name, or null.
const Command* FindCommand(const std::string& name);

// For a name that is no command: "; did you mean "NAME"?" naming the nearest
// command, or nothing when none is near.
std::string CommandHint(const std::string& typed);

// The options that every command takes, before or after its name, as the help lists them.
const std::vector<OptionHelp>& GlobalOptionTable();

} // namespace CodecPolicyTool
