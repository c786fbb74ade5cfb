/*
 * Writes and removes settings, each change either as a commit of its own or as part of a
 * Transaction. SetValue tries an update first and inserts when no row has the key, noting the key
 * in addedKeys_. Before COMMIT, CheckAddedKeys scans the table for those keys, and a failure up to
 * then ends in a rollback that also empties the list.
 */
#include <Dravik/Host/SqliteSettings.h>

#include "SettingsStatements.h"
#include "StoreErrors.h"

#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace Dravik::Host {

using SqliteStore::BindKey;
using SqliteStore::Exec;
using SqliteStore::Fail;
using SqliteStore::FailDamaged;
using SqliteStore::Step;
using SqliteStore::Use;

// Must come before any use of statements_: that is null, like db_, when a read-only open found no
// store, and a read-only connection has no update, insert or remove prepared.
void SqliteSettings::RequireWritable() const
{
    if (db_ == nullptr || !writable_)
        Fail(path_, "opened for reading only");
    if (inSnapshot_)
        Fail(path_, "cannot write inside a ReadSnapshot");
}

void SqliteSettings::Execute(const char* sql) const
{
    RequireWritable();
    Exec(db_, path_, sql, "write to it");
}

namespace {

// Makes a write outside a Transaction one commit of its own, lookup and change
// together; inside one it adds nothing. A write that fails is rolled back.
class OwnCommit {
public:
    // own_ is read before BEGIN, since autocommit is off once a transaction is open. If BEGIN
    // throws, the destructor does not run and nothing is rolled back.
    OwnCommit(sqlite3* db, const std::string& path, std::vector<std::string>& addedKeys)
        : db_(db), own_(sqlite3_get_autocommit(db) != 0), addedKeys_(addedKeys)
    {
        if (own_)
            Exec(db, path, "BEGIN IMMEDIATE", "write to it");
    }
    // Inside a Transaction this leaves both the changes and the noted keys to the Transaction's
    // own commit or rollback.
    ~OwnCommit()
    {
        if (own_ && !committed_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            addedKeys_.clear();
        }
    }
    OwnCommit(const OwnCommit&) = delete;
    OwnCommit& operator=(const OwnCommit&) = delete;

    bool Own() const { return own_; }
    void Committed() { committed_ = true; }

private:
    sqlite3* db_;
    bool own_;
    bool committed_ = false;
    std::vector<std::string>& addedKeys_;
};

} // namespace

// An insert relies on the key index to refuse duplicates. If the table holds "a" but the index
// lacks it, the update changes 0 rows and the insert adds a second "a"; this scan, which bypasses
// the index, counts 2 and throws before the commit. It reads the whole table, so it runs once per
// commit and not per insert.
void SqliteSettings::CheckAddedKeys()
{
    if (addedKeys_.empty())
        return;
    std::unordered_map<std::string_view, int> rows;
    // The views point into addedKeys_, which must not change until the scan is done. A key noted
    // twice, by set, remove and set again, gets one entry.
    for (const std::string& key : addedKeys_)
        rows.emplace(key, 0);
    const Use table(statements_->tableKeys.get());
    while (Step(table.get(), db_, path_, "write to it")) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(table.get(), 0));
        const auto length = static_cast<std::size_t>(sqlite3_column_bytes(table.get(), 0));
        const auto found = rows.find(std::string_view(bytes == nullptr ? "" : bytes, length));
        if (found != rows.end() && ++found->second > 1)
            FailDamaged(path_, "cannot write to it: the file is damaged (its table holds a key that its key index "
                               "lacks)");
    }
    addedKeys_.clear();
}

bool SqliteSettings::ChangeRow(sqlite3_stmt* change, const std::string& key)
{
    Step(change, db_, path_, "write to it");
    // SQLite counts a row as changed even when the new value equals the old, so 0 means that no
    // row matched.
    if (sqlite3_changes(db_) != 0)
        return true;
    // Throws where the index names a row the table lacks or one of another key.
    return FindRow(key, "write to it").has_value();
}

void SqliteSettings::SetValue(const std::string& key, const std::string& value)
{
    RequireWritable();
    OwnCommit commit(db_, path_, addedKeys_);
    bool updated = false;
    {
        const Use update(statements_->update.get());
        BindKey(update.get(), key);
        // SQLITE_STATIC makes SQLite read the bytes in place, so value must outlive the step. An
        // empty string still has a non-null data(), so it binds an empty blob and not the NULL
        // that the column refuses.
        sqlite3_bind_blob64(update.get(), 2, value.data(), value.size(), SQLITE_STATIC);
        updated = ChangeRow(update.get(), key);
    }
    if (!updated) {
        const Use insert(statements_->insert.get());
        BindKey(insert.get(), key);
        sqlite3_bind_blob64(insert.get(), 2, value.data(), value.size(), SQLITE_STATIC);
        Step(insert.get(), db_, path_, "write to it");
        addedKeys_.push_back(key);
    }
    if (commit.Own()) {
        CheckAddedKeys();
        Exec(db_, path_, "COMMIT", "write to it");
        commit.Committed();
    }
}

void SqliteSettings::Remove(const std::string& key)
{
    RequireWritable();
    OwnCommit commit(db_, path_, addedKeys_);
    {
        const Use remove(statements_->remove.get());
        BindKey(remove.get(), key);
        // The result is ignored: removing a key that is not there is no error.
        ChangeRow(remove.get(), key);
    }
    if (commit.Own()) {
        CheckAddedKeys();
        Exec(db_, path_, "COMMIT", "write to it");
        commit.Committed();
    }
}

SqliteSettings::Transaction::Transaction(SqliteSettings& settings) : settings_(settings)
{
    // IMMEDIATE takes the write lock now, so what the transaction reads cannot change under it.
    settings_.Execute("BEGIN IMMEDIATE");
    // Cleared only once BEGIN has succeeded: a second Transaction on the same connection fails
    // there, and the first one's keys must survive.
    settings_.addedKeys_.clear();
}

SqliteSettings::Transaction::~Transaction()
{
    if (open_) {
        sqlite3_exec(settings_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        settings_.addedKeys_.clear();
    }
}

void SqliteSettings::Transaction::Commit()
{
    if (!open_)
        throw std::logic_error("SqliteSettings::Transaction::Commit called twice");
    settings_.RequireWritable();
    settings_.CheckAddedKeys();
    settings_.Execute("COMMIT");
    // Set last, so that a failed check or COMMIT leaves the destructor to roll back.
    open_ = false;
}

} // namespace Dravik::Host
