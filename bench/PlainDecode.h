#pragma once

#include "CheckFFmpeg.h"

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVFrame;
struct AVStream;

namespace CodecPolicyBench {

// What decoding a whole stream gave, to check two ways of decoding against each other.
struct DecodedStream {
    long long frames = 0;
    std::uint64_t checksum = 0; // over each frame's pts and a few of its bytes
    void Add(const AVFrame& frame);
};

// An opened media file and its first video stream, read packet by packet.
// Throws std::runtime_error when the file has none.
class Demuxer {
public:
    explicit Demuxer(const std::string& path);
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    ~Demuxer();

    const AVStream& Stream() const { return *stream_; }
    AVFormatContext& Format() const { return *format_; }

private:
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
};

// The yardstick: the plain FFmpeg loop, av_read_frame into
// avcodec_send_packet and avcodec_receive_frame, with the named decoder on
// threads threads (0: FFmpeg's own choice, as the ffmpeg program makes it).
DecodedStream PlainDecode(const std::string& path, const char* decoderName, int threads);

} // namespace CodecPolicyBench
