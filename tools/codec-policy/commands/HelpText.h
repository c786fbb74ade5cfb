#pragma once

#include <cstddef>
#include <string>

namespace CodecPolicyTool {

// Columns that a help text may take on a terminal.
constexpr std::size_t HELP_WIDTH = 80;

// The help of one command, or of the program for an empty command; every help lists the global options.
// Made from the command table, with every line at most HELP_WIDTH columns.
std::string HelpText(const std::string& command);

} // namespace CodecPolicyTool
