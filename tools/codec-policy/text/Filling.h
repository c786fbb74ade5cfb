#pragma once

#include <cstddef>
#include <string>

namespace CodecPolicyTool {

// text filled into lines of at most width columns, broken at spaces and at
// each line break; every line after the first starts with indent spaces, as
// does the first, whose indent the caller has already written. A word wider
// than a line stands on a line of its own.
std::string Filled(const std::string& text, std::size_t indent, std::size_t width);

} // namespace CodecPolicyTool
