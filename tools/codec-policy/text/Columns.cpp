/*
 * Prints a table in two passes, because a column's width is known only once every row has been
 * measured. Rows may differ in length.
 */
#include "text/Columns.h"

#include "text/TextWidth.h"

#include <algorithm>

namespace CodecPolicyTool {

void PrintColumns(const std::vector<std::vector<std::string>>& rows, std::string_view indent, std::ostream& out)
{
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Grows to the longest row so far and never shrinks; new columns start at width 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], DisplayWidth(row[column]));
    }
    for (const auto& row : rows) {
        out << indent;
        for (std::size_t column = 0; column < row.size(); ++column) {
            // Never negative, as the width is the column's maximum: "ab" in a column of width 4
            // gets 4 - 2 + 2 = 4 spaces.
            out << row[column];
            // The last cell needs no padding behind it.
            if (column + 1 < row.size())
                out << std::string(widths[column] - DisplayWidth(row[column]) + 2, ' ');
        }
        out << '\n';
    }
}

} // namespace CodecPolicyTool
