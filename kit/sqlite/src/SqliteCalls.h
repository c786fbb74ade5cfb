#pragma once

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>

namespace Dravik::Host::SqliteStore {

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

enum class OpenMode { ReadOnly, ReadWrite, Immutable };

// A connection to the file at path, byte for byte whatever characters it holds; never creates it.
Connection Open(const std::string& path, OpenMode mode, std::chrono::milliseconds busyTimeout);

// Every wait for another program's lock retries at short, steady intervals until busyTimeout has passed; 0 fails at
// once.
void SetBusyTimeout(sqlite3* db, std::chrono::milliseconds busyTimeout);

// A statement kept for the connection's life.
Statement Prepare(sqlite3* db, const std::string& path, const char* sql, const char* doing);

// Steps a statement to its next row; false at the end.
bool Step(sqlite3_stmt* statement, sqlite3* db, const std::string& path, const char* doing);

void Exec(sqlite3* db, const std::string& path, const char* sql, const char* doing);

std::string ColumnBytes(sqlite3_stmt* statement, int column);

// Resets a cached statement when a use of it ends, so that it holds no lock
// and no pointer to a bound argument between uses.
class Use {
public:
    explicit Use(sqlite3_stmt* statement) : statement_(statement) {}
    ~Use() { sqlite3_reset(statement_); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_;
};

} // namespace Dravik::Host::SqliteStore
