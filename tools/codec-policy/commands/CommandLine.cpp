/*
 * Turns the raw arguments into an Invocation and throws Refusal for anything the commands do not
 * accept. One pass over the arguments sorts them into the command's name, operands, global options
 * and command options. Because options may come before the command's name, that pass only collects
 * command options; whether they belong to the command is settled after the loop, when the name is
 * known. What counts as a command option, and whether it takes a value, comes from the flags of
 * the commands in CommandTable(). The command's own check and its refused global options come
 * last.
 */
#include "commands/CommandLine.h"

#include "commands/CommandTable.h"
#include "commands/UsageRefusals.h"
#include "process/Refusal.h"

#include <algorithm>

namespace CodecPolicyTool {
namespace {

// The first command's own option called name, or null.
const OptionHelp* CommandOption(const std::string& name)
{
    // The same option name may be declared by several commands, and the first in table order
    // answers for all of them. Whether a name takes a value must therefore be the same in every
    // command that declares it.
    for (const Command* command : CommandTable())
        for (const OptionHelp& flag : command->flags)
            if (name == flag.name)
                return &flag;
    return nullptr;
}

// An option without a value placeholder is a flag: --json has none, while --stream with its
// placeholder N takes a value.
bool IsCommandFlag(const std::string& name)
{
    const OptionHelp* option = CommandOption(name);
    return option != nullptr && option->value.empty();
}

bool IsValuedCommandOption(const std::string& name)
{
    const OptionHelp* option = CommandOption(name);
    return option != nullptr && !option->value.empty();
}

// Whether the global option name was given.
bool Given(const GlobalOptions& options, const std::string& name)
{
    // A name not listed here counts as not given, so a RefusedOption takes effect only for these
    // five names.
    if (name == "--encoders")
        return options.encoders;
    if (name == "--strict")
        return options.strict;
    if (name == "--store")
        return options.storePath.has_value();
    if (name == "--codecs")
        return options.codecList.has_value();
    return name == "--codecs-file" && options.codecFile.has_value();
}

} // namespace

Invocation ParseCommandLine(const std::vector<std::string>& args)
{
    Invocation invocation;
    ParseCommandLine(args, invocation);
    return invocation;
}

// Expects a fresh Invocation: operands are appended, and an option slot that is already filled is
// refused as given twice.
void ParseCommandLine(const std::vector<std::string>& args, Invocation& invocation)
{
    invocation.arguments = args;
    GlobalOptions& options = invocation.options;
    std::vector<std::string> commandFlags;
    std::vector<std::pair<std::string, std::string>> commandValues;
    std::string badOption;
    bool operandsOnly = false;
    for (std::size_t at = 0; at < args.size(); ++at) {
        const std::string& arg = args[at];
        // An empty argument and a lone "-" are operands, not options. After "--" the first word
        // can still be the command's name if none was seen yet.
        if (operandsOnly || arg.size() < 2 || arg[0] != '-') {
            if (!invocation.command.empty())
                invocation.operands.push_back(arg);
            else if (FindCommand(arg) != nullptr)
                invocation.command = arg;
            else
                throw Refusal("unknown command " + Quoted(arg) + CommandHint(arg) +
                              " (codec-policy --help lists them)");
            continue;
        }
        if (arg == "--") {
            operandsOnly = true;
            continue;
        }
        // Only arguments that start with "--" are split, at their first "=": --store=/a=b gives
        // the name --store and the value /a=b. Without "=", equals is npos and name is the whole
        // argument.
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        // Takes the text after "=" or else the next argument, whatever it looks like: --store
        // --json makes --json the path. The ++at keeps the loop from reading that argument again.
        const auto value = [&](std::optional<std::string>& slot, const char* what) {
            if (slot)
                throw Refusal(name + " is given twice");
            if (equals != std::string::npos)
                slot = arg.substr(equals + 1);
            else if (at + 1 < args.size())
                slot = args[++at];
            else
                throw Refusal(name + " needs " + what);
        };
        if (name == "--store") {
            value(options.storePath, "a PATH");
            if (options.storePath->empty())
                throw Refusal("--store needs a file path and was given an empty one; nothing changed");
        } else if (name == "--framework") {
            value(options.framework, "a framework, ffmpeg or gstreamer");
        } else if (name == "--codecs") {
            value(options.codecList, "a list of codec ids, ID,ID...");
        } else if (name == "--codecs-file") {
            value(options.codecFile, "a FILE (- for standard input)");
            if (options.codecFile->empty())
                throw Refusal("--codecs-file needs a file path and was given an empty one");
        } else if (equals != std::string::npos && (IsCommandFlag(name) || name == "--encoders" || name == "--strict" ||
                                                   name == "--help" || name == "--version")) {
            // This branch must stand before those that set the switches; otherwise --encoders=no
            // would turn encoders on.
            throw Refusal(name + " takes no value, yet was given " + Quoted(arg.substr(equals + 1)));
        } else if (name == "--encoders") {
            options.encoders = true;
        } else if (name == "--strict") {
            options.strict = true;
        } else if (name == "--help" || name == "-h") {
            invocation.help = true;
        } else if (name == "--version") {
            invocation.version = true;
        } else if (IsCommandFlag(name)) {
            commandFlags.push_back(name);
            // Entered before ownership is known, so that a refusal thrown further on still finds
            // --json here.
            invocation.flags.insert(name); // checked against the command's own below
        } else if (IsValuedCommandOption(name)) {
            // A new slot for each occurrence keeps the "given twice" refusal from firing, so a
            // command option can repeat: --stream 0 --stream 2 stores both values, in order.
            std::optional<std::string> given;
            value(given, ("a value, " + CommandOption(name)->value).c_str());
            commandValues.emplace_back(name, *given);
        } else if (badOption.empty()) {
            // Only the first unknown option is kept, and it is refused after the loop. That lets a
            // later --help win, and lets the hint name a command that follows the option.
            badOption = arg;
        }
    }
    if (options.codecList && options.codecFile)
        throw Refusal("--codecs and --codecs-file both replace the catalogue; give one of them");
    // A request for help or the version skips the remaining checks, so the command may be empty,
    // and command option values are not copied into invocation.values.
    if (invocation.help || invocation.version)
        return;

    const std::string hint =
        invocation.command.empty() ? "(codec-policy --help lists them)" : UsageHint(invocation.command);
    if (!badOption.empty())
        throw Refusal("unknown option " + Quoted(badOption) + " " + hint);
    if (invocation.command.empty())
        throw Refusal("a command is required (codec-policy --help lists them)");
    // Not null: command is set only to a name that FindCommand has found.
    const Command& syntax = *FindCommand(invocation.command);
    for (const std::string& flag : commandFlags) {
        const bool own = std::any_of(syntax.flags.begin(), syntax.flags.end(),
                                     [&](const OptionHelp& candidate) { return flag == candidate.name; });
        if (!own)
            throw Refusal("option " + flag + " does not apply to " + invocation.command + " " + hint);
        invocation.flags.insert(flag);
    }
    for (const std::pair<std::string, std::string>& given : commandValues) {
        const bool own = std::any_of(syntax.flags.begin(), syntax.flags.end(),
                                     [&](const OptionHelp& candidate) { return given.first == candidate.name; });
        if (!own)
            throw Refusal("option " + given.first + " does not apply to " + invocation.command + " " + hint);
        invocation.values[given.first].push_back(given.second);
    }
    // Called without a null test, so every command that can be named here must set check. By now
    // flags and values are complete, and check can rely on them.
    syntax.check(invocation);
    for (const RefusedOption& refused : syntax.refused)
        if (Given(options, refused.name))
            throw Refusal(refused.refusal);
}

} // namespace CodecPolicyTool
