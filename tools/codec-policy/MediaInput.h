#pragma once

#include <string>

struct AVFormatContext;

namespace CodecPolicyTool {

// As avformat_open_input on path, read only as a local file: never as a URL
// or another of FFmpeg's protocols, nor may the container open one. Reads
// the container's header alone (no stream information, which would open
// FFmpeg's default decoders). Returns 0 and sets *context, or FFmpeg's error.
int OpenMediaFile(const std::string& path, AVFormatContext** context);

} // namespace CodecPolicyTool
