#pragma once

#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/FFmpegDecoderOpener.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/PolicyDecoder.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Dravik::Host {

// A file that cannot be probed. The message is one line that names the file
// and says what is wrong; the kind says it to a program.
class MediaError : public std::runtime_error {
public:
    enum class Kind {
        Unreadable, // missing, no permission, a directory, an empty path
        NotMedia,   // FFmpeg recognises no container in it
        Damaged,    // a container FFmpeg recognises but cannot read
    };

    MediaError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// What became of one stream.
enum class StreamOutcome {
    Decoded,              // a candidate gave the first frame
    NoCandidate,          // the policy leaves none: each decoder disabled, or experimental and not named
    NoDecoder,            // this FFmpeg has no decoder for the codec
    EveryCandidateFailed, // each candidate was tried and passed over
    NoPackets,            // the stream gave no packet within the reading bound
    Attachment,           // a file carried in the container (a font, a cover): nothing to decode
    Data,                 // a data stream (timed metadata, for one): nothing to decode
};

// The outcome's name for reports and JSON: "decoded", "no-candidate",
// "no-decoder", "every-candidate-failed", "no-packets", "attachment", "data".
const char* StreamOutcomeName(StreamOutcome outcome);

// What decoding the first frame of one stream under the policy gave.
struct StreamProbe {
    int index = 0;             // the stream's index in the file
    std::string mediaType;     // "video", "audio", "subtitle", ... as the framework names it
    std::string codecId;       // the codec descriptor's name; empty when the framework has none
    std::string policyCodecId; // whose policy applies: codecId or the variant id the stream's properties chose
    CoderSelection selection;  // the decoder policy of policyCodecId applied to the codec's decoders
    StreamOutcome outcome = StreamOutcome::NoPackets;
    std::string decoder;                     // the decoder that produced the first frame; empty when none did
    std::vector<PassedOverCoder> passedOver; // candidates tried before it (or all of them), in order, with FFmpeg's log
};

// Decoder settings with a single decoding thread.
inline PolicyDecoderSettings OneThread()
{
    PolicyDecoderSettings settings;
    settings.threads = 1;
    return settings;
}

// How far the probe reads. A stream that has given no packet when reading
// stops is reported as NoPackets. Reading stops once every stream is settled
// (for a container whose streams show up as packets arrive, not before the
// time bound, so that a late stream is still found), or at either bound. The
// time bound counts from the first packet while no stream has given a frame.
struct ProbeSettings {
    std::int64_t readBytes = 32LL * 1024 * 1024; // bytes read past the header
    std::int64_t pastFirstFrames = 5'000'000;    // microseconds of stream time past the last first frame
    // Each stream's; its keptBytes bounds the packets kept. One thread: for one frame, starting
    // FFmpeg's frame threads costs more than the frame.
    PolicyDecoderSettings decoder = OneThread();
    DecoderOpener openDecoder; // empty: OpenFFmpegDecoder
};

// The result of probing one file.
struct MediaProbe {
    std::string format;               // the demuxer, as FFmpeg names it
    std::vector<StreamProbe> streams; // in the file's order
    std::int64_t bytesRead = 0;       // taken from the file, header included
};

// Opens the media file at path and, for each stream, tries the policy's
// candidate decoders in order until one opens and produces a frame. Never
// opens a decoder the policy did not select. path always names a file
// ("cache:x" and "http://x" included); "-" is standard input. Throws
// MediaError for a file that cannot be probed.
MediaProbe ProbeMediaFile(const std::string& path, Proc::IPolicyEx& decoderPolicy, const FFmpegRegistry& registry,
                          const ProbeSettings& settings = {});

// The streams alone, under the default settings.
std::vector<StreamProbe> ProbeMedia(const std::string& path, Proc::IPolicyEx& decoderPolicy,
                                    const FFmpegRegistry& registry);

// The same, opening each candidate through openDecoder instead of OpenFFmpegDecoder.
std::vector<StreamProbe> ProbeMedia(const std::string& path, Proc::IPolicyEx& decoderPolicy,
                                    const FFmpegRegistry& registry, const DecoderOpener& openDecoder);

} // namespace Dravik::Host
