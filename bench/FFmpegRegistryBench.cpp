// The FFmpeg host kit's costs: building the coder registry, beside one bare
// walk of the framework's coder list and one walk that also looks up each
// coder's codec descriptor, and loading a policy over the whole FFmpeg catalogue.

#include "CountedRegion.h"

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/MemorySettings.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace {

using CodecPolicyBench::BeginCounting;
using CodecPolicyBench::EndCounting;
using Dravik::App::CodecPolicyController;
using Dravik::Host::CoderDirection;
using Dravik::Host::FFmpegRegistry;

// The yardstick: one walk of av_codec_iterate that reads of each coder what
// the registry keeps (codec id, name, capabilities, wrapper, direction) and
// keeps nothing.
std::uintptr_t WalkCoders()
{
    std::uintptr_t sum = 0;
    void* iteration = nullptr;
    while (const AVCodec* coder = av_codec_iterate(&iteration))
        sum += static_cast<std::uintptr_t>(coder->id) + static_cast<std::uintptr_t>(coder->capabilities) +
               reinterpret_cast<std::uintptr_t>(coder->name) + (coder->wrapper_name != nullptr ? 1U : 0U) +
               static_cast<std::uintptr_t>(av_codec_is_decoder(coder));
    return sum;
}

// The second yardstick: the same walk, also looking up each coder's codec
// descriptor, as anything keyed by codec name must learn each coder's codec name.
std::uintptr_t WalkCodersWithDescriptors()
{
    std::uintptr_t sum = 0;
    void* iteration = nullptr;
    while (const AVCodec* coder = av_codec_iterate(&iteration)) {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(coder->id);
        sum += static_cast<std::uintptr_t>(coder->id) + static_cast<std::uintptr_t>(coder->capabilities) +
               reinterpret_cast<std::uintptr_t>(coder->name) + (coder->wrapper_name != nullptr ? 1U : 0U) +
               static_cast<std::uintptr_t>(av_codec_is_decoder(coder)) +
               reinterpret_cast<std::uintptr_t>(descriptor != nullptr ? descriptor->name : nullptr);
    }
    return sum;
}

void CoderListWalk(benchmark::State& state)
{
    WalkCoders(); // the framework's one-time setup stays out of the count
    BeginCounting();
    for (auto _ : state)
        benchmark::DoNotOptimize(WalkCoders());
    EndCounting();
}

void CoderListWalkWithDescriptors(benchmark::State& state)
{
    WalkCoders();
    BeginCounting();
    for (auto _ : state)
        benchmark::DoNotOptimize(WalkCodersWithDescriptors());
    EndCounting();
}

// Building and then destroying one registry: a host builds it once per process.
void RegistryBuild(benchmark::State& state)
{
    WalkCoders();
    BeginCounting();
    for (auto _ : state) {
        const FFmpegRegistry registry;
        benchmark::DoNotOptimize(registry.CodecIds().data());
    }
    EndCounting();
}

// A store with a few dozen values, all naming real coders, under the decoder prefix.
Dravik::Host::MemorySettings StoredPolicy(const FFmpegRegistry& registry)
{
    std::map<std::string, std::string> values;
    int codecs = 0;
    for (const std::string_view id : registry.CodecIds()) {
        const Dravik::Host::CoderList decoders = registry.Coders(id, CoderDirection::Decoder);
        if (decoders.size() < 2)
            continue;
        const std::string prefix = CodecPolicyController::PREFIX_DECODER;
        const std::string codecId(id);
        values[prefix + "Order/" + codecId] = std::string(decoders[1].name) + " " + std::string(decoders[0].name);
        values[prefix + "Disabled/" + codecId] = decoders.back().name;
        values[prefix + "Exclusive/" + codecId] = decoders[1].name;
        if (++codecs == 12)
            break;
    }
    return Dravik::Host::MemorySettings(values);
}

void PolicyLoadOverFFmpegCatalogue(benchmark::State& state)
{
    const FFmpegRegistry& registry = FFmpegRegistry::Shared();
    Dravik::Conf::SetAllCodecIds(Dravik::Host::CatalogueOf(registry));
    const Dravik::Host::MemorySettings store = StoredPolicy(registry);
    const auto policy = Dravik::Host::CodecPolicy::Create();
    Dravik::Host::RegisterCoders(*policy, registry, CoderDirection::Decoder);
    const boost::intrusive_ptr<Dravik::Proc::IPolicyEx> handle = policy;
    CodecPolicyController::LoadFromSettings(handle, CodecPolicyController::PREFIX_DECODER, store);
    BeginCounting();
    for (auto _ : state)
        CodecPolicyController::LoadFromSettings(handle, CodecPolicyController::PREFIX_DECODER, store);
    EndCounting();
    state.counters["codecs"] = static_cast<double>(registry.CodecIds().size());
    state.counters["stored_values"] = static_cast<double>(store.Values().size());
    Dravik::Conf::SetAllCodecIds(Dravik::Conf::DefaultCodecIds());
}

} // namespace

// CODECPOLICY_BENCH_ITERATIONS fixes the iteration count, for runs under a
// profiler where timing is beside the point.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const char* fixed = std::getenv("CODECPOLICY_BENCH_ITERATIONS");
    const long iterations = fixed != nullptr ? std::atol(fixed) : 0;
    for (auto* benchmark :
         {benchmark::RegisterBenchmark("CoderListWalk", CoderListWalk),
          benchmark::RegisterBenchmark("CoderListWalkWithDescriptors", CoderListWalkWithDescriptors),
          benchmark::RegisterBenchmark("RegistryBuild", RegistryBuild),
          benchmark::RegisterBenchmark("PolicyLoadOverFFmpegCatalogue", PolicyLoadOverFFmpegCatalogue)})
        if (iterations > 0)
            benchmark->Iterations(iterations);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
