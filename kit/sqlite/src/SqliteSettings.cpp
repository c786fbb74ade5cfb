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
    // Each lookup takes the rowid from the key index and the key from the table, so that a caller can tell that
    // both agree; the table is searched by rowid alone.
    constexpr const char* LOOKUP = " FROM (SELECT rowid AS id FROM settings WHERE key = ?1) AS i"
                                   " LEFT JOIN settings AS t ON t.rowid = i.id";
    statements->get =
        Prepare(db.get(), path_, (std::string("SELECT t.rowid, t.key, t.value") + LOOKUP).c_str(), "read it");
    statements->contains = Prepare(db.get(), path_, (std::string("SELECT t.rowid, t.key") + LOOKUP).c_str(), "read it");
    statements->entries = Prepare(db.get(), path_,
                                  "SELECT i.key, t.rowid, t.key, t.value FROM settings AS i"
                                  " INDEXED BY sqlite_autoindex_settings_1"
                                  " LEFT JOIN settings AS t ON t.rowid = i.rowid ORDER BY i.key",
                                  "read it");
    statements->tableKeys = Prepare(db.get(), path_, "SELECT key FROM settings NOT INDEXED", "read it");
    // A change finds its row as a lookup does and changes it only where the table's key is the one asked for; where
    // nothing changed, a lookup tells a missing key from damage.
    // A store opened for reading never writes (RequireWritable refuses first), so it prepares no change: a
    // short-lived reader such as a command-line tool pays only for what it reads.
    constexpr const char* SAME_ROW = " WHERE rowid = (SELECT rowid FROM settings WHERE key = ?1) AND key = ?1";
    if (writable_) {
        statements->update =
            Prepare(db.get(), path_, (std::string("UPDATE settings SET value = ?2") + SAME_ROW).c_str(), "read it");
        statements->insert = Prepare(db.get(), path_, "INSERT INTO settings (key, value) VALUES (?1, ?2)", "read it");
        statements->remove =
            Prepare(db.get(), path_, (std::string("DELETE FROM settings") + SAME_ROW).c_str(), "read it");
    }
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
