#pragma once

#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/OutputFormats.h>
#include <Dravik/Host/PolicyTranscoder.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include <string>

struct AVOutputFormat;

namespace CodecPolicyTool {

using Dravik::Host::FormatNameOf;
using Dravik::Host::HoldsCodec;
using Dravik::Host::OutputCodec;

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

} // namespace CodecPolicyTool
