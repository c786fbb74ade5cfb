/*
 * Builds help texts from the command table and the table of global options, so a new command or
 * flag shows up without an edit here. HelpText picks between one command's help and the program's,
 * and both end in the same list of global options. The lists go through AppendRows, which lines up
 * their columns, and running text goes through Wrapped.
 */
#include "commands/HelpText.h"

#include "commands/CommandTable.h"
#include "text/Filling.h"
#include "text/TextWidth.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace CodecPolicyTool {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// text filled into lines of at most HELP_WIDTH columns (see Filled).
std::string Wrapped(const std::string& text, std::size_t indent) { return Filled(text, indent, HELP_WIDTH); }

// Works in two passes, since the right column can be placed only once the widest left cell is
// known. With the names "help" and "disable" the width is 7: "help" gets 7 - 4 + 3 = 6 spaces, and
// both descriptions start after 2 + 7 + 3 = 12 columns, the same as the indent of width + 5.
void AppendRows(std::string& text, const Rows& rows)
{
    std::size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, DisplayWidth(row.first));
    for (const auto& [left, right] : rows) {
        text += "  " + left;
        // A row without a description gets no padding, so no line ends in spaces.
        if (!right.empty())
            text += std::string(width - DisplayWidth(left) + 3, ' ') + Wrapped(right, width + 5);
        text += "\n";
    }
}

// The global options, each the way command takes it; for the program's help, command is null.
std::string GlobalOptionsHelp(const Command* command)
{
    // A command may refuse a global option, and its own wording then replaces the general help.
    // The match is on the bare name or on the name followed by a space, so an option listed with a
    // value is found too, but not a longer option that merely begins the same.
    Rows rows;
    for (const OptionHelp& option : GlobalOptionTable()) {
        std::string help = option.help;
        if (command != nullptr)
            for (const RefusedOption& refused : command->refused)
                if (option.name == refused.name || option.name.rfind(refused.name + " ", 0) == 0)
                    help = refused.help;
        rows.emplace_back(option.name, help);
    }
    std::string text = "\nOptions, before or after the command:\n";
    AppendRows(text, rows);
    return text;
}

std::string CommandHelp(const Command& command)
{
    std::string text;
    const char* lead = "Usage: ";
    for (const std::string& usage : command.usages) {
        text += lead + std::string("codec-policy ") + command.name + (usage.empty() ? "" : " ") + usage + "\n";
        // Seven spaces, as long as "Usage: ", so that further usages line up under the first.
        lead = "       ";
    }
    text += Wrapped(command.summary + "." + (command.details.empty() ? "" : " " + command.details), 0) + "\n";
    if (!command.flags.empty()) {
        text += "\nOptions of " + command.name + ":\n";
        Rows rows;
        // A flag that takes a value shows it after the name, and that longer text counts towards
        // the column width.
        for (const OptionHelp& flag : command.flags)
            rows.emplace_back(flag.value.empty() ? flag.name : flag.name + " " + flag.value, flag.help);
        AppendRows(text, rows);
    }
    return text + GlobalOptionsHelp(&command);
}

} // namespace

// A name that FindCommand does not know gets the program's help, so a caller that wants an error
// must check the name first.
std::string HelpText(const std::string& command)
{
    if (const Command* found = FindCommand(command); found != nullptr)
        return CommandHelp(*found);
    std::string text = "Usage: codec-policy COMMAND [ARGUMENTS...] [OPTIONS]\n" +
                       Wrapped("Shows and edits the codec policy that an application keeps in its settings store.", 0) +
                       "\n\nCommands:\n";
    Rows rows;
    for (const Command* each : CommandTable())
        rows.emplace_back(each->name, each->summary);
    AppendRows(text, rows);
    text += "\n" + Wrapped("`codec-policy help COMMAND` shows the usage and the options of a command.", 0) + "\n";
    text += GlobalOptionsHelp(nullptr);
    text += "\n" +
            Wrapped("Exit status: 0 when the command did its work (an edit that was saved counts, even if its report "
                    "could not be printed); 1 when reading or writing the store failed after it was opened (nothing "
                    "was saved); 2 for bad arguments or a store that cannot be opened or is damaged (nothing changed).",
                    0) +
            "\n";
    return text;
}

} // namespace CodecPolicyTool
