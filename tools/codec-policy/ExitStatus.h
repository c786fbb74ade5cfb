#pragma once

namespace CodecPolicyTool {

// Nothing was saved: the store could not be read or written after it was opened;
// transcode: the output could not be written or put in place, and nothing of it is left.
constexpr int EXIT_FAILED = 1;
// Bad arguments, a store that cannot be opened or a damaged one; nothing changed.
// transcode: also an input that cannot be read, an output that exists or is the input.
constexpr int EXIT_REFUSED = 2;
// probe, decode: every file was read, and a stream with media was not decoded;
// transcode: a stream could not be decoded or encoded, and nothing was written.
constexpr int EXIT_NOT_DECODED = 3;

} // namespace CodecPolicyTool
