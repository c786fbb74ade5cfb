#pragma once

#include "BenchFrames.h"
#include "CheckFFmpeg.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AVPacket;

namespace CodecPolicyBench {

// What encoding a whole stream gave, to check two ways of encoding against each other.
struct EncodedStream {
    explicit EncodedStream(bool keep = false) : keepData(keep) {}
    long long packets = 0;
    long long bytes = 0;
    std::uint64_t checksum = 0; // over each packet's size, timestamps and flags
    // With keepData: every packet's size, and their data in order for Md5().
    bool keepData;
    std::vector<int> sizes;
    std::vector<std::uint8_t> data;
    void Add(const AVPacket& packet);
    std::string Md5() const; // hex, of data
};

// One encoder as both ways open it.
struct EncodeSettings {
    std::string encoder;        // FFmpeg's name, e.g. "libx264"
    AVRational timeBase{0, 1};  // of the frames' pts, and so of the encoder
    AVRational frameRate{0, 1}; // video: the frames' rate
    int threads = 0;            // 0: FFmpeg's own choice, as the ffmpeg program makes it
    std::vector<std::pair<std::string, std::string>> options;
};

// The yardstick: the plain FFmpeg loop, avcodec_find_encoder_by_name and
// avcodec_open2 for the first frame's format, then avcodec_send_frame and
// avcodec_receive_packet over every frame, and a drain.
EncodedStream PlainEncode(const FrameList& frames, const EncodeSettings& settings, bool keepData);

} // namespace CodecPolicyBench
