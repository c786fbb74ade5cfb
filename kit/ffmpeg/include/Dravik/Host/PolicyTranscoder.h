#pragma once

#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/EncoderFormats.h>
#include <Dravik/Host/FFmpegDecoderOpener.h>
#include <Dravik/Host/FFmpegEncoderOpener.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/MediaInput.h>
#include <Dravik/Host/OutputFile.h>
#include <Dravik/Host/PassedOverCoder.h>
#include <Dravik/Host/PolicyDecoder.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVOutputFormat;

namespace Dravik::Host {

// What the streams of one media type become: a codec id, or nothing with the reason.
struct OutputCodec {
    std::string codecId; // empty: the type's streams are left out
    std::string reason;  // why they are, as the stream's note
};

// What became of one stream of the input.
enum class StreamFate {
    Transcoded, // decoded and encoded into the output
    Copied,     // its packets written as they are
    LeftOut,    // not in the output, with a note why
    Failed,     // its decoding or encoding ended in error: nothing was written
};

// The decoding of one stream, as its PolicyDecoder ended.
struct DecodingRecord {
    std::string codecId;
    std::string policyCodecId; // whose policy chose the decoders: codecId or a variant id of it
    CoderSelection selection;
    std::vector<std::string> decoders; // that decoded, in order
    std::vector<DecoderSwitch> switches;
    std::vector<PassedOverCoder> passedOver; // a decoder switched from is at its switch only
    long long frames = 0;
    std::string failure;
};

// The encoding of one stream, as its PolicyEncoder ended.
struct EncodingRecord {
    std::string codecId;
    std::string policyCodecId; // whose policy chose the encoders, from the first frame's pictures
    CoderSelection selection;
    std::string encoder; // in use, or the last that was; empty when none opened
    std::vector<PassedOverCoder> passedOver;
    FrameFormat source; // the frames as decoded
    EncoderInput input; // the frames as the encoder took them
    bool converts = false;
    std::vector<std::string> unusedOptions;
    long long framesIn = 0;
    long long packetsOut = 0;
    std::string failure;
    std::vector<std::string> failureLog; // FFmpeg's lines for the encoder that failed, when none took its place
};

// One stream of the input and what the transcode made of it.
struct StreamRecord {
    int index = 0; // in the input
    std::string mediaType;
    std::string codecId; // the input's; empty when FFmpeg has no name for it
    StreamFate fate = StreamFate::LeftOut;
    int output = -1;         // its index in the output, once it has one
    std::string outputCodec; // the codec it was to be written in
    std::string note;        // why it was left out, or why it failed
    bool decoded = false;    // a decoder was made (at its first packet): decoding holds its record
    DecodingRecord decoding;
    bool encoded = false; // an encoder was made (at its first frame): encoding holds its record
    EncodingRecord encoding;
    std::string encoderTag; // the output stream's "encoder" metadata
};

// The whole transcode, once Run has returned.
struct TranscodeRecord {
    std::vector<StreamRecord> streams; // in input order
    std::string readError;             // the input could not be read to its end
    std::string writeError;            // the output could not be made, written or put in place
    std::string failure;               // why the transcode ended in error, for a stream or for all
    bool interrupted = false;          // Interrupt() stopped it before the output was in place
    bool written = false;              // the output is in place, whole
};

// Where the transcode is: after a packet of the input is handled, or once every decoder is drained.
struct TranscodeProgress {
    double seconds = 0;   // the position in the input: the last timestamp read, from the input's start
    double duration = -1; // the input's duration in seconds, or -1 when its header does not say
    long long frames = 0; // decoded so far, every stream together
};
using ProgressCallback = std::function<void(const TranscodeProgress&)>;

// The output: a file at path in format, with the codec each media type becomes.
struct TranscodeOutput {
    std::string path;
    const AVOutputFormat* format = nullptr; // nullptr: the one FFmpeg guesses from path's name
    OutputCodec video;                      // an empty codec id leaves video streams out, with its reason
    OutputCodec audio;
    bool overwrite = false; // replace a file at path; else one there when the output is put in place fails it
};

// The settings of a policy transcoder, with their defaults.
struct PolicyTranscoderSettings {
    std::string inputName;       // names the input in the record's messages
    int threads = 0;             // of each decoder and encoder; 0: FFmpeg's own choice, as the ffmpeg program makes it
    EncoderOptions videoOptions; // given to the video encoders; those they do not take are recorded
    EncoderOptions audioOptions;
    std::size_t decoderKeptBytes = std::size_t{64} << 20U; // PolicyDecoderSettings::keptBytes
    // Bound on the packets of a stream kept from its start until its encoder's first packet, to make the frames
    // again for the next candidate when one gives way before it. Past it they are let go, and an encoder that
    // gives way after that ends the stream in error, as a pinned one does.
    std::size_t sourceKeptBytes = std::size_t{64} << 20U;
    // Past this many bytes of packets held for the header, it goes with the streams whose encoders are open,
    // so that a stream that gives no frame cannot make the whole input wait in memory.
    std::size_t queuedBytes = std::size_t{64} << 20U;
    DeviceCreator createDevice; // empty: CreateFFmpegDevice
    std::string deviceName;     // empty: DeviceVariableOf's variable, else the default device
    DecoderOpener openDecoder = OpenFFmpegDecoder;
    EncoderOpener openEncoder = OpenFFmpegEncoder;
    UnnamedFileOpener openUnnamed = OpenUnnamedFile; // of the output's partial file
    // Called on Run's thread after every packet read and once the decoders are drained; the caller throttles.
    ProgressCallback progress;
};

// Transcodes a media input into one output file under a decoder policy and
// an encoder policy: reads every packet, decodes the audio and video streams
// through PolicyDecoder and encodes each through PolicyEncoder, with their
// fallbacks, copies the subtitle and attachment streams the format holds, and
// muxes the output through an OutputFile, put in place only whole: nothing is
// at the output's path unless the record says written. The output's header
// is written once every stream's encoder has given its first packet (no
// switch is possible then), once the packets held for it pass queuedBytes,
// or at the input's end; the packets before it wait, in order. A packet
// without timestamps follows the one before it by that one's duration. Any
// failure ends the work at once, with the output left out.
class PolicyTranscoder {
public:
    // The input, the policies and the registry must outlive the transcoder; the policies are read only.
    PolicyTranscoder(const MediaInput& input, TranscodeOutput output, Proc::IPolicyEx& decoderPolicy,
                     Proc::IPolicyEx& encoderPolicy, const FFmpegRegistry& registry,
                     PolicyTranscoderSettings settings = {});
    PolicyTranscoder(const PolicyTranscoder&) = delete;
    PolicyTranscoder& operator=(const PolicyTranscoder&) = delete;
    ~PolicyTranscoder();

    // Does the whole transcode, once; every failure is in the record. Throws only std::bad_alloc.
    TranscodeRecord Run();

    // Stops Run at its next packet, or before the output is put in place: the
    // record then says interrupted and nothing is written. Once the output is
    // in place it is too late, and the record says written. Callable from any
    // thread and from a signal handler (it only stores a lock-free flag).
    void Interrupt() noexcept;

private:
    class Work;
    std::atomic<bool> interrupted_{false};
    std::unique_ptr<Work> work_;
};

} // namespace Dravik::Host
