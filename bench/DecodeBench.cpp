// Whole-stream decoding: the plain FFmpeg send/receive loop on an H.264
// stream made by the machine's libx264, with one thread and with FFmpeg's
// own thread count.
//
//   decode-bench --stream=FILE [benchmark flags]
//
// bench/decode-cost makes the stream (bench-stream) and runs this program.

#include "PlainDecode.h"

extern "C" {
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

using CodecPolicyBench::DecodedStream;
using CodecPolicyBench::PlainDecode;

// The decoder both sides use: FFmpeg's native one, the policy's first choice for h264.
constexpr const char* DECODER = "h264";

void Plain(benchmark::State& state, const std::string& stream, int threads)
{
    DecodedStream decoded;
    for (auto _ : state) {
        decoded = PlainDecode(stream, DECODER, threads);
        benchmark::DoNotOptimize(decoded.checksum);
    }
    state.counters["frames"] = static_cast<double>(decoded.frames);
}

// Takes --NAME=VALUE out of the arguments, before Google Benchmark sees them.
std::string TakeFlag(int& argc, char** argv, const std::string& name)
{
    const std::string prefix = "--" + name + "=";
    for (int at = 1; at < argc; ++at)
        if (std::strncmp(argv[at], prefix.c_str(), prefix.size()) == 0) {
            std::string value = argv[at] + prefix.size();
            for (int next = at; next + 1 < argc; ++next)
                argv[next] = argv[next + 1];
            --argc;
            return value;
        }
    return {};
}

} // namespace

// CODECPOLICY_BENCH_ITERATIONS fixes the iteration count, for runs under a
// profiler where timing is beside the point.
int main(int argc, char** argv)
{
    const std::string stream = TakeFlag(argc, argv, "stream");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (stream.empty()) {
        std::cerr << "usage: decode-bench --stream=FILE [benchmark flags]\n";
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    const char* fixed = std::getenv("CODECPOLICY_BENCH_ITERATIONS");
    const long iterations = fixed != nullptr ? std::atol(fixed) : 0;
    try {
        std::vector<benchmark::internal::Benchmark*> benchmarks;
        for (const int threads : {1, 0}) {
            const std::string suffix = "/threads:" + std::to_string(threads);
            benchmarks.push_back(benchmark::RegisterBenchmark(("PlainDecode" + suffix).c_str(), Plain, stream, threads));
        }
        for (auto* each : benchmarks) {
            // With decoding threads, the main thread's CPU time is not the work's.
            each->UseRealTime()->Unit(benchmark::kMillisecond);
            if (iterations > 0)
                each->Iterations(iterations);
        }
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& failure) {
        std::cerr << "decode-bench: " << failure.what() << '\n';
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
