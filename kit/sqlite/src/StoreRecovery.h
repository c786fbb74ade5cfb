#pragma once

#include <chrono>
#include <string>

struct sqlite3;

namespace Dravik::Host::SqliteStore {

// Rolls back the write that a killed process left half done, as the first
// read of a connection that may write does; the store then holds its state
// from before that write again.
void RollBackInterruptedWrite(const std::string& path, std::chrono::milliseconds busyTimeout);

// A writer killed before its journal held anything leaves a journal that SQLite
// ignores and leaves. Once this connection holds the write lock, no other writer
// owns it and any journal that held old pages has been rolled back, so it can go.
// While another program writes, the journal may be its own: it is left alone.
void RemoveStaleJournal(sqlite3* db, const std::string& path, std::chrono::milliseconds busyTimeout);

// A WAL file that holds no frames adds nothing to what the store file holds.
bool WalHoldsFrames(const std::string& path);

// An earlier version's WAL index that the user may no longer write (after a
// chmod, say) blocks every connection. While no program has the store open it
// is only a cache of the WAL, which SQLite rebuilds, so it goes; a lock of our
// own on SQLite's lock bytes keeps others from opening the store meanwhile.
void RemoveUnwritableWalIndex(const std::string& path);

// Switches a store from WAL to rollback mode, which folds the WAL into the
// file and removes the WAL and its index; false while another program has it
// open in WAL mode, which keeps it there.
bool LeaveWalMode(sqlite3* db, const std::string& path, std::chrono::milliseconds busyTimeout);

} // namespace Dravik::Host::SqliteStore
