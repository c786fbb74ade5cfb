#pragma once

#include <cstddef>
#include <string>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace CodecPolicyBench {

// Direct SQLite calls on a settings store file, what any store over SQLite
// must make at least: one connection opened as SqliteSettings opens one, and
// one prepared statement each for a lookup and an upsert.
class SqliteFloor {
public:
    explicit SqliteFloor(const std::string& path);
    ~SqliteFloor();
    SqliteFloor(const SqliteFloor&) = delete;
    SqliteFloor& operator=(const SqliteFloor&) = delete;

    void Exec(const char* sql);

    // The stored text under key, as a pointer and length into SQLite's row.
    std::pair<const char*, std::size_t> Lookup(const std::string& key);

    // Writes text under key unless the store holds it already.
    void Save(const std::string& key, const std::string& text);

    // The least an open can cost: sqlite3_open_v2, then one lookup of key
    // through a statement prepared for it, then close. Gives the text's length.
    static std::size_t OpenAndRead(const std::string& path, bool readWrite, const std::string& key);

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* get_ = nullptr;
    sqlite3_stmt* set_ = nullptr;
};

} // namespace CodecPolicyBench
