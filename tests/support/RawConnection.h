/*
 * Reads and changes a store through the SQLite C API alone, without the library's own settings
 * code. Execute throws when a statement fails; Text returns what it gathered.
 */
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace CodecPolicyTest {

// A second, plain SQLite connection: what another program (or the sqlite3 shell) sees.
class RawConnection {
public:
    explicit RawConnection(const std::string& path)
    {
        sqlite3_open(path.c_str(), &db_);
        // Lets a statement wait up to 5000 ms for another connection's lock.
        sqlite3_busy_timeout(db_, 5000);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection() { sqlite3_close(db_); }
    void Execute(const std::string& sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            // Copied before sqlite3_free releases the buffer that the exception text is made from.
            const std::string text = message != nullptr ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + text);
        }
    }
    std::string Text(const std::string& sql)
    {
        std::string result;
        // Takes the first column and joins rows without a separator: 1 and 2 give "12".
        sqlite3_exec(
            db_, sql.c_str(),
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) += values[0] != nullptr ? values[0] : "NULL";
                return 0;
            },
            &result, nullptr);
        return result;
    }

private:
    sqlite3* db_ = nullptr;
};

} // namespace CodecPolicyTest
