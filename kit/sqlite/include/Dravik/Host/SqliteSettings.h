#pragma once

#include <Dravik/App/ISettingsManager.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Dravik::Host {

// Every failure of a SqliteSettings store: opening, reading, writing, locking.
class SettingsStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A store file that SQLite cannot read as a sound database, whether opening
// finds it or a later read or write meets the damaged part.
class DamagedStoreError : public SettingsStoreError {
public:
    using SettingsStoreError::SettingsStoreError;
};

// A settings store kept in one SQLite file, in a single table of key and value
// that holds every byte of both exactly.
//
// Opening checks the file before anything is written to it: it must be empty,
// missing (read-write only: then it is created, readable and writable by its
// owner alone) or a store made by this class. Anything else, a store the user
// may not write (read-write) or a damaged store is refused with a
// SettingsStoreError and left as it was. Opening reads a few pages whatever the
// store's size: the header, that the file holds exactly the pages the header
// counts, the schema, and the root pages of the table and its index; damage
// in other pages is a DamagedStoreError of the read or write that meets it,
// and so is a key index entry that disagrees with the table's row: every
// lookup checks the row it finds, and a write that adds a key checks that the
// table does not hold it already.
//
// The file runs in rollback-journal (DELETE) mode: a write keeps the old pages
// in PATH-journal until it commits and removes that file, so nothing lives
// beside the store between writes, and reading needs nothing but read access
// to the file. A new file appears whole or not at all. A writer waits up to
// busyTimeout for another writer or for a reader's snapshot, and a reader up
// to busyTimeout for a writer's commit, trying again every 0.2 ms so that it
// gets in between the commits of a writer that saves in a loop. Outside a
// Transaction every SetValue and Remove is committed and synced to disk,
// folder included, before it returns. A store that an earlier version left
// in WAL mode is switched to rollback mode by the first open of a user who
// may write it, and read as it is by one who may not. One thread at a time.
class SqliteSettings final : public App::ISettingsManager {
public:
    enum class Access { ReadOnly, ReadWrite };

    // Begins a write transaction on construction; Commit() makes all writes
    // since then durable at once, destruction without Commit() rolls them back.
    class Transaction {
    public:
        explicit Transaction(SqliteSettings& settings);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        void Commit();

    private:
        SqliteSettings& settings_;
        bool open_ = true;
    };

    // Holds one committed state of the store from construction to destruction:
    // every read in between sees it, whatever other programs commit meanwhile
    // (they wait to commit until it ends). Wrap a whole load in one. Writing is
    // refused while it lives; inside a Transaction it adds nothing.
    class ReadSnapshot {
    public:
        explicit ReadSnapshot(const SqliteSettings& settings);
        ~ReadSnapshot();
        ReadSnapshot(const ReadSnapshot&) = delete;
        ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    private:
        const SqliteSettings& settings_;
        bool open_ = false;
    };

    static constexpr std::chrono::milliseconds DEFAULT_BUSY_TIMEOUT{5000};

    explicit SqliteSettings(std::string path, Access access = Access::ReadWrite,
                            std::chrono::milliseconds busyTimeout = DEFAULT_BUSY_TIMEOUT);
    ~SqliteSettings() override;
    SqliteSettings(const SqliteSettings&) = delete;
    SqliteSettings& operator=(const SqliteSettings&) = delete;

    bool Contains(const std::string& key) const override;
    void SetValue(const std::string& key, const std::string& value) override;
    void Remove(const std::string& key) override;
    std::string GetValue(const std::string& key, const std::string& defaultValue) const override;

    // Every stored key and value, in ascending byte order of the keys.
    std::vector<std::pair<std::string, std::string>> Entries() const;

    const std::string& Path() const { return path_; }

private:
    friend class PolicyHistory; // records in this connection's transaction
    struct Statements;

    void RequireWritable() const;
    void Execute(const char* sql) const;
    // The rowid of key's row, once the key index and the table agree on it; none when the index lacks the key.
    std::optional<std::int64_t> FindRow(const std::string& key, const char* doing) const;
    // Steps change, an update or delete of key's row; false when the store holds no row of key.
    bool ChangeRow(sqlite3_stmt* change, const std::string& key);
    // A key the index lacks may still be in the table under damaged index entries: each key added since the last
    // commit must be in the table once, or the file is damaged.
    void CheckAddedKeys();

    std::string path_;
    bool writable_ = false;
    sqlite3* db_ = nullptr;
    // Prepared once for the store's life; null when there is no store to read.
    std::unique_ptr<Statements> statements_;
    mutable bool inSnapshot_ = false;
    std::vector<std::string> addedKeys_; // since the write transaction began
};

} // namespace Dravik::Host
