#pragma once

#include <Dravik/Host/FFmpegProbe.h>

#include <string>
#include <vector>

namespace CodecPolicyTool {

// The ffmpeg program's input options that decode each decoded stream of the
// file at path with the decoder that decoded it in the probe: "-c:N name",
// and for "decoder+device" the stream's hardware acceleration before it
// ("-hwaccel:N device", with "-hwaccel_device:N" when the kit's device
// variable names one), then "-i" and the file as ffmpeg takes it for a file.
std::vector<std::string> FFmpegInputArgs(const std::string& path,
                                         const std::vector<Dravik::Host::StreamProbe>& streams);

} // namespace CodecPolicyTool
