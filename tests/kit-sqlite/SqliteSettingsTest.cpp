// The SQLite settings store: exact bytes, transactions, several processes,
// and the files it must refuse to touch.

#include "support/RawConnection.h"
#include "support/TempFolder.h"

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/SqliteSettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Dravik::App::CodecPolicyController;
using Dravik::Host::SettingsStoreError;
using Dravik::Host::SqliteSettings;
using CodecPolicyTest::RawConnection;
using CodecPolicyTest::TempFolder;
using Entries = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

class SqliteStore : public testing::Test {
protected:
    // The codec ids are global to the process. TransactionMakesASaveAllOrNothing replaces them, so
    // they go back to the defaults after every test, even a failed one.
    void TearDown() override { Dravik::Conf::SetAllCodecIds(Dravik::Conf::DefaultCodecIds()); }

    // Must stay declared above path, whose initializer calls it.
    TempFolder folder;
    const std::string path = folder.File("settings.db");
};

TEST_F(SqliteStore, KeepsEveryByteOfKeysAndValues)
{
    // Strings with a NUL inside are built with an explicit length, as a plain literal would end at
    // the NUL: "a\0b" needs the 3. The map sorts its keys as unsigned bytes, with "key" before
    // "key\0with nul", which is the order Entries has to return.
    const std::map<std::string, std::string> values{
        {"empty", ""},
        {"nul", std::string("\0", 1)},
        {"inner nul", std::string("a\0b", 3)},
        {std::string("key\0with nul", 12), "kept apart from \"key\""},
        {"key", "x"},
        {"high bytes", "\xff\xfe\x80 \xc3\xa9"},
        {"spaces", "  leading and trailing  "},
        {"delimiters", "a,b c\td\n"},
        {"quotes", "it's \"quoted\" -- ; DROP TABLE settings"},
        {"replaced", "second"},
    };
    {
        // This store is closed at the end of the block, so the checks below read what reached the
        // file and not the state of an open connection.
        SqliteSettings store(path);
        for (const auto& [key, value] : values)
            store.SetValue(key, value);
        store.SetValue("removed", "soon");
        store.Remove("removed");
        // A longer value and then a shorter one under the same key: nothing of the first may
        // remain behind the second, and the key may appear only once in Entries.
        store.SetValue("replaced", "a first, longer value");
        store.SetValue("replaced", "second");
    }
    for (const auto access : {SqliteSettings::Access::ReadWrite, SqliteSettings::Access::ReadOnly}) {
        const SqliteSettings store(path, access);
        for (const auto& [key, value] : values) {
            EXPECT_TRUE(store.Contains(key)) << key;
            EXPECT_EQ(store.GetValue(key, "default"), value) << key;
        }
        EXPECT_FALSE(store.Contains("removed"));
        EXPECT_EQ(store.GetValue("removed", "default"), "default");
        // "ke" is only the beginning of the stored "key", so a lookup that matched prefixes would
        // fail here.
        EXPECT_EQ(store.GetValue("ke", "default"), "default");
        EXPECT_EQ(store.Entries(), Entries(values.begin(), values.end())) << "every entry, in byte order of keys";
    }
    // What the sqlite3 shell shows a person who looks into the file.
    RawConnection shell(path);
    // hex makes the inner NUL visible: a, NUL, b is 61 00 62. Selected as plain text, the value
    // could seem to end after the a.
    EXPECT_EQ(shell.Text("SELECT hex(value) FROM settings WHERE key = 'inner nul'"), "610062");
    EXPECT_EQ(shell.Text("SELECT value FROM settings WHERE key = 'spaces'"), "  leading and trailing  ");
}

TEST_F(SqliteStore, NewFileIsOwnerOnlyInRollbackModeAndMarkedAsOurs)
{
    // With no umask, the modes checked below must come from the store itself and not from the mask
    // of whoever runs the test. The mask belongs to the whole process, so it is put back after the
    // block.
    const mode_t previous = ::umask(0);
    {
        SqliteSettings store(path);
        EXPECT_EQ(CodecPolicyTest::Mode(path), 0600u);
        SqliteSettings::Transaction transaction(store);
        store.SetValue("k", "v");
        // The journal exists only between the first change and the commit, so its mode has to be
        // checked while the transaction is open. It holds old content of the store and must be as
        // private as the file.
        EXPECT_EQ(CodecPolicyTest::Mode(path + "-journal"), 0600u) << "the journal of a write in progress";
        transaction.Commit();
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"settings.db"})) << "the commit removed the journal";
    }
    ::umask(previous);
    const std::string header = CodecPolicyTest::ReadBytes(path).substr(0, 100);
    // Bytes 18 and 19 are the file format's write and read versions: 1 stands for a rollback
    // journal, 2 for WAL.
    EXPECT_EQ(header.substr(18, 2), std::string("\1\1", 2)) << "rollback mode in the file's header";
    RawConnection shell(path);
    EXPECT_EQ(shell.Text("PRAGMA journal_mode"), "delete");
    // The same number that the makers in FOREIGN_FILES set to pass a file off as a store. If it
    // changes, those entries must change too, or they would be refused for another reason than the
    // one they test.
    EXPECT_EQ(shell.Text("PRAGMA application_id"), "1129344876");
    EXPECT_EQ(shell.Text("SELECT value FROM settings WHERE key = 'k'"), "v") << "committed once Commit returned";
}

TEST_F(SqliteStore, ReadingAMissingFileFindsNothingAndCreatesNothing)
{
    // Opening a missing file read-only succeeds and behaves as an empty store; only the attempts
    // to write throw.
    SqliteSettings store(path, SqliteSettings::Access::ReadOnly);
    EXPECT_EQ(store.GetValue("k", "default"), "default");
    EXPECT_TRUE(store.Entries().empty());
    EXPECT_THROW(store.SetValue("k", "v"), SettingsStoreError);
    // The constructor itself throws, before any value is set.
    EXPECT_THROW(SqliteSettings::Transaction{store}, SettingsStoreError);
    EXPECT_TRUE(folder.Names().empty());
}

// Names that SQLite reads as something other than a file when it is handed them
// as they are: an in-memory or temporary database, a URI with its own options.
const char* const SPECIAL_NAMES[] = {
    ":memory:",
    ":settings",
    "file:settings.db",
    "file::memory:",
    "file:settings.db?mode=memory&cache=shared",
    "settings.db?mode=ro",
    "settings.db#part",
    "%3amemory%3a",
    "file:",
    "-journal",
};

// Runs in the folder, so that each name is a relative path as a user types it.
class WorkingFolder {
public:
    // get_current_dir_name allocates the string it returns, and the destructor frees it.
    explicit WorkingFolder(const std::string& path) : previous_(::get_current_dir_name())
    {
        if (::chdir(path.c_str()) != 0)
            throw std::runtime_error("cannot enter " + path);
    }
    // Goes back first and frees the name after, since chdir still needs it.
    ~WorkingFolder()
    {
        static_cast<void>(::chdir(previous_));
        std::free(previous_);
    }
    // A copy would free the same string twice.
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    char* previous_;
};

TEST_F(SqliteStore, EveryNameIsAFileOfThatNameWhateverSqliteMakesOfIt)
{
    for (const char* name : SPECIAL_NAMES) {
        for (const bool relative : {true, false}) {
            SCOPED_TRACE(std::string(name) + (relative ? " (relative)" : " (absolute)"));
            // Declared before the WorkingFolder, and so destroyed after it: the process has left
            // the folder by the time its TempFolder goes.
            const TempFolder here;
            const WorkingFolder inside(here.Path());
            // The relative round hands over the bare name, such as ":memory:", which SQLite would
            // treat specially. The absolute round puts the folder's path in front, which still
            // leaves parts like "?mode=ro" and "#part" to be misread.
            const std::string named = relative ? name : here.File(name);
            // The temporary store closes at the end of the statement, so each later line opens the
            // file afresh. A database held in memory would have lost the value by then.
            SqliteSettings(named).SetValue("k", "v");
            // The folder must hold exactly one file, spelled like the name: a query part cut off
            // or a %3a decoded would show here.
            EXPECT_EQ(here.Names(), std::vector<std::string>{name});
            EXPECT_EQ(SqliteSettings(named, SqliteSettings::Access::ReadOnly).GetValue("k", ""), "v");
            SqliteSettings(named).SetValue("k", "w");
            EXPECT_EQ(SqliteSettings(named, SqliteSettings::Access::ReadOnly).GetValue("k", ""), "w");
            // Reads through the absolute path in both rounds, which proves that the relative name
            // led to the file in this folder.
            EXPECT_EQ(RawConnection(here.File(name)).Text("SELECT value FROM settings WHERE key = 'k'"), "w");
            EXPECT_EQ(here.Names(), std::vector<std::string>{name}) << "nothing beside it";
        }
    }
}

TEST_F(SqliteStore, AnEmptyNameIsRefusedBeforeAnythingIsWritten)
{
    // Working inside the empty folder means that a file made by mistake under a relative name
    // would turn up in folder.Names().
    const WorkingFolder inside(folder.Path());
    for (const auto access : {SqliteSettings::Access::ReadOnly, SqliteSettings::Access::ReadWrite})
        EXPECT_THAT([&] { SqliteSettings store("", access); },
                    testing::ThrowsMessage<SettingsStoreError>(testing::HasSubstr("no file name given")));
    EXPECT_TRUE(folder.Names().empty());
}

// Throws from SetValue for one key, as a failing host store or a full disk would.
class FailingWrites final : public Dravik::App::ISettingsManager {
public:
    // Keeps a reference to the wrapped store, which must outlive this object.
    FailingWrites(ISettingsManager& store, std::string failingKey) : store_(store), failingKey_(std::move(failingKey)) {}
    bool Contains(const std::string& key) const override { return store_.Contains(key); }
    void SetValue(const std::string& key, const std::string& value) override
    {
        // Throws before the call is passed on, so the refused key never reaches the store while
        // every earlier write has.
        if (key == failingKey_)
            throw std::runtime_error("write refused");
        store_.SetValue(key, value);
    }
    void Remove(const std::string& key) override { store_.Remove(key); }
    std::string GetValue(const std::string& key, const std::string& defaultValue) const override
    {
        return store_.GetValue(key, defaultValue);
    }

private:
    ISettingsManager& store_;
    std::string failingKey_;
};

TEST_F(SqliteStore, TransactionMakesASaveAllOrNothing)
{
    Dravik::Conf::SetAllCodecIds({"h264", "opus"});
    SqliteSettings store(path);
    store.SetValue("Decoders/Order/h264", "old");
    // One entry, h264 with "old". The failed save must bring exactly this back, though it may
    // already have overwritten that key.
    const Entries before = store.Entries();

    const auto policy = Dravik::Host::CodecPolicy::Create();
    policy->SetOrder("h264", {"hw", "sw"});
    policy->SetOrder("opus", {"libopus"});
    policy->SetDisabled("opus", "slow", true);
    {
        SqliteSettings::Transaction transaction(store);
        // The save writes Decoders/Order/opus before it reaches this key, so the exception comes
        // when the transaction already holds half a save.
        FailingWrites failing(store, "Decoders/Disabled/opus");
        EXPECT_THROW(CodecPolicyController::SaveToSettings(policy, CodecPolicyController::PREFIX_DECODER, failing),
                     std::runtime_error);
        // Read from the store that owns the transaction, which shows that there really is
        // something to roll back. Leaving the block without Commit then undoes it.
        EXPECT_EQ(store.GetValue("Decoders/Order/opus", ""), "libopus") << "the transaction sees its own writes";
    }
    EXPECT_EQ(store.Entries(), before) << "the guard rolled back the writes made before the exception";
    // A second connection reads the file itself, so the rollback is not just the first
    // connection's view.
    EXPECT_EQ(SqliteSettings(path, SqliteSettings::Access::ReadOnly).Entries(), before);

    {
        SqliteSettings::Transaction transaction(store);
        CodecPolicyController::SaveToSettings(policy, CodecPolicyController::PREFIX_DECODER, store);
        EXPECT_EQ(SqliteSettings(path, SqliteSettings::Access::ReadOnly).Entries(), before)
            << "another connection sees nothing before the commit";
        transaction.Commit();
        // A transaction can be committed once. A second Commit is reported as a logic_error, a
        // mistake of the caller, and not as a SettingsStoreError.
        EXPECT_THROW(transaction.Commit(), std::logic_error);
    }
    // In byte order of keys, "Disabled" comes before "Order". The names in an order are joined by
    // a space, and h264, which has nothing disabled, gets no Disabled entry.
    EXPECT_EQ(SqliteSettings(path, SqliteSettings::Access::ReadOnly).Entries(),
              (Entries{{"Decoders/Disabled/opus", "slow"},
                       {"Decoders/Order/h264", "hw sw"},
                       {"Decoders/Order/opus", "libopus"}}));
}

TEST_F(SqliteStore, TwoProcessesUpdateOneFileWithoutLosingWrites)
{
    // Gives std::stoi a number to read in the first round. The temporary store is closed before
    // any fork, because an SQLite connection must not be carried into a child process.
    SqliteSettings(path).SetValue("counter", "0");
    constexpr int ROUNDS = 40;
    const auto incrementer = [this](const std::string& name) {
        return [this, name] {
            // Opened when the inner function runs, after the fork, so each process has a
            // connection of its own.
            SqliteSettings store(path);
            for (int round = 0; round < ROUNDS; ++round) {
                // The transaction must begin before the counter is read, since it keeps other
                // writers out from its start. Otherwise both processes could read 5 and both write
                // 6, and one increment would be lost.
                SqliteSettings::Transaction transaction(store);
                store.SetValue("counter", std::to_string(std::stoi(store.GetValue("counter", "")) + 1));
                store.SetValue(name, std::to_string(round));
                transaction.Commit();
            }
            return 0;
        };
    };
    // Each child forks the other's twin, so that both run at once.
    const int status = CodecPolicyTest::RunInChild([&] {
        // The twin ends with _exit, so it never returns into the test code or runs the destructors
        // of objects it shares with its parent.
        const pid_t sibling = ::fork();
        if (sibling == 0)
            ::_exit(incrementer("second")());
        const int own = incrementer("first")();
        int siblingStatus = 0;
        ::waitpid(sibling, &siblingStatus, 0);
        // Reports success only if both processes ended normally with 0, so a crash or an exception
        // in either one fails the test.
        return own == 0 && WIFEXITED(siblingStatus) && WEXITSTATUS(siblingStatus) == 0 ? 0 : 1;
    });
    ASSERT_EQ(status, 0);
    const SqliteSettings store(path, SqliteSettings::Access::ReadOnly);
    // 40 rounds in each of two processes make 80. Rounds count from 0, so the last one either
    // process writes under its own name is 39.
    EXPECT_EQ(store.GetValue("counter", ""), std::to_string(2 * ROUNDS));
    EXPECT_EQ(store.GetValue("first", ""), std::to_string(ROUNDS - 1));
    EXPECT_EQ(store.GetValue("second", ""), std::to_string(ROUNDS - 1));
}

TEST_F(SqliteStore, ReadsWhileAnotherProgramWritesAndGivesUpWritingAfterTheBusyTimeout)
{
    SqliteSettings(path).SetValue("k", "committed");
    // A short busy timeout keeps the test quick; the wait is measured against the same 100ms
    // below.
    SqliteSettings store(path, SqliteSettings::Access::ReadWrite, 100ms);
    RawConnection application(path);
    // BEGIN IMMEDIATE takes the write lock at once. The update stays uncommitted, so readers still
    // get "committed" while other writers have to wait.
    application.Execute("BEGIN IMMEDIATE; UPDATE settings SET value = 'pending'");

    EXPECT_EQ(store.GetValue("k", ""), "committed");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THAT([&] { store.SetValue("k", "mine"); },
                testing::ThrowsMessage<SettingsStoreError>(testing::HasSubstr("another program is writing to it")));
    // Only a lower bound: it shows that the store waited before giving up, while an upper one
    // would fail on a busy machine.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
    // A transaction asks for the write lock when it is constructed, so it fails here before any
    // SetValue.
    EXPECT_THROW(SqliteSettings::Transaction{store}, SettingsStoreError);

    application.Execute("COMMIT");
    // The same store object that gave up writing must work again as soon as the lock is free.
    store.SetValue("k", "mine");
    EXPECT_EQ(RawConnection(path).Text("SELECT value FROM settings"), "mine");
}

// Makers of files that are not usable stores, each with the reason the store gives.
struct ForeignFile {
    const char* name;
    std::function<void(const std::string& path)> make;
    // A part of the expected message, not the whole of it.
    const char* reason;
};

void MakeStoreWithValues(const std::string& path)
{
    SqliteSettings store(path);
    // 200 values of 100 bytes come to more than 20000 bytes, so the file has several pages and the
    // damaged store below has a second page to spoil.
    for (int i = 0; i < 200; ++i)
        store.SetValue("key " + std::to_string(i), std::string(100, 'v'));
}

// Each maker gets a path in an empty folder and spoils one thing, so that the file passes the
// earlier checks and is refused for the reason given. The short file, for instance, has the 15
// visible characters of SQLite's header string but not the NUL that completes it.
const ForeignFile FOREIGN_FILES[] = {
    {"text file", [](const std::string& path) { CodecPolicyTest::WriteBytes(path, "[Decoders]\norder=hw\n"); },
     "not an SQLite database"},
    {"short file", [](const std::string& path) { CodecPolicyTest::WriteBytes(path, "SQLite format 3"); },
     "not an SQLite database"},
    {"another program's database",
     [](const std::string& path) { RawConnection(path).Execute("CREATE TABLE settings (key, value)"); },
     "an SQLite database of another program"},
    {"database of a newer format",
     [](const std::string& path) {
         MakeStoreWithValues(path);
         // The other makers show that format 1 is accepted, as they set it and are refused for
         // their tables instead.
         RawConnection(path).Execute("PRAGMA user_version = 2");
     },
     "format 2 is not supported"},
    {"our mark without our table",
     [](const std::string& path) {
         // Mark and format are both right here, so only a look at the tables can tell that the
         // file is no store.
         RawConnection(path).Execute("PRAGMA application_id = 1129344876; PRAGMA user_version = 1;"
                                     "CREATE TABLE other (x)");
     },
     "does not hold exactly its settings table (found: no settings table, table other)"},
    {"our mark without our table, in WAL mode",
     [](const std::string& path) {
         // WAL mode is recorded in the file, and even reading such a database can create -wal and
         // -shm files beside it. The comparison of folder names in the test would catch them.
         RawConnection(path).Execute("PRAGMA journal_mode = WAL; PRAGMA application_id = 1129344876;"
                                     "PRAGMA user_version = 1; CREATE TABLE other (x)");
     },
     "(found: no settings table, table other)"},
    {"our mark on a settings table of another layout",
     [](const std::string& path) {
         // The name of the table is right but its definition is not, so a check of names alone
         // would accept this file.
         RawConnection(path).Execute("PRAGMA application_id = 1129344876; PRAGMA user_version = 1;"
                                     "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT)");
     },
     "(found: a settings table of another layout)"},
    {"our table beside another one",
     [](const std::string& path) {
         MakeStoreWithValues(path);
         // The message lists what is too much by kind and name, so the index comes before the
         // table although it was created after it.
         RawConnection(path).Execute("CREATE TABLE extra (x); CREATE INDEX by_value ON settings (value)");
     },
     "(found: index by_value, table extra)"},
    {"our table with a trigger",
     [](const std::string& path) {
         // The table itself is untouched, but the trigger would run inside the store's own
         // removals, so it counts as a foreign object.
         MakeStoreWithValues(path);
         RawConnection(path).Execute("CREATE TRIGGER keep BEFORE DELETE ON settings BEGIN SELECT 1; END");
     },
     "(found: trigger keep)"},
    {"damaged store",
     [](const std::string& path) {
         MakeStoreWithValues(path);
         std::string bytes = CodecPolicyTest::ReadBytes(path);
         // 4096 is SQLite's default page size, so this offset is where page 2 begins. Page 1 with
         // the file header and the schema stays whole; otherwise the file could be refused as no
         // database at all.
         bytes.replace(4096, 12, std::string(12, '\xff')); // the header of the second page
         CodecPolicyTest::WriteBytes(path, bytes);
     },
     "the file is damaged"},
    {"folder", [](const std::string& path) { ::mkdir(path.c_str(), 0700); }, "not a regular file"},
};

TEST_F(SqliteStore, RefusesFilesThatAreNotSoundStoresOfOursAndLeavesThemAlone)
{
    for (const ForeignFile& foreign : FOREIGN_FILES) {
        SCOPED_TRACE(foreign.name);
        const TempFolder own;
        const std::string file = own.File("settings.db");
        foreign.make(file);
        // Taken after the maker has finished and before the store first touches the file, so that
        // any difference later is the store's doing.
        const std::vector<std::string> names = own.Names();
        const std::string bytes = CodecPolicyTest::ReadBytes(file);

        // Read-only comes first, yet the file must be refused in the same way by both, as neither
        // opening may repair or alter it.
        for (const auto access : {SqliteSettings::Access::ReadOnly, SqliteSettings::Access::ReadWrite})
            EXPECT_THAT([&] { SqliteSettings store(file, access); },
                        testing::ThrowsMessage<SettingsStoreError>(
                            testing::AllOf(testing::HasSubstr(file), testing::HasSubstr(foreign.reason))));
        EXPECT_EQ(CodecPolicyTest::ReadBytes(file), bytes);
        EXPECT_EQ(own.Names(), names) << "no journal or index left beside it";
    }
}

TEST_F(SqliteStore, RefusesWritingForAUserWhoMayNotWriteTheFile)
{
    SqliteSettings(path).SetValue("k", "v");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // An open folder leaves the file's own mode as the only obstacle, which sets this test apart
    // from the one about the folder.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0); // the folder stays open to the user
    const std::string bytes = CodecPolicyTest::ReadBytes(path);

    const int status = CodecPolicyTest::RunInChild(
        [this] {
            try {
                // Runs in a child without privileges, because root may write to a file whatever
                // its mode says. Opening must already fail, not just the first write.
                SqliteSettings store(path);
                return 1;
            } catch (const SettingsStoreError& error) {
                if (std::string(error.what()).find("this user may not write to it") == std::string::npos)
                    return 2;
            }
            // Reached only after the expected refusal: the same user can still open the file
            // read-only and get the value.
            return SqliteSettings(path, SqliteSettings::Access::ReadOnly).GetValue("k", "") == "v" ? 0 : 3;
        },
        /*asUnprivileged=*/true);
    EXPECT_EQ(status, 0) << "1: opened for writing, 2: another error, 3: could not read";
    EXPECT_EQ(CodecPolicyTest::ReadBytes(path), bytes);
}

TEST_F(SqliteStore, RefusesWritingWhenTheFolderTakesNoNewFiles)
{
    // With 0555 the folder can be entered and listed but takes no new file. It gets its 0700 back
    // before the checks, so that it can be cleaned up even when they fail.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
    const int status = CodecPolicyTest::RunInChild(
        [this] {
            try {
                // The file does not exist yet, so opening it for writing means creating it, and
                // the message has to blame the folder.
                SqliteSettings store(path);
            } catch (const SettingsStoreError& error) {
                return std::string(error.what()).find("cannot write to its folder") == std::string::npos ? 2 : 0;
            }
            return 1;
        },
        /*asUnprivileged=*/true);
    ::chmod(folder.Path().c_str(), 0700);
    EXPECT_EQ(status, 0) << "1: opened for writing, 2: another error";
    // The refused opening must not leave a half-made store or a journal behind.
    EXPECT_TRUE(folder.Names().empty());
}

} // namespace
