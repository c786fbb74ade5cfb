#include <Dravik/Host/SqliteSettings.h>

#include "SettingsStatements.h"
#include "StoreErrors.h"

namespace Dravik::Host {

using SqliteStore::BindKey;
using SqliteStore::ColumnBytes;
using SqliteStore::Exec;
using SqliteStore::FailSqlite;
using SqliteStore::Step;
using SqliteStore::Use;

bool SqliteSettings::Contains(const std::string& key) const
{
    if (statements_ == nullptr)
        return false;
    const Use query(statements_->contains.get());
    BindKey(query.get(), key);
    return Step(query.get(), db_, path_, "read it");
}

std::string SqliteSettings::GetValue(const std::string& key, const std::string& defaultValue) const
{
    if (statements_ == nullptr)
        return defaultValue;
    const Use query(statements_->get.get());
    BindKey(query.get(), key);
    return Step(query.get(), db_, path_, "read it") ? ColumnBytes(query.get(), 0) : defaultValue;
}

std::vector<std::pair<std::string, std::string>> SqliteSettings::Entries() const
{
    std::vector<std::pair<std::string, std::string>> entries;
    if (statements_ == nullptr)
        return entries;
    const Use query(statements_->entries.get());
    while (Step(query.get(), db_, path_, "read it"))
        entries.emplace_back(ColumnBytes(query.get(), 0), ColumnBytes(query.get(), 1));
    return entries;
}

SqliteSettings::ReadSnapshot::ReadSnapshot(const SqliteSettings& settings) : settings_(settings)
{
    sqlite3* db = settings_.db_;
    // Nothing to hold for a store that does not exist yet, and a transaction already holds one state.
    if (db == nullptr || sqlite3_get_autocommit(db) == 0)
        return;
    Exec(db, settings_.path_, "BEGIN", "read it");
    // The first read takes the shared lock that keeps this state until the end.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db);
        const std::string message = sqlite3_errmsg(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        FailSqlite(settings_.path_, "read it", code, message);
    }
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
