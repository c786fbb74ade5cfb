// A damaged SQLite settings store: the cheap checks of every open, and damage
// that only the read or write that meets it can find.

#include "support/RawConnection.h"
#include "support/TempFolder.h"

#include <Dravik/Host/SqliteSettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using CodecPolicyTest::RawConnection;
using CodecPolicyTest::TempFolder;
using Dravik::Host::DamagedStoreError;
using Dravik::Host::SqliteSettings;
using Names = std::vector<std::string>;

// MakeStore writes keys 0 to 199, so Key(KEYS) is the first key that is sure to be free. With 100
// bytes in each value the file holds at least 20,000 bytes, enough at a page size of 4096 to lose
// a page and still be a database with its header.
constexpr int KEYS = 200;

std::string Key(int key) { return "Decoders/Order/codec" + std::to_string(key); }

void MakeStore(const std::string& path)
{
    SqliteSettings store(path);
    // One transaction covers all 200 writes; outside one, each SetValue would be a commit of its
    // own with its own syncs.
    SqliteSettings::Transaction transaction(store);
    for (int key = 0; key < KEYS; ++key)
        store.SetValue(Key(key), std::string(100, 'v'));
    transaction.Commit();
}

// Reads the page size from the SQLite header, a big-endian number in bytes 16 and 17: 0x10 0x00
// gives 4096. The casts keep a byte of 0x80 or more from turning negative before the shift. The
// string must hold at least 18 bytes.
std::size_t PageSize(const std::string& bytes)
{
    const std::size_t size =
        std::size_t{static_cast<unsigned char>(bytes[16])} << 8 | std::size_t{static_cast<unsigned char>(bytes[17])};
    // Two bytes cannot hold 65536, so the format stores that page size as 1.
    return size == 1 ? 65536 : size;
}

// Makes the header's page count invalid: it counts only while "version valid for" matches the change counter.
void InvalidateHeaderPageCount(std::string& bytes) { bytes[95] = static_cast<char>(bytes[95] ^ 1); }

// One edit made in place on the bytes of a whole, closed store; the name tells the cases apart in
// a failure message.
struct Change {
    const char* name;
    std::function<void(std::string& bytes)> change;
};

// Cutting or adding a whole page leaves a length that is still a multiple of the page size, so
// only the header's page count can give it away. The cases with an invalid count therefore change
// the length by 1 or 7 bytes, which leaves a partial page as the only sign of damage.
const Change SIZE_DAMAGE[] = {
    {"cut short by 1 byte", [](std::string& bytes) { bytes.resize(bytes.size() - 1); }},
    {"cut short by 10 bytes", [](std::string& bytes) { bytes.resize(bytes.size() - 10); }},
    {"cut short by 20 bytes", [](std::string& bytes) { bytes.resize(bytes.size() - 20); }},
    {"cut short by a page", [](std::string& bytes) { bytes.resize(bytes.size() - PageSize(bytes)); }},
    {"cut short by a page and 1 byte", [](std::string& bytes) { bytes.resize(bytes.size() - PageSize(bytes) - 1); }},
    {"extended by 7 garbage bytes", [](std::string& bytes) { bytes += "garbage"; }},
    {"extended by a page of garbage", [](std::string& bytes) { bytes += std::string(PageSize(bytes), 'Z'); }},
    {"extended by a page of zeros", [](std::string& bytes) { bytes += std::string(PageSize(bytes), '\0'); }},
    {"with no valid page count in its header, cut short by 1 byte",
     [](std::string& bytes) {
         InvalidateHeaderPageCount(bytes);
         bytes.resize(bytes.size() - 1);
     }},
    {"with no valid page count in its header, extended by 7 garbage bytes",
     [](std::string& bytes) {
         InvalidateHeaderPageCount(bytes);
         bytes += "garbage";
     }},
};

// Both kinds of opening refuse the damaged file, which stays as it was, with nothing left beside it.
void ExpectOpeningRefuses(const TempFolder& folder, const std::string& path, const std::string& bytes,
                          const testing::Matcher<const std::string&>& message)
{
    for (const auto access : {SqliteSettings::Access::ReadOnly, SqliteSettings::Access::ReadWrite})
        EXPECT_THAT([&] { SqliteSettings store(path, access); }, testing::ThrowsMessage<DamagedStoreError>(message));
    EXPECT_EQ(CodecPolicyTest::ReadBytes(path), bytes);
    EXPECT_EQ(folder.Names(), Names{"settings.db"});
}

TEST(SqliteDamage, OpeningRefusesAFileThatDoesNotHoldExactlyThePagesOfItsHeaderAndLeavesItAlone)
{
    for (const Change& damage : SIZE_DAMAGE) {
        SCOPED_TRACE(damage.name);
        const TempFolder folder;
        const std::string path = folder.File("settings.db");
        MakeStore(path);
        std::string bytes = CodecPolicyTest::ReadBytes(path);
        damage.change(bytes);
        CodecPolicyTest::WriteBytes(path, bytes);
        ExpectOpeningRefuses(
            folder, path, bytes,
            testing::AllOf(testing::StartsWith("settings store " + path + ": "), testing::HasSubstr("is damaged")));
    }
}

// The page count is the four bytes at offset 28. SQLite takes a count of 0, or one whose change
// counter does not match, as unknown and goes by the file's length, so a size check must accept
// these files.
const Change WHOLE_FILES[] = {
    {"as written", [](std::string&) {}},
    {"with no valid page count in its header", InvalidateHeaderPageCount},
    {"with a page count of 0 in its header", [](std::string& bytes) { bytes.replace(28, 4, std::string(4, '\0')); }},
};

TEST(SqliteDamage, AWholeFileOpensWhateverItsHeaderSaysOfItsPageCount)
{
    for (const Change& header : WHOLE_FILES) {
        SCOPED_TRACE(header.name);
        const TempFolder folder;
        const std::string path = folder.File("settings.db");
        MakeStore(path);
        std::string bytes = CodecPolicyTest::ReadBytes(path);
        header.change(bytes);
        CodecPolicyTest::WriteBytes(path, bytes);

        // The temporary store closes at the end of this statement, before the writer below opens
        // the file.
        EXPECT_EQ(SqliteSettings(path, SqliteSettings::Access::ReadOnly).Entries().size(), std::size_t{KEYS});
        {
            SqliteSettings store(path);
            EXPECT_EQ(store.GetValue(Key(KEYS - 1), ""), std::string(100, 'v'));
            // Adds a 201st key, so the store must be able to grow from a header whose count was
            // not valid; the fresh reader below proves that the value reached the file.
            store.SetValue(Key(KEYS), "new");
        }
        EXPECT_EQ(SqliteSettings(path, SqliteSettings::Access::ReadOnly).GetValue(Key(KEYS), ""), "new");
    }
}

// A writer killed while its transaction grew the file: the file is longer than
// its header's page count until the hot journal beside it is rolled back.
void LeaveAHotJournalOfAGrowingWrite(const std::string& path)
{
    MakeStore(path);
    const std::size_t before = CodecPolicyTest::ReadBytes(path).size();
    // The write runs in a child process because it has to end without closing the database. _exit
    // runs no destructors and no rollback, yet the child's file locks go with it, which is what
    // makes the journal it leaves hot. The query inserts 3001 rows of 100 bytes each, far more
    // than a cache of two pages can hold.
    const int status = CodecPolicyTest::RunInChild([&]() -> int {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // A cache of a few pages makes the transaction spill new pages into the file before it commits.
        sqlite3_exec(db,
                     "PRAGMA cache_size = 2; BEGIN;"
                     " WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
                     " INSERT INTO settings SELECT 'grown ' || i, zeroblob(100) FROM n",
                     nullptr, nullptr, nullptr);
        ::_exit(0);
    });
    // Without a journal and a longer file the test that follows would pass without testing
    // anything, so a failed setup throws.
    if (status != 0 || CodecPolicyTest::ReadBytes(path + "-journal").empty() ||
        CodecPolicyTest::ReadBytes(path).size() <= before)
        throw std::runtime_error("could not leave a hot journal beside a grown file");
}

TEST(SqliteDamage, AFileThatAnInterruptedWriteGrewIsRolledBackNotRefused)
{
    // Each mode needs its own folder, since the first open already rolls the journal back. A
    // read-only open has to do so too.
    for (const auto access : {SqliteSettings::Access::ReadOnly, SqliteSettings::Access::ReadWrite}) {
        const TempFolder folder;
        const std::string path = folder.File("settings.db");
        LeaveAHotJournalOfAGrowingWrite(path);
        {
            const SqliteSettings store(path, access);
            EXPECT_EQ(store.Entries().size(), std::size_t{KEYS});
            EXPECT_FALSE(store.Contains("grown 0"));
        }
        // Checked once the store is closed: the journal must be gone after the rollback.
        EXPECT_EQ(folder.Names(), Names{"settings.db"});
    }
}

// A store of three codecs whose key index is one leaf page, the third (after the
// schema and the table); rowids 1, 2, 3 in the order of the keys below.
const char* const SMALL_STORE_KEYS[] = {"Decoders/Order/h264", "Decoders/Order/vp9", "Decoders/Order/av1"};
const std::string H264 = SMALL_STORE_KEYS[0];
const std::string VP9 = SMALL_STORE_KEYS[1];
const std::string AV1 = SMALL_STORE_KEYS[2];

std::string MakeSmallStore(const std::string& path)
{
    {
        SqliteSettings store(path);
        SqliteSettings::Transaction transaction(store);
        for (const char* key : SMALL_STORE_KEYS)
            store.SetValue(key, "libx");
        transaction.Commit();
    }
    return CodecPolicyTest::ReadBytes(path);
}

// Where the key of key's index entry starts in the store's bytes. The entry's
// record is a 3-byte header (its size, the key's type, the rowid's type), the
// key, and the rowid: in the rowid's type for rowid 1, in one byte after the key for 3.
std::size_t IndexEntry(const std::string& bytes, const std::string& key)
{
    const std::size_t page = PageSize(bytes);
    const std::size_t at = bytes.find(key, 2 * page);
    if (at == std::string::npos || at + key.size() > 3 * page)
        throw std::runtime_error("no index entry of " + key + " on the third page");
    return at;
}

struct IndexDamage {
    const char* name;
    std::function<void(std::string& bytes)> change;
    std::string readKey;  // a key whose lookup reaches the damaged entry; none when no entry is left to reach
    std::string writeKey; // a key whose write would change the wrong row or add a second one
};

const IndexDamage INDEX_DAMAGE[] = {
    {"h264's entry spells it H264", [](std::string& bytes) { bytes[IndexEntry(bytes, H264) + H264.size() - 4] = 'H'; },
     "Decoders/Order/H264", H264},
    {"h264's entry names rowid 0, which the table lacks",
     [](std::string& bytes) { bytes[IndexEntry(bytes, H264) - 1] = 8; }, H264, H264},
    {"av1's entry names vp9's row", [](std::string& bytes) { bytes[IndexEntry(bytes, AV1) + AV1.size()] = 2; }, AV1,
     AV1},
    {"av1's entry names rowid 99, which the table lacks",
     [](std::string& bytes) { bytes[IndexEntry(bytes, AV1) + AV1.size()] = 99; }, AV1, AV1},
    // The page header's count of cells: the last cell, vp9's (the greatest key), is no longer in the index.
    {"the index has lost vp9's entry", [](std::string& bytes) { --bytes[2 * PageSize(bytes) + 4]; }, "", VP9},
};

TEST(SqliteDamage, AnIndexEntryThatDisagreesWithTheTableIsDamageNeverASecondRow)
{
    const auto damaged = testing::ThrowsMessage<DamagedStoreError>(
        testing::AllOf(testing::StartsWith("settings store "), testing::HasSubstr("is damaged")));
    for (const IndexDamage& damage : INDEX_DAMAGE) {
        SCOPED_TRACE(damage.name);
        const TempFolder folder;
        const std::string path = folder.File("settings.db");
        std::string bytes = MakeSmallStore(path);
        damage.change(bytes);
        CodecPolicyTest::WriteBytes(path, bytes);
        EXPECT_NE(RawConnection(path).Text("PRAGMA integrity_check"), "ok") << "SQLite's full check sees it";
        const std::string& sound = damage.writeKey == VP9 ? H264 : VP9;

        {
            const SqliteSettings reader(path, SqliteSettings::Access::ReadOnly);
            EXPECT_EQ(reader.GetValue(sound, ""), "libx") << "reading what is sound still works";
            if (!damage.readKey.empty()) {
                EXPECT_THAT([&] { reader.GetValue(damage.readKey, ""); }, damaged);
                EXPECT_THAT([&] { reader.Contains(damage.readKey); }, damaged);
            }
            EXPECT_THAT([&] { reader.Entries(); }, damaged);
        }
        {
            SqliteSettings writer(path);
            // Where the index lacks h264, adding it would leave the table holding it twice.
            EXPECT_THAT([&] { writer.SetValue(damage.writeKey, "changed"); }, damaged);
            if (!damage.readKey.empty()) {
                EXPECT_THAT([&] { writer.Remove(damage.readKey); }, damaged);
            }
            EXPECT_THAT(
                [&] {
                    SqliteSettings::Transaction transaction(writer);
                    writer.SetValue(sound, "changed");
                    writer.SetValue(damage.writeKey, "changed");
                    transaction.Commit();
                },
                damaged);
            EXPECT_EQ(writer.GetValue(sound, ""), "libx") << "the transaction was rolled back";
        }
        EXPECT_EQ(CodecPolicyTest::ReadBytes(path), bytes);
        EXPECT_EQ(folder.Names(), Names{"settings.db"});
    }
}

const Change INDEX_ROOT_DAMAGE[] = {
    {"no page type at all", [](std::string& bytes) { bytes[2 * PageSize(bytes)] = 0; }},
    {"the type of a table's leaf", [](std::string& bytes) { bytes[2 * PageSize(bytes)] = 0x0d; }},
};

TEST(SqliteDamage, OpeningRefusesAStoreWhoseKeyIndexCannotBeEnteredFromItsRootPage)
{
    for (const Change& damage : INDEX_ROOT_DAMAGE) {
        SCOPED_TRACE(damage.name);
        const TempFolder folder;
        const std::string path = folder.File("settings.db");
        std::string bytes = MakeSmallStore(path);
        damage.change(bytes);
        CodecPolicyTest::WriteBytes(path, bytes);
        ExpectOpeningRefuses(folder, path, bytes, testing::HasSubstr("is damaged"));
    }
}

// A store whose one large value runs on in overflow pages, with the link from
// its first overflow page broken: only reading or replacing that value meets it.
std::string MakeStoreWithABrokenOverflowChain(const std::string& path)
{
    {
        // The inner scope closes the store, so that the bytes read below are its finished file.
        SqliteSettings store(path);
        store.SetValue("small", "kept");
        store.SetValue("large", std::string(20000, 'x'));
    }
    // Page n starts at (n - 1) times the page size, so 3 * PageSize is the start of page 4. An
    // overflow page begins with the number of the next one, and 0xffffffff names no page of this
    // file. The length and the header stay as they were, so opening still succeeds.
    std::string bytes = CodecPolicyTest::ReadBytes(path);
    // The new store's schema, table and index take pages 1 to 3; the value's overflow pages follow.
    bytes.replace(3 * PageSize(bytes), 4, std::string(4, '\xff'));
    CodecPolicyTest::WriteBytes(path, bytes);
    return bytes;
}

TEST(SqliteDamage, DamageOnlyAReadOrWriteMeetsIsADamagedStoreErrorOfThatCallAndChangesNothing)
{
    const TempFolder folder;
    const std::string path = folder.File("settings.db");
    const std::string bytes = MakeStoreWithABrokenOverflowChain(path);
    const auto damaged = testing::ThrowsMessage<DamagedStoreError>(
        testing::AllOf(testing::StartsWith("settings store " + path + ": "), testing::HasSubstr("is damaged")));

    {
        const SqliteSettings reader(path, SqliteSettings::Access::ReadOnly);
        EXPECT_EQ(reader.GetValue("small", ""), "kept") << "reading what is sound still works";
        EXPECT_THAT([&] { reader.GetValue("large", ""); }, damaged);
        // Entries collects every value, the large one included, so it fails where the read of
        // "small" did not.
        EXPECT_THAT([&] { reader.Entries(); }, damaged);
    }
    {
        SqliteSettings writer(path);
        // Replacing or removing the value has to free its old overflow pages, and so follows the
        // broken link even though the new value is short.
        EXPECT_THAT([&] { writer.SetValue("large", "short"); }, damaged);
        EXPECT_THAT([&] { writer.Remove("large"); }, damaged);
        // The write of "small" comes first, so there is a change to undo when the write of "large"
        // throws. Commit is then never reached, and the transaction is destroyed uncommitted.
        EXPECT_THAT(
            [&] {
                SqliteSettings::Transaction transaction(writer);
                writer.SetValue("small", "changed");
                writer.SetValue("large", "short");
                transaction.Commit();
            },
            damaged);
        EXPECT_EQ(writer.GetValue("small", ""), "kept") << "the transaction was rolled back";
    }
    // Both stores are closed by now, so this compares the final file: none of the failed writes
    // may have left a trace.
    EXPECT_EQ(CodecPolicyTest::ReadBytes(path), bytes);
    EXPECT_EQ(folder.Names(), Names{"settings.db"});
}

} // namespace
