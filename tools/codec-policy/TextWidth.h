#pragma once

#include <cstddef>
#include <string_view>

namespace CodecPolicyTool {

// Columns that a code point takes on a terminal: 2 for East Asian wide and
// fullwidth characters, 0 for combining marks and other zero-width ones, else 1.
int CodePointWidth(char32_t code);

// Columns that valid UTF-8 text (such as the result of ForTerminal) takes on a terminal.
std::size_t DisplayWidth(std::string_view text);

} // namespace CodecPolicyTool
