#pragma once

#include <string>

struct sqlite3;

namespace Dravik::Host::SqliteStore {

// Throws a SettingsStoreError that names the store and says why.
[[noreturn]] void Fail(const std::string& path, const std::string& reason);

// Throws a DamagedStoreError: the file is not a sound SQLite file.
[[noreturn]] void FailDamaged(const std::string& path, const std::string& reason);

// Throws for the last failed call on db while doing ("read it", "write to it", ...).
[[noreturn]] void FailSqlite(const std::string& path, const char* doing, sqlite3* db);

// The same for a failure whose extended code and message were saved before db moved on.
[[noreturn]] void FailSqlite(const std::string& path, const char* doing, int extendedCode, const std::string& message);

// Throws for the last failed C library call, from errno.
[[noreturn]] void FailErrno(const std::string& path, const char* doing);

} // namespace Dravik::Host::SqliteStore
