/*
 * Lets zero and positive results through, and has av_strerror put a negative one into words for
 * the exception's message.
 */
#include "CheckFFmpeg.h"

extern "C" {
#include <libavutil/error.h>
}

#include <stdexcept>
#include <string>

namespace CodecPolicyBench {

void CheckFFmpeg(int result, const char* step)
{
    if (result >= 0)
        return;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, text, sizeof text);
    throw std::runtime_error(std::string(step) + ": " + text);
}

} // namespace CodecPolicyBench
