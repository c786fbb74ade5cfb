#pragma once

#include <string>

struct sqlite3;

namespace Dravik::Host::SqliteStore {

// Lays out the settings table and marks the file as a store of ours.
void CreateSchema(sqlite3* db, const std::string& path, const char* doing);

// Checks that the store holds exactly the settings table and its key index;
// false when a journal that an interrupted write left must be rolled back
// before anything can be read.
bool CheckSchema(sqlite3* db, const std::string& path);

} // namespace Dravik::Host::SqliteStore
