/*
 * Turns failures into exceptions whose text starts with the store's path. SQLite failures are
 * sorted by their code into busy, damaged and other, and only damage gets the DamagedStoreError
 * type, so callers can tell it apart.
 */
#include "StoreErrors.h"

#include <Dravik/Host/SqliteSettings.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace Dravik::Host::SqliteStore {

void Fail(const std::string& path, const std::string& reason)
{
    throw SettingsStoreError("settings store " + path + ": " + reason);
}

void FailDamaged(const std::string& path, const std::string& reason)
{
    throw DamagedStoreError("settings store " + path + ": " + reason);
}

void FailSqlite(const std::string& path, const char* doing, int extendedCode, const std::string& message)
{
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, becomes 5,
    // which is SQLITE_BUSY.
    const int code = extendedCode & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        Fail(path, std::string("cannot ") + doing + ": another program is writing to it; try again later");
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        FailDamaged(path, std::string("cannot ") + doing + ": the file is damaged (SQLite: " + message + ")");
    Fail(path, std::string("cannot ") + doing + ": " + message);
}

void FailSqlite(const std::string& path, const char* doing, sqlite3* db)
{
    FailSqlite(path, doing, sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

// Call it straight after the failed call, since another library call may overwrite errno.
void FailErrno(const std::string& path, const char* doing)
{
    Fail(path, std::string("cannot ") + doing + ": " + std::strerror(errno));
}

} // namespace Dravik::Host::SqliteStore
