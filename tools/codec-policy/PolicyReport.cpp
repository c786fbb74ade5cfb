/*
 * Prints a loaded policy for a list of codecs, as an aligned table for people or as a JSON
 * document for programs. Both forms ask the policy for the order, the disabled coders and the
 * exclusive coder of each codec, in the order of the list. They differ in how they show absence:
 * the table uses "-", JSON an empty array or null.
 */
#include "PolicyReport.h"

#include "Escaping.h"
#include "TextWidth.h"

#include <array>
#include <set>

namespace CodecPolicyTool {
namespace {

// A name as a cell shows it: quoted when it could be read as no name at all.
std::string NameText(const std::string& name)
{
    // A bare "-" would read as an empty cell and an empty name would vanish. Neither holds a
    // character to escape, so both skip ForTerminal.
    return name.empty() || name == "-" ? "\"" + name + "\"" : ForTerminal(name);
}

template <typename Names> std::string NameCell(const Names& names)
{
    // NameText gives at least one character for any name, so an empty cell means that no name has
    // been added yet.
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

// Works in two passes, because a column's width is known only once every row has been built.
void PrintTable(Dravik::Proc::IPolicyEx& policy, const std::vector<std::string>& codecIds, std::ostream& out)
{
    using Row = std::array<std::string, 4>;
    std::vector<Row> rows{{"CODEC", "ORDER", "DISABLED", "EXCLUSIVE"}};
    for (const std::string& codecId : codecIds) {
        const std::string exclusive = policy.GetExclusive(codecId);
        rows.push_back({ForTerminal(codecId), NameCell(policy.GetOrder(codecId)), NameCell(policy.GetDisabled(codecId)),
                        exclusive.empty() ? "-" : NameText(exclusive)});
    }
    std::array<std::size_t, 4> widths{};
    for (const Row& row : rows)
        for (std::size_t column = 0; column < widths.size(); ++column)
            widths[column] = std::max(widths[column], DisplayWidth(row[column]));
    // Each width is the maximum over these same rows, so the padding count cannot go below two.
    // The last column is left unpadded to avoid trailing spaces.
    for (const Row& row : rows) {
        for (std::size_t column = 0; column + 1 < row.size(); ++column)
            out << row[column] << std::string(widths[column] - DisplayWidth(row[column]) + 2, ' ');
        out << row.back() << '\n';
    }
}

void PrintJson(Dravik::Proc::IPolicyEx& policy, const std::string& storePath, const std::string& prefix,
               const std::vector<std::string>& codecIds, std::ostream& out)
{
    out << "{\n  \"store\": " << ForJson(storePath) << ",\n  \"prefix\": " << ForJson(prefix) << ",\n  \"codecs\": [";
    // The first item follows a plain newline and later ones a comma and newline, so no comma
    // trails the last item.
    const char* separator = "\n";
    for (const std::string& codecId : codecIds) {
        const std::string exclusive = policy.GetExclusive(codecId);
        out << separator << "    {\"codec\": " << ForJson(codecId)
            << ", \"order\": " << JsonArray(policy.GetOrder(codecId))
            << ", \"disabled\": " << JsonArray(policy.GetDisabled(codecId))
            << ", \"exclusive\": " << (exclusive.empty() ? "null" : ForJson(exclusive)) << "}";
        separator = ",\n";
    }
    // Without codecs the bracket closes at once, giving "codecs": [] on one line.
    out << (codecIds.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

} // namespace CodecPolicyTool
