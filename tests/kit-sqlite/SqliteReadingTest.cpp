// Reading the SQLite settings store: one committed state under a snapshot
// while another process writes, and reading wherever the file can be read
// without creating, changing or leaving any file.

#include "support/RawConnection.h"
#include "support/TempFolder.h"

#include <Dravik/Host/SqliteSettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using CodecPolicyTest::RawConnection;
using CodecPolicyTest::TempFolder;
using Dravik::Host::SettingsStoreError;
using Dravik::Host::SqliteSettings;
using Names = std::vector<std::string>;

// Writer and reader both count to this number. Each load makes 2000 separate GetValue calls, which
// gives a commit of the other process time to fall between two of them.
constexpr int FLIPPED_KEYS = 2000;

std::string FlipKey(int key) { return "Decoders/Order/codec" + std::to_string(key); }

// Sets every key to one value per transaction, switching between A and B, until killed.
[[noreturn]] void FlipForever(const std::string& path, int readyPipe)
{
    // Opened only after the fork, so the child has an SQLite connection of its own. A connection
    // must not be carried across a fork.
    SqliteSettings store(path);
    for (long round = 0;; ++round) {
        // One guard per round: the 2000 values reach other processes together at Commit. Round 0
        // writes "B", round 1 "A", round 2 "B", so two neighbouring commits never hold the same
        // value.
        SqliteSettings::Transaction transaction(store);
        for (int key = 0; key < FLIPPED_KEYS; ++key)
            store.SetValue(FlipKey(key), round % 2 == 0 ? "B" : "A");
        transaction.Commit();
        // Only the first commit is reported. The parent blocks on this byte, so its first load
        // already finds the file flipped from the initial "A" to "B" at least once.
        if (round == 0) {
            const char ready = 1;
            if (::write(readyPipe, &ready, 1) != 1)
                ::_exit(1);
        }
    }
}

// Fills the store with "A", forks FlipForever and loads the whole store 60 times through fresh
// read-only connections. A load is judged by how many different values it met: one means a single
// commit, two mean a torn read.
TEST(SqliteReading, ASnapshotSeesOneCommittedStateWhileAnotherProcessFlipsEveryValue)
{
    const TempFolder folder;
    const std::string path = folder.File("settings.db");
    {
        // The inner block closes this connection before the fork below, so that the child inherits
        // no open SQLite handle or lock state.
        SqliteSettings store(path);
        SqliteSettings::Transaction transaction(store);
        for (int key = 0; key < FLIPPED_KEYS; ++key)
            store.SetValue(FlipKey(key), "A");
        transaction.Commit();
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0)
        FlipForever(path, ready[1]);
    char byte = 0;
    // Blocks until the writer has committed its first round. Without the wait, the loads could
    // finish before the writer had opened the store.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    std::map<std::string, int> seen;
    int mixed = 0;
    for (int load = 0; load < 60; ++load) {
        const SqliteSettings store(path, SqliteSettings::Access::ReadOnly);
        // Declared after the store, so it ends before the connection closes. It has to span the
        // whole key loop: without it each GetValue could see a newer commit than the one before.
        const SqliteSettings::ReadSnapshot snapshot(store);
        // Counts keys per value. A consistent load gives {"B": 2000}; a torn one would give
        // something like {"A": 1200, "B": 800}. A single missing key would be counted under "" and
        // make the load mixed as well.
        std::map<std::string, int> values;
        for (int key = 0; key < FLIPPED_KEYS; ++key)
            ++values[store.GetValue(FlipKey(key), "")];
        if (values.size() == 1)
            ++seen[values.begin()->first];
        else
            ++mixed;
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    EXPECT_EQ(mixed, 0) << "loads that saw some values of one commit and some of another";
    // Zero mixed loads prove nothing if no commit happened meanwhile. Seeing both values shows
    // that the writer really did switch the store between loads.
    EXPECT_GT(seen["A"], 0) << "the writer's commits fell between the loads";
    EXPECT_GT(seen["B"], 0) << "the writer's commits fell between the loads";
}

// Covers a snapshot in three settings: alone, where it makes the store refuse writes; inside a
// transaction, where writes go on as before; and on a missing file, where it has nothing to hold.
TEST(SqliteReading, ASnapshotRefusesWritesAndAddsNothingInsideATransaction)
{
    const TempFolder folder;
    const std::string path = folder.File("settings.db");
    SqliteSettings store(path);
    store.SetValue("k", "v");
    {
        const SqliteSettings::ReadSnapshot snapshot(store);
        EXPECT_THAT([&] { store.SetValue("k", "w"); }, testing::ThrowsMessage<SettingsStoreError>(
                                                           testing::HasSubstr("cannot write inside a ReadSnapshot")));
        // A second snapshot on the same store must be accepted while the first is open. It is
        // destroyed first, so the outer one has to survive the end of the inner one.
        const SqliteSettings::ReadSnapshot nested(store);
        EXPECT_EQ(store.GetValue("k", ""), "v");
    }
    {
        SqliteSettings::Transaction transaction(store);
        // The transaction already gives one consistent view, so this snapshot must neither block
        // SetValue nor disturb Commit, which runs while the snapshot is still in scope.
        const SqliteSettings::ReadSnapshot snapshot(store);
        store.SetValue("k", "inside");
        transaction.Commit();
    }
    EXPECT_EQ(store.GetValue("k", ""), "inside");

    const SqliteSettings missing(folder.File("missing.db"), SqliteSettings::Access::ReadOnly);
    // Taking a snapshot of a file that does not exist must not throw, and must not create the
    // file: the folder listing below still shows only settings.db.
    const SqliteSettings::ReadSnapshot snapshot(missing);
    EXPECT_EQ(missing.GetValue("k", "default"), "default");
    EXPECT_EQ(folder.Names(), Names{"settings.db"});
}

// Checks made in a child process, reported to the parent as text.
class ChildReport {
public:
    // Takes the place of EXPECT in a child process, where a recorded gtest failure would die with
    // the process. It does not stop the body, so several failures add up, one line each, and an
    // empty text means that all checks passed.
    void Expect(bool condition, const std::string& what)
    {
        if (!condition)
            failures_ += what + "\n";
    }
    const std::string& Failures() const { return failures_; }

private:
    std::string failures_;
};

// Runs body in a child process (as the "nobody" user when asUnprivileged) and returns what it found wrong.
std::string InChild(const std::function<void(ChildReport&)>& body, bool asUnprivileged = false)
{
    // The report gets a folder of its own, because the store's folder may be read-only, full or
    // hidden under a mount, and its listing is itself being checked. The folder is opened to
    // everyone below so that an unprivileged child can write there.
    const TempFolder output;
    const std::string reportPath = output.File("report");
    ::chmod(output.Path().c_str(), 0777);
    const int status = CodecPolicyTest::RunInChild(
        [&] {
            ChildReport report;
            try {
                body(report);
            } catch (const std::exception& error) {
                // An exception becomes one more failure line. The report is then still written,
                // and the parent sees the message rather than just an exit status.
                report.Expect(false, std::string("threw: ") + error.what());
            }
            CodecPolicyTest::WriteBytes(reportPath, report.Failures());
            return 0;
        },
        asUnprivileged);
    // Callers compare the result with "". A child that ended badly yields a text such as "child
    // ended with status 1", so a crash can't pass for an empty report.
    return status == 0 ? CodecPolicyTest::ReadBytes(reportPath) : "child ended with status " + std::to_string(status);
}

// A mount namespace of the child's own, so that its mounts vanish with it.
bool OwnMounts()
{
    // The new namespace starts as a copy whose mounts may still be shared with the original.
    // Marking the whole tree private, recursively, keeps the mounts made afterwards from spreading
    // back to the machine.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool MountsPossible()
{
    // Tried in a throwaway child, because a successful unshare would move the test process itself
    // into another namespace for the rest of the run.
    return CodecPolicyTest::RunInChild([] { return OwnMounts() ? 0 : 1; }) == 0;
}

// CI must show every case; elsewhere a machine that does not let us mount skips it.
#define REQUIRE_MOUNTS()                                                                                               \
    do {                                                                                                               \
        if (!MountsPossible()) {                                                                                       \
            const char* ci = std::getenv("CI");                                                                        \
            if (ci != nullptr && std::string(ci) == "true")                                                            \
                FAIL() << "this machine does not let the test mount file systems in a namespace of its own";           \
            GTEST_SKIP() << "needs root's right to mount file systems in a namespace of its own";                      \
        }                                                                                                              \
    } while (false)

// The content that Read must return from each store made below. MakeWalStoreWithCommitsInTheWal
// pastes these strings into SQL between single quotes, so a key or value added here must not
// contain one.
const std::map<std::string, std::string> VALUES{{"Decoders/Order/h264", "hw sw"}, {"Decoders/Disabled/h264", "old"}};

// Stores as this class writes them, and as an earlier version left them in WAL mode.
struct Store {
    const char* name;
    std::function<void(const std::string& path)> make;
};

// The store closes on return, so callers find a finished file with no connection of this process
// on it.
void MakeStore(const std::string& path)
{
    SqliteSettings store(path);
    for (const auto& [key, value] : VALUES)
        store.SetValue(key, value);
}

void MakeWalStore(const std::string& path)
{
    MakeStore(path);
    // The mode is kept in the file's header and outlasts the connection. The temporary closes at
    // the end of the statement, and as the last connection it folds the WAL back and removes the
    // files beside the store.
    RawConnection(path).Execute("PRAGMA journal_mode = WAL");
}

// An earlier version killed after its commits: they are only in the WAL file, beside its index.
void MakeWalStoreWithCommitsInTheWal(const std::string& path)
{
    // The main file gets a value that differs from VALUES and lacks the "Decoders/Disabled/h264"
    // key. A reader that ignored the WAL would therefore return one entry, "old", and fail the
    // comparison.
    SqliteSettings(path).SetValue("Decoders/Order/h264", "old");
    const int status = CodecPolicyTest::RunInChild([&]() -> int {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // With automatic checkpoints off, SQLite does not copy commits from the WAL into the main
        // file. Leaving through _exit without sqlite3_close then skips the checkpoint that the
        // last close would make.
        sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0", nullptr, nullptr, nullptr);
        for (const auto& [key, value] : VALUES)
            sqlite3_exec(db, ("INSERT OR REPLACE INTO settings VALUES ('" + key + "', '" + value + "')").c_str(),
                         nullptr, nullptr, nullptr);
        ::_exit(0);
    });
    // The results of the SQL calls are not looked at, so the WAL file's presence is the sign that
    // the setup worked. The exception stops a test that would otherwise run on an ordinary store.
    if (status != 0 || !CodecPolicyTest::Exists(path + "-wal"))
        throw std::runtime_error("could not leave commits in the WAL");
}

// The tests on read-only places run once per entry. The WAL entry is the harder one: SQLite
// normally wants a WAL and an index file beside such a database even for reading, and there they
// can't be created.
const Store STORES[] = {
    {"a store in rollback mode", MakeStore},
    {"a store an earlier version left in WAL mode", MakeWalStore},
};

// Opens, copies the entries into a map and closes again before returning. Callers can therefore
// list the folder straight afterwards and see whatever a complete read leaves behind. An
// unreadable store makes it throw SettingsStoreError.
std::map<std::string, std::string> Read(const std::string& path)
{
    const SqliteSettings store(path, SqliteSettings::Access::ReadOnly);
    const SqliteSettings::ReadSnapshot snapshot(store);
    const auto entries = store.Entries();
    return {entries.begin(), entries.end()};
}

// Reads the store as it is and checks that nothing beside or in it changed, and that writing is refused.
void ReadWithoutChanging(ChildReport& report, const TempFolder& folder, const std::string& refusal)
{
    const std::string path = folder.File("settings.db");
    // Names and bytes are taken before the first open, so that even a file created by merely
    // opening the store would show up as a difference.
    const Names names = folder.Names();
    const std::string bytes = CodecPolicyTest::ReadBytes(path);
    report.Expect(Read(path) == VALUES, "read other values");
    report.Expect(folder.Names() == names, "files came or went beside the store");
    report.Expect(CodecPolicyTest::ReadBytes(path) == bytes, "the store changed");
    try {
        SqliteSettings store(path);
        // Reached only if the constructor did not throw. The refusal has to come on opening for
        // writing, not at the first SetValue.
        report.Expect(false, "opened for writing");
    } catch (const SettingsStoreError& error) {
        report.Expect(std::string(error.what()).find(refusal) != std::string::npos,
                      std::string("refused writing with: ") + error.what());
    }
    // Checked a second time because an attempt to open for writing could leave a file of its own,
    // such as a trial file or a journal, after the read had passed.
    report.Expect(folder.Names() == names, "files came or went beside the store after the refusal");
}

// Makes each store while its folder is still writable, then lets a child mount the folder
// read-only over itself and run ReadWithoutChanging there. The parent never sees the mount.
TEST(SqliteReading, ReadsFromAReadOnlyMountAndChangesNothing)
{
    // Has to stand directly in the test body: the macro's FAIL and GTEST_SKIP work by returning
    // from the function they are in.
    REQUIRE_MOUNTS();
    for (const Store& store : STORES) {
        SCOPED_TRACE(store.name);
        const TempFolder folder;
        store.make(folder.File("settings.db"));
        EXPECT_EQ(InChild([&](ChildReport& report) {
                      report.Expect(OwnMounts(), "no mount namespace");
                      const char* where = folder.Path().c_str();
                      // Two calls are needed because Linux ignores the read-only flag while it
                      // creates a bind mount. The first call makes the mount, the second changes
                      // it to read-only.
                      report.Expect(::mount(where, where, nullptr, MS_BIND, nullptr) == 0 &&
                                        ::mount(nullptr, where, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) ==
                                            0,
                                    "no read-only bind mount");
                      ReadWithoutChanging(report, folder, "cannot write to its folder: Read-only file system");
                  }),
                  "");
    }
}

// Here permissions stand in the way, not the file system. The child runs as another user, since
// root would pass over the mode bits and the owner has rights of its own.
TEST(SqliteReading, ReadsAFileAndFolderTheUserMayNotWriteAndChangesNothing)
{
    for (const Store& store : STORES) {
        SCOPED_TRACE(store.name);
        const TempFolder folder;
        store.make(folder.File("settings.db"));
        // The file is changed first and the folder second. With 0444 and 0555 another user can
        // list the folder and read the file, but can neither change the file nor add one beside
        // it.
        ASSERT_EQ(::chmod(folder.File("settings.db").c_str(), 0444), 0);
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
        EXPECT_EQ(
            InChild([&](ChildReport& report) { ReadWithoutChanging(report, folder, "cannot write to its folder"); },
                    /*asUnprivileged=*/true),
            "");
        ::chmod(folder.Path().c_str(), 0700);
    }
}

TEST(SqliteReading, ReadsFromAFullDiskAndAFailedWriteLeavesNothing)
{
    REQUIRE_MOUNTS();
    const TempFolder folder;
    EXPECT_EQ(InChild([&](ChildReport& report) {
                  report.Expect(OwnMounts(), "no mount namespace");
                  // The child mounts a small file system of its own over the folder, so filling it
                  // up does not touch the machine's disk. The report lies in another folder and
                  // can still be written.
                  report.Expect(::mount("tmpfs", folder.Path().c_str(), "tmpfs", 0, "size=256k") == 0, "no tmpfs");
                  const std::string path = folder.File("settings.db");
                  MakeStore(path);
                  const std::string filler(4096, 'x');
                  {
                      std::FILE* file = std::fopen(folder.File("filler").c_str(), "w");
                      // Each block of 4096 bytes is flushed at once. Otherwise stdio could keep it
                      // in its buffer and the loop would learn of the full disk too late.
                      while (std::fwrite(filler.data(), 1, filler.size(), file) == filler.size() &&
                             std::fflush(file) == 0) {
                      }
                      std::fclose(file);
                  }
                  const Names names = folder.Names();
                  const std::string bytes = CodecPolicyTest::ReadBytes(path);
                  report.Expect(Read(path) == VALUES, "read other values");
                  // Opening for writing must still succeed on a full disk. If it threw, InChild
                  // would report the message as a failure.
                  SqliteSettings store(path);
                  try {
                      // The value needs about 25 pages of 4096 bytes, for which there is no room
                      // left, so the write fails underway and has to be undone.
                      store.SetValue("big", std::string(100000, 'v'));
                      report.Expect(false, "wrote to a full disk");
                  } catch (const SettingsStoreError& error) {
                      report.Expect(std::string(error.what()).find("cannot write to it") != std::string::npos,
                                    std::string("failed with: ") + error.what());
                  }
                  // Asked of the same store object that just failed: it must stay usable and still
                  // hold the old value. The two checks after it also run while it is open, so the
                  // clean-up can't be put off until it closes.
                  report.Expect(store.GetValue("Decoders/Order/h264", "") == "hw sw", "lost a value");
                  report.Expect(folder.Names() == names, "files left beside the store");
                  report.Expect(CodecPolicyTest::ReadBytes(path) == bytes, "the store changed");
              }),
              "");
}

// SQLite gives the files it creates beside a database the database's own permissions. A file
// created by reading a store of mode 0400 would thus be read-only too, and could stand in the way
// of the edit after the store is writable again.
TEST(SqliteReading, NoLeftoverOfAReadBlocksALaterEdit)
{
    // As a user: edit, make the store read-only, show it, make it writable again, edit.
    const TempFolder folder;
    // Hands the folder to the user and group the child runs as, so that the child can create the
    // store, own it and change its mode.
    ASSERT_EQ(::chown(folder.Path().c_str(), 65534, 65534), 0);
    const std::string path = folder.File("settings.db");
    EXPECT_EQ(InChild(
                  [&](ChildReport& report) {
                      MakeStore(path);
                      report.Expect(::chmod(path.c_str(), 0400) == 0, "chmod 400");
                      report.Expect(Read(path) == VALUES, "read other values");
                      report.Expect(::chmod(path.c_str(), 0600) == 0, "chmod 600");
                      // The temporary store closes at the end of this statement, so the read that
                      // follows goes through a new connection and finds only what was committed.
                      SqliteSettings(path).SetValue("Decoders/Order/h264", "sw");
                      report.Expect(Read(path).at("Decoders/Order/h264") == "sw", "the edit was lost");
                      report.Expect(folder.Names() == Names{"settings.db"}, "files left beside the store");
                  },
                  /*asUnprivileged=*/true),
              "");
}

// Takes two kinds of WAL store through two situations. A user without write access must read them
// as they are and leave the files alone; the owner's first open must turn them into rollback mode
// without losing a commit.
TEST(SqliteReading, StoresOfAnEarlierVersionInWalModeAreReadAndConvertedWithEveryCommit)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {{"WAL mode, closed cleanly", MakeWalStore},
                          {"WAL mode, commits left in the WAL", MakeWalStoreWithCommitsInTheWal}};
    for (const Case& walCase : cases) {
        SCOPED_TRACE(walCase.name);
        // A user who may not write reads it as it is, through the WAL if need be.
        {
            const TempFolder folder;
            const std::string path = folder.File("settings.db");
            walCase.make(path);
            // Goes over the names found, since the second case has a WAL and an index file beside
            // the store, and these must be unwritable too.
            for (const std::string& name : folder.Names())
                ::chmod(folder.File(name).c_str(), 0444);
            ::chmod(folder.Path().c_str(), 0555);
            const Names names = folder.Names();
            EXPECT_EQ(InChild([&](ChildReport& report) { report.Expect(Read(path) == VALUES, "read other values"); },
                              /*asUnprivileged=*/true),
                      "");
            EXPECT_EQ(folder.Names(), names);
            ::chmod(folder.Path().c_str(), 0700);
        }
        // Its owner's first open, in either mode, folds the WAL into the file and leaves WAL mode.
        for (const auto access : {SqliteSettings::Access::ReadOnly, SqliteSettings::Access::ReadWrite}) {
            const TempFolder folder;
            const std::string path = folder.File("settings.db");
            walCase.make(path);
            {
                // Opening does the conversion, even with ReadOnly access. The block closes the
                // store before the file's bytes and the folder are examined.
                const SqliteSettings store(path, access);
                EXPECT_EQ(store.GetValue("Decoders/Order/h264", ""), "hw sw");
            }
            // Bytes 18 and 19 of an SQLite header give the write and read format: 1 stands for
            // rollback mode, 2 for WAL. The explicit length 2 is the number of bytes compared.
            EXPECT_EQ(CodecPolicyTest::ReadBytes(path).substr(18, 2), std::string("\1\1", 2));
            EXPECT_EQ(folder.Names(), Names{"settings.db"});
            EXPECT_EQ(Read(path), VALUES);
        }
    }
}

TEST(SqliteReading, AWalIndexThatAnEarlierVersionLeftUnwritableBlocksNoReadAndNoEdit)
{
    // As a user: an earlier version left commits in the WAL, then the user made its index read-only.
    const TempFolder folder;
    ASSERT_EQ(::chown(folder.Path().c_str(), 65534, 65534), 0);
    const std::string path = folder.File("settings.db");
    EXPECT_EQ(InChild(
                  [&](ChildReport& report) {
                      // Made inside the unprivileged child, so that this user owns the store, the
                      // WAL and the index, and may change the index's mode in the next step.
                      MakeWalStoreWithCommitsInTheWal(path);
                      report.Expect(::chmod((path + "-shm").c_str(), 0400) == 0, "chmod 400 the index");
                      // The expected "hw sw" exists only in the WAL, the main file says "old". The
                      // read must get at the WAL although the index can't be opened for writing.
                      report.Expect(Read(path) == VALUES, "read other values");
                      SqliteSettings(path).SetValue("Decoders/Order/h264", "sw");
                      report.Expect(Read(path).at("Decoders/Order/h264") == "sw", "the edit was lost");
                      report.Expect(folder.Names() == Names{"settings.db"}, "files left beside the store");
                  },
                  /*asUnprivileged=*/true),
              "");
}

// Leaving WAL mode needs the file to oneself, which another open connection prevents. The store
// must then go on in WAL mode beside it, and convert on a later open when it is alone.
TEST(SqliteReading, AStoreThatAProgramOfAnEarlierVersionHoldsOpenInWalModeStaysUsable)
{
    const TempFolder folder;
    const std::string path = folder.File("settings.db");
    MakeWalStore(path);
    {
        RawConnection earlier(path);
        // SQLite opens a database file lazily. Only this query makes the connection read the file
        // and take part in WAL mode, which is what keeps the store from switching.
        earlier.Execute("SELECT count(*) FROM settings");
        const auto started = std::chrono::steady_clock::now();
        SqliteSettings store(path);
        // Bounds the time of the constructor: finding the file in use must not cost a long wait on
        // a lock, since the store works in WAL mode as well.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "waited to leave WAL mode";
        store.SetValue("Decoders/Order/h264", "sw");
        // Read through the older connection, which proves that both sides use the same WAL and
        // that the new store's commit is visible there.
        EXPECT_EQ(earlier.Text("SELECT value FROM settings WHERE key = 'Decoders/Order/h264'"), "sw");
        EXPECT_EQ(Read(path).at("Decoders/Order/h264"), "sw");
    }
    // The store is declared after the raw connection and so closes first. The raw connection is
    // the last one, and its close folds the WAL into the file.
    EXPECT_EQ(folder.Names(), Names{"settings.db"}) << "the last to close removed the WAL files";
    SqliteSettings(path).SetValue("Decoders/Order/h264", "hw");
    EXPECT_EQ(CodecPolicyTest::ReadBytes(path).substr(18, 2), std::string("\1\1", 2)) << "rollback mode once alone";
    EXPECT_EQ(Read(path).at("Decoders/Order/h264"), "hw");
}

// A writer killed after its transaction began to change the file: the old
// pages wait in a hot journal beside it.
void LeaveAHotJournal(const std::string& path)
{
    {
        SqliteSettings store(path);
        SqliteSettings::Transaction transaction(store);
        // Enough rows to spread the table over many pages, far more than the two-page cache of the
        // interrupted update can hold.
        for (int key = 0; key < 2000; ++key)
            store.SetValue("key " + std::to_string(key), "old");
        transaction.Commit();
    }
    const int status = CodecPolicyTest::RunInChild([&]() -> int {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // A cache of a few pages makes the transaction spill changed pages into the file before it commits.
        sqlite3_exec(db, "PRAGMA cache_size = 2; BEGIN; UPDATE settings SET value = 'new'", nullptr, nullptr, nullptr);
        ::_exit(0);
    });
    // A journal with content is the proof that the update was cut short after it began saving old
    // pages. The SQL results themselves are not checked.
    if (status != 0 || CodecPolicyTest::ReadBytes(path + "-journal").empty())
        throw std::runtime_error("could not leave a hot journal");
}

// The store file holds half-written pages here, and only the journal can restore them. Whoever may
// write gets the old state back on opening, in either mode; whoever may not must get an error
// naming the journal, not the mixed content.
TEST(SqliteReading, AnInterruptedWriteIsRolledBackByTheNextReaderWhoMayWriteAndNamedToOneWhoMayNot)
{
    {
        const TempFolder folder;
        const std::string path = folder.File("settings.db");
        LeaveAHotJournal(path);
        ::chmod(path.c_str(), 0444);
        ::chmod((path + "-journal").c_str(), 0444);
        ::chmod(folder.Path().c_str(), 0555);
        // Taken after the interruption, so these are the half-changed bytes. The refused reader
        // must leave precisely them, for a later user who can roll back.
        const std::string bytes = CodecPolicyTest::ReadBytes(path);
        EXPECT_EQ(InChild(
                      [&](ChildReport& report) {
                          try {
                              Read(path);
                              report.Expect(false, "read a store whose interrupted write it could not roll back");
                          } catch (const SettingsStoreError& error) {
                              report.Expect(std::string(error.what())
                                                    .find("cannot read it: an interrupted write left " + path +
                                                          "-journal") != std::string::npos,
                                            std::string("failed with: ") + error.what());
                          }
                      },
                      /*asUnprivileged=*/true),
                  "");
        EXPECT_EQ(CodecPolicyTest::ReadBytes(path), bytes);
        ::chmod(folder.Path().c_str(), 0700);
    }
    for (const auto access : {SqliteSettings::Access::ReadOnly, SqliteSettings::Access::ReadWrite}) {
        const TempFolder folder;
        const std::string path = folder.File("settings.db");
        LeaveAHotJournal(path);
        {
            const SqliteSettings store(path, access);
            // The first and the last key written. The update reached for all 2000 rows, so a
            // rollback that missed pages could show "new" at one of them.
            EXPECT_EQ(store.GetValue("key 0", ""), "old");
            EXPECT_EQ(store.GetValue("key 1999", ""), "old");
        }
        EXPECT_EQ(folder.Names(), Names{"settings.db"});
    }
}

// What a writer killed before its journal held any old page leaves beside the store.
const std::pair<const char*, std::string> STALE_JOURNALS[] = {
    {"an empty journal", ""},
    {"a journal whose header is zeros", std::string(4096, '\0')},
};

TEST(SqliteReading, AStaleJournalGoesWithTheFirstOpenOfAUserWhoMayWriteInEitherMode)
{
    // Two journals times two access modes give four cases, each in a new folder, so that no
    // earlier open can have removed the journal already.
    for (const auto& [name, journal] : STALE_JOURNALS) {
        for (const auto access : {SqliteSettings::Access::ReadWrite, SqliteSettings::Access::ReadOnly}) {
            SCOPED_TRACE(std::string(name) +
                         (access == SqliteSettings::Access::ReadWrite ? ", read-write" : ", read-only"));
            const TempFolder folder;
            const std::string path = folder.File("settings.db");
            SqliteSettings(path).SetValue("Decoders/Order/h264", "hw");
            // Taken before the journal is planted. The comparison at the end shows that the store
            // dropped the journal without applying anything from it.
            const std::string bytes = CodecPolicyTest::ReadBytes(path);
            CodecPolicyTest::WriteBytes(path + "-journal", journal);

            const SqliteSettings store(path, access);
            // Looked at while the store is open and before any value is read, so the constructor
            // itself must have removed the journal.
            EXPECT_EQ(folder.Names(), Names{"settings.db"}) << "no read-only open ran before";
            EXPECT_EQ(store.GetValue("Decoders/Order/h264", ""), "hw");
            EXPECT_EQ(CodecPolicyTest::ReadBytes(path), bytes);
        }
    }
}

} // namespace
