#include <Dravik/Host/MediaInput.h>

#include "PictureHeaders.h"
#include <Dravik/Host/FFmpegErrorText.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <cerrno>
#include <new>

namespace Dravik::Host {

namespace {

using Kind = MediaError::Kind;

bool IsStandardInput(const std::string& path) { return path == "-"; }

// The only protocol that may open the file, or anything a demuxer opens next to it.
const char* ProtocolOf(const std::string& path) { return IsStandardInput(path) ? "pipe" : "file"; }

class Dictionary {
public:
    Dictionary() = default;
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    ~Dictionary() { av_dict_free(&entries_); }

    void Set(const char* key, const char* value)
    {
        if (av_dict_set(&entries_, key, value, 0) < 0)
            throw std::bad_alloc();
    }
    AVDictionary** Entries() { return &entries_; }

private:
    AVDictionary* entries_ = nullptr;
};

bool IsAccessError(int error)
{
    return error == AVERROR(ENOENT) || error == AVERROR(EACCES) || error == AVERROR(EISDIR) ||
           error == AVERROR(ENOTDIR) || error == AVERROR(EPERM) || error == AVERROR(ELOOP) ||
           error == AVERROR(ENAMETOOLONG) || error == AVERROR(EIO);
}

} // namespace

std::string FileUrlOf(const std::string& path)
{
    // FFmpeg's file protocol takes off one "file:", so "file:x" names the file "file:x" too.
    return IsStandardInput(path) ? "pipe:0" : "file:" + path;
}

MediaInput::MediaInput(const std::string& path) : path_(path)
{
    if (path.empty())
        throw MediaError(Kind::Unreadable, "an empty path names no file");
    const std::string url = FileUrlOf(path);
    {
        Dictionary options;
        options.Set("protocol_whitelist", ProtocolOf(path));
        if (const int opened = avio_open2(&io_, url.c_str(), AVIO_FLAG_READ, nullptr, options.Entries()); opened < 0)
            throw MediaError(Kind::Unreadable, path + ": cannot open: " + FFmpegErrorText(opened));
    }
    try {
        // The container is recognised first, so that a file FFmpeg knows but
        // cannot read is told apart from one that is not media at all.
        const AVInputFormat* format = nullptr;
        const int probed = av_probe_input_buffer2(io_, &format, url.c_str(), nullptr, 0, 0);
        if (probed < 0 && IsAccessError(probed))
            throw MediaError(Kind::Unreadable, path + ": cannot read: " + FFmpegErrorText(probed));
        // Told by what was read, not by a size: a pipe or a character device has none. Else FFmpeg
        // would go by the name's extension alone.
        if (io_->bytes_read == 0)
            throw MediaError(Kind::NotMedia, path + ": not a media file (it is empty)");
        if (probed < 0) {
            throw MediaError(Kind::NotMedia,
                             path + ": not a media file this FFmpeg can read (" + FFmpegErrorText(probed) + ")");
        }
        context_ = avformat_alloc_context();
        if (context_ == nullptr)
            throw std::bad_alloc();
        context_->pb = io_;
        Dictionary options;
        options.Set("protocol_whitelist", ProtocolOf(path));
        // Only the container's header: reading stream information would open
        // the framework's default decoders behind the policy's back.
        if (const int opened = avformat_open_input(&context_, url.c_str(), format, options.Entries()); opened < 0) {
            // avformat_open_input has freed the context; the file stays ours to close.
            if (IsAccessError(opened))
                throw MediaError(Kind::Unreadable, path + ": cannot read: " + FFmpegErrorText(opened));
            // A container told by the file's name alone was never seen in its bytes.
            if (probed <= AVPROBE_SCORE_EXTENSION)
                throw MediaError(Kind::NotMedia,
                                 path + ": not a media file this FFmpeg can read (" + FFmpegErrorText(opened) + ")");
            throw MediaError(Kind::Damaged, path + ": damaged: FFmpeg's " + format->name + " demuxer cannot read it (" +
                                                FFmpegErrorText(opened) + ")");
        }
    } catch (...) {
        avformat_free_context(context_);
        avio_closep(&io_);
        throw;
    }
}

MediaInput::~MediaInput()
{
    avformat_close_input(&context_);
    avio_closep(&io_);
}

std::string MediaInput::FormatName() const { return context_->iformat->name; }

bool MediaInput::StreamsArriveWithPackets() const
{
    // FFmpeg 5.1 marks such a demuxer on the opened context only; it has no flag of the format for it.
    return context_->nb_streams == 0 || (context_->ctx_flags & AVFMTCTX_NOHEADER) != 0;
}

std::int64_t MediaInput::BytesRead() const { return io_->bytes_read; }

bool MediaInput::ReadPacket(AVPacket& packet) const
{
    int error = av_read_frame(context_, &packet);
    if (error == AVERROR_EOF && context_->pb != nullptr && context_->pb->error < 0 &&
        context_->pb->error != AVERROR_EOF)
        error = context_->pb->error;
    if (error == AVERROR_EOF)
        return false;
    if (error >= 0)
        return true;
    if (IsAccessError(error) && error != AVERROR(EIO))
        throw MediaError(Kind::Unreadable, path_ + ": cannot read: " + FFmpegErrorText(error));
    throw MediaError(Kind::Damaged, path_ + ": damaged: " + FFmpegErrorText(error));
}

namespace {

// The layer that the first MPEG audio frame header in the packet names, as a
// codec id; fallback when it holds no valid header.
AVCodecID MpegAudioLayer(const AVPacket& packet, AVCodecID fallback)
{
    for (int at = 0; at + 4 <= packet.size; ++at) {
        const std::uint8_t* header = packet.data + at;
        const bool sync = header[0] == 0xff && (header[1] & 0xe0) == 0xe0;
        const unsigned version = (header[1] >> 3U) & 3U;
        const unsigned layer = (header[1] >> 1U) & 3U;
        const unsigned bitrate = header[2] >> 4U;
        const unsigned sampleRate = (header[2] >> 2U) & 3U;
        if (!sync || version == 1 || layer == 0 || bitrate == 15 || sampleRate == 3)
            continue;
        return layer == 3 ? AV_CODEC_ID_MP1 : layer == 2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_MP3;
    }
    return fallback;
}

} // namespace

void SettleCodecFromFirstPacket(AVCodecParameters& parameters, const AVPacket& first)
{
    if (parameters.codec_id == AV_CODEC_ID_MP1 || parameters.codec_id == AV_CODEC_ID_MP2 ||
        parameters.codec_id == AV_CODEC_ID_MP3)
        parameters.codec_id = MpegAudioLayer(first, parameters.codec_id);
    SettlePictureFromFirstPacket(parameters, first);
}

} // namespace Dravik::Host
