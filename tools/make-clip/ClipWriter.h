#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ClipWriter {

// Writes a short clip to path, one stream per encoder name, each made by that
// encoder of the framework: video streams get a few small frames, audio
// streams a short tone. The container follows the file name's extension
// (".mkv" holds every pairing). Throws std::runtime_error naming the encoder
// or the step that failed; a missing encoder is such a failure.
void WriteClip(const std::string& path, const std::vector<std::string>& encoderNames);

// What a clip may carry beside its encoded streams, after them.
struct ClipExtras {
    double toneSeconds = 0.25;      // the length of each audio stream's tone
    std::size_t fontBytes = 0;      // a font attachment of that many bytes (a container that takes attachments)
    bool emptySubtitles = false;    // a subtitle stream (subrip) that has no packets
    bool emptyData = false;         // a data stream (timed ID3) that has no packets
};

void WriteClip(const std::string& path, const std::vector<std::string>& encoderNames, const ClipExtras& extras);

} // namespace ClipWriter
