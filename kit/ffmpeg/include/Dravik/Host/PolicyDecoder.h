#pragma once

#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/FFmpegDecoderOpener.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/PassedOverCoder.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace Dravik::Host {

// One hand-over from a decoder that failed to the next candidate.
struct DecoderSwitch {
    std::string from;
    std::string to;               // empty when no candidate was left: the stream then fails
    long long packet = 0;         // 1-based number of the stream's packet that was being decoded
    std::int64_t pts = 0;         // that packet's pts (AV_NOPTS_VALUE when it had none)
    std::string reason;           // FFmpeg's words for the failure
    std::vector<std::string> log; // the lines FFmpeg logged for the failing decoder
    long long framesLost = 0;     // frames no decoder gave because the kept packets had run over their bound
};

// The settings of a whole-stream decoder, with their defaults.
struct PolicyDecoderSettings {
    int threads = 0;                                // 0: as many as FFmpeg finds useful, as the ffmpeg program does
    int refusedInARow = 16;                         // packets refused in a row (no frame between) that fail a decoder
    std::size_t keptBytes = std::size_t{64} << 20U; // bound on the packets kept since the last keyframe
    DeviceCreator createDevice;                     // empty: CreateFFmpegDevice
    std::string deviceName;                         // empty: DeviceVariableOf's variable, else the default device
};

// Decodes one stream under a decoder policy, in FFmpeg's own shape: send
// packets, receive frames, send nullptr to drain. Tries the policy's
// candidates in order and falls back to the next when one fails to open,
// fails before its first frame, fails hard mid-stream, or refuses a run of
// packets; never past a pinned (exclusive) coder. A new decoder is fed again
// from the last keyframe sent, and frames already delivered are not delivered
// again: the caller sees each frame once, in order. Never opens a decoder the
// policy did not select.
class PolicyDecoder {
public:
    // parameters and the policy are read here only; the registry must outlive the decoder. A container that
    // leaves the pixel format unsaid leaves the variant to the profile: SettleCodecFromFirstPacket reads both.
    PolicyDecoder(const AVCodecParameters& parameters, AVRational timeBase, Proc::IPolicyEx& decoderPolicy,
                  const FFmpegRegistry& registry, PolicyDecoderSettings settings = {},
                  DecoderOpener openDecoder = OpenFFmpegDecoder);
    PolicyDecoder(const PolicyDecoder&) = delete;
    PolicyDecoder& operator=(const PolicyDecoder&) = delete;
    ~PolicyDecoder();

    // As avcodec_send_packet: 0; AVERROR(EAGAIN) while frames wait to be
    // received; AVERROR_EOF after draining began; or the error that ended the
    // stream (every candidate failed, or the pinned one did: see Failure()).
    // A damaged packet that the decoder conceals is not an error. nullptr drains.
    int SendPacket(const AVPacket* packet);

    // As avcodec_receive_frame: 0 with a frame; AVERROR(EAGAIN); AVERROR_EOF
    // once drained; or the error that ended the stream.
    int ReceiveFrame(AVFrame* frame);

    // The stream's codec; empty when FFmpeg has no name for it.
    const std::string& CodecId() const;
    // The codec id whose policy applies: that of the stream's most specific variant that the policy holds
    // anything for (PolicyCodecIdFor the StreamPropertiesOf its parameters), else CodecId(). Chosen once,
    // here: a fallback or a switch to the next decoder keeps it.
    const std::string& PolicyCodecId() const;
    // That policy applied to the codec's decoders.
    const CoderSelection& Selection() const;

    // The decoder in use, or the one that last was; empty before the first packet and when none opened.
    const std::string& Current() const;
    // Whether the decoder in use has given a frame.
    bool Delivered() const;

    const std::vector<PassedOverCoder>& PassedOver() const; // candidates tried and left, in order
    const std::vector<DecoderSwitch>& Switches() const;     // hand-overs from a decoder that was decoding, in order
    long long FramesOut() const;
    long long DamagedPackets() const; // refused packets that did not fail their decoder

    // Why the stream ended in error; empty while it has not.
    const std::string& Failure() const;

    // The packets kept for a switch, in bytes: at most the settings' keptBytes.
    std::size_t KeptBytes() const;

private:
    class Work;
    std::unique_ptr<Work> work_;
};

} // namespace Dravik::Host
