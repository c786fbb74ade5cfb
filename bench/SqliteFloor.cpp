/*
 * Reads and writes a key-value table through bare SQLite calls. A SqliteFloor keeps one connection
 * and two prepared statements, which Lookup and Save reset and bind anew for each key. Save looks
 * the key up first and runs the upsert only if the text differs. No method opens a transaction
 * itself; a caller groups calls by passing BEGIN and COMMIT to Exec. OpenAndRead stands apart,
 * with a connection of its own for each call.
 */
#include "SqliteFloor.h"

#include <sqlite3.h>

#include <stdexcept>

namespace CodecPolicyBench {

namespace {

[[noreturn]] void Fail(sqlite3* db, const std::string& what)
{
    throw std::runtime_error("floor: " + what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

sqlite3* Open(const std::string& path, int flags)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still gives a handle, which has to be closed. The message belongs
        // to that handle, so it is copied first.
        const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("floor: cannot open " + path + ": " + message);
    }
    return db;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql, unsigned flags)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, flags, &statement, nullptr) != SQLITE_OK)
        Fail(db, sql);
    return statement;
}

const char* const lookupSql = "SELECT value FROM settings WHERE key = ?1";

} // namespace

SqliteFloor::SqliteFloor(const std::string& path) : db_(Open(path, SQLITE_OPEN_READWRITE))
{
    try {
        Exec("PRAGMA synchronous = EXTRA");
        Exec("PRAGMA journal_mode = DELETE");
        // A negative size is in KiB: 65536 KiB make 64 MiB of page cache.
        Exec("PRAGMA cache_size = -65536");
        get_ = Prepare(db_, lookupSql, SQLITE_PREPARE_PERSISTENT);
        set_ = Prepare(db_,
                       "INSERT INTO settings (key, value) VALUES (?1, ?2)"
                       " ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                       SQLITE_PREPARE_PERSISTENT);
    } catch (...) {
        // The destructor will not run after a throw here. set_ is prepared last, so it is still
        // null on this path, and finalizing a null get_ does nothing.
        sqlite3_finalize(get_);
        sqlite3_close(db_);
        throw;
    }
}

SqliteFloor::~SqliteFloor()
{
    // Statements go before the connection: sqlite3_close refuses to close while one is left.
    sqlite3_finalize(get_);
    sqlite3_finalize(set_);
    sqlite3_close(db_);
}

void SqliteFloor::Exec(const char* sql)
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(db_, sql);
}

// The pointer holds only until get_ is reset or stepped again, so use or copy the text before the
// next Lookup or Save.
std::pair<const char*, std::size_t> SqliteFloor::Lookup(const std::string& key)
{
    // A statement that has been stepped takes new bindings only after a reset.
    sqlite3_reset(get_);
    // SQLITE_STATIC makes no copy, so key must outlive the step below.
    sqlite3_bind_text64(get_, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (sqlite3_step(get_) != SQLITE_ROW)
        return {"", 0};
    return {static_cast<const char*>(sqlite3_column_blob(get_, 0)),
            static_cast<std::size_t>(sqlite3_column_bytes(get_, 0))};
}

void SqliteFloor::Save(const std::string& key, const std::string& text)
{
    const auto [stored, length] = Lookup(key);
    // A missing key looks like empty text, so saving empty text under a new key writes no row.
    if (length == text.size() && (length == 0 || std::char_traits<char>::compare(stored, text.data(), length) == 0))
        return;
    sqlite3_reset(set_);
    sqlite3_bind_text64(set_, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_blob64(set_, 2, text.data(), text.size(), SQLITE_STATIC);
    if (sqlite3_step(set_) != SQLITE_DONE)
        Fail(db_, "upsert");
}

std::size_t SqliteFloor::OpenAndRead(const std::string& path, bool readWrite, const std::string& key)
{
    sqlite3* db = Open(path, readWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    sqlite3_stmt* get = nullptr;
    std::size_t bytes = 0;
    // Each step runs only if the one before succeeded. Unlike in Lookup, a missing key is an error
    // here.
    const bool read = sqlite3_prepare_v2(db, lookupSql, -1, &get, nullptr) == SQLITE_OK &&
                      sqlite3_bind_text64(get, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8) == SQLITE_OK &&
                      sqlite3_step(get) == SQLITE_ROW;
    if (read)
        bytes = static_cast<std::size_t>(sqlite3_column_bytes(get, 0));
    sqlite3_finalize(get);
    if (!read) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("floor: cannot read " + key + " from " + path + ": " + message);
    }
    sqlite3_close(db);
    return bytes;
}

} // namespace CodecPolicyBench
