#pragma once

#include <string>

namespace CodecPolicyBench {

// Takes --NAME=VALUE (or --NAME, giving "1") out of the arguments, before
// Google Benchmark sees them; empty when it is not there.
std::string TakeFlag(int& argc, char** argv, const std::string& name);

} // namespace CodecPolicyBench
