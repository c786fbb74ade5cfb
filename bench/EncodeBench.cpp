// Whole-stream encoding through PolicyEncoder against the plain FFmpeg
// send/receive loop, with the same encoder, options and thread count on the
// same frames made in memory: 640x360 yuv420p pictures into libx264 (preset
// ultrafast) and stereo fltp sound at 48 kHz in frames of 1024 samples into
// aac. The frames are already in the format each encoder takes, so
// PolicyEncoder converts nothing and passes them on as they are.
//
//   encode-bench [--seconds=S] [--check] [benchmark flags]
//
// --check encodes both ways and fails unless both give the same packets
// (sizes and MD5 of their data) from the same encoder, and PolicyEncoder gave
// the encoder the source's own buffers. bench/encode-cost runs this program.

#include "BenchFlags.h"
#include "BenchFrames.h"
#include "CountedRegion.h"
#include "DefaultPolicy.h"
#include "PlainEncode.h"

#include <Dravik/Host/FFmpegEncoderOpener.h>
#include <Dravik/Host/FFmpegHandles.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/PolicyEncoder.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using CodecPolicyBench::CheckFFmpeg;
using CodecPolicyBench::DefaultPolicy;
using CodecPolicyBench::EncodedStream;
using CodecPolicyBench::EncodeSettings;
using CodecPolicyBench::FrameList;
using Dravik::Host::PolicyEncoder;

constexpr int FRAME_RATE = 25;
constexpr int SAMPLE_RATE = 48000;
constexpr int SAMPLES_PER_FRAME = 1024; // aac's frame size: PolicyEncoder need not cut the sound

// Frames made when a benchmark first needs them: a run of aac alone, as
// callgrind counts it, paints no pictures.
class Frames {
public:
    explicit Frames(std::function<FrameList()> make) : make_(std::move(make)) {}
    const FrameList& Get() const
    {
        if (!made_) {
            frames_ = make_();
            made_ = true;
        }
        return frames_;
    }

private:
    std::function<FrameList()> make_;
    mutable FrameList frames_;
    mutable bool made_ = false;
};

// One stream encoded both ways: the codec PolicyEncoder is asked for, and the encoder both use.
struct Job {
    std::string label; // the benchmarks' name after PlainEncode/ and PolicyEncode/
    std::string codecId;
    EncodeSettings settings;
    const Frames* frames;
};

// What PolicyEncoder handed the encoder it opened: frames sent, and those whose
// picture or sound lay in the source frames' own buffers.
struct Handed {
    std::set<const std::uint8_t*> sourceData;
    long long frames = 0;
    long long untouched = 0;
};

// An opened encoder that counts, on the way through, frames handed over in the source's own buffers.
class WatchedEncoder final : public Dravik::Host::OpenedEncoder {
public:
    WatchedEncoder(std::unique_ptr<OpenedEncoder> opened, Handed& handed) : opened_(std::move(opened)), handed_(handed)
    {
    }
    const Dravik::Host::EncoderInput& Input() const override { return opened_->Input(); }
    int SendFrame(const AVFrame* frame) override
    {
        if (frame != nullptr) {
            ++handed_.frames;
            handed_.untouched += handed_.sourceData.count(frame->data[0]) != 0 ? 1 : 0;
        }
        return opened_->SendFrame(frame);
    }
    int ReceivePacket(AVPacket* packet) override { return opened_->ReceivePacket(packet); }
    AVRational TimeBase() const override { return opened_->TimeBase(); }
    int CopyParameters(AVCodecParameters* parameters) const override { return opened_->CopyParameters(parameters); }
    std::vector<std::string> UnusedOptions() const override { return opened_->UnusedOptions(); }
    std::vector<std::string> TakeLog() override { return opened_->TakeLog(); }

private:
    std::unique_ptr<OpenedEncoder> opened_;
    Handed& handed_;
};

struct PolicyRun {
    explicit PolicyRun(bool keep = false) : encoded(keep) {}
    EncodedStream encoded;
    std::string encoder; // the encoder PolicyEncoder ended with
    bool converts = false;
    std::vector<std::string> unused; // options the encoder did not take
};

// Takes every packet PolicyEncoder has ready; false once it is drained.
bool ReceiveAll(PolicyEncoder& encoder, AVPacket& packet, EncodedStream& encoded)
{
    for (;;) {
        const int received = encoder.ReceivePacket(&packet);
        if (received == AVERROR(EAGAIN))
            return true;
        if (received == AVERROR_EOF)
            return false;
        CheckFFmpeg(received, "receiving a packet from PolicyEncoder");
        encoded.Add(packet);
        av_packet_unref(&packet);
    }
}

// The same loop as PlainEncode, through PolicyEncoder under the default policy.
PolicyRun PolicyEncode(const Job& job, const DefaultPolicy& policy, bool keepData,
                       Dravik::Host::EncoderOpener open = Dravik::Host::OpenFFmpegEncoder)
{
    Dravik::Host::PolicyEncoderSettings settings;
    settings.threads = job.settings.threads;
    settings.options = job.settings.options;
    settings.frameRate = job.settings.frameRate;
    PolicyEncoder encoder(job.codecId, job.settings.timeBase, policy.Policy(), Dravik::Host::FFmpegRegistry::Shared(),
                          settings, std::move(open));
    const Dravik::Host::Packet packet = Dravik::Host::NewPacket();
    PolicyRun run(keepData);
    for (const auto& frame : job.frames->Get()) {
        CheckFFmpeg(encoder.SendFrame(frame.get()), "sending a frame to PolicyEncoder");
        ReceiveAll(encoder, *packet, run.encoded);
    }
    CheckFFmpeg(encoder.SendFrame(nullptr), "draining PolicyEncoder");
    while (ReceiveAll(encoder, *packet, run.encoded)) {
    }
    run.encoder = encoder.Current();
    run.converts = encoder.Converts();
    run.unused = encoder.UnusedOptions();
    return run;
}

void Plain(benchmark::State& state, const Job* job)
{
    const FrameList& frames = job->frames->Get();
    EncodedStream encoded;
    for (auto _ : state) {
        encoded = CodecPolicyBench::PlainEncode(frames, job->settings, false);
        benchmark::DoNotOptimize(encoded.checksum);
    }
    state.counters["frames"] = static_cast<double>(job->frames->Get().size());
    state.counters["packets"] = static_cast<double>(encoded.packets);
}

void Policy(benchmark::State& state, const Job* job, const DefaultPolicy* policy)
{
    job->frames->Get();
    PolicyRun run;
    for (auto _ : state) {
        run = PolicyEncode(*job, *policy, false);
        benchmark::DoNotOptimize(run.encoded.checksum);
    }
    state.counters["frames"] = static_cast<double>(job->frames->Get().size());
    state.counters["packets"] = static_cast<double>(run.encoded.packets);
}

// A copy of one source frame's data into a frame of its own: what a
// conversion that copies would cost at least, counted alone (CountedRegion.h).
void CopyFrame(benchmark::State& state, const Frames* frames)
{
    const AVFrame& source = *frames->Get().front();
    const Dravik::Host::Frame copy = Dravik::Host::NewFrame();
    copy->format = source.format;
    copy->width = source.width;
    copy->height = source.height;
    copy->nb_samples = source.nb_samples;
    CheckFFmpeg(av_channel_layout_copy(&copy->ch_layout, &source.ch_layout), "setting the channels");
    CheckFFmpeg(av_frame_get_buffer(copy.get(), 0), "allocating a copy");
    for (auto _ : state) {
        CodecPolicyBench::BeginCounting();
        CheckFFmpeg(av_frame_copy(copy.get(), &source), "copying a frame");
        benchmark::ClobberMemory();
        CodecPolicyBench::EndCounting();
    }
    state.counters["bytes"] = static_cast<double>(source.linesize[0]) * (source.height > 0 ? source.height * 3 / 2 : 1);
}

// Both ways: the same packets from the same encoder, every option taken, and
// every frame handed to the encoder in the source's own buffers.
int CheckSamePackets(const std::vector<Job>& jobs, const DefaultPolicy& policy)
{
    for (const Job& job : jobs) {
        const FrameList& frames = job.frames->Get();
        const EncodedStream plain = CodecPolicyBench::PlainEncode(frames, job.settings, true);
        Handed handed;
        for (const auto& frame : frames)
            handed.sourceData.insert(frame->data[0]);
        const PolicyRun run =
            PolicyEncode(job, policy, true,
                         [&handed](const Dravik::Host::Candidate& candidate, const Dravik::Host::EncoderSetup& setup,
                                   std::string& reason,
                                   std::vector<std::string>& log) -> std::unique_ptr<Dravik::Host::OpenedEncoder> {
                             auto opened = Dravik::Host::OpenFFmpegEncoder(candidate, setup, reason, log);
                             if (!opened)
                                 return nullptr;
                             return std::make_unique<WatchedEncoder>(std::move(opened), handed);
                         });
        std::cout << job.label << ": plain loop " << plain.packets << " packets, " << plain.bytes << " bytes, MD5 "
                  << plain.Md5() << "; PolicyEncoder with " << run.encoder << " " << run.encoded.packets << " packets, "
                  << run.encoded.bytes << " bytes, MD5 " << run.encoded.Md5() << "; " << handed.untouched << " of "
                  << handed.frames << " frames handed over in the source's buffers"
                  << (run.converts ? ", converting" : ", converting none") << '\n';
        if (plain.packets == 0 || plain.sizes != run.encoded.sizes || plain.data != run.encoded.data ||
            plain.checksum != run.encoded.checksum || run.encoder != job.settings.encoder) {
            std::cerr << "encode-bench: PolicyEncoder and the plain loop do not encode " << job.label << " alike\n";
            return 1;
        }
        if (run.converts || handed.frames != static_cast<long long>(frames.size()) ||
            handed.untouched != handed.frames) {
            std::cerr << "encode-bench: PolicyEncoder did not hand " << job.label
                      << " its frames as they were, though they are in the format it takes\n";
            return 1;
        }
        if (!run.unused.empty()) {
            std::cerr << "encode-bench: " << run.encoder << " did not take the option " << run.unused.front() << '\n';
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
    const std::string seconds = CodecPolicyBench::TakeFlag(argc, argv, "seconds");
    const bool check = !CodecPolicyBench::TakeFlag(argc, argv, "check").empty();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    av_log_set_level(AV_LOG_ERROR);
    const char* fixed = std::getenv("CODECPOLICY_BENCH_ITERATIONS");
    const long iterations = fixed != nullptr ? std::atol(fixed) : 0;
    try {
        const double length = seconds.empty() ? 2.0 : std::stod(seconds);
        if (!(length > 0)) {
            std::cerr << "usage: encode-bench [--seconds=S] [--check] [benchmark flags]\n";
            return 2;
        }
        const Frames pictures([length] {
            return CodecPolicyBench::MakePictures(640, 360, static_cast<int>(std::lround(length * FRAME_RATE)));
        });
        const Frames sound([length] {
            return CodecPolicyBench::MakeSound(SAMPLE_RATE, SAMPLES_PER_FRAME,
                                               static_cast<int>(std::ceil(length * SAMPLE_RATE / SAMPLES_PER_FRAME)));
        });
        const EncodeSettings video{"libx264", {1, FRAME_RATE}, {FRAME_RATE, 1}, 1, {{"preset", "ultrafast"}}};
        EncodeSettings threaded = video;
        threaded.threads = 0;
        const EncodeSettings audio{"aac", {1, SAMPLE_RATE}, {0, 1}, 1, {}};
        const std::vector<Job> jobs = {{"libx264/threads:1", "h264", video, &pictures},
                                       {"libx264/threads:0", "h264", threaded, &pictures},
                                       {"aac", "aac", audio, &sound}};
        const DefaultPolicy policy(Dravik::Host::CoderDirection::Encoder);
        if (check)
            return CheckSamePackets(jobs, policy);
        for (const Job& job : jobs) {
            for (auto* each :
                 {benchmark::RegisterBenchmark(("PlainEncode/" + job.label).c_str(), Plain, &job),
                  benchmark::RegisterBenchmark(("PolicyEncode/" + job.label).c_str(), Policy, &job, &policy)}) {
                // With encoding threads, the main thread's CPU time is not the work's.
                each->UseRealTime()->Unit(benchmark::kMillisecond);
                if (iterations > 0)
                    each->Iterations(iterations);
            }
        }
        for (const auto& [name, frames] :
             {std::pair{"CopyFrame/picture", &pictures}, std::pair{"CopyFrame/sound", &sound}}) {
            auto* copy = benchmark::RegisterBenchmark(name, CopyFrame, frames);
            if (iterations > 0)
                copy->Iterations(iterations);
        }
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& failure) {
        std::cerr << "encode-bench: " << failure.what() << '\n';
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
