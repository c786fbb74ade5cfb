/*
 * Writes checksum lines for decoded frames as text. The expected order is the header, the lines of
 * each stream, the column names, then one line per frame. For a frame, the samples or planes are
 * first gathered into one contiguous buffer, which gives both the size column and the MD5; an
 * empty buffer means that no line is written.
 */
#include "frameworks/ffmpeg/FrameMd5.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libavutil/samplefmt.h>
}

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace CodecPolicyTool {
namespace {

// The picture's planes packed one after the other, as av_image_copy_to_buffer packs them at alignment 1.
std::vector<std::uint8_t> PictureBytes(const AVFrame& frame)
{
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const int size = av_image_get_buffer_size(format, frame.width, frame.height, 1);
    // A negative size is an error code and zero leaves nothing to hash; the empty result makes
    // WriteFrameMd5 skip the frame.
    if (size <= 0)
        return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // Copying at alignment 1 drops the padding that linesize may include, so the hash does not
    // depend on how a decoder aligned its rows.
    if (av_image_copy_to_buffer(bytes.data(), size, frame.data, frame.linesize, format, frame.width, frame.height, 1) <
        0)
        return {};
    return bytes;
}

// The samples interleaved channel by channel, as FFmpeg's pcm encoder of the frame's sample format lays them out.
std::vector<std::uint8_t> SoundBytes(const AVFrame& frame)
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int sampleBytes = av_get_bytes_per_sample(format);
    const int channels = frame.ch_layout.nb_channels;
    // The planes are read through extended_data because the fixed data array cannot hold them all
    // when planar sound has many channels.
    if (sampleBytes <= 0 || channels <= 0 || frame.nb_samples <= 0 || frame.extended_data == nullptr)
        return {};
    const auto step = static_cast<std::size_t>(sampleBytes);
    const auto samples = static_cast<std::size_t>(frame.nb_samples);
    const auto count = static_cast<std::size_t>(channels);
    std::vector<std::uint8_t> bytes(samples * count * step);
    // Packed sound is already interleaved in a single plane, so one copy is enough.
    if (!av_sample_fmt_is_planar(format)) {
        std::memcpy(bytes.data(), frame.extended_data[0], bytes.size());
        return bytes;
    }
    // In 16-bit stereo, sample 3 of channel 1 is read at byte 6 of its plane and written at (3 * 2
    // + 1) * 2 = 14.
    for (std::size_t sample = 0; sample < samples; ++sample)
        for (std::size_t channel = 0; channel < count; ++channel)
            std::memcpy(bytes.data() + (sample * count + channel) * step, frame.extended_data[channel] + sample * step,
                        step);
    return bytes;
}

std::string Md5Text(const std::vector<std::uint8_t>& bytes)
{
    std::uint8_t digest[16];
    av_md5_sum(digest, bytes.data(), bytes.size());
    char text[33];
    // The size 3 covers two digits and a terminator; each terminator is overwritten by the next
    // pair, and the last one lands in text[32].
    for (std::size_t at = 0; at < 16; ++at)
        std::snprintf(text + 2 * at, 3, "%02x", digest[at]);
    return text;
}

} // namespace

void WriteFrameMd5Header(std::ostream& out) { out << "#format: frame checksums\n#version: 2\n#hash: MD5\n"; }

void WriteFrameMd5Stream(std::ostream& out, const AVStream& stream)
{
    // The name can be null for a media type FFmpeg has no word for, and a null char pointer must
    // not be streamed.
    const char* type = av_get_media_type_string(stream.codecpar->codec_type);
    out << "#tb " << stream.index << ": " << stream.time_base.num << '/' << stream.time_base.den << '\n'
        << "#media_type " << stream.index << ": " << (type != nullptr ? type : "unknown") << '\n';
}

void WriteFrameMd5Columns(std::ostream& out) { out << "#stream#, dts,        pts, duration,     size, hash\n"; }

void WriteFrameMd5(std::ostream& out, int streamIndex, const AVFrame& frame)
{
    std::vector<std::uint8_t> bytes;
    // The sample count is what tells sound from a picture; a frame with neither samples nor a
    // first plane leaves the buffer empty.
    if (frame.nb_samples > 0)
        bytes = SoundBytes(frame);
    else if (frame.data[0] != nullptr)
        bytes = PictureBytes(frame);
    if (bytes.empty())
        return;
    // The columns as FFmpeg's framehash writes them, so that cut -d, -f6 gives the hash alone.
    char line[128];
    // The pts column carries best_effort_timestamp, FFmpeg's estimate. Even at their widest the
    // five numbers and separators take about 101 characters, so the line fits.
    std::snprintf(line, sizeof line, "%d, %10" PRId64 ", %10" PRId64 ", %8" PRId64 ", %8zu, ", streamIndex,
                  frame.pkt_dts, frame.best_effort_timestamp, frame.pkt_duration, bytes.size());
    out << line << Md5Text(bytes) << '\n';
}

} // namespace CodecPolicyTool
