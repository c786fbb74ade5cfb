#include "SqliteCalls.h"

#include "StoreErrors.h"

#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace Dravik::Host::SqliteStore {
namespace {

// A URI that names the file byte for byte, whatever characters its path holds.
std::string FileUri(const std::string& path, const char* parameters)
{
    static const char HEX[] = "0123456789abcdef";
    // An absolute path gets an empty authority, so that one that starts with "//" is not taken for a host name; a
    // relative one starts with "./", since SQLite takes a name such as ":memory:" for no file at all.
    std::string uri = path[0] == '/' ? "file://" : "file:./";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '/' ||
            c == '.' || c == '-' || c == '_') {
            uri += c;
        } else {
            uri += '%';
            uri += HEX[byte >> 4];
            uri += HEX[byte & 0xf];
        }
    }
    return uri + "?" + parameters;
}

// SQLite's own busy handler sleeps up to 100 ms between tries. In rollback mode a
// reader can get in only between a writer's commits; against a writer that
// commits back to back those gaps are a few milliseconds, which such sleeps miss
// for the whole timeout. Short, steady tries take every gap.
int RetryBriefly(void* timeout, int attempts)
{
    using Clock = std::chrono::steady_clock;
    // One wait at a time per thread: a handler runs inside the call that waits.
    thread_local Clock::time_point start;
    const Clock::time_point now = Clock::now();
    if (attempts == 0)
        start = now;
    if (now - start >= *static_cast<const std::chrono::milliseconds*>(timeout))
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return 1;
}

// A lasting address for each timeout in use, for the busy handler's argument; a program uses one or two.
std::chrono::milliseconds* Kept(std::chrono::milliseconds timeout)
{
    static std::mutex mutex;
    static std::deque<std::chrono::milliseconds> kept;
    const std::lock_guard lock(mutex);
    for (std::chrono::milliseconds& one : kept)
        if (one == timeout)
            return &one;
    return &kept.emplace_back(timeout);
}

} // namespace

void SetBusyTimeout(sqlite3* db, std::chrono::milliseconds busyTimeout)
{
    if (busyTimeout.count() <= 0)
        sqlite3_busy_handler(db, nullptr, nullptr);
    else
        sqlite3_busy_handler(db, RetryBriefly, Kept(busyTimeout));
}

Connection Open(const std::string& path, OpenMode mode, std::chrono::milliseconds busyTimeout)
{
    sqlite3* db = nullptr;
    const std::string uri = FileUri(path, mode == OpenMode::ReadWrite  ? "mode=rw"
                                          : mode == OpenMode::ReadOnly ? "mode=ro"
                                                                       : "mode=ro&immutable=1");
    const int flags = (mode == OpenMode::ReadWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_URI;
    const int result = sqlite3_open_v2(uri.c_str(), &db, flags, nullptr);
    Connection connection(db);
    if (result != SQLITE_OK) {
        if (db == nullptr)
            throw std::bad_alloc();
        FailSqlite(path, mode == OpenMode::ReadWrite ? "write to it" : "read it", db);
    }
    sqlite3_extended_result_codes(db, 1);
    SetBusyTimeout(db, busyTimeout);
    return connection;
}

Statement Prepare(sqlite3* db, const std::string& path, const char* sql, const char* doing)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        FailSqlite(path, doing, db);
    return Statement(statement);
}

bool Step(sqlite3_stmt* statement, sqlite3* db, const std::string& path, const char* doing)
{
    switch (sqlite3_step(statement)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        FailSqlite(path, doing, db);
    }
}

void Exec(sqlite3* db, const std::string& path, const char* sql, const char* doing)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        FailSqlite(path, doing, db);
}

std::string ColumnBytes(sqlite3_stmt* statement, int column)
{
    // The blob is asked for before its length, so that the length fits the form the pointer refers
    // to. SQLite returns null for an empty blob as well as for NULL, and both become an empty
    // string. The copy is needed because the pointer is invalid after the next step or reset.
    const void* bytes = sqlite3_column_blob(statement, column);
    const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
    return bytes == nullptr ? std::string() : std::string(static_cast<const char*>(bytes), length);
}

} // namespace Dravik::Host::SqliteStore
