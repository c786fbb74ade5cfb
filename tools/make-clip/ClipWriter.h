#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace ClipWriter {

// How long and how large a clip is, and what it carries beside its encoded streams.
struct ClipShape {
    int videoFrames = 5;
    int width = 64;
    int height = 64;
    int keyframeInterval = 0; // frames from one keyframe to the next; 0 leaves it to the encoder
    // Options by encoder name, set over the quick settings each encoder gets (e.g. libx264's preset).
    std::map<std::string, std::map<std::string, std::string>> encoderOptions;
    double audioSeconds = 0.25; // of a tone
    // Beside the encoded streams, after them:
    std::size_t fontBytes = 0; // a font attachment of that many bytes (a container that takes attachments)
    std::vector<std::string>
        emptyStreams; // codecs by FFmpeg's names ("subrip", "timed_id3") of streams without packets
};

// Writes a short clip to path, one stream per encoder name, each made by that
// encoder of the framework: video streams get a few small frames, audio
// streams a short tone. The container follows the file name's extension
// (".mkv" holds every pairing). A video encoder's name may ask for the pixel
// format of its frames after a colon ("libx265:yuv420p10le"); else it gets
// yuv420p, or its first format when it takes no yuv420p. Throws
// std::runtime_error naming the encoder or the step that failed; a missing
// encoder, or a format it does not take, is such a failure.
void WriteClip(const std::string& path, const std::vector<std::string>& encoderNames);

// The same, with that shape instead of the short one.
void WriteClip(const std::string& path, const std::vector<std::string>& encoderNames, const ClipShape& shape);

} // namespace ClipWriter
