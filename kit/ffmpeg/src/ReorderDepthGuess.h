#pragma once

#include <memory>

struct AVCodecContext;
struct AVCodecParameters;
struct AVCodecParserContext;
struct AVPacket;

namespace Dravik::Host {

// An H.264 stream's reorder depth as the ffmpeg program's probe finds it before
// its decoder opens, for a stream whose container does not tell it: one frame
// held back once the parser sees a B-frame, else the decoder's own depth, taken
// once it has given 7 frames (18 or 20 when it holds back 3 or more). Without
// it a decoder that learns the depth late, from the frames' order (an SPS
// without bitstream_restriction), drops the frames it had given too early.
class ReorderDepthGuess {
public:
    // A guess for a stream that needs one; nullptr for any other.
    static std::unique_ptr<ReorderDepthGuess> For(const AVCodecParameters& parameters);

    ReorderDepthGuess(const ReorderDepthGuess&) = delete;
    ReorderDepthGuess& operator=(const ReorderDepthGuess&) = delete;
    ~ReorderDepthGuess();

    // The stream's next packet, in decoding order.
    void See(const AVPacket& packet);

    // The depth found, given the decoder's own (FFmpeg's has_b_frames).
    int Depth(int decoderDepth) const;

    // Whether the decoder has given enough frames for its depth to be known.
    bool Enough(long long framesOut, int decoderDepth) const;

private:
    ReorderDepthGuess(AVCodecParserContext* parser, AVCodecContext* context) : parser_(parser), context_(context) {}

    AVCodecParserContext* parser_;
    AVCodecContext* context_; // the parser's: never opened
    bool sawBFrame_ = false;
};

} // namespace Dravik::Host
