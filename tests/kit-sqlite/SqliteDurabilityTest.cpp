// The SQLite settings store against a process killed at every step of its
// work, and the syncs that make each write durable before it returns.

#include "support/FileSyscalls.h"
#include "support/RawConnection.h"
#include "support/TempFolder.h"

#include <Dravik/Host/SqliteSettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace {

using CodecPolicyTest::RawConnection;
using CodecPolicyTest::TempFolder;
using Dravik::Host::SettingsStoreError;
using Dravik::Host::SqliteSettings;
namespace FileSyscalls = CodecPolicyTest::FileSyscalls;

// Several keys for each generation make a half-applied transaction visible, as some keys would
// hold the new number and others the old.
constexpr int KEYS = 5;
constexpr int LAST_GENERATION = 3;
// Lies below generation 0, so that "no values yet" counts as the earliest state when generations
// are compared.
constexpr int NO_VALUES = -1;

// Writes generation g under every key, in one transaction per generation.
void WriteGenerations(const std::string& path)
{
    SqliteSettings store(path);
    for (int generation = 1; generation <= LAST_GENERATION; ++generation) {
        // Declared inside the loop, so each generation's transaction ends before the next begins.
        SqliteSettings::Transaction transaction(store);
        for (int key = 0; key < KEYS; ++key)
            store.SetValue("key " + std::to_string(key), std::to_string(generation));
        transaction.Commit();
    }
}

// The one generation every key holds, or NO_VALUES; a mix of generations fails the test.
int StoredGeneration(const SqliteSettings& store)
{
    // A missing key reads as "". If only some keys are missing, they differ from the others and
    // fail the test just as mixed numbers do; NO_VALUES needs all five to be missing.
    const std::string first = store.GetValue("key 0", "");
    for (int key = 1; key < KEYS; ++key)
        EXPECT_EQ(store.GetValue("key " + std::to_string(key), ""), first) << "a mix of two states";
    return first.empty() ? NO_VALUES : std::stoi(first);
}

// A state of the file before the writer starts. The generation is what StoredGeneration finds
// after make has run, and so the least that any killed run may show.
struct StartingPoint {
    const char* name;
    std::function<void(const std::string& path)> make;
    int generation;
};

const StartingPoint STARTING_POINTS[] = {
    {"a missing file", [](const std::string&) {}, NO_VALUES},
    {"an empty file", [](const std::string& path) { CodecPolicyTest::WriteBytes(path, ""); }, NO_VALUES},
    {"a store with values",
     [](const std::string& path) {
         SqliteSettings store(path);
         for (int key = 0; key < KEYS; ++key)
             store.SetValue("key " + std::to_string(key), "0");
     },
     0},
    {"a store that an earlier version left in WAL mode",
     [](const std::string& path) {
         // Lets the store class create the table, then closes it at the end of the statement so
         // that the raw connection can change the journal mode.
         SqliteSettings(path).SetValue("key 0", "0");
         RawConnection earlier(path);
         // WAL mode is recorded in the database file, so it outlasts this connection. The DELETE
         // takes out the one row written above before all five keys are inserted.
         earlier.Execute("PRAGMA journal_mode = WAL; DELETE FROM settings");
         for (int key = 0; key < KEYS; ++key)
             earlier.Execute("INSERT INTO settings VALUES ('key " + std::to_string(key) + "', '0')");
     },
     0},
};

// What a killed writer may leave beside the store: its journal, or an earlier version's WAL files.
bool LeftByAKilledWriter(const std::string& name)
{
    // Any other name fails the test, so a new store that is killed while being created may not
    // leave a file under a temporary name.
    return name == "settings.db" || name == "settings.db-journal" || name == "settings.db-wal" ||
           name == "settings.db-shm";
}

// Runs the same writer again and again, killed one step later each time, until a run gets to its
// end. After each run the store is opened for reading and then for writing, and both must find the
// same whole generation.
TEST(SqliteDurability, KilledAtAnyStepTheStoreOpensInBothModesWithTheOldOrTheNewState)
{
    for (const StartingPoint& start : STARTING_POINTS) {
        SCOPED_TRACE(start.name);
        int reached = start.generation;
        // Remembers failures of earlier starting points, so that they do not cut this one short.
        const bool failedBefore = testing::Test::HasFailure();
        long step = 1;
        for (;; ++step) {
            SCOPED_TRACE("killed before step " + std::to_string(step));
            ASSERT_LT(step, 10000) << "the writer never got to its end";
            const TempFolder folder;
            const std::string path = folder.File("settings.db");
            start.make(path);
            const int status = CodecPolicyTest::RunInChild([&] {
                // Called in the child, after make has run in the parent, so the steps counted are
                // those of WriteGenerations alone and the kill spares the test process.
                FileSyscalls::KillBeforeStep(step);
                WriteGenerations(path);
                return 0;
            });
            // A child killed by SIGKILL is reported as 128 + 9 = 137; 0 means that the writer
            // finished before its step came up. Anything else is a failure of the writer itself.
            ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
            for (const std::string& name : folder.Names())
                EXPECT_TRUE(LeftByAKilledWriter(name)) << name;

            int generation = NO_VALUES;
            // Reading comes first, so that a read-only open meets whatever the kill left behind.
            // If it throws, generation stays NO_VALUES.
            EXPECT_NO_THROW(generation = StoredGeneration(SqliteSettings(path, SqliteSettings::Access::ReadOnly)));
            // A run that is killed later has done at least as much work, so the generations may go
            // 0, 0, 1, 1, 2 but never back.
            EXPECT_GE(generation, reached) << "a later kill found an earlier state";
            // Reading leaves an empty file, which holds no store yet, as it finds it.
            if (!CodecPolicyTest::ReadBytes(path).empty()) {
                EXPECT_EQ(folder.Names(), std::vector<std::string>{"settings.db"}) << "after reading";
            }
            EXPECT_NO_THROW(EXPECT_EQ(StoredGeneration(SqliteSettings(path)), generation));
            EXPECT_EQ(folder.Names(), std::vector<std::string>{"settings.db"});
            reached = generation;
            // Ends after the complete run, or at the first new failure, which would otherwise
            // repeat at step after step.
            if (status == 0 || (testing::Test::HasFailure() && !failedBefore))
                break;
        }
        EXPECT_EQ(reached, LAST_GENERATION);
        // If the kill never took effect, step 1 would already finish with generation 3 and every
        // check above would pass; this catches that.
        EXPECT_GT(step, 20) << "the writer was killed at each of its steps";
    }
}

// "/a/b/settings.db" gives "/a/b", without the trailing slash, to match the paths in the recorded
// events.
std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

struct Write {
    const char* name;
    std::function<void(SqliteSettings&)> write;
};

// Each runs on a store that holds only "k". The two writes of the transaction must give the same
// six events as a single write, since they share one commit.
const Write WRITES[] = {
    {"SetValue of a new key", [](SqliteSettings& store) { store.SetValue("new", "v"); }},
    {"SetValue over a stored key", [](SqliteSettings& store) { store.SetValue("k", "changed"); }},
    {"Remove", [](SqliteSettings& store) { store.Remove("k"); }},
    {"Commit of a Transaction",
     [](SqliteSettings& store) {
         SqliteSettings::Transaction transaction(store);
         store.SetValue("a", "1");
         store.SetValue("b", "2");
         transaction.Commit();
     }},
};

TEST(SqliteDurability, EachWriteOutsideATransactionIsSyncedFolderIncludedBeforeItReturns)
{
    for (const Write& write : WRITES) {
        SCOPED_TRACE(write.name);
        const TempFolder folder;
        const std::string path = folder.File("settings.db");
        SqliteSettings store(path);
        // Stored before recording starts, so that the syncs of creating the store and of this
        // write stay out of the events.
        store.SetValue("k", "v");

        FileSyscalls::StartRecording();
        write.write(store);
        const std::vector<std::string> events = FileSyscalls::StopRecording();
        // The journal, with the old pages, and its name in the folder are on disk
        // before the file changes (the journal's header is synced again once it is
        // complete); the file before the journal goes, and the folder once it is
        // gone, so that no power cut can bring the journal back.
        EXPECT_THAT(events, testing::ElementsAre("sync " + path + "-journal", "sync " + Folder(path),
                                                 "sync " + path + "-journal", "sync " + path,
                                                 "unlink " + path + "-journal", "sync " + Folder(path)));
    }
}

TEST(SqliteDurability, WritesInsideATransactionAreSyncedOnlyByItsCommit)
{
    const TempFolder folder;
    SqliteSettings store(folder.File("settings.db"));
    SqliteSettings::Transaction transaction(store);
    FileSyscalls::StartRecording();
    for (int key = 0; key < 100; ++key)
        store.SetValue("key " + std::to_string(key), "v");
    // An empty list shows that none of the 100 writes reached the disk by itself; recording then
    // restarts so that the commit's syncs are seen alone.
    EXPECT_THAT(FileSyscalls::StopRecording(), testing::IsEmpty());
    FileSyscalls::StartRecording();
    transaction.Commit();
    EXPECT_THAT(FileSyscalls::StopRecording(), testing::Contains("sync " + folder.File("settings.db")));
}

TEST(SqliteDurability, ANewStoreIsSyncedAndLinkedIntoPlaceWhole)
{
    const TempFolder folder;
    const std::string path = folder.File("settings.db");
    FileSyscalls::StartRecording();
    SqliteSettings store(path);
    const std::vector<std::string> events = FileSyscalls::StopRecording();
    // Guards the three lookups below; further events may follow them.
    ASSERT_GE(events.size(), 3u);
    EXPECT_THAT(events[0], testing::StartsWith("sync ")) << "the new file, before it has its name";
    EXPECT_EQ(events[1], "link " + path);
    EXPECT_EQ(events[2], "sync " + folder.Path());
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"settings.db"});
}

TEST(SqliteDurability, AFullDiskFailsTheWriteAndKeepsTheStoreAsItWas)
{
    const TempFolder folder;
    const std::string path = folder.File("settings.db");
    SqliteSettings store(path);
    store.SetValue("k", "old");
    // Taken after "k" is stored, as the exact state that the failed writes must leave.
    const std::string bytes = CodecPolicyTest::ReadBytes(path);

    // Stays on through the reads below, so they also show that reading and opening an existing
    // store need no disk space.
    FileSyscalls::FailWritesAsDiskFull(true);
    EXPECT_THAT([&] { store.SetValue("k", std::string(100000, 'x')); },
                testing::ThrowsMessage<SettingsStoreError>(testing::HasSubstr("cannot write to it")));
    EXPECT_THAT([&] { SqliteSettings(folder.File("new.db")); },
                testing::ThrowsMessage<SettingsStoreError>(testing::HasSubstr("cannot create it")));
    // Asks the same connection whose write has just failed: it must have rolled back and still be
    // usable.
    EXPECT_EQ(store.GetValue("k", ""), "old");
    EXPECT_EQ(SqliteSettings(path, SqliteSettings::Access::ReadOnly).GetValue("k", ""), "old");
    EXPECT_EQ(SqliteSettings(path).GetValue("k", ""), "old") << "opening for writing writes nothing";
    FileSyscalls::FailWritesAsDiskFull(false);

    // Compared before the last write changes the file. That write then shows that the store
    // recovers once there is space again, without being reopened.
    EXPECT_EQ(CodecPolicyTest::ReadBytes(path), bytes);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"settings.db"}) << "no journal and no new file left";
    store.SetValue("k", "new");
    EXPECT_EQ(store.GetValue("k", ""), "new");
}

} // namespace
