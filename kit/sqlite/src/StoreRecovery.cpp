#include "StoreRecovery.h"

#include "SqliteCalls.h"
#include "StoreErrors.h"
#include "StoreFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Dravik::Host::SqliteStore {
namespace {

// SQLite's lock bytes in the store file: every connection holds a read lock
// in this range while it reads, and for as long as it is open in WAL mode.
constexpr off_t SQLITE_LOCK_BYTES = 0x40000000;
constexpr off_t SQLITE_LOCK_LENGTH = 512;

} // namespace

void RollBackInterruptedWrite(const std::string& path, std::chrono::milliseconds busyTimeout)
{
    const Connection db = Open(path, OpenMode::ReadWrite, busyTimeout);
    Exec(db.get(), path, "PRAGMA synchronous = EXTRA", "write to it");
    Exec(db.get(), path, "SELECT count(*) FROM sqlite_schema", "roll back an interrupted write to it");
}

void RemoveStaleJournal(sqlite3* db, const std::string& path, std::chrono::milliseconds busyTimeout)
{
    SetBusyTimeout(db, std::chrono::milliseconds(0));
    const int begun = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    SetBusyTimeout(db, busyTimeout);
    if (begun != SQLITE_OK) {
        if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_BUSY)
            return;
        FailSqlite(path, "write to it", db);
    }
    ::unlink((path + "-journal").c_str());
    Exec(db, path, "COMMIT", "write to it");
}

bool WalHoldsFrames(const std::string& path)
{
    struct stat status {};
    return ::stat((path + "-wal").c_str(), &status) == 0 && status.st_size > 0;
}

void RemoveUnwritableWalIndex(const std::string& path)
{
    const std::string index = path + "-shm";
    if (!Exists(index) || ::faccessat(AT_FDCWD, index.c_str(), W_OK, AT_EACCESS) == 0)
        return;
    const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = SQLITE_LOCK_BYTES;
    lock.l_len = SQLITE_LOCK_LENGTH;
    if (::fcntl(file.get(), F_OFD_SETLK, &lock) != 0)
        return;
    ::unlink(index.c_str());
    // Closing the file releases the lock.
}

bool LeaveWalMode(sqlite3* db, const std::string& path, std::chrono::milliseconds busyTimeout)
{
    const Statement journal = Prepare(db, path, "PRAGMA journal_mode = DELETE", "write to it");
    // Switching needs the store to itself; while another program holds it, there is nothing to wait for.
    SetBusyTimeout(db, std::chrono::milliseconds(0));
    const int result = sqlite3_step(journal.get());
    SetBusyTimeout(db, busyTimeout);
    if (result == SQLITE_ROW)
        return ColumnBytes(journal.get(), 0) == "delete";
    if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_BUSY)
        return false;
    FailSqlite(path, "write to it", db);
}

} // namespace Dravik::Host::SqliteStore
