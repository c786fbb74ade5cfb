#pragma once

#include <string>
#include <vector>

namespace ClipWriter {

// Writes a short clip to path, one stream per encoder name, each made by that
// encoder of the framework: video streams get a few small frames, audio
// streams a short tone. The container follows the file name's extension
// (".mkv" holds every pairing). Throws std::runtime_error naming the encoder
// or the step that failed; a missing encoder is such a failure.
void WriteClip(const std::string& path, const std::vector<std::string>& encoderNames);

} // namespace ClipWriter
