/*
 * Turns the per-stream results of a probe into arguments for the ffmpeg program, with each
 * stream's options placed before the `-i` of the file they apply to.
 */
#include "frameworks/ffmpeg/FFmpegArgs.h"

#include <Dravik/Host/FFmpegDecoderOpener.h>

extern "C" {
#include <libavutil/hwcontext.h>
}

#include <cstdlib>

namespace CodecPolicyTool {

std::vector<std::string> FFmpegInputArgs(const std::string& path, const std::vector<Dravik::Host::StreamProbe>& streams)
{
    std::vector<std::string> args;
    for (const Dravik::Host::StreamProbe& stream : streams) {
        if (stream.outcome != Dravik::Host::StreamOutcome::Decoded)
            continue;
        const std::string index = std::to_string(stream.index);
        std::string decoder = stream.decoder;
        // For stream 0, "h264+vaapi" gives `-hwaccel:0 vaapi` and then, once the suffix is erased,
        // `-c:0 h264`.
        if (const std::size_t plus = decoder.find('+'); plus != std::string::npos) {
            const std::string device = decoder.substr(plus + 1);
            args.insert(args.end(), {"-hwaccel:" + index, device});
            // A device name libavutil does not know has no variable to look up, and a variable set
            // to an empty string counts as unset; either way ffmpeg picks the device.
            const AVHWDeviceType type = av_hwdevice_find_type_by_name(device.c_str());
            const char* deviceName =
                type == AV_HWDEVICE_TYPE_NONE ? nullptr : std::getenv(Dravik::Host::DeviceVariableOf(type).c_str());
            if (deviceName != nullptr && *deviceName != '\0')
                args.insert(args.end(), {"-hwaccel_device:" + index, deviceName});
            decoder.erase(plus);
        }
        args.insert(args.end(), {"-c:" + index, decoder});
    }
    // ffmpeg would take "cache:x" for a protocol; "-" is standard input to both.
    const bool plainName = path == "-" || path.find(':') == std::string::npos;
    // A colon anywhere in the path brings the prefix: "/tmp/a:b" becomes "file:/tmp/a:b".
    args.insert(args.end(), {"-i", plainName ? path : "file:" + path});
    return args;
}

} // namespace CodecPolicyTool
