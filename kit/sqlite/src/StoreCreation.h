#pragma once

#include <string>

struct sqlite3;

namespace Dravik::Host::SqliteStore {

// Creates a store in a new file that appears under path whole, synced, and
// owner-only, or not at all: it is written and synced under no name (or a
// temporary one where the file system has no unnamed files), then linked into
// place, which never replaces a file. False when a file came to be there first.
bool CreateStore(const std::string& path);

// Lays out a new store in a file that was empty; another process may have done so first.
// A failure leaves the transaction to the connection's close, which rolls it back.
void InitialiseStore(sqlite3* db, const std::string& path);

} // namespace Dravik::Host::SqliteStore
