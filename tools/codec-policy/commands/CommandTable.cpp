// The one list of the tool's commands and global options.

#include "commands/CommandTable.h"

#include "frameworks/ffmpeg/Framework.h"
#include "text/Suggestions.h"

namespace CodecPolicyTool {

// Each defined in its own file under commands/.
const Command& HelpCommand();
// A new command needs both a declaration here and an entry in CommandTable(); without the entry
// neither FindCommand nor the option lookup of the parser sees it.
const Command& CodecsCommand();
const Command& ShowCommand();
const Command& CodersCommand();
const Command& ProbeCommand();
const Command& DecodeCommand();
const Command& TranscodeCommand();
const Command& OrderCommand();
const Command& DisableCommand();
const Command& EnableCommand();
const Command& ExclusiveCommand();
const Command& ResetCommand();
const Command& DumpCommand();
const Command& ExportCommand();
const Command& ImportCommand();
const Command& UndoCommand();
const Command& LogCommand();

const std::vector<const Command*>& CommandTable()
{
    // Built on the first call, which in turn builds the commands, so nothing depends on the order
    // in which source files initialise their statics. A command must not call CommandTable() while
    // it is being built, as that would re-enter this initialisation. The pointers require each
    // function to return an object that lives as long as the program.
    static const std::vector<const Command*> table{
        &HelpCommand(),      &CodecsCommand(),    &ShowCommand(),  &CodersCommand(),  &ProbeCommand(),
        &DecodeCommand(),    &TranscodeCommand(), &OrderCommand(), &DisableCommand(), &EnableCommand(),
        &ExclusiveCommand(), &ResetCommand(),     &UndoCommand(),  &LogCommand(),     &DumpCommand(),
        &ExportCommand(),    &ImportCommand(),
    };
    return table;
}

const Command* FindCommand(const std::string& name)
{
    // The match is exact and case-sensitive; near misses are left to CommandHint.
    for (const Command* command : CommandTable())
        if (name == command->name)
            return command;
    return nullptr;
}

std::string CommandHint(const std::string& typed)
{
    std::vector<std::string> names;
    for (const Command* command : CommandTable())
        names.emplace_back(command->name);
    return DidYouMean(Suggest(typed, names));
}

const std::vector<OptionHelp>& GlobalOptionTable()
{
    // Texts for the help only as far as parsing goes: ParseCommandLine compares option names
    // itself and does not read this table, so a new global option has to be added in both places.
    // The name includes its placeholder, as in "--store PATH". HasFramework() is asked once, on
    // the first call, and its answer then stays in the text.
    static const std::vector<OptionHelp> options{
        {"--store PATH", "the settings file, a plain file path (default: "
                         "$XDG_CONFIG_HOME/codec-policy/settings.db, else ~/.config/codec-policy/settings.db)"},
        {"--encoders", "work on the encoder policy (default: the decoder policy)"},
        {"--codecs ID,ID...", HasFramework()
                                  ? "replace FFmpeg's codec catalogue with these ids (coder names are then not checked)"
                                  : "replace the built-in codec catalogue with these ids"},
        {"--codecs-file FILE", "the same with one codec id per line of FILE; - reads standard input"},
        {"--strict", "refuse an edit that names a coder FFmpeg does not list for the codec"},
        {"--framework NAME", "whose coders codecs, coders and probe show: ffmpeg (default) or gstreamer"},
        {"-h, --help", "print this help"},
        {"--version", "print the version"},
        {"--", "every argument after it is an operand, even one that starts with -"},
    };
    return options;
}

} // namespace CodecPolicyTool
