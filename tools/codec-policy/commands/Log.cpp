// codec-policy log: the changes recorded in the store's history, newest first.

#include "commands/Command.h"
#include "commands/UsageRefusals.h"
#include "store/ChangeHistory.h"
#include "store/StoreAccess.h"
#include "text/Escaping.h"

#include <Dravik/Host/PolicyHistory.h>

#include <iostream>

namespace CodecPolicyTool {
namespace {

using Dravik::Host::PolicyHistory;
using Dravik::Host::PolicyHistoryEntry;
using Dravik::Host::SqliteSettings;

// The command line as a shell would take it back, every unprintable byte escaped.
std::string ShownCommandLine(const std::vector<std::string>& commandLine)
{
    // Each argument is quoted for the shell first and escaped for the terminal second, so that
    // bytes in a recorded argument cannot act on the terminal.
    std::string shown = "codec-policy";
    for (const std::string& argument : commandLine)
        shown += " " + ForTerminalText(ForShell(argument));
    return shown;
}

// Prints one line for the change and up to two indented ones for the codecs it touched. A change
// numbered 12 that reverts 11 starts with 12, its time and command line and ends in "(reverts
// 11)"; if it was itself undone, "(undone)" follows.
void PrintEntryText(const PolicyHistoryEntry& entry, std::ostream& out)
{
    out << entry.id << "  " << entry.time << "  " << ShownCommandLine(entry.commandLine);
    if (entry.undoes)
        out << "  (reverts " << *entry.undoes << ")";
    if (entry.undone)
        out << "  (undone)";
    out << '\n';
    // Decoders come first, and a policy that the change did not touch gets no line.
    for (const bool encoders : {false, true}) {
        const std::vector<std::string> codecIds = TouchedCodecs(entry.changes, encoders);
        if (codecIds.empty())
            continue;
        out << "    " << (encoders ? "encoders:" : "decoders:");
        for (const std::string& codecId : codecIds)
            out << ' ' << ForTerminal(codecId);
        out << '\n';
    }
}

// An empty list comes out as "[]", so a reader of the JSON finds an array in every case.
void PrintNames(const std::vector<std::string>& names, std::ostream& out)
{
    out << "[";
    for (std::size_t at = 0; at < names.size(); ++at)
        out << (at == 0 ? "" : ", ") << ForJson(names[at]);
    out << "]";
}

// null says that the key did not exist, which differs from an empty stored value, written as an
// empty JSON string.
std::string JsonValueOrNull(const std::optional<std::string>& value) { return value ? ForJson(*value) : "null"; }

// Writes the object without a comma or line end after it, because only the caller knows whether
// another entry follows.
void PrintEntryJson(const PolicyHistoryEntry& entry, std::ostream& out)
{
    out << "    {\"id\": " << entry.id << ", \"time\": " << ForJson(entry.time) << ", \"commandLine\": ";
    PrintNames(entry.commandLine, out);
    out << ", \"undoes\": " << (entry.undoes ? std::to_string(*entry.undoes) : "null")
        << ", \"undone\": " << (entry.undone ? "true" : "false") << ",\n     \"decoders\": ";
    PrintNames(TouchedCodecs(entry.changes, false), out);
    out << ", \"encoders\": ";
    PrintNames(TouchedCodecs(entry.changes, true), out);
    out << ",\n     \"changes\": [";
    // Empty for the first change and a comma from then on, so there is no comma before the first
    // or after the last.
    const char* separator = "";
    for (const auto& change : entry.changes) {
        out << separator << "{\"key\": " << ForJson(change.key) << ", \"before\": " << JsonValueOrNull(change.before)
            << ", \"after\": " << JsonValueOrNull(change.after) << "}";
        separator = ", ";
    }
    out << "]}";
}

// The entries are fetched before anything is printed, so a failed read leaves no half-written
// document. The note about a missing store goes to standard error, which keeps the JSON output
// parseable.
int RunLog(const Invocation& invocation, const Target& target)
{
    NoteMissingStore(target, std::cerr);
    const auto store = OpenStore(target, SqliteSettings::Access::ReadOnly);
    const std::vector<PolicyHistoryEntry> entries = PolicyHistory::Recent(*store);
    if (invocation.Has("--json")) {
        std::cout << "{\n  \"store\": " << ForJson(target.storePath) << ",\n  \"entries\": [";
        // The first entry is preceded by a line end and later ones by a comma and a line end. With
        // no entries neither is printed, and the closing text then completes "[]" on the same
        // line.
        const char* separator = "\n";
        for (const PolicyHistoryEntry& entry : entries) {
            std::cout << separator;
            PrintEntryJson(entry, std::cout);
            separator = ",\n";
        }
        std::cout << (entries.empty() ? "]\n}\n" : "\n  ]\n}\n");
        return 0;
    }
    // Only the text form says in words that the history is empty; the JSON form shows it by an
    // empty array.
    if (entries.empty())
        std::cout << "no change is recorded in the store's history\n";
    for (const PolicyHistoryEntry& entry : entries)
        PrintEntryText(entry, std::cout);
    return 0;
}

} // namespace

const Command& LogCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "log";
        made.usages = {"[--json]"};
        made.summary = "List the recorded changes of the store, newest first";
        // The number of changes kept is taken from the constant, so the help follows it when it
        // changes.
        made.details = "Each change an edit, reset, import or undo made: its number, when (UTC), the command line and "
                       "the codecs it touched. The store keeps the last " +
                       std::to_string(PolicyHistory::KEPT_ENTRIES) + " changes.";
        made.flags = {{"--json", "a JSON document, with each key's value before and after"}};
        made.refused = {{"--encoders", "log lists the changes of both policies; --encoders does not apply",
                         "not taken: the changes of both policies are listed"}};
        made.kind = CommandKind::Reads;
        made.check = CheckNone;
        // The codecs shown come from the recorded changes, so they can be listed even if no
        // catalogue knows them.
        made.catalogue = [](const Invocation&) { return CatalogueNeed::None; };
        made.run = RunLog;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
