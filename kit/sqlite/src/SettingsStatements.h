#pragma once

#include "SqliteCalls.h"

#include <Dravik/Host/SqliteSettings.h>

#include <string>

namespace Dravik::Host {

// The statements of every read and write, prepared once for the store's life.
struct SqliteSettings::Statements {
    SqliteStore::Statement get;      // the table's rowid, key and value at the row the key index names
    SqliteStore::Statement contains; // the table's rowid and key at the row the key index names
    SqliteStore::Statement update;   // the value of key's row, where the index and the table agree on it
    SqliteStore::Statement insert;
    SqliteStore::Statement remove; // key's row, where the index and the table agree on it
    SqliteStore::Statement entries;
    SqliteStore::Statement tableKeys; // every key the table holds, read from the table alone
};

namespace SqliteStore {

// Keys are text and values blobs; both are bound with their length, so every byte counts.
inline void BindKey(sqlite3_stmt* statement, const std::string& key)
{
    sqlite3_bind_text64(statement, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// Steps a lookup of key whose first two columns are the table's rowid and key
// at the row that the key index names for it: true when the index holds key
// and the table's row agrees, false when the index does not hold it. A row the
// table lacks, or one of another key, is damage of the file.
bool StepLookup(sqlite3_stmt* query, sqlite3* db, const std::string& path, const std::string& key, const char* doing);

} // namespace SqliteStore
} // namespace Dravik::Host
