#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace CodecPolicyTool {

// Prints rows of already escaped cells as left-aligned columns, two spaces
// apart, lined up by display width; each line starts with indent.
void PrintColumns(const std::vector<std::vector<std::string>>& rows, std::string_view indent, std::ostream& out);

} // namespace CodecPolicyTool
