#pragma once

#include <Dravik/Host/FFmpegProbe.h>

#include <cstdint>
#include <string>

struct AVCodecParameters;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace Dravik::Host {

// A media file opened for reading its packets, header only (reading stream
// information would open FFmpeg's default decoders behind the policy). A path always
// names a file ("http://x" and "cache:x" included); "-" is standard input.
// Throws MediaError, with its kind, for a file that cannot be opened.
class MediaInput {
public:
    explicit MediaInput(const std::string& path);
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;
    ~MediaInput();

    AVFormatContext& Context() const { return *context_; }

    // The demuxer's name, as FFmpeg's -f takes it (e.g. "matroska,webm").
    std::string FormatName() const;

    // Whether streams may show up as packets arrive, after the header (FLV, MPEG-PS, MPEG-TS...).
    bool StreamsArriveWithPackets() const;

    // Bytes taken from the file so far, header included.
    std::int64_t BytesRead() const;

    // The next packet of the file into packet; false at its end. A read that
    // fails throws its MediaError, also when the demuxer answers it with the
    // end of the file (some do; the I/O context still holds the error).
    bool ReadPacket(AVPacket& packet) const;

private:
    std::string path_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* context_ = nullptr;
};

// The FFmpeg URL that opens path as a file, whatever its name looks like.
std::string FileUrlOf(const std::string& path);

// A container header can name a codec only by its family (MPEG-TS calls every
// MPEG audio layer mp3); the stream's first packet settles it without a
// decoder, so that the policy of the codec it really is applies. Leaves other
// codecs, and a packet without a valid frame header, as they are. For a video
// stream whose container leaves them unsaid, the pixel format and profile that
// the codec's parser reads from the headers are filled in, so that the policy
// of the stream's variant (StreamPropertiesOf) applies from its first decoder.
void SettleCodecFromFirstPacket(AVCodecParameters& parameters, const AVPacket& first);

} // namespace Dravik::Host
