// codec-policy-make-clip: writes a short clip with one stream per named
// encoder, for demonstrations and tests that need real media.

#include "ClipWriter.h"

extern "C" {
#include <libavutil/log.h>
}

#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: codec-policy-make-clip OUT.mkv ENCODER...\n"
                     "  writes a short clip to OUT.mkv (the container follows the extension), one stream per\n"
                     "  encoder: a few 64x64 frames for a video encoder, a short tone for an audio encoder;\n"
                     "  ENCODER:PIXFMT (libx265:yuv420p10le) gives a video encoder frames of that pixel format\n";
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR); // the encoders' chatter is not for the user
    try {
        ClipWriter::WriteClip(argv[1], std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::exception& failure) {
        std::cerr << "codec-policy-make-clip: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}
