#pragma once

#include "SqliteCalls.h"

#include <Dravik/Host/SqliteSettings.h>

#include <string>

namespace Dravik::Host {

// The statements of every read and write, prepared once for the store's life.
struct SqliteSettings::Statements {
    SqliteStore::Statement get;
    SqliteStore::Statement contains;
    SqliteStore::Statement upsert;
    SqliteStore::Statement remove;
    SqliteStore::Statement entries;
};

namespace SqliteStore {

// Keys are text and values blobs; both are bound with their length, so every byte counts.
inline void BindKey(sqlite3_stmt* statement, const std::string& key)
{
    sqlite3_bind_text64(statement, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
}

} // namespace SqliteStore
} // namespace Dravik::Host
