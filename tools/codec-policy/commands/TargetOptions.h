#pragma once

#include "commands/CommandLine.h"
#include "commands/Commands.h"

namespace CodecPolicyTool {

// Sets the catalogue the options ask for and says which store and policy a command works on.
Target PrepareTarget(const GlobalOptions& options);

} // namespace CodecPolicyTool
