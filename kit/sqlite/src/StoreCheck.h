#pragma once

#include <string>

struct sqlite3;

namespace Dravik::Host::SqliteStore {

// Checks what every open can check cheaply, under one read lock: the schema,
// that the file holds exactly the pages its header counts (a store in WAL mode
// keeps some of them in its WAL, so there the size says nothing), and that the
// table and its key index can be entered from their root pages. Damage
// anywhere else is left to SQLite, which reports it when a read or write
// meets it. False when an interrupted write must be rolled back first.
bool CheckStore(sqlite3* db, const std::string& path, bool wal);

} // namespace Dravik::Host::SqliteStore
