/*
 * Holds the writing half of SqliteSettings: single changes through prepared statements, and a
 * Transaction that groups them. Writes pass RequireWritable first, which refuses read-only stores
 * and open snapshots. A Transaction begins in its constructor and rolls back in its destructor
 * unless Commit succeeded.
 */
#include <Dravik/Host/SqliteSettings.h>

#include "SettingsStatements.h"
#include "StoreErrors.h"

#include <stdexcept>

namespace Dravik::Host {

using SqliteStore::BindKey;
using SqliteStore::Exec;
using SqliteStore::Fail;
using SqliteStore::Step;
using SqliteStore::Use;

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

void SqliteSettings::SetValue(const std::string& key, const std::string& value)
{
    RequireWritable();
    const Use update(statements_->upsert.get());
    BindKey(update.get(), key);
    // SQLITE_STATIC makes SQLite use the caller's bytes without a copy, so value must stay
    // unchanged until the step is done. An empty string still has a non-null pointer and is bound
    // as an empty blob, not as NULL, which the column forbids.
    sqlite3_bind_blob64(update.get(), 2, value.data(), value.size(), SQLITE_STATIC);
    Step(update.get(), db_, path_, "write to it");
}

void SqliteSettings::Remove(const std::string& key)
{
    RequireWritable();
    const Use remove(statements_->remove.get());
    BindKey(remove.get(), key);
    Step(remove.get(), db_, path_, "write to it");
}

SqliteSettings::Transaction::Transaction(SqliteSettings& settings) : settings_(settings)
{
    // IMMEDIATE takes the write lock now, so what the transaction reads cannot change under it.
    settings_.Execute("BEGIN IMMEDIATE");
}

SqliteSettings::Transaction::~Transaction()
{
    // Bypasses Execute, which can throw, and ignores the result, because a destructor must not let
    // an exception out.
    if (open_)
        sqlite3_exec(settings_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteSettings::Transaction::Commit()
{
    if (!open_)
        throw std::logic_error("SqliteSettings::Transaction::Commit called twice");
    settings_.Execute("COMMIT");
    // Reached only if COMMIT did not throw; after a failed commit the destructor still rolls back.
    open_ = false;
}

} // namespace Dravik::Host
