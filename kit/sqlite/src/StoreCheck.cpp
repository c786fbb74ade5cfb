#include "StoreCheck.h"

#include "SqliteCalls.h"
#include "StoreErrors.h"
#include "StoreSchema.h"

namespace Dravik::Host::SqliteStore {
namespace {

sqlite3_int64 Number(sqlite3* db, const std::string& path, const char* sql)
{
    const Statement query = Prepare(db, path, sql, "read it");
    return Step(query.get(), db, path, "read it") ? sqlite3_column_int64(query.get(), 0) : 0;
}

// SQLite counts the pages as the header says where the header's count is valid
// (nonzero, and written by the same change as its "version valid for" field),
// else from the file's size rounded up to whole pages; either way a file cut
// short, whose missing bytes SQLite would read as zeros, or one with bytes
// beyond its last page differs from that count.
void CheckFileSize(sqlite3* db, const std::string& path)
{
    sqlite3_file* file = nullptr;
    sqlite3_int64 size = 0;
    // The size comes through SQLite's own file: opening and closing another descriptor would drop its locks.
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr || file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        Fail(path, "cannot read it: its size cannot be found");
    const sqlite3_int64 pages = Number(db, path, "PRAGMA page_count");
    const sqlite3_int64 pageSize = Number(db, path, "PRAGMA page_size");
    if (size != pages * pageSize)
        FailDamaged(path, "the file is damaged (it is " + std::to_string(size) + " bytes long, but its header gives " +
                              std::to_string(pages) + " pages of " + std::to_string(pageSize) +
                              " bytes); refusing to touch it");
}

// Ends the read transaction that holds the checks together, however they end.
class ReadLock {
public:
    ReadLock(sqlite3* db, const std::string& path) : db_(db) { Exec(db, path, "BEGIN", "read it"); }
    ~ReadLock() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    sqlite3* db_;
};

} // namespace

bool CheckStore(sqlite3* db, const std::string& path, bool wal)
{
    const ReadLock lock(db, path);
    if (!CheckSchema(db, path))
        return false;
    if (!wal)
        CheckFileSize(db, path);
    // Each walks one path from the root page to a leaf, so its cost does not grow with the store.
    Exec(db, path, "SELECT max(rowid) FROM settings", "read it");
    Exec(db, path, "SELECT min(key) FROM settings", "read it");
    return true;
}

} // namespace Dravik::Host::SqliteStore
