#pragma once

#include "frameworks/ffmpeg/OutputCodecs.h"

#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/EncoderFormats.h>
#include <Dravik/Host/FFmpegEncoderOpener.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/MediaInput.h>
#include <Dravik/Host/PassedOverCoder.h>
#include <Dravik/Host/PolicyDecoder.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <cstddef>
#include <string>
#include <vector>

struct AVOutputFormat;

namespace CodecPolicyTool {

class OutputFile;
class ProgressLine;

// What became of one stream of the input.
enum class StreamFate {
    Transcoded, // decoded and encoded into the output
    Copied,     // its packets written as they are
    LeftOut,    // not in the output, with a note why
    Failed,     // its decoding or encoding ended in error: nothing was written
};

// The decoding of one stream, as its PolicyDecoder ended.
struct DecodingReport {
    std::string codecId;
    Dravik::Host::CoderSelection selection;
    std::vector<std::string> decoders; // that decoded, in order
    std::vector<Dravik::Host::DecoderSwitch> switches;
    std::vector<Dravik::Host::PassedOverCoder> passedOver;
    long long frames = 0;
    std::string failure;
};

// The encoding of one stream, as its PolicyEncoder ended.
struct EncodingReport {
    std::string codecId;
    Dravik::Host::CoderSelection selection;
    std::string encoder; // in use, or the last that was; empty when none opened
    std::vector<Dravik::Host::PassedOverCoder> passedOver;
    Dravik::Host::FrameFormat source; // the frames as decoded
    Dravik::Host::EncoderInput input; // the frames as the encoder took them
    bool converts = false;
    std::vector<std::string> unusedOptions;
    long long framesIn = 0;
    long long packetsOut = 0;
    std::string failure;
    std::vector<std::string> failureLog; // FFmpeg's lines for the encoder that failed, when none took its place
};

struct StreamOutcome {
    int index = 0; // in the input
    std::string mediaType;
    std::string codecId; // the input's; empty when FFmpeg has no name for it
    StreamFate fate = StreamFate::LeftOut;
    int output = -1;         // its index in the output, once it has one
    std::string outputCodec; // the codec it was to be written in
    std::string note;        // why it was left out
    bool decoded = false;    // a decoder was made (at its first packet): decoding holds its report
    DecodingReport decoding;
    bool encoded = false; // an encoder was made (at its first frame): encoding holds its report
    EncodingReport encoding;
    std::string encoderTag; // the output stream's "encoder" metadata
};

// What the work runs on: both policies, loaded, and the codecs each media type becomes.
struct TranscodeSetup {
    std::string inputName; // in the report's messages
    Dravik::Proc::IPolicyEx* decoderPolicy = nullptr;
    Dravik::Proc::IPolicyEx* encoderPolicy = nullptr;
    const Dravik::Host::FFmpegRegistry* registry = nullptr;
    Dravik::Host::DecoderOpener openDecoder;
    Dravik::Host::EncoderOpener openEncoder;
    const AVOutputFormat* format = nullptr;
    OutputCodec video; // an empty codec id leaves video streams out, with its reason
    OutputCodec audio;
    // Past this many bytes of packets held for the header, it goes with the streams whose encoders are open,
    // so that a stream that gives no frame cannot make the whole input wait in memory.
    std::size_t queuedBytes = std::size_t{64} << 20U;
};

struct TranscodeResult {
    std::vector<StreamOutcome> streams; // in input order
    std::string readError;              // the input could not be read to its end
    std::string writeError;             // the output could not be written
    std::string failure;                // why the transcode ended in error, for a stream or for all
    bool interrupted = false;           // a signal stopped it before the output was in place
    bool written = false;               // the output is in place
};

// Reads every packet of input, decodes its audio and video streams under the
// decoder policy and encodes each under the encoder policy, copies subtitle
// and attachment streams the format holds, and muxes the output through
// file, which is committed only when everything went well. The output's
// header is written once every stream's encoder has given its first packet
// (no switch is possible then), once the packets held for it pass
// setup.queuedBytes, or at the input's end; the packets before it wait, in
// order. A packet without timestamps follows the one before it by that one's
// duration. Any failure ends the work at once and leaves file uncommitted.
TranscodeResult Transcode(const Dravik::Host::MediaInput& input, const std::string& outputPath, OutputFile& file,
                          const TranscodeSetup& setup, ProgressLine& progress);

} // namespace CodecPolicyTool
