/*
 * Renders the policy of a list of codecs as a table for people or as JSON for programs. Both
 * printers walk the given ids in order, ask the policy for each codec's order, disabled coders and
 * exclusive coder, and keep no state between codecs. The small helpers turn one aspect into one
 * cell or one array, and do the escaping that the output needs.
 */
#include "reports/PolicyReport.h"

#include "text/Columns.h"
#include "text/Escaping.h"

#include <set>

namespace CodecPolicyTool {
namespace {

// A name as a cell shows it: quoted when it could be read as no name at all.
std::string NameText(const std::string& name)
{
    // The quotes keep a coder named "-" apart from the bare dash that NameCell returns for an
    // empty list.
    return name.empty() || name == "-" ? "\"" + name + "\"" : ForTerminal(name);
}

template <typename Names> std::string NameCell(const Names& names)
{
    std::string cell;
    for (const std::string& name : names)
        cell += (cell.empty() ? "" : " ") + NameText(name);
    return cell.empty() ? "-" : cell;
}

template <typename Names> std::string JsonArray(const Names& names)
{
    std::string array;
    for (const std::string& name : names)
        array += (array.empty() ? "" : ", ") + ForJson(name);
    return "[" + array + "]";
}

} // namespace

void PrintTable(Dravik::Proc::IPolicyEx& policy, const std::vector<std::string>& codecIds, std::ostream& out)
{
    std::vector<std::vector<std::string>> rows{{"CODEC", "ORDER", "DISABLED", "EXCLUSIVE"}};
    for (const std::string& codecId : codecIds) {
        const std::string exclusive = policy.GetExclusive(codecId);
        // An empty exclusive name means that none is set, so here it becomes a dash and is not
        // quoted as an empty name.
        rows.push_back({ForTerminal(codecId), NameCell(policy.GetOrder(codecId)), NameCell(policy.GetDisabled(codecId)),
                        exclusive.empty() ? "-" : NameText(exclusive)});
    }
    PrintColumns(rows, "", out);
}

void PrintJson(Dravik::Proc::IPolicyEx& policy, const std::string& storePath, const std::string& prefix,
               const std::vector<std::string>& codecIds, std::ostream& out)
{
    out << "{\n  \"store\": " << ForJson(storePath) << ",\n  \"prefix\": " << ForJson(prefix) << ",\n  \"codecs\": [";
    const char* separator = "\n";
    for (const std::string& codecId : codecIds) {
        const std::string exclusive = policy.GetExclusive(codecId);
        out << separator << "    {\"codec\": " << ForJson(codecId)
            << ", \"order\": " << JsonArray(policy.GetOrder(codecId))
            << ", \"disabled\": " << JsonArray(policy.GetDisabled(codecId))
            << ", \"exclusive\": " << (exclusive.empty() ? "null" : ForJson(exclusive)) << "}";
        separator = ",\n";
    }
    // With no codecs the bracket closes on its own line's end, giving "codecs": [].
    out << (codecIds.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

} // namespace CodecPolicyTool
