// bench-stream: writes the H.264 stream that the decoding benchmarks decode.

#include "BenchStream.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    CodecPolicyBench::StreamShape shape;
    // The argument count is tested first, so argv[2] is read only when it exists. Both numbers
    // must convert: 1280x720 gives 2, while 1280 alone gives 1 and prints the usage.
    if (argc != 5 || std::sscanf(argv[2], "%dx%d", &shape.width, &shape.height) != 2) {
        std::cerr << "usage: bench-stream OUT.mkv WIDTHxHEIGHT SECONDS KEYFRAME_EVERY\n"
                     "  libx264 at 25 frames a second; KEYFRAME_EVERY 0 puts a keyframe on the first frame only\n";
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    try {
        // std::stod throws on text that is no number, which ends in exit code 1 below, not the
        // usage code 2.
        shape.seconds = std::stod(argv[3]);
        shape.keyframeEvery = std::stod(argv[4]);
        CodecPolicyBench::WriteStream(argv[1], shape);
    } catch (const std::exception& failure) {
        std::cerr << "bench-stream: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}
