#pragma once

#include <stdexcept>

namespace CodecPolicyTool {

// A request turned down before anything was changed: bad arguments, or a
// store that cannot be opened. The tool exits with status 2 for it.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace CodecPolicyTool
