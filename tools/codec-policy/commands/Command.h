#pragma once

#include "commands/CommandLine.h"
#include "commands/Commands.h"
#include "commands/TargetOptions.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace CodecPolicyTool {

// An option as a help text lists it: its name as typed (with a value
// placeholder for a global option that takes one) and what it does.
struct OptionHelp {
    std::string name;
    std::string help;
    std::string value = {}; // for a command's own option that takes a value, its placeholder (e.g. "N")
};

// A global option that a command refuses, with the refusal and the line its help shows instead.
struct RefusedOption {
    std::string name; // e.g. "--encoders"
    std::string refusal;
    std::string help;
};

// What a command does to the store; the dispatcher prepares the target and judges lost output by it.
enum class CommandKind {
    Informs, // touches neither the catalogue nor the store; its target is empty
    Reads,   // opens the store read-only; its output is its work, so losing it is a failure
    Edits,   // commits an edit; once committed, a report that cannot be printed is only a warning
};

// One command of the tool: its syntax, its help and how it runs. The parser,
// the dispatcher and every help text are made from these.
struct Command {
    std::string name;
    std::vector<std::string> usages; // each after "codec-policy NAME "; empty for no arguments
    std::string summary;             // one line of the program's help, without a full stop
    std::string details;             // what `help NAME` adds after the summary; may be empty
    std::vector<OptionHelp> flags;   // the command's own options
    std::vector<RefusedOption> refused;
    CommandKind kind = CommandKind::Reads;
    // With --json, the document of a run refused or failed (storePath empty before the store is known), so
    // that a script reads one whatever happens; nullptr for a command that writes none then.
    void (*refusalDocument)(const Invocation&, const std::string& storePath, const std::string& message,
                            std::ostream&) = nullptr;
    void (*check)(const Invocation&) = nullptr; // throws Refusal for operands no usage allows
    // What the run needs of the catalogue; nullptr for FFmpeg's, which loads FFmpeg's module.
    CatalogueNeed (*catalogue)(const Invocation&) = nullptr;
    int (*run)(const Invocation&, const Target&) = nullptr; // returns the exit status
};

} // namespace CodecPolicyTool
