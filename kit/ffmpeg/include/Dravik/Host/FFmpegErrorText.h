#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace Dravik::Host {

// FFmpeg's own words for an error code, as the host kit reports it.
inline std::string FFmpegErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

} // namespace Dravik::Host
