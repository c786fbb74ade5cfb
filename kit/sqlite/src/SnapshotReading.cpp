/*
 * Answers reads of the store through its cached statements and checks the key index against the
 * table as it goes. Single lookups leave that check to StepLookup, while a full listing does its
 * own and also counts the table's rows. A listing and a ReadSnapshot each open a read transaction
 * only when none is open, so they can be nested in one another or in a Transaction.
 */
#include <Dravik/Host/SqliteSettings.h>

#include "SettingsStatements.h"
#include "StoreErrors.h"

namespace Dravik::Host {

using SqliteStore::BindKey;
using SqliteStore::ColumnBytes;
using SqliteStore::Exec;
using SqliteStore::FailDamaged;
using SqliteStore::FailSqlite;
using SqliteStore::Step;
using SqliteStore::StepLookup;
using SqliteStore::Use;

bool SqliteSettings::Contains(const std::string& key) const
{
    if (statements_ == nullptr)
        return false;
    const Use query(statements_->contains.get());
    BindKey(query.get(), key);
    return StepLookup(query.get(), db_, path_, key, "read it");
}

std::string SqliteSettings::GetValue(const std::string& key, const std::string& defaultValue) const
{
    if (statements_ == nullptr)
        return defaultValue;
    const Use query(statements_->get.get());
    BindKey(query.get(), key);
    return StepLookup(query.get(), db_, path_, key, "read it") ? ColumnBytes(query.get(), 2) : defaultValue;
}

// Unlike the public reads, this does not test statements_ for null, so it must be called only with
// a store open.
std::optional<std::int64_t> SqliteSettings::FindRow(const std::string& key, const char* doing) const
{
    const Use query(statements_->contains.get());
    BindKey(query.get(), key);
    if (!StepLookup(query.get(), db_, path_, key, doing))
        return std::nullopt;
    return sqlite3_column_int64(query.get(), 0);
}

std::vector<std::pair<std::string, std::string>> SqliteSettings::Entries() const
{
    std::vector<std::pair<std::string, std::string>> entries;
    if (statements_ == nullptr)
        return entries;
    // The walk of the index and the count of the table's rows must see one state.
    const bool own = sqlite3_get_autocommit(db_) != 0;
    // Inside a snapshot or a transaction the state is already held, and ending it here would cut
    // the caller's short.
    if (own)
        Exec(db_, path_, "BEGIN", "read it");
    const auto end = [&] {
        if (own)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    };
    try {
        {
            // Both uses end within the try block, on a throw too, so the statements are reset
            // before end() rolls back.
            const Use query(statements_->entries.get());
            while (Step(query.get(), db_, path_, "read it")) {
                if (sqlite3_column_type(query.get(), 1) == SQLITE_NULL)
                    FailDamaged(path_, "cannot read it: the file is damaged (its key index names a row that its "
                                       "table lacks)");
                std::string key = ColumnBytes(query.get(), 2);
                if (key != ColumnBytes(query.get(), 0))
                    FailDamaged(path_,
                                "cannot read it: the file is damaged (its key index and its table disagree on a key)");
                entries.emplace_back(std::move(key), ColumnBytes(query.get(), 3));
            }
        }
        std::size_t rows = 0;
        const Use table(statements_->tableKeys.get());
        while (Step(table.get(), db_, path_, "read it"))
            ++rows;
        // The walk starts from the index and cannot meet a row the index lacks. Three entries
        // against four counted rows reveal one.
        if (rows != entries.size())
            FailDamaged(path_, "cannot read it: the file is damaged (its table holds rows that its key index lacks)");
    } catch (...) {
        end();
        throw;
    }
    end();
    return entries;
}

SqliteSettings::ReadSnapshot::ReadSnapshot(const SqliteSettings& settings) : settings_(settings)
{
    sqlite3* db = settings_.db_;
    // Nothing to hold for a store that does not exist yet, and a transaction already holds one state.
    if (db == nullptr || sqlite3_get_autocommit(db) == 0)
        return;
    // A plain BEGIN takes no lock, so on its own it would not yet fix any state.
    Exec(db, settings_.path_, "BEGIN", "read it");
    // The first read takes the shared lock that keeps this state until the end.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // Code and message are copied first, because the ROLLBACK replaces the connection's last
        // error. The rollback is needed here since a constructor that throws gets no destructor
        // call.
        const int code = sqlite3_extended_errcode(db);
        const std::string message = sqlite3_errmsg(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        FailSqlite(settings_.path_, "read it", code, message);
    }
    // Set only once the state is held, so that the destructor ends just the transaction begun
    // here, never an outer one.
    open_ = true;
    settings_.inSnapshot_ = true;
}

SqliteSettings::ReadSnapshot::~ReadSnapshot()
{
    if (!open_)
        return;
    // Nothing was written under the snapshot, so ending it undoes nothing.
    sqlite3_exec(settings_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    settings_.inSnapshot_ = false;
}

} // namespace Dravik::Host
