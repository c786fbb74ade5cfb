#pragma once

#include <string>

struct sqlite3;

namespace Dravik::Host::SqliteStore {

// Lays out the settings table and marks the file as a store of ours.
void CreateSchema(sqlite3* db, const std::string& path, const char* doing);

// Adds the history's tables inside the open write transaction, unless the store holds them.
void CreateHistorySchema(sqlite3* db, const std::string& path);

// Whether the store holds the history's tables.
bool HasHistorySchema(sqlite3* db, const std::string& path);

// Checks that the store holds exactly the settings table and its key index,
// with or without the history's tables;
// false when a journal that an interrupted write left must be rolled back
// before anything can be read.
bool CheckSchema(sqlite3* db, const std::string& path);

} // namespace Dravik::Host::SqliteStore
