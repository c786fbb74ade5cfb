#pragma once

#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/FFmpegDecoderOpener.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/PolicyDecoder.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace Dravik::Host {

// A file that cannot be probed: missing, unreadable, not media, or damaged.
// The message is one line that names the file and says what is wrong.
class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What decoding the first frame of one stream under the policy gave.
struct StreamProbe {
    int index = 0;                           // the stream's index in the file
    std::string mediaType;                   // "video", "audio", "subtitle", ... as the framework names it
    std::string codecId;                     // the codec descriptor's name; empty when the framework has none
    CoderSelection selection;                // the decoder policy of that codec applied to its decoders
    std::string decoder;                     // the decoder that produced the first frame; empty when none did
    std::vector<PassedOverCoder> passedOver; // candidates tried before it (or all of them), in order
};

// Opens the media file at path and, for each stream, tries the policy's
// candidate decoders in order until one opens and produces a frame. Never
// opens a decoder the policy did not select. Throws MediaError for a file
// that cannot be probed.
std::vector<StreamProbe> ProbeMedia(const std::string& path, Proc::IPolicyEx& decoderPolicy,
                                    const FFmpegRegistry& registry);

// The same, opening each candidate through openDecoder instead of OpenFFmpegDecoder.
std::vector<StreamProbe> ProbeMedia(const std::string& path, Proc::IPolicyEx& decoderPolicy,
                                    const FFmpegRegistry& registry, const DecoderOpener& openDecoder);

} // namespace Dravik::Host
