#pragma once

#include <Dravik/Host/CoderSelection.h>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/rational.h>
}

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVBufferRef;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace Dravik::Host {

// Creates the device a hardware decode path runs on, as av_hwdevice_ctx_create
// does: returns 0 and sets *device, or a negative FFmpeg error code. name is
// the device to open, or nullptr for the type's default one.
using DeviceCreator = std::function<int(AVBufferRef** device, AVHWDeviceType type, const char* name)>;

// FFmpeg's own: av_hwdevice_ctx_create.
int CreateFFmpegDevice(AVBufferRef** device, AVHWDeviceType type, const char* name);

// The environment variable that names the device of a type for its hardware
// decode paths ("CODEC_POLICY_DEVICE_VAAPI" for vaapi, e.g. /dev/dri/renderD129);
// unset, the type's default device is used.
std::string DeviceVariableOf(AVHWDeviceType type);

// How a decoder is opened, the same for every candidate of a stream.
struct DecoderSetup {
    AVRational timeBase{0, 1};  // of the stream's packets
    int threads = 0;            // 0: as many as FFmpeg finds useful, as the ffmpeg program does
    DeviceCreator createDevice; // empty: CreateFFmpegDevice
    std::string deviceName;     // empty: the variable of DeviceVariableOf, else the type's default
};

// One decoder opened for one stream, in FFmpeg's own shape. Frames come out
// in system memory, whatever the decoder ran on.
class OpenedDecoder {
public:
    OpenedDecoder() = default;
    OpenedDecoder(const OpenedDecoder&) = delete;
    OpenedDecoder& operator=(const OpenedDecoder&) = delete;
    virtual ~OpenedDecoder() = default;

    // As avcodec_send_packet: 0, AVERROR(EAGAIN) while a frame waits to be
    // received, AVERROR_EOF once drained, or an error. nullptr drains.
    virtual int SendPacket(const AVPacket* packet) = 0;

    // As avcodec_receive_frame: 0 with a frame, AVERROR(EAGAIN), AVERROR_EOF,
    // or an error. A subtitle decoder gives each subtitle as a frame without
    // data that carries its pts and duration.
    virtual int ReceiveFrame(AVFrame* frame) = 0;

    // The lines FFmpeg logged for this decoder (warnings and errors) since the last call.
    virtual std::vector<std::string> TakeLog() = 0;

    // How many frames the decoder now holds back to give them in display order
    // (FFmpeg's has_b_frames); 0 when it cannot tell. A decoder that wraps another passes its answer on.
    virtual int ReorderDepth() const { return 0; }
};

// Opens one candidate decoder for a stream. Returns nullptr and sets reason
// (FFmpeg's words) and log (what FFmpeg logged meanwhile) when it cannot.
// Hosts and tests may stand in their own, e.g. to wrap the framework's.
using DecoderOpener = std::function<std::unique_ptr<OpenedDecoder>(
    const Candidate& candidate, const AVCodecParameters& parameters, const DecoderSetup& setup, std::string& reason,
    std::vector<std::string>& log)>;

// The framework's own way: the decoder of that name given the stream's
// parameters and opened; an experimental one with experimental coders allowed;
// "<decoder>+<device type>" the decoder on a device of that type, created for
// it, with its frames brought back to system memory.
std::unique_ptr<OpenedDecoder> OpenFFmpegDecoder(const Candidate& candidate, const AVCodecParameters& parameters,
                                                 const DecoderSetup& setup, std::string& reason,
                                                 std::vector<std::string>& log);

// For rehearsing a fallback: opens through open, and makes the coder named
// coderName fail: at opening when packetNumber is 0, else hard (AVERROR_EXTERNAL,
// "simulated failure") on the packetNumber-th packet (1-based) that it is given,
// as WithSimulatedEncoderFailure does with frames. Other coders open as open opens them.
DecoderOpener WithSimulatedFailure(DecoderOpener open, std::string coderName, long long packetNumber);

} // namespace Dravik::Host
