// Loading and saving a codec policy through the SQLite settings store, timed
// beside the floor (the same lookups and upserts made directly on the file
// with one prepared statement each, inside one transaction) and beside the
// in-memory store; and opening a store, beside sqlite3_open_v2 and one read.

#include "SqliteFloor.h"
#include "Workload.h"
#include "support/TempFolder.h"

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/MemorySettings.h>
#include <Dravik/Host/SqliteSettings.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <map>
#include <string>

namespace {

using namespace CodecPolicyBench;
using Dravik::App::CodecPolicyController;
using Dravik::Host::MemorySettings;
using Dravik::Host::SqliteSettings;

enum class Version { Sqlite, Floor, Memory };
const char* const versionNames[] = {"Sqlite", "Floor", "Memory"};
const std::size_t catalogueSizes[] = {1000, 100000};

// The bench's store files, each made on first use, in one scratch folder
// that goes with them when this object goes.
class StoreFiles {
public:
    StoreFiles() : folder_("store-bench") {}

    // A store file holding the workload's first policy, made once per name.
    const std::string& HoldingFirstPolicy(Workload& workload, const std::string& name)
    {
        const auto found = made_.find(name);
        if (found != made_.end())
            return found->second;
        const std::string path = folder_.File(name + ".db");
        {
            SqliteSettings store(path);
            SqliteSettings::Transaction transaction(store);
            for (const auto& [key, value] : workload.stored.values)
                store.SetValue(key, value);
            transaction.Commit();
        }
        return made_.emplace(name, path).first->second;
    }

private:
    CodecPolicyTest::TempFolder folder_;
    std::map<std::string, std::string> made_;
};

void UseCatalogue(Workload& workload)
{
    Dravik::Conf::SetAllCodecIds(workload.codecIds);
    for (SinkPolicy& policy : workload.policies)
        policy.UseCatalogue(Dravik::Conf::GetAllCodecIds());
}

// "ns" is the wall-clock time per unit: a codec, or one whole open.
void Report(benchmark::State& state, std::size_t units)
{
    using benchmark::Counter;
    state.counters["ns"] =
        Counter(static_cast<double>(units) * 1e-9, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

void Load(benchmark::State& state, Version version, std::size_t codecs, StoreFiles& files)
{
    Workload& workload = CodecWorkload(codecs);
    UseCatalogue(workload);
    const auto policy = boost::intrusive_ptr<Dravik::Proc::IPolicyEx>(&workload.policies[1]);
    const std::string& path = files.HoldingFirstPolicy(workload, "load-" + std::to_string(codecs));
    if (version == Version::Sqlite) {
        const SqliteSettings store(path, SqliteSettings::Access::ReadOnly);
        for (auto _ : state) {
            const SqliteSettings::ReadSnapshot snapshot(store);
            CodecPolicyController::LoadFromSettings(policy, workload.prefix, store);
        }
    } else if (version == Version::Memory) {
        const MemorySettings store({workload.stored.values.begin(), workload.stored.values.end()});
        for (auto _ : state)
            CodecPolicyController::LoadFromSettings(policy, workload.prefix, store);
    } else {
        SqliteFloor floor(path);
        for (auto _ : state) {
            std::size_t bytes = 0;
            floor.Exec("BEGIN");
            for (const PreparedCodec& codec : workload.prepared)
                bytes += floor.Lookup(codec.orderKey).second + floor.Lookup(codec.disabledKey).second +
                         floor.Lookup(codec.exclusiveKey).second;
            floor.Exec("COMMIT");
            benchmark::DoNotOptimize(bytes);
        }
    }
    benchmark::DoNotOptimize(workload.policies[1].checksum);
    Report(state, codecs);
}

// Saves the policies in turn when every value changes, else the one the store holds.
void Save(benchmark::State& state, Version version, std::size_t codecs, bool changing, StoreFiles& files)
{
    Workload& workload = CodecWorkload(codecs);
    UseCatalogue(workload);
    // Each version saves to a store of its own, so that each starts from the first policy.
    const std::string& path =
        files.HoldingFirstPolicy(workload, std::string(changing ? "changing-" : "unchanged-") +
                                               versionNames[int(version)] + "-" + std::to_string(codecs));
    std::size_t round = 0;
    const auto next = [&] { return changing ? ++round % 2 : 0; };
    if (version == Version::Sqlite) {
        SqliteSettings store(path);
        for (auto _ : state) {
            const auto policy = boost::intrusive_ptr<Dravik::Proc::IPolicyEx>(&workload.policies[next()]);
            SqliteSettings::Transaction transaction(store);
            CodecPolicyController::SaveToSettings(policy, workload.prefix, store);
            transaction.Commit();
        }
    } else if (version == Version::Memory) {
        MemorySettings store({workload.stored.values.begin(), workload.stored.values.end()});
        for (auto _ : state) {
            const auto policy = boost::intrusive_ptr<Dravik::Proc::IPolicyEx>(&workload.policies[next()]);
            CodecPolicyController::SaveToSettings(policy, workload.prefix, store);
        }
    } else {
        SqliteFloor floor(path);
        for (auto _ : state) {
            const std::size_t policy = next();
            floor.Exec("BEGIN IMMEDIATE");
            for (std::size_t index = 0; index < workload.prepared.size(); ++index) {
                const PreparedCodec& codec = workload.prepared[index];
                floor.Save(codec.orderKey, codec.orderText[policy]);
                floor.Save(codec.disabledKey, codec.disabledText[policy]);
                floor.Save(codec.exclusiveKey, workload.policies[policy].codecs[index].exclusive);
            }
            floor.Exec("COMMIT");
        }
    }
    Report(state, codecs);
}

// A save with nothing to write, outside any Transaction: each lookup is a read transaction of its own.
void SaveUnchangedUnwrapped(benchmark::State& state, std::size_t codecs, StoreFiles& files)
{
    Workload& workload = CodecWorkload(codecs);
    UseCatalogue(workload);
    SqliteSettings store(files.HoldingFirstPolicy(workload, "unchanged-" + std::to_string(codecs)));
    const auto policy = boost::intrusive_ptr<Dravik::Proc::IPolicyEx>(&workload.policies[0]);
    for (auto _ : state)
        CodecPolicyController::SaveToSettings(policy, workload.prefix, store);
    Report(state, codecs);
}

// Opening the store and reading one value from it, then closing it: whatever
// the open checks, it pays on every start of a host.
void Open(benchmark::State& state, Version version, std::size_t codecs, bool readWrite, StoreFiles& files)
{
    Workload& workload = CodecWorkload(codecs);
    const std::string& path = files.HoldingFirstPolicy(workload, "load-" + std::to_string(codecs));
    const std::string& key = workload.prepared.front().orderKey;
    const auto access = readWrite ? SqliteSettings::Access::ReadWrite : SqliteSettings::Access::ReadOnly;
    for (auto _ : state) {
        if (version == Version::Sqlite) {
            const SqliteSettings store(path, access);
            benchmark::DoNotOptimize(store.GetValue(key, std::string()).size());
        } else {
            benchmark::DoNotOptimize(SqliteFloor::OpenAndRead(path, readWrite, key));
        }
    }
    Report(state, 1);
}

// Timed by the clock on the wall: the syncs of a commit are part of what a save costs.
void RegisterAll(StoreFiles& files)
{
    StoreFiles* const stores = &files;
    for (const std::size_t codecs : catalogueSizes) {
        const std::string size = "/" + std::to_string(codecs);
        for (int v = 0; v < 3; ++v) {
            const auto version = static_cast<Version>(v);
            const std::string name = versionNames[v] + size;
            benchmark::RegisterBenchmark(("Load/" + name).c_str(), [=](benchmark::State& state) {
                Load(state, version, codecs, *stores);
            })->UseRealTime();
            benchmark::RegisterBenchmark(("SaveChanged/" + name).c_str(), [=](benchmark::State& state) {
                Save(state, version, codecs, true, *stores);
            })->UseRealTime();
            benchmark::RegisterBenchmark(("SaveUnchanged/" + name).c_str(), [=](benchmark::State& state) {
                Save(state, version, codecs, false, *stores);
            })->UseRealTime();
        }
        benchmark::RegisterBenchmark(("SaveUnchangedUnwrapped/Sqlite" + size).c_str(), [=](benchmark::State& state) {
            SaveUnchangedUnwrapped(state, codecs, *stores);
        })->UseRealTime();
        for (const Version version : {Version::Sqlite, Version::Floor})
            for (const bool readWrite : {false, true})
                benchmark::RegisterBenchmark(
                    (std::string(readWrite ? "OpenReadWrite/" : "OpenReadOnly/") + versionNames[int(version)] + size)
                        .c_str(),
                    [=](benchmark::State& state) { Open(state, version, codecs, readWrite, *stores); })
                    ->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    int status = 0;
    try {
        // Unwinding out of this block removes the store files, whatever failed.
        StoreFiles files;
        RegisterAll(files);
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sqlite-settings-bench: %s\n", error.what());
        status = 1;
    }
    benchmark::Shutdown();
    return status;
}
