/*
 * Turns the program's arguments into an Invocation, or throws Refusal with a message for the user,
 * and builds the help text. One table of commands drives all of it: the names that can be typed,
 * the flags and operand check of each, the help rows and the suggestions for a mistyped name.
 * Arguments are read from left to right, with options allowed before or after the command; its
 * flags and the first unknown option are held back until the command is known. Nothing here
 * touches the store, so a refusal comes before any edit.
 */
#include "CommandLine.h"

#include "Escaping.h"
#include "Framework.h"
#include "Refusal.h"
#include "Shortening.h"
#include "Suggestions.h"

#include <algorithm>

namespace CodecPolicyTool {
namespace {

struct Flag {
    const char* name;
    const char* help;
};

// What a command takes: its usage lines, its own flags, and how many operands.
struct CommandSyntax {
    const char* name;
    std::vector<const char*> usages; // each after "codec-policy NAME "
    const char* summary;
    std::vector<Flag> flags;
    // Runs last, when operands and flags are filled in. It returns if they fit the command and
    // throws Refusal otherwise.
    void (*check)(const Invocation&);
};

std::string Quoted(const std::string& text) { return QuotedForMessage(text); }

std::string UsageHint(const std::string& command) { return "(`codec-policy " + command + " --help` shows its usage)"; }

// The index must be below the number of operands, which callers make sure of by testing the size
// first. Being noreturn, it can end a check without a return after it.
[[noreturn]] void Unexpected(const Invocation& invocation, std::size_t index, const std::string& takes)
{
    throw Refusal("unexpected argument " + Quoted(invocation.operands[index]) + ": " + invocation.command + " takes " +
                  takes + " " + UsageHint(invocation.command));
}

void RequireCodec(const Invocation& invocation)
{
    if (invocation.operands.empty())
        throw Refusal(invocation.command + " needs a CODEC " + UsageHint(invocation.command));
}

void CheckNone(const Invocation& invocation)
{
    if (!invocation.operands.empty())
        Unexpected(invocation, 0, "no arguments");
}

void CheckShow(const Invocation& invocation)
{
    // Leaving out both is fine, as show then lists the codecs with a stored policy. Only the two
    // together contradict each other.
    if (invocation.Has("--all") && !invocation.operands.empty())
        throw Refusal("show --all lists every codec and takes no CODEC, yet " + Quoted(invocation.operands.front()) +
                      " was given");
}

void CheckSome(const Invocation& invocation, const char* what)
{
    if (invocation.operands.empty())
        throw Refusal(invocation.command + " needs at least one " + what + " " + UsageHint(invocation.command));
}

void CheckCoders(const Invocation& invocation) { CheckSome(invocation, "CODEC"); }

void CheckProbe(const Invocation& invocation) { CheckSome(invocation, "FILE"); }

// CODEC then either CODER... or the flag that stands for them.
void CheckCodecAndCoders(const Invocation& invocation, const char* instead, bool oneCoder)
{
    // From here on operands[0] is the CODEC, so the counts below are one more than the number of
    // coders. It also means that "order --clear" without a codec is refused.
    RequireCodec(invocation);
    const std::string command = invocation.command;
    if (instead != nullptr && invocation.Has(instead)) {
        // The flag stands in place of the coders, so only the CODEC may remain: "order hevc
        // --clear" passes, while "order hevc x --clear" is refused and names x.
        if (invocation.operands.size() > 1)
            throw Refusal(command + " " + instead + " takes no CODER, yet " + Quoted(invocation.operands[1]) +
                          " was given");
        return;
    }
    if (invocation.operands.size() < 2)
        throw Refusal(command + " needs " + (oneCoder ? "a CODER" : "at least one CODER") +
                      (instead != nullptr ? std::string(" or ") + instead : std::string()) + " after the CODEC " +
                      UsageHint(command));
    // CODEC and one CODER make two operands, so the first one too many is at index 2.
    if (oneCoder && invocation.operands.size() > 2)
        Unexpected(invocation, 2, "one CODER");
}

void CheckOrder(const Invocation& invocation) { CheckCodecAndCoders(invocation, "--clear", false); }

void CheckDisableOrEnable(const Invocation& invocation) { CheckCodecAndCoders(invocation, nullptr, false); }

void CheckExclusive(const Invocation& invocation) { CheckCodecAndCoders(invocation, "--none", true); }

void CheckReset(const Invocation& invocation)
{
    RequireCodec(invocation);
    if (invocation.operands.size() > 1)
        Unexpected(invocation, 1, "one CODEC");
}

// Declared ahead because the table holds the address of CheckHelp, while CheckHelp itself looks
// names up in that table.
const CommandSyntax* FindCommand(const std::string& name);

std::string CommandHint(const std::string& typed);

void CheckHelp(const Invocation& invocation)
{
    if (invocation.operands.size() > 1)
        Unexpected(invocation, 1, "at most one COMMAND");
    if (!invocation.operands.empty() && FindCommand(invocation.operands.front()) == nullptr)
        throw Refusal("unknown command " + Quoted(invocation.operands.front()) +
                      CommandHint(invocation.operands.front()) + " (codec-policy --help lists them)");
}

const std::vector<CommandSyntax>& Commands()
{
    // Built on the first call and never changed afterwards, so the pointers FindCommand returns
    // into it stay valid until the program ends. A command added here shows up in parsing, help
    // and suggestions by itself, but its own flags must be in its row or they are refused.
    static const std::vector<CommandSyntax> commands{
        {"help", {"[COMMAND]"}, "Print the help of the program, or of one command", {}, CheckHelp},
        {"codecs",
         {"[--names]"},
         HasFramework() ? "List the codec catalogue, with each codec's number of FFmpeg decoders and encoders"
                        : "List the codec catalogue",
         {{"--names", "one codec id per line and nothing else, for scripts"}},
         CheckNone},
        {"show",
         {"[CODEC...] [--all] [--json]"},
         "Print the stored policy, one row per codec (without CODEC: each codec with a stored policy)",
         {{"--all", "every codec of the catalogue"}, {"--json", "a JSON document instead of a table"}},
         CheckShow},
        {"coders",
         {"CODEC... [--json]"},
         "Show each coder FFmpeg has for a codec, its flags and its state under the stored policy",
         {{"--json", "a JSON document instead of text"}},
         CheckCoders},
        {"probe",
         {"FILE... [--json]"},
         "Decode the first frame of each stream of media files under the stored decoder policy",
         {{"--json", "a JSON document instead of text"}},
         CheckProbe},
        {"order",
         {"CODEC CODER...", "CODEC --clear"},
         "Set a codec's preference order of coders, or clear it",
         {{"--clear", "clear the order alone; the disabled coders and the exclusive coder stay"}},
         CheckOrder},
        {"disable", {"CODEC CODER..."}, "Disable coders of a codec", {}, CheckDisableOrEnable},
        {"enable", {"CODEC CODER..."}, "Enable disabled coders of a codec again", {}, CheckDisableOrEnable},
        {"exclusive",
         {"CODEC CODER", "CODEC --none"},
         "Make one coder the exclusive choice of a codec, or clear the choice",
         {{"--none", "clear the exclusive choice"}},
         CheckExclusive},
        {"reset", {"CODEC"}, "Clear a codec's order, disabled coders and exclusive choice", {}, CheckReset},
        {"dump", {""}, "Print every stored key and value, escaping unprintable bytes", {}, CheckNone},
    };
    return commands;
}

const CommandSyntax* FindCommand(const std::string& name)
{
    for (const CommandSyntax& syntax : Commands())
        if (name == syntax.name)
            return &syntax;
    return nullptr;
}

// Offers the table's names that come close to what was typed. The result is appended directly to
// the message, between the quoted name and the bracketed pointer to the help.
std::string CommandHint(const std::string& typed)
{
    std::vector<std::string> names;
    for (const CommandSyntax& syntax : Commands())
        names.emplace_back(syntax.name);
    return DidYouMean(Suggest(typed, names));
}

// Asks whether some command has this flag, not whether the current one does. The parser can thus
// tell a flag given to the wrong command from an option that does not exist, and word the two
// refusals differently.
bool IsCommandFlag(const std::string& name)
{
    for (const CommandSyntax& syntax : Commands())
        for (const Flag& flag : syntax.flags)
            if (name == flag.name)
                return true;
    return false;
}

// Aligns the right column behind the longest left entry: two spaces, the entry padded to that
// width, then three more. With "--codecs-file FILE" as the longest, 18 characters, explanations
// start after 23, which is the width + 5 used to indent continued lines.
void AppendRows(std::string& text, const std::vector<std::pair<std::string, std::string>>& rows)
{
    std::size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.first.size());
    // A line break in the right column continues it under itself.
    const std::string indent(width + 5, ' ');
    for (const auto& [left, right] : rows) {
        std::string explained;
        for (const char c : right)
            explained += c == '\n' ? "\n" + indent : std::string(1, c);
        // The width is the maximum over these same rows, so the subtraction cannot wrap below
        // zero. A row without an explanation gets no padding and so no trailing blanks.
        text += "  " + left + (explained.empty() ? "" : std::string(width - left.size() + 3, ' ') + explained) + "\n";
    }
}

std::string GlobalOptionsHelp()
{
    std::string text = "\nOptions, before or after the command:\n";
    AppendRows(
        text,
        {
            {"--store PATH", "the settings file, a plain file path (default:\n"
                             "$XDG_CONFIG_HOME/codec-policy/settings.db, else ~/.config/codec-policy/settings.db)"},
            {"--encoders", "work on the encoder policy (default: the decoder policy)"},
            {"--codecs ID,ID...", HasFramework() ? "replace FFmpeg's codec catalogue with these ids\n(coder "
                                                   "names are then not checked)"
                                                 : "replace the built-in codec catalogue with these ids"},
            {"--codecs-file FILE", "the same with one codec id per line of FILE; - reads standard input"},
            {"--strict", "refuse an edit that names a coder FFmpeg does not list for the codec"},
            {"-h, --help", "print this help"},
            {"--version", "print the version"},
            {"--", "every argument after it is an operand, even one that starts with -"},
        });
    return text;
}

} // namespace

std::string HelpText(const std::string& command)
{
    std::string text;
    // A name that is not in the table, such as that of an invocation without a command, falls
    // through to the help of the whole program.
    if (const CommandSyntax* syntax = FindCommand(command); syntax != nullptr) {
        // Further usages start with seven spaces, the length of "Usage: ", so that they line up
        // under the first. A usage without any characters adds no space after the command's name.
        const char* lead = "Usage: ";
        for (const char* usage : syntax->usages) {
            text += lead + std::string("codec-policy ") + syntax->name + (*usage != '\0' ? " " : "") + usage + "\n";
            lead = "       ";
        }
        text += syntax->summary + std::string(".\n");
        if (!syntax->flags.empty()) {
            text += "\nOptions of " + std::string(syntax->name) + ":\n";
            std::vector<std::pair<std::string, std::string>> rows;
            for (const Flag& flag : syntax->flags)
                rows.emplace_back(flag.name, flag.help);
            AppendRows(text, rows);
        }
        return text + GlobalOptionsHelp();
    }
    text = "Usage: codec-policy COMMAND [ARGUMENTS...] [OPTIONS]\n"
           "Shows and edits the codec policy that an application keeps in its settings store.\n"
           "\nCommands:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    // A command with two usages, such as order, takes two rows, and the summary stands beside the
    // first only. The comparison with front() is one of pointers, not of texts.
    for (const CommandSyntax& syntax : Commands())
        for (const char* usage : syntax.usages)
            rows.emplace_back(std::string(syntax.name) + (*usage != '\0' ? " " : "") + usage,
                              usage == syntax.usages.front() ? syntax.summary : "");
    AppendRows(text, rows);
    text += GlobalOptionsHelp();
    text += "\nExit status: 0 when the command did its work (an edit that was saved counts, even if its report\n"
            "could not be printed); 1 when reading or writing the store failed after it was opened (nothing was\n"
            "saved); 2 for bad arguments or a store that cannot be opened (nothing changed).\n";
    return text;
}

// Problems that need no knowledge of the command are thrown inside the loop, as they are met.
// Those that depend on it wait until the loop has ended, because the command may come after its
// flags, as in "--json probe FILE".
Invocation ParseCommandLine(const std::vector<std::string>& args)
{
    Invocation invocation;
    GlobalOptions& options = invocation.options;
    std::vector<std::string> commandFlags;
    // Keeps just the first unknown option. Reporting it late lets --help win over it and lets the
    // hint name the command, even one typed after the option.
    std::string badOption;
    bool operandsOnly = false;
    for (std::size_t at = 0; at < args.size(); ++at) {
        const std::string& arg = args[at];
        // A lone "-" or an empty argument is too short to be an option and counts as an operand.
        // The first such argument has to be the command, even after "--"; later ones are operands
        // even if they spell a command, as in "help probe".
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
        // Only long options are split, and at the first "=": "--store=a=b" gives the name --store
        // and the value a=b. With npos, substr keeps the whole argument as the name, so "-h=x"
        // stays in one piece and ends up as an unknown option.
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        // Takes the value from behind the "=" or else from the next argument, moving the loop's
        // index on so that it is not read again. The next argument is taken whatever it looks
        // like: "--codecs-file -" works, and "--store --json" names a file called --json. A slot
        // already filled is refused, even if it was filled with an empty value.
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
        } else if (name == "--codecs") {
            // An empty list is not refused here, unlike an empty path; SplitCodecIds does that, as
            // its first id is then empty.
            value(options.codecList, "a list of codec ids, ID,ID...");
        } else if (name == "--codecs-file") {
            value(options.codecFile, "a FILE (- for standard input)");
            if (options.codecFile->empty())
                throw Refusal("--codecs-file needs a file path and was given an empty one");
        } else if (equals != std::string::npos && (IsCommandFlag(name) || name == "--encoders" || name == "--strict" ||
                                                   name == "--help" || name == "--version")) {
            // This has to come before the branches for plain flags. They compare the name alone,
            // without the part behind "=", so "--json=1" would otherwise pass as --json and lose
            // its value without a word.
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
            // Whether the flag belongs to the command cannot be told yet, so it is only collected.
            commandFlags.push_back(name);
        } else if (badOption.empty()) {
            badOption = arg;
        }
    }
    // Stands before the return for --help, so this conflict is refused even when help was asked
    // for, as are the errors thrown in the loop.
    if (options.codecList && options.codecFile)
        throw Refusal("--codecs and --codecs-file both replace the catalogue; give one of them");
    // The command may be empty here and its flags and operands are unchecked, so callers have to
    // look at help and version before they use the rest. "--help --bogus" therefore gives help and
    // no refusal.
    if (invocation.help || invocation.version)
        return invocation;

    const std::string hint =
        invocation.command.empty() ? "(codec-policy --help lists them)" : UsageHint(invocation.command);
    if (!badOption.empty())
        throw Refusal("unknown option " + Quoted(badOption) + " " + hint);
    if (invocation.command.empty())
        throw Refusal("a command is required (codec-policy --help lists them)");
    // The lookup cannot give null: the command is not empty at this point, and the loop set it
    // only after finding it in the table.
    const CommandSyntax& syntax = *FindCommand(invocation.command);
    for (const std::string& flag : commandFlags) {
        // Compares with this command's own flags, so "probe --all" is refused here although --all
        // is a flag of show.
        const bool own = std::any_of(syntax.flags.begin(), syntax.flags.end(),
                                     [&](const Flag& candidate) { return flag == candidate.name; });
        if (!own)
            throw Refusal("option " + flag + " does not apply to " + invocation.command + " " + hint);
        invocation.flags.insert(flag);
    }
    // Must follow the loop above, since checks such as that of show ask Has("--all") and would
    // miss a flag not yet inserted.
    syntax.check(invocation);
    return invocation;
}

} // namespace CodecPolicyTool
