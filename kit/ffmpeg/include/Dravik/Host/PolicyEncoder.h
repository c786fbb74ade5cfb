#pragma once

#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/FFmpegEncoderOpener.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/PassedOverCoder.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace Dravik::Host {

// Sends again, through send and in order, every frame given to SendFrame so far (the one SendFrame is being
// given included); returns 0, or the AVERROR that kept it from giving them all (or the first error send returned).
using FrameReplay = std::function<int(const std::function<int(const AVFrame*)>& send)>;

// The settings of a policy encoder, with their defaults.
struct PolicyEncoderSettings {
    int threads = 0;            // 0: as many as FFmpeg finds useful, as the ffmpeg program does
    bool globalHeader = false;  // the muxer wants the codec's headers out of band (AVFMT_GLOBALHEADER)
    EncoderOptions options;     // given to the encoder in use; those it does not take are reported
    AVRational frameRate{0, 1}; // video: the source's rate, 0/1 when unknown
    std::size_t keptBytes = std::size_t{256} << 20U; // bound on the frames kept until the first packet, for a switch
    DeviceCreator createDevice;                      // empty: CreateFFmpegDevice
    std::string deviceName;                          // empty: DeviceVariableOf's variable, else the default device
    // When set, the encoder keeps no frames for a switch: a candidate that gives way before its first packet
    // has the next one fed by replay. Empty: frames are kept up to keptBytes.
    FrameReplay replay;
};

// Encodes one output stream under an encoder policy, in FFmpeg's own shape:
// send frames, receive packets, send nullptr to drain. No encoder is opened
// before the first frame: then the policy's candidates are tried in order,
// each given the input format closest to the frames it will get, with the
// frames converted for it (pictures by swscale, sound by swresample and cut to
// the encoder's frame size). A candidate that does not open, or fails before
// its first packet, is passed over with FFmpeg's words, and the frames sent
// so far go to the next: kept ones, or, with a replay, the caller's again (no
// reference to a frame is then held once SendFrame returns). Once a packet is out the bitstream has begun: a later
// failure ends the stream. Never passes over a pinned (exclusive) coder, and
// never opens an encoder the policy did not select.
class PolicyEncoder {
public:
    // codecId is the target codec (a codec descriptor's name, e.g. "h264");
    // timeBase is that of the frames' pts. The policy is read here only (that of
    // codecId's variants too); the registry must outlive the encoder.
    PolicyEncoder(const std::string& codecId, AVRational timeBase, Proc::IPolicyEx& encoderPolicy,
                  const FFmpegRegistry& registry, PolicyEncoderSettings settings = {},
                  EncoderOpener openEncoder = OpenFFmpegEncoder);
    PolicyEncoder(const PolicyEncoder&) = delete;
    PolicyEncoder& operator=(const PolicyEncoder&) = delete;
    ~PolicyEncoder();

    // As avcodec_send_frame: 0; AVERROR(EAGAIN) while packets wait to be
    // received; AVERROR_EOF after draining began; or the error that ended the
    // stream (see Failure()). The frame is not changed; nullptr drains.
    int SendFrame(const AVFrame* frame);

    // As avcodec_receive_packet: 0 with a packet whose timestamps are in
    // TimeBase(); AVERROR(EAGAIN); AVERROR_EOF once drained; or the error that ended the stream.
    int ReceivePacket(AVPacket* packet);

    // Whether an encoder is in use: after the first frame, until the stream ends in error.
    bool Opened() const;
    // The stream's parameters for a muxer, once Opened(); AVERROR(EAGAIN) before.
    // They are final once PacketsOut() > 0: before, a failing encoder may
    // still give way to another, so a muxer's header waits for the first packet.
    int CopyParameters(AVCodecParameters* parameters) const;
    // The time base of the packets, once Opened(); 0/1 before.
    AVRational TimeBase() const;

    const std::string& CodecId() const;
    // The codec id whose policy applies: chosen once, at the first frame, from its pictures (PolicyCodecIdFor
    // the StreamPropertiesOfPixelFormat of its format), and kept by every fallback; CodecId() before it.
    const std::string& PolicyCodecId() const;
    // That policy applied to the codec's encoders; before the first frame, CodecId()'s.
    const CoderSelection& Selection() const;
    // The encoder in use, or the one that last was (when none opened, the last tried); empty before the first frame.
    const std::string& Current() const;
    // The input the encoder in use takes, and whether frames are converted for it.
    const EncoderInput& Input() const;
    bool Converts() const;
    const std::vector<PassedOverCoder>& PassedOver() const; // candidates tried and left, in order
    std::vector<std::string> UnusedOptions() const;         // the caller's options the encoder in use did not take
    long long FramesIn() const;
    long long PacketsOut() const;

    // Why the stream ended in error; empty while it has not. The encoder
    // that failed last is not among PassedOver() when nothing took its place:
    // the lines FFmpeg logged for it are in FailureLog().
    const std::string& Failure() const;
    const std::vector<std::string>& FailureLog() const;

private:
    class Work;
    std::unique_ptr<Work> work_;
};

} // namespace Dravik::Host
