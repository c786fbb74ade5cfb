#pragma once

namespace CodecPolicyTool {

constexpr int EXIT_FAILED = 1;      // nothing was saved: the store could not be read or written after it was opened
constexpr int EXIT_REFUSED = 2;     // bad arguments, a store that cannot be opened or a damaged one; nothing changed
constexpr int EXIT_NOT_DECODED = 3; // probe, decode: every file was read, and a stream with media was not decoded

} // namespace CodecPolicyTool
