#pragma once

#include <cstddef>
#include <string_view>

namespace CodecPolicyTool {

// Columns that UTF-8 text (such as the result of ForTerminal) takes on a
// terminal, by the C library's character widths: 2 for East Asian wide and
// fullwidth characters and emoji, 0 for combining marks and other zero-width
// ones, else 1. A byte that is not part of valid UTF-8, and a control
// character, counts as 1.
std::size_t DisplayWidth(std::string_view text);

} // namespace CodecPolicyTool
