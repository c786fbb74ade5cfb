#include "SettingsStatements.h"
#include "StoreErrors.h"

namespace Dravik::Host::SqliteStore {

bool StepLookup(sqlite3_stmt* query, sqlite3* db, const std::string& path, const std::string& key, const char* doing)
{
    if (!Step(query, db, path, doing))
        return false;
    // SQLite checks neither: a damaged index entry leads to no row, or to another key's.
    if (sqlite3_column_type(query, 0) == SQLITE_NULL)
        FailDamaged(path, std::string("cannot ") + doing +
                              ": the file is damaged (its key index names a row that its table lacks)");
    if (ColumnBytes(query, 1) != key)
        FailDamaged(path, std::string("cannot ") + doing +
                              ": the file is damaged (its key index and its table disagree on a key)");
    return true;
}

} // namespace Dravik::Host::SqliteStore
