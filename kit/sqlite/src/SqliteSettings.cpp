#include <Dravik/Host/SqliteSettings.h>

#include "SettingsStatements.h"
#include "StoreOpening.h"

#include <utility>

namespace Dravik::Host {

using SqliteStore::Connection;
using SqliteStore::Exec;
using SqliteStore::OpenForReading;
using SqliteStore::OpenForWriting;
using SqliteStore::Prepare;

SqliteSettings::SqliteSettings(std::string path, Access access, std::chrono::milliseconds busyTimeout)
    : path_(std::move(path)), writable_(access == Access::ReadWrite)
{
    // An empty name is no file; SQLite would open a private temporary database for it.
    if (path_.empty())
        throw SettingsStoreError("settings store: no file name given");
    Connection db = writable_ ? OpenForWriting(path_, busyTimeout) : OpenForReading(path_, busyTimeout);
    if (db == nullptr)
        return;
    // A page cache that holds a store of 100,000 codecs whole, so that a load or save costs the same per codec at
    // any size; SQLite takes the memory only as pages are read.
    Exec(db.get(), path_, "PRAGMA cache_size = -65536", "read it");
    auto statements = std::make_unique<Statements>();
    statements->get = Prepare(db.get(), path_, "SELECT value FROM settings WHERE key = ?1", "read it");
    statements->contains = Prepare(db.get(), path_, "SELECT 1 FROM settings WHERE key = ?1", "read it");
    statements->entries = Prepare(db.get(), path_, "SELECT key, value FROM settings ORDER BY key", "read it");
    statements->upsert = Prepare(db.get(), path_,
                                 "INSERT INTO settings (key, value) VALUES (?1, ?2)"
                                 " ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                                 "read it");
    statements->remove = Prepare(db.get(), path_, "DELETE FROM settings WHERE key = ?1", "read it");
    statements_ = std::move(statements);
    db_ = db.release();
}

SqliteSettings::~SqliteSettings()
{
    // A connection closes only once its statements are gone.
    statements_.reset();
    sqlite3_close(db_);
}

} // namespace Dravik::Host
