// Loading and saving a codec policy, timed beside the floor (the host calls
// alone, with everything prepared) and a straightforward implementation.

#include "CountedRegion.h"
#include "Floor.h"
#include "HeapCounter.h"
#include "Peer.h"
#include "Workload.h"

#include "SettingsLayout.h"

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/StandInCatalogue.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace CodecPolicyBench;
using Dravik::App::CodecPolicyController;
using Handle = boost::intrusive_ptr<Dravik::Proc::IPolicyEx>;

enum class Version { Library, Floor, Peer };
const char* const versionNames[] = {"Library", "Floor", "Peer"};

const std::size_t catalogueSizes[] = {10, 1000, 100000};
const std::size_t listLengths[] = {10, 1000, 100000, 1000000};

// Counters per unit of work (a codec, an entry or a key): "ns" is the CPU time.
void Report(benchmark::State& state, std::size_t units, std::size_t allocations, std::size_t peakBytes)
{
    using benchmark::Counter;
    const auto perUnit = static_cast<double>(units);
    state.counters["ns"] = Counter(perUnit * 1e-9, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["allocs"] = Counter(static_cast<double>(allocations) / perUnit, Counter::kAvgIterations);
    state.counters["peak_bytes"] = Counter(static_cast<double>(peakBytes));
    state.counters["units"] = Counter(perUnit);
}

// Runs `step` untimed twice, the second time to find its peak of live bytes
// once the host's containers have grown to size, then once per iteration with
// only the allocations counted.
template <typename Step> void Measure(benchmark::State& state, std::size_t units, Step step)
{
    step();
    Heap::StartTracking();
    step();
    Heap::StopTracking();
    const std::size_t peakBytes = Heap::PeakSinceStart();
    const std::size_t allocationsBefore = Heap::Allocations();
    // Under callgrind, only the timed loop is counted.
    BeginCounting();
    for (auto _ : state)
        step();
    EndCounting();
    Report(state, units, Heap::Allocations() - allocationsBefore, peakBytes);
}

// Points the catalogue and both policies at the workload's codec ids.
void UseCatalogue(Workload& workload)
{
    Dravik::Conf::SetAllCodecIds(workload.codecIds);
    for (SinkPolicy& policy : workload.policies)
        policy.UseCatalogue(Dravik::Conf::GetAllCodecIds());
}

void Load(benchmark::State& state, Version version, Workload& workload, std::size_t units)
{
    UseCatalogue(workload);
    SinkPolicy& policy = workload.policies[0];
    const Handle handle(&policy);
    Measure(state, units, [&] {
        switch (version) {
        case Version::Library:
            CodecPolicyController::LoadFromSettings(handle, workload.prefix, workload.stored);
            break;
        case Version::Floor:
            Floor::Load(handle, workload.stored, workload.prepared);
            break;
        case Version::Peer:
            Peer::Load(handle, workload.prefix, workload.stored);
            break;
        }
    });
    benchmark::DoNotOptimize(policy.checksum);
}

// Saves the two policies in turn, so every value changes on every call, or
// policies[0] alone over its own texts, so that nothing changes.
void Save(benchmark::State& state, Version version, Workload& workload, bool changing)
{
    UseCatalogue(workload);
    MapSettings settings;
    settings.values = workload.stored.values;
    const Handle handles[] = {Handle(&workload.policies[0]), Handle(&workload.policies[1])};
    int texts = 0;
    Measure(state, workload.codecIds.size(), [&] {
        if (changing)
            texts = 1 - texts;
        switch (version) {
        case Version::Library:
            CodecPolicyController::SaveToSettings(handles[texts], workload.prefix, settings);
            break;
        case Version::Floor:
            Floor::Save(handles[texts], settings, workload.prepared, texts);
            break;
        case Version::Peer:
            Peer::Save(handles[texts], workload.prefix, settings);
            break;
        }
    });
}

void ComposeKey(benchmark::State& state, Version version)
{
    const std::string prefix = CodecPolicyController::PREFIX_DECODER;
    const std::string codecId = "codec0000042";
    const std::string& section = Dravik::App::SettingsLayout::SECTION_DISABLED;
    Measure(state, 1, [&] {
        if (version == Version::Library)
            benchmark::DoNotOptimize(Dravik::App::SettingsLayout::ComposeKey(prefix, section, codecId));
        else
            benchmark::DoNotOptimize(Peer::Key(prefix, section, codecId));
    });
}

// Saving what loading read must give back the stored texts, and every version
// must make the same calls; a benchmark of versions that disagree means nothing.
bool VersionsAgree()
{
    Workload& workload = CodecWorkload(1000);
    UseCatalogue(workload);
    bool agree = true;
    std::size_t loadChecksum[3] = {};
    MapSettings saved[3];
    for (int v = 0; v < 3; ++v) {
        SinkPolicy& policy = workload.policies[0];
        const Handle handle(&policy);
        const Handle changed(&workload.policies[1]);
        const std::size_t before = policy.checksum;
        saved[v].values = workload.stored.values;
        switch (static_cast<Version>(v)) {
        case Version::Library:
            CodecPolicyController::LoadFromSettings(handle, workload.prefix, workload.stored);
            CodecPolicyController::SaveToSettings(changed, workload.prefix, saved[v]);
            break;
        case Version::Floor:
            Floor::Load(handle, workload.stored, workload.prepared);
            Floor::Save(changed, saved[v], workload.prepared, 1);
            break;
        case Version::Peer:
            Peer::Load(handle, workload.prefix, workload.stored);
            Peer::Save(changed, workload.prefix, saved[v]);
            break;
        }
        loadChecksum[v] = policy.checksum - before;
    }
    for (int v = 1; v < 3; ++v) {
        if (loadChecksum[v] != loadChecksum[0] || saved[v].values != saved[0].values) {
            std::fprintf(stderr, "%s disagrees with the library\n", versionNames[v]);
            agree = false;
        }
    }
    MapSettings unchanged;
    unchanged.values = workload.stored.values;
    CodecPolicyController::SaveToSettings(Handle(&workload.policies[0]), workload.prefix, unchanged);
    if (unchanged.values != workload.stored.values) {
        std::fprintf(stderr, "saving the stored policy changed the store\n");
        agree = false;
    }
    return agree;
}

// The three versions of one measurement are registered side by side, so that
// they run close together in time on a busy machine.
void RegisterAll(long iterations)
{
    std::vector<benchmark::internal::Benchmark*> all;
    const auto add = [&](const std::string& family, const std::string& size, auto run) {
        for (int v = 0; v < 3; ++v) {
            const auto version = static_cast<Version>(v);
            const std::string name = family + "/" + versionNames[v] + size;
            all.push_back(
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) { run(state, version); }));
        }
    };
    for (const std::size_t codecs : catalogueSizes) {
        const std::string size = "/" + std::to_string(codecs);
        add("Load", size, [=](benchmark::State& state, Version version) {
            Workload& workload = CodecWorkload(codecs);
            Load(state, version, workload, workload.codecIds.size());
        });
        add("SaveChanged", size,
            [=](benchmark::State& state, Version version) { Save(state, version, CodecWorkload(codecs), true); });
        add("SaveUnchanged", size,
            [=](benchmark::State& state, Version version) { Save(state, version, CodecWorkload(codecs), false); });
    }
    for (const std::size_t entries : listLengths)
        add("LoadDisabledList", "/" + std::to_string(entries), [=](benchmark::State& state, Version version) {
            Load(state, version, DisabledListWorkload(entries), entries);
        });
    for (const Version version : {Version::Library, Version::Peer})
        all.push_back(benchmark::RegisterBenchmark((std::string("ComposeKey/") + versionNames[int(version)]).c_str(),
                                                   [=](benchmark::State& state) { ComposeKey(state, version); }));
    if (iterations > 0)
        for (benchmark::internal::Benchmark* bench : all)
            bench->Iterations(iterations);
}

} // namespace

// CODECPOLICY_BENCH_ITERATIONS fixes the iteration count, for runs under a
// profiler where timing is beside the point.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    if (!VersionsAgree())
        return 1;
    const char* iterations = std::getenv("CODECPOLICY_BENCH_ITERATIONS");
    RegisterAll(iterations != nullptr ? std::atol(iterations) : 0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
