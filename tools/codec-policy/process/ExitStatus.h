#pragma once

namespace CodecPolicyTool {

// The statuses are one table for every command; 0 is success, warnings included.

// Nothing was committed: the store could not be read or written after it was opened, or standard output could
// not be written; transcode: the output could not be written or put in place, and nothing of it is left.
constexpr int EXIT_FAILED = 1;
// Refused, nothing changed: bad arguments, a store that cannot be opened or a damaged one, an input file that
// probe, decode or transcode cannot read (an input's fault is never 1), a stream asked for that a file lacks.
// It outweighs EXIT_NOT_DECODED: a file that could not be read counts before another file's stream.
constexpr int EXIT_REFUSED = 2;
// A stream with media was not decoded whole: every candidate failed, the pinned one did, or a switch lost
// frames; transcode: a stream could not be decoded or encoded, and nothing was written.
constexpr int EXIT_NOT_DECODED = 3;

} // namespace CodecPolicyTool
