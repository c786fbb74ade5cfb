// Whole-stream decoding through PolicyDecoder against the plain FFmpeg
// send/receive loop, with the same decoder and thread count on the same
// H.264 stream made by the machine's libx264, and the packets PolicyDecoder
// keeps for a switch over a stream with long GOPs.
//
//   decode-bench --stream=FILE [--long-gop-stream=FILE] [--check] [benchmark flags]
//
// --check decodes the stream both ways with each thread count, and fails
// unless both give the same frames from the same decoder. bench/decode-cost
// makes the streams (bench-stream) and runs this program.

#include "BenchFlags.h"
#include "DefaultPolicy.h"
#include "PlainDecode.h"

#include <Dravik/Host/FFmpegHandles.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/PolicyDecoder.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using CodecPolicyBench::CheckFFmpeg;
using CodecPolicyBench::DecodedStream;
using CodecPolicyBench::DefaultPolicy;
using CodecPolicyBench::Demuxer;
using CodecPolicyBench::PlainDecode;
using CodecPolicyBench::TakeFlag;
using Dravik::Host::FFmpegRegistry;
using Dravik::Host::PolicyDecoder;

// The decoder both sides use: FFmpeg's native one, the default policy's first choice for h264.
constexpr const char* DECODER = "h264";

struct PolicyRun {
    DecodedStream decoded;
    std::string decoder;           // the decoder PolicyDecoder ended with
    std::size_t keptHighWater = 0; // the most KeptBytes() said after any packet
};

// Takes every frame PolicyDecoder has ready; false once it is drained.
bool ReceiveAll(PolicyDecoder& decoder, AVFrame& frame, DecodedStream& decoded)
{
    for (;;) {
        const int received = decoder.ReceiveFrame(&frame);
        if (received == AVERROR(EAGAIN))
            return true;
        if (received == AVERROR_EOF)
            return false;
        CheckFFmpeg(received, "receiving a frame from PolicyDecoder");
        decoded.Add(frame);
        av_frame_unref(&frame);
    }
}

// The same loop as PlainDecode, through PolicyDecoder; watchKept reads KeptBytes() after each packet.
PolicyRun PolicyDecode(const std::string& path, int threads, const DefaultPolicy& policy, bool watchKept)
{
    const Demuxer demuxer(path);
    Dravik::Host::PolicyDecoderSettings settings;
    settings.threads = threads;
    PolicyDecoder decoder(*demuxer.Stream().codecpar, demuxer.Stream().time_base, policy.Policy(),
                          FFmpegRegistry::Shared(), settings);
    const Dravik::Host::Packet packet = Dravik::Host::NewPacket();
    const Dravik::Host::Frame frame = Dravik::Host::NewFrame();
    PolicyRun run;
    while (av_read_frame(&demuxer.Format(), packet.get()) >= 0) {
        if (packet->stream_index == demuxer.Stream().index) {
            CheckFFmpeg(decoder.SendPacket(packet.get()), "sending a packet to PolicyDecoder");
            if (watchKept)
                run.keptHighWater = std::max(run.keptHighWater, decoder.KeptBytes());
            ReceiveAll(decoder, *frame, run.decoded);
        }
        av_packet_unref(packet.get());
    }
    CheckFFmpeg(decoder.SendPacket(nullptr), "draining PolicyDecoder");
    while (ReceiveAll(decoder, *frame, run.decoded)) {
    }
    run.decoder = decoder.Current();
    return run;
}

// The bytes of the stream's largest GOP (a keyframe and the packets up to the
// next one), of its largest two GOPs in a row, and of all its packets.
struct GopBytes {
    std::size_t largest = 0;
    std::size_t largestTwo = 0;
    std::size_t total = 0;
    int gops = 0;
};

GopBytes MeasureGops(const std::string& path)
{
    const Demuxer demuxer(path);
    const Dravik::Host::Packet packet = Dravik::Host::NewPacket();
    GopBytes bytes;
    std::size_t current = 0;
    std::size_t previous = 0;
    while (av_read_frame(&demuxer.Format(), packet.get()) >= 0) {
        if (packet->stream_index == demuxer.Stream().index) {
            if ((packet->flags & AV_PKT_FLAG_KEY) != 0) {
                ++bytes.gops;
                previous = current;
                current = 0;
            }
            current += static_cast<std::size_t>(packet->size);
            bytes.total += static_cast<std::size_t>(packet->size);
            bytes.largest = std::max(bytes.largest, current);
            bytes.largestTwo = std::max(bytes.largestTwo, previous + current);
        }
        av_packet_unref(packet.get());
    }
    return bytes;
}

void Plain(benchmark::State& state, const std::string& stream, int threads)
{
    DecodedStream decoded;
    for (auto _ : state) {
        decoded = PlainDecode(stream, DECODER, threads);
        benchmark::DoNotOptimize(decoded.checksum);
    }
    state.counters["frames"] = static_cast<double>(decoded.frames);
}

void Policy(benchmark::State& state, const std::string& stream, int threads, const DefaultPolicy* policy)
{
    PolicyRun run;
    for (auto _ : state) {
        run = PolicyDecode(stream, threads, *policy, false);
        benchmark::DoNotOptimize(run.decoded.checksum);
    }
    state.counters["frames"] = static_cast<double>(run.decoded.frames);
}

// Decodes the long-GOP stream once per iteration; its counters are the measure, its time is beside the point.
void KeptBytes(benchmark::State& state, const std::string& stream, int threads, const DefaultPolicy* policy)
{
    PolicyRun run;
    for (auto _ : state)
        run = PolicyDecode(stream, threads, *policy, true);
    const GopBytes gops = MeasureGops(stream);
    state.counters["kept_high_water"] = static_cast<double>(run.keptHighWater);
    state.counters["largest_gop_bytes"] = static_cast<double>(gops.largest);
    state.counters["largest_two_gops_bytes"] = static_cast<double>(gops.largestTwo);
    state.counters["stream_bytes"] = static_cast<double>(gops.total);
    state.counters["gops"] = gops.gops;
    state.counters["frames"] = static_cast<double>(run.decoded.frames);
}

// Both ways, each thread count: the same frames, and PolicyDecoder on the plain loop's decoder.
int CheckSameFrames(const std::string& stream, const DefaultPolicy& policy)
{
    for (const int threads : {1, 0}) {
        const DecodedStream plain = PlainDecode(stream, DECODER, threads);
        const PolicyRun run = PolicyDecode(stream, threads, policy, false);
        std::cout << "threads " << threads << ": plain loop " << plain.frames << " frames, PolicyDecoder "
                  << run.decoded.frames << " frames with " << run.decoder << '\n';
        if (plain.frames == 0 || plain.frames != run.decoded.frames || plain.checksum != run.decoded.checksum ||
            run.decoder != DECODER) {
            std::cerr << "decode-bench: PolicyDecoder and the plain loop do not decode the stream alike\n";
            return 1;
        }
    }
    return 0;
}

} // namespace

// CODECPOLICY_BENCH_ITERATIONS fixes the iteration count, for runs under a
// profiler where timing is beside the point.
int main(int argc, char** argv)
{
    const std::string stream = TakeFlag(argc, argv, "stream");
    const std::string longGopStream = TakeFlag(argc, argv, "long-gop-stream");
    const bool check = !TakeFlag(argc, argv, "check").empty();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (stream.empty()) {
        std::cerr << "usage: decode-bench --stream=FILE [--long-gop-stream=FILE] [--check] [benchmark flags]\n";
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    const char* fixed = std::getenv("CODECPOLICY_BENCH_ITERATIONS");
    const long iterations = fixed != nullptr ? std::atol(fixed) : 0;
    try {
        const DefaultPolicy policy(Dravik::Host::CoderDirection::Decoder);
        if (check)
            return CheckSameFrames(stream, policy);
        std::vector<benchmark::internal::Benchmark*> benchmarks;
        for (const int threads : {1, 0}) {
            const std::string suffix = "/threads:" + std::to_string(threads);
            benchmarks.push_back(
                benchmark::RegisterBenchmark(("PlainDecode" + suffix).c_str(), Plain, stream, threads));
            benchmarks.push_back(
                benchmark::RegisterBenchmark(("PolicyDecode" + suffix).c_str(), Policy, stream, threads, &policy));
        }
        for (auto* each : benchmarks) {
            // With decoding threads, the main thread's CPU time is not the work's.
            each->UseRealTime()->Unit(benchmark::kMillisecond);
            if (iterations > 0)
                each->Iterations(iterations);
        }
        if (!longGopStream.empty())
            for (const int threads : {1, 0})
                benchmark::RegisterBenchmark(("KeptBytes/threads:" + std::to_string(threads)).c_str(), KeptBytes,
                                             longGopStream, threads, &policy)
                    ->Iterations(1);
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& failure) {
        std::cerr << "decode-bench: " << failure.what() << '\n';
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
