#pragma once

namespace CodecPolicyTool {

constexpr int EXIT_FAILED = 1;    // nothing was saved: the store could not be read or written after it was opened
constexpr int EXIT_UNDECODED = 1; // decode: a stream ended in error, every candidate decoder having failed
constexpr int EXIT_REFUSED = 2;   // bad arguments, a store that cannot be opened or a damaged one; nothing changed

} // namespace CodecPolicyTool
