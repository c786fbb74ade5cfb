#pragma once

namespace CodecPolicyBench {

// Throws std::runtime_error naming step when result is an FFmpeg error.
void CheckFFmpeg(int result, const char* step);

} // namespace CodecPolicyBench
