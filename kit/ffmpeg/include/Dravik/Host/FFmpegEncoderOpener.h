#pragma once

#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/EncoderFormats.h>
#include <Dravik/Host/FFmpegDecoderOpener.h>

extern "C" {
#include <libavutil/rational.h>
}

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace Dravik::Host {

// Caller options for an encoder, as the ffmpeg program takes them after -c:
// name and value, in the order given.
using EncoderOptions = std::vector<std::pair<std::string, std::string>>;

// How an encoder is opened, the same for every candidate of a stream.
struct EncoderSetup {
    FrameFormat source;         // the first frame's format
    AVRational timeBase{0, 1};  // of the frames' pts
    AVRational frameRate{0, 1}; // video: the source's rate, 0/1 when unknown
    int threads = 0;            // 0: as many as FFmpeg finds useful, as the ffmpeg program does
    bool globalHeader = false;  // the muxer wants the codec's headers out of band (AVFMT_GLOBALHEADER)
    EncoderOptions options;     // given to the encoder; those it does not take are reported
    DeviceCreator createDevice; // empty: CreateFFmpegDevice
    std::string deviceName;     // empty: the variable of DeviceVariableOf, else the type's default
};

// One encoder opened for one stream, in FFmpeg's own shape.
class OpenedEncoder {
public:
    OpenedEncoder() = default;
    OpenedEncoder(const OpenedEncoder&) = delete;
    OpenedEncoder& operator=(const OpenedEncoder&) = delete;
    virtual ~OpenedEncoder() = default;

    // The frames it takes, in system memory: SendFrame's frames have this format.
    virtual const EncoderInput& Input() const = 0;

    // As avcodec_send_frame, with pts in TimeBase(): 0, AVERROR(EAGAIN) while
    // packets wait to be received, AVERROR_EOF once drained, or an error.
    // nullptr drains. Frames for a device are uploaded to it here.
    virtual int SendFrame(const AVFrame* frame) = 0;

    // As avcodec_receive_packet: 0 with a packet (timestamps in TimeBase()),
    // AVERROR(EAGAIN), AVERROR_EOF, or an error.
    virtual int ReceivePacket(AVPacket* packet) = 0;

    // The time base of the frames it takes and of its packets.
    virtual AVRational TimeBase() const = 0;

    // The stream's parameters for a muxer, headers included: as avcodec_parameters_from_context.
    virtual int CopyParameters(AVCodecParameters* parameters) const = 0;

    // The caller's options it did not take, by name.
    virtual std::vector<std::string> UnusedOptions() const = 0;

    // The lines FFmpeg logged for this encoder (warnings and errors) since the last call.
    virtual std::vector<std::string> TakeLog() = 0;
};

// Opens one candidate encoder for a stream. Returns nullptr and sets reason
// (FFmpeg's words) and log (what FFmpeg logged meanwhile) when it cannot.
using EncoderOpener = std::function<std::unique_ptr<OpenedEncoder>(
    const Candidate& candidate, const EncoderSetup& setup, std::string& reason, std::vector<std::string>& log)>;

// The framework's own way: the encoder of that name opened for the input
// closest to the source (ClosestInputOf), with the options FFmpeg gives it by
// default, the caller's on top; an experimental one with experimental coders
// allowed; one that takes only device frames on a device created for it.
std::unique_ptr<OpenedEncoder> OpenFFmpegEncoder(const Candidate& candidate, const EncoderSetup& setup,
                                                 std::string& reason, std::vector<std::string>& log);

// For rehearsing a fallback: opens through open, and makes the encoder named
// coderName fail: at opening when frameNumber is 0, else hard
// (AVERROR_EXTERNAL, "simulated failure") on the frameNumber-th frame (1-based)
// that it is sent. Other encoders open as open opens them.
EncoderOpener WithSimulatedEncoderFailure(EncoderOpener open, std::string coderName, long long frameNumber);

} // namespace Dravik::Host
