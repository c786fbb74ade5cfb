#include "StoreOpening.h"

#include "StoreCheck.h"
#include "StoreCreation.h"
#include "StoreErrors.h"
#include "StoreFile.h"
#include "StoreRecovery.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace Dravik::Host::SqliteStore {
namespace {

// Opens a connection that reads the store InspectFile found and checks it.
// A store that an earlier version left in WAL mode is read in that mode, or,
// when nobody has it open and the WAL holds nothing, straight from the file.
// Returns null when rolling back an interrupted write left the file empty.
// The index and WAL files that SQLite may add beside a WAL store are taken
// away again if the store is refused, so that a refusal leaves everything as it was.
Connection OpenChecked(const std::string& path, FileInfo& info, bool mayWrite, std::chrono::milliseconds busyTimeout)
{
    const std::string companions[] = {path + "-wal", path + "-shm"};
    bool existed[2];
    for (std::size_t i = 0; i < 2; ++i)
        existed[i] = Exists(companions[i]);
    try {
        for (bool rolledBack = false;; rolledBack = true) {
            OpenMode mode = OpenMode::ReadOnly;
            if (info.wal && !existed[1] && !WalHoldsFrames(path))
                mode = OpenMode::Immutable;
            else if (info.wal && mayWrite)
                mode = OpenMode::ReadWrite;
            Connection db = Open(path, mode, busyTimeout);
            if (CheckStore(db.get(), path, info.wal))
                return db;
            db.reset();
            if (!mayWrite || rolledBack)
                Fail(path, "cannot read it: an interrupted write left " + path +
                               "-journal, which only a user who may write to the store can roll back");
            RollBackInterruptedWrite(path, busyTimeout);
            info = InspectFile(path);
            if (info.state != FileState::Store)
                return nullptr;
        }
    } catch (...) {
        for (std::size_t i = 0; i < 2; ++i)
            if (!existed[i])
                ::unlink(companions[i].c_str());
        throw;
    }
}

} // namespace

Connection OpenForWriting(const std::string& path, std::chrono::milliseconds busyTimeout)
{
    FileInfo info = InspectFile(path);
    // The journal of each write lives beside the file, so the folder must take new files.
    if (::faccessat(AT_FDCWD, Folder(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        FailErrno(path, "write to its folder");
    if (info.state == FileState::Missing)
        info = CreateStore(path) ? FileInfo{FileState::Store, false} : InspectFile(path);
    if (info.state == FileState::Store) {
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            if (errno == EACCES || errno == EPERM)
                Fail(path, "this user may not write to it");
            FailErrno(path, "write to it");
        }
        if (info.wal)
            RemoveUnwritableWalIndex(path);
        OpenChecked(path, info, true, busyTimeout);
    }

    Connection db = Open(path, OpenMode::ReadWrite, busyTimeout);
    // SQLite falls back to reading when the file refuses writes; say so now rather than on the first save.
    if (sqlite3_db_readonly(db.get(), "main") != 0)
        Fail(path, "this user may not write to it");
    // EXTRA syncs the folder once a commit has removed its journal, so that the journal cannot come back after a
    // power cut and undo the commit.
    Exec(db.get(), path, "PRAGMA synchronous = EXTRA", "write to it");
    // While a program of an earlier version has it open in WAL mode, it stays in WAL mode until that one is gone.
    LeaveWalMode(db.get(), path, busyTimeout);
    if (info.state == FileState::Empty)
        InitialiseStore(db.get(), path);
    else if (Exists(path + "-journal"))
        RemoveStaleJournal(db.get(), path, busyTimeout);
    return db;
}

Connection OpenForReading(const std::string& path, std::chrono::milliseconds busyTimeout)
{
    FileInfo info = InspectFile(path);
    if (info.state != FileState::Store)
        return nullptr;
    const bool mayWrite = MayWrite(path);
    if (info.wal && mayWrite)
        RemoveUnwritableWalIndex(path);
    Connection db = OpenChecked(path, info, mayWrite, busyTimeout);
    // Left in WAL mode by an earlier version: a user who may write switches it to rollback mode, as a
    // read-write open does, so that reading takes the same locks as everyone else's.
    if (db != nullptr && info.wal && mayWrite) {
        db.reset();
        const Connection writer = Open(path, OpenMode::ReadWrite, busyTimeout);
        Exec(writer.get(), path, "PRAGMA synchronous = EXTRA", "write to it");
        LeaveWalMode(writer.get(), path, busyTimeout);
        info = InspectFile(path);
        db = OpenChecked(path, info, mayWrite, busyTimeout);
    }
    if (db != nullptr && mayWrite && Exists(path + "-journal")) {
        const Connection writer = Open(path, OpenMode::ReadWrite, busyTimeout);
        RemoveStaleJournal(writer.get(), path, busyTimeout);
    }
    return db;
}

} // namespace Dravik::Host::SqliteStore
