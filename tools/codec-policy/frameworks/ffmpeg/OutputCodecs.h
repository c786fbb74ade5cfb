#pragma once

#include <Dravik/Host/FFmpegRegistry.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include <string>

struct AVOutputFormat;

namespace CodecPolicyTool {

// What an output format's streams of one media type become: a codec id, or
// nothing with the reason.
struct OutputCodec {
    std::string codecId; // empty: the type's streams are left out
    std::string reason;  // why they are, as a note of the report
};

// The codec that option (--video, --audio) names, checked: a codec id that
// FFmpeg knows, of that media type, that this FFmpeg has an encoder for and
// that the format can hold. Throws Refusal, with a hint, for any other.
std::string GivenOutputCodec(const std::string& name, AVMediaType type, const char* option,
                             const AVOutputFormat& format, const Dravik::Host::FFmpegRegistry& registry);

// The format's default codec for a media type. refusal is set instead when
// the default has no encoder in this FFmpeg: the streams cannot get it, and
// the user should choose. A format with no default for the type leaves its
// streams out.
OutputCodec DefaultOutputCodec(AVMediaType type, const char* option, const AVOutputFormat& format,
                               const Dravik::Host::FFmpegRegistry& registry, std::string& refusal);

// Whether format can hold a stream of codecId as its packets are: FFmpeg says yes.
bool HoldsCodec(const AVOutputFormat& format, int codecId);

// "mp4": the format's first name.
std::string FormatNameOf(const AVOutputFormat& format);

} // namespace CodecPolicyTool
