// The history of a SqliteSettings store: entries committed with the change they record, read back byte for byte,
// bounded, and a store with or without it opened and read as before; with a writer killed at each step and a full
// disk, never a change without its entry or an entry without its change.

#include "support/FileSyscalls.h"
#include "support/RawConnection.h"
#include "support/TempFolder.h"

#include <Dravik/Host/PolicyHistory.h>
#include <Dravik/Host/SqliteSettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace {

using CodecPolicyTest::RawConnection;
using CodecPolicyTest::TempFolder;
using Dravik::Host::PolicyHistory;
using Dravik::Host::PolicyHistoryEntry;
using Dravik::Host::PolicyKeyChange;
using Dravik::Host::SettingsStoreError;
using Dravik::Host::SqliteSettings;
namespace FileSyscalls = CodecPolicyTest::FileSyscalls;

// Sets key to value and records it, as the tool's edits do, in one transaction.
std::int64_t SetAndRecord(SqliteSettings& store, const std::string& key, const std::string& value,
                          std::size_t kept = PolicyHistory::KEPT_ENTRIES)
{
    // Opened before the old value is read, so the read, the write and the entry belong to one
    // unit; Record throws std::logic_error when no transaction is open.
    SqliteSettings::Transaction transaction(store);
    // Stays nullopt for an absent key. GetValue's fallback of "" alone could not tell an absent
    // key from one that holds an empty string.
    std::optional<std::string> before;
    if (store.Contains(key))
        before = store.GetValue(key, "");
    store.SetValue(key, value);
    // One command line and one change from before to value; the nullopt says that this entry
    // undoes no other.
    const std::int64_t id =
        PolicyHistory::Record(store, {"set", key, value}, {{key, before, value}}, std::nullopt, kept);
    transaction.Commit();
    return id;
}

TEST(PolicyHistory, GivesBackEachEntryByteForByteNewestFirstWithWhatUndidWhat)
{
    const TempFolder folder;
    SqliteSettings store(folder.File("settings.db"));
    // The length is given because the second byte is NUL: built from the literal alone, the string
    // would end after "\xff", one byte instead of seven.
    const std::string bytes("\xff\x00,a b\n", 7);
    // The last argument is empty on purpose: it must come back as an argument of its own, not
    // vanish from the list.
    const std::vector<std::string> commandLine{"order", "h264", bytes, ""};
    std::int64_t first = 0;
    {
        SqliteSettings::Transaction transaction(store);
        store.SetValue("Decoders/Order/h264", bytes);
        // The two changes cover both ends: a key that was absent before, and one that held an
        // empty string and is absent after. The aac key is never set in the store, as Record takes
        // the changes it is told.
        first = PolicyHistory::Record(
            store, commandLine,
            {{"Decoders/Order/h264", std::nullopt, bytes}, {"Encoders/Exclusive/aac", std::string(), std::nullopt}});
        transaction.Commit();
    }
    std::int64_t undo = 0;
    {
        SqliteSettings::Transaction transaction(store);
        store.Remove("Decoders/Order/h264");
        // The undo is an entry like the others, with before and after swapped; passing first as
        // the last argument is what links it to the entry it reverts.
        undo = PolicyHistory::Record(store, {"undo"}, {{"Decoders/Order/h264", bytes, std::nullopt}}, first);
        transaction.Commit();
    }

    // Read through a second, read-only connection while the first is still open, so the entries
    // come from what was committed to the file.
    const std::vector<PolicyHistoryEntry> entries =
        PolicyHistory::Recent(SqliteSettings(folder.File("settings.db"), SqliteSettings::Access::ReadOnly));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, undo);
    EXPECT_EQ(entries[0].undoes, first);
    EXPECT_FALSE(entries[0].undone);
    EXPECT_EQ(entries[1].id, first);
    EXPECT_TRUE(entries[1].undone);
    EXPECT_EQ(entries[1].undoes, std::nullopt);
    EXPECT_EQ(entries[1].commandLine, commandLine);
    EXPECT_THAT(entries[1].time, testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
    ASSERT_EQ(entries[1].changes.size(), 2u);
    EXPECT_EQ(entries[1].changes[0].key, "Decoders/Order/h264");
    EXPECT_EQ(entries[1].changes[0].before, std::nullopt) << "absent, not empty";
    EXPECT_EQ(entries[1].changes[0].after, bytes);
    EXPECT_EQ(entries[1].changes[1].before, std::string()) << "empty, not absent";
    EXPECT_EQ(entries[1].changes[1].after, std::nullopt);

    // An undo is never what the next undo reverts, nor is what it reverted: nothing is left to undo.
    EXPECT_FALSE(PolicyHistory::LastToUndo(store).has_value());
    // Two entries are stored, so the single one returned shows the limit at work.
    EXPECT_EQ(PolicyHistory::Recent(store, 1).size(), 1u);
}

TEST(PolicyHistory, EachUndoRevertsTheChangeBeforeTheOnesAlreadyUndoneAndNoUndoIsUndone)
{
    const TempFolder folder;
    SqliteSettings store(folder.File("settings.db"));
    const std::int64_t first = SetAndRecord(store, "k", "1");
    const std::int64_t second = SetAndRecord(store, "k", "2");
    // Records only the entry of an undo and leaves k as it is, with made-up values "x" and "y":
    // which entry is next to undo follows from the links between entries, not from the values in
    // the store.
    const auto recordUndo = [&](std::int64_t undone) {
        SqliteSettings::Transaction transaction(store);
        PolicyHistory::Record(store, {"undo"}, {{"k", "x", "y"}}, undone);
        transaction.Commit();
    };
    ASSERT_EQ(PolicyHistory::LastToUndo(store).value().id, second);
    recordUndo(second);
    ASSERT_EQ(PolicyHistory::LastToUndo(store).value().id, first);
    recordUndo(first);
    EXPECT_FALSE(PolicyHistory::LastToUndo(store).has_value());
    // A change after the undos is the next to undo, and the undos before it stay out of reach.
    const std::int64_t third = SetAndRecord(store, "k", "3");
    EXPECT_EQ(PolicyHistory::LastToUndo(store).value().id, third);
}

TEST(PolicyHistory, KeepsTheNewestEntriesAndDropsTheirChangesWithTheOldest)
{
    const TempFolder folder;
    const std::string path = folder.File("settings.db");
    SqliteSettings store(path);
    const std::size_t kept = PolicyHistory::KEPT_ENTRIES;
    std::vector<std::int64_t> ids;
    // Writes the values 0 to kept + 4, one entry each, so the five oldest, 0 to 4, must go and
    // ids[5] with value "5" becomes the oldest left.
    for (std::size_t change = 0; change < kept + 5; ++change)
        ids.push_back(SetAndRecord(store, "k", std::to_string(change)));
    // Asks for more than may be kept; a limit of kept would hide entries that were not dropped.
    const std::vector<PolicyHistoryEntry> entries = PolicyHistory::Recent(store, kept + 5);
    ASSERT_EQ(entries.size(), kept);
    EXPECT_EQ(entries.front().id, ids.back());
    EXPECT_EQ(entries.back().id, ids[5]);
    EXPECT_EQ(entries.back().changes.at(0).after, "5");
    RawConnection raw(path);
    // Counted in the table itself, since changes left behind by a dropped entry would not show in
    // Recent. Each entry here has one change, so the two counts must be equal.
    EXPECT_EQ(raw.Text("SELECT count(*) FROM history_changes"), std::to_string(kept)) << "no change outlives its entry";
    // A smaller bound given to one record drops the rest at once.
    SetAndRecord(store, "k", "last", 3);
    EXPECT_EQ(PolicyHistory::Recent(store).size(), 3u);
}

TEST(PolicyHistory, AStoreWithOrWithoutAHistoryOpensAndReadsAsBeforeAndItsKeysNeverShowIt)
{
    const TempFolder folder;
    const std::string path = folder.File("settings.db");
    {
        SqliteSettings store(path);
        store.SetValue("Decoders/Order/h264", "a,b");
        EXPECT_TRUE(PolicyHistory::Recent(store).empty()) << "a store without a history";
        EXPECT_FALSE(PolicyHistory::LastToUndo(store).has_value());
        EXPECT_THAT([&] { PolicyHistory::Record(store, {"x"}, {}); }, testing::Throws<std::logic_error>())
            << "outside a transaction an entry could commit apart from its change";
    }
    // Neither reading a history that is not there nor the refused Record may create its tables.
    EXPECT_EQ(RawConnection(path).Text("SELECT count(*) FROM sqlite_schema WHERE name LIKE 'history%'"), "0");
    {
        SqliteSettings store(path);
        SetAndRecord(store, "Decoders/Disabled/h264", "c");
    }
    for (const auto access : {SqliteSettings::Access::ReadOnly, SqliteSettings::Access::ReadWrite}) {
        SqliteSettings store(path, access);
        // In key order, not in order of writing: the Disabled key was set last and comes first.
        const std::vector<std::pair<std::string, std::string>> entries{{"Decoders/Disabled/h264", "c"},
                                                                       {"Decoders/Order/h264", "a,b"}};
        EXPECT_EQ(store.Entries(), entries);
        EXPECT_EQ(PolicyHistory::Recent(store).size(), 1u);
    }
    // A missing file opened read-only reads as a store without entries instead of throwing.
    EXPECT_TRUE(
        PolicyHistory::Recent(SqliteSettings(folder.File("missing.db"), SqliteSettings::Access::ReadOnly)).empty());

    // Half a history, or one of another layout, is no store of ours.
    for (const char* change :
         {"DROP TABLE history_changes", "DROP TABLE history_changes; CREATE TABLE history_changes (entry INTEGER)"}) {
        SCOPED_TRACE(change);
        const std::string copy = folder.File("copy.db");
        // Written anew from the intact store on each pass, so the second layout is not built on
        // the damage of the first.
        CodecPolicyTest::WriteBytes(copy, CodecPolicyTest::ReadBytes(path));
        RawConnection(copy).Execute(change);
        EXPECT_THAT([&] { SqliteSettings(copy, SqliteSettings::Access::ReadOnly); },
                    testing::ThrowsMessage<SettingsStoreError>(testing::HasSubstr("does not hold exactly")));
    }
}

// What a store holds after a writer of a change and its entry died: the key and the entries.
struct Outcome {
    std::string value;
    std::size_t entries;
};

Outcome Stored(const std::string& path)
{
    SqliteSettings store(path, SqliteSettings::Access::ReadOnly);
    // The fallback "none" matches neither "old" nor "new", so a lost key fails the check below
    // instead of passing for a valid state.
    return {store.GetValue("k", "none"), PolicyHistory::Recent(store).size()};
}

TEST(PolicyHistory, KilledAtAnyStepOrOnAFullDiskAChangeAndItsEntryAreBothThereOrNeither)
{
    // Declared outside the loop because its last value, the first step the writer got past
    // unharmed, is checked afterwards.
    long step = 1;
    for (;; ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step));
        ASSERT_LT(step, 10000) << "the writer never got to its end";
        // A new store for each step, so every writer starts from "old" with one entry, whatever
        // the one before left behind.
        const TempFolder folder;
        const std::string path = folder.File("settings.db");
        {
            SqliteSettings store(path);
            SetAndRecord(store, "k", "old");
        }
        const int status = CodecPolicyTest::RunInChild([&] {
            // Set in the child, so only the child dies, and before the store is opened, so that
            // the steps of opening count too.
            FileSyscalls::KillBeforeStep(step);
            SqliteSettings store(path);
            SetAndRecord(store, "k", "new");
            return 0;
        });
        // 128 + SIGKILL is 137, a child killed as planned; 0 is one that finished. Another status
        // means the writer failed by itself.
        ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
        const Outcome outcome = Stored(path);
        // The outcome is not tied to the status: a writer killed late, once its commit took hold,
        // rightly leaves "new" with two entries.
        EXPECT_TRUE((outcome.value == "old" && outcome.entries == 1) ||
                    (outcome.value == "new" && outcome.entries == 2))
            << outcome.value << " with " << outcome.entries << " entries";
        // Status 0 means the step lies beyond the writer's last one, so higher steps would only
        // repeat the same full run.
        if (status == 0 || testing::Test::HasFailure())
            break;
    }
    // Guards against an empty pass: if the kill never struck, the first child would return 0 and
    // the loop would end at step 1 with nothing tested.
    EXPECT_GT(step, 5) << "the writer was killed at each of its steps";

    const TempFolder folder;
    const std::string path = folder.File("settings.db");
    SqliteSettings store(path);
    SetAndRecord(store, "k", "old");
    // Switched on only after "old" and its entry are stored, so there is an earlier state that
    // must survive.
    FileSyscalls::FailWritesAsDiskFull(true);
    EXPECT_THAT([&] { SetAndRecord(store, "k", std::string(100000, 'x')); }, testing::Throws<SettingsStoreError>());
    FileSyscalls::FailWritesAsDiskFull(false);
    // Read through another connection while the one whose write failed is still open, so the check
    // sees the file and not that connection's own view.
    const Outcome outcome = Stored(path);
    EXPECT_EQ(outcome.value, "old");
    EXPECT_EQ(outcome.entries, 1u);
}

} // namespace
