// Loading and saving a codec policy through the SQLite settings store, timed
// beside the floor (the same lookups and upserts made directly on the file
// with one prepared statement each, inside one transaction) and beside the
// in-memory store.

#include "Workload.h"

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/MemorySettings.h>
#include <Dravik/Host/SqliteSettings.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using namespace CodecPolicyBench;
using Dravik::App::CodecPolicyController;
using Dravik::Host::MemorySettings;
using Dravik::Host::SqliteSettings;

enum class Version { Sqlite, Floor, Memory };
const char* const versionNames[] = {"Sqlite", "Floor", "Memory"};
const std::size_t catalogueSizes[] = {1000, 100000};

// Store files live in one folder for the program's life.
class Scratch {
public:
    Scratch()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/store-bench.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Scratch()
    {
        ::nftw(
            path_.c_str(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

Scratch& Folder()
{
    static Scratch scratch;
    return scratch;
}

// A store file holding the workload's first policy, made once per name.
const std::string& StoreHoldingFirstPolicy(Workload& workload, const std::string& name)
{
    static std::map<std::string, std::string> made;
    auto [found, isNew] = made.emplace(name, Folder().File(name + ".db"));
    if (isNew) {
        SqliteSettings store(found->second);
        SqliteSettings::Transaction transaction(store);
        for (const auto& [key, value] : workload.stored.values)
            store.SetValue(key, value);
        transaction.Commit();
    }
    return found->second;
}

void UseCatalogue(Workload& workload)
{
    Dravik::Conf::SetAllCodecIds(workload.codecIds);
    for (SinkPolicy& policy : workload.policies)
        policy.UseCatalogue(Dravik::Conf::GetAllCodecIds());
}

void Report(benchmark::State& state, std::size_t codecs)
{
    using benchmark::Counter;
    state.counters["ns"] =
        Counter(static_cast<double>(codecs) * 1e-9, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

// The floor's own connection to a store file, opened as SqliteSettings opens one.
class Floor {
public:
    explicit Floor(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("floor: cannot open " + path);
        Exec("PRAGMA synchronous = EXTRA");
        Exec("PRAGMA journal_mode = DELETE");
        Exec("PRAGMA cache_size = -65536");
        sqlite3_prepare_v3(db_, "SELECT value FROM settings WHERE key = ?1", -1, SQLITE_PREPARE_PERSISTENT, &get_,
                           nullptr);
        sqlite3_prepare_v3(db_,
                           "INSERT INTO settings (key, value) VALUES (?1, ?2)"
                           " ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                           -1, SQLITE_PREPARE_PERSISTENT, &set_, nullptr);
    }
    ~Floor()
    {
        sqlite3_finalize(get_);
        sqlite3_finalize(set_);
        sqlite3_close(db_);
    }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    void Exec(const char* sql)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("floor: ") + sqlite3_errmsg(db_));
    }

    // The stored text under key, as a pointer and length into SQLite's row.
    std::pair<const char*, std::size_t> Lookup(const std::string& key)
    {
        sqlite3_reset(get_);
        sqlite3_bind_text64(get_, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
        if (sqlite3_step(get_) != SQLITE_ROW)
            return {"", 0};
        return {static_cast<const char*>(sqlite3_column_blob(get_, 0)),
                static_cast<std::size_t>(sqlite3_column_bytes(get_, 0))};
    }

    // Writes text under key unless the store holds it already.
    void Save(const std::string& key, const std::string& text)
    {
        const auto [stored, length] = Lookup(key);
        if (length == text.size() && (length == 0 || std::char_traits<char>::compare(stored, text.data(), length) == 0))
            return;
        sqlite3_reset(set_);
        sqlite3_bind_text64(set_, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_blob64(set_, 2, text.data(), text.size(), SQLITE_STATIC);
        if (sqlite3_step(set_) != SQLITE_DONE)
            throw std::runtime_error(std::string("floor: ") + sqlite3_errmsg(db_));
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* get_ = nullptr;
    sqlite3_stmt* set_ = nullptr;
};

void Load(benchmark::State& state, Version version, std::size_t codecs)
{
    Workload& workload = CodecWorkload(codecs);
    UseCatalogue(workload);
    const auto policy = boost::intrusive_ptr<Dravik::Proc::IPolicyEx>(&workload.policies[1]);
    const std::string& path = StoreHoldingFirstPolicy(workload, "load-" + std::to_string(codecs));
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
        Floor floor(path);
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
void Save(benchmark::State& state, Version version, std::size_t codecs, bool changing)
{
    Workload& workload = CodecWorkload(codecs);
    UseCatalogue(workload);
    // Each version saves to a store of its own, so that each starts from the first policy.
    const std::string& path =
        StoreHoldingFirstPolicy(workload, std::string(changing ? "changing-" : "unchanged-") +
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
        Floor floor(path);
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
void SaveUnchangedUnwrapped(benchmark::State& state, std::size_t codecs)
{
    Workload& workload = CodecWorkload(codecs);
    UseCatalogue(workload);
    SqliteSettings store(StoreHoldingFirstPolicy(workload, "unchanged-" + std::to_string(codecs)));
    const auto policy = boost::intrusive_ptr<Dravik::Proc::IPolicyEx>(&workload.policies[0]);
    for (auto _ : state)
        CodecPolicyController::SaveToSettings(policy, workload.prefix, store);
    Report(state, codecs);
}

// Timed by the clock on the wall: the syncs of a commit are part of what a save costs.
void RegisterAll()
{
    for (const std::size_t codecs : catalogueSizes) {
        const std::string size = "/" + std::to_string(codecs);
        for (int v = 0; v < 3; ++v) {
            const auto version = static_cast<Version>(v);
            const std::string name = versionNames[v] + size;
            benchmark::RegisterBenchmark(("Load/" + name).c_str(), [=](benchmark::State& state) {
                Load(state, version, codecs);
            })->UseRealTime();
            benchmark::RegisterBenchmark(("SaveChanged/" + name).c_str(), [=](benchmark::State& state) {
                Save(state, version, codecs, true);
            })->UseRealTime();
            benchmark::RegisterBenchmark(("SaveUnchanged/" + name).c_str(), [=](benchmark::State& state) {
                Save(state, version, codecs, false);
            })->UseRealTime();
        }
        benchmark::RegisterBenchmark(("SaveUnchangedUnwrapped/Sqlite" + size).c_str(), [=](benchmark::State& state) {
            SaveUnchangedUnwrapped(state, codecs);
        })->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
