#pragma once

#include <string>

// Replaces the C library's read in the program that links this file (FFmpeg's
// included: a shared library's calls bind to the program's own definitions),
// so that a test can make reading one file fail midway, as a bad disk does.
namespace CodecPolicyTest::FailingReads {

// From now on, reads of the file at path fail with EIO from byte offset on;
// a read that starts before it stops there. An empty path stops the failures.
void FailFrom(const std::string& path, long long offset);

} // namespace CodecPolicyTest::FailingReads
