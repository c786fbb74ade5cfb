/*
 * Lays down the store's tables and decides whether an opened database holds exactly those.
 * CheckSchema has ReadSchema flatten sqlite_schema into one string and compares it with two
 * accepted texts, one without and one with the history. Both texts are built from the same CREATE
 * TABLE constants that CreateSchema and CreateHistorySchema run, so creation and check cannot
 * drift apart. SchemaDifference runs after a mismatch, to word the error.
 */
#include "StoreSchema.h"

#include "SqliteCalls.h"
#include "StoreErrors.h"
#include "StoreFile.h"

#include <utility>
#include <vector>

namespace Dravik::Host::SqliteStore {
namespace {

// SQLite keeps this text in sqlite_schema and CheckSchema compares it character by character, so
// even a change of spacing here makes existing stores be refused.
constexpr const char* SETTINGS_TABLE = "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL)";
// 1129344876 is APPLICATION_ID, 0x43506f6c, in decimal.
constexpr const char* MARKS = "PRAGMA application_id = 1129344876; PRAGMA user_version = 1;";
static_assert(APPLICATION_ID == 1129344876 && SCHEMA_VERSION == 1, "MARKS writes both numbers");
// The history's tables, added by the first change recorded; a store without them is as sound.
constexpr const char* HISTORY_TABLE = "CREATE TABLE history (id INTEGER PRIMARY KEY, time TEXT NOT NULL, command BLOB "
                                      "NOT NULL, undoes INTEGER)";
// Neither history table adds an index entry to the schema: an INTEGER PRIMARY KEY is the rowid
// itself, and a WITHOUT ROWID table is stored in its primary key's own tree.
constexpr const char* HISTORY_CHANGES_TABLE = "CREATE TABLE history_changes (entry INTEGER NOT NULL, key TEXT NOT "
                                              "NULL, before BLOB, after BLOB, PRIMARY KEY (entry, key)) WITHOUT ROWID";

// Everything a store's schema holds, as ReadSchema gives it: the table and the index of its primary key.
const std::string& ExpectedSchema()
{
    // The entries stand in ReadSchema's order, by type and then name, so the index precedes the
    // table. The index entry ends after its table's name because SQLite stores no SQL for an
    // automatic index.
    static const std::string schema =
        std::string("index sqlite_autoindex_settings_1 settings;table settings settings ") + SETTINGS_TABLE + ";";
    return schema;
}

// The same for a store that holds the history too.
const std::string& ExpectedSchemaWithHistory()
{
    static const std::string schema = std::string("index sqlite_autoindex_settings_1 settings;table history history ") +
                                      HISTORY_TABLE + ";table history_changes history_changes " +
                                      HISTORY_CHANGES_TABLE + ";table settings settings " + SETTINGS_TABLE + ";";
    return schema;
}

// Describes what a schema holds beyond or instead of the settings table, from
// its entries as "type name table sql" and as "type name".
std::string SchemaDifference(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string found;
    bool hasTable = false;
    for (const auto& [entry, typeAndName] : entries) {
        // The history text contains the entries of both accepted schemas, so an entry found in it
        // is not reported. A store with an additional table sqlite_stat1, as ANALYZE leaves,
        // yields "table sqlite_stat1".
        if (ExpectedSchemaWithHistory().find(entry + ";") != std::string::npos) {
            hasTable = hasTable || typeAndName == "table settings";
            continue;
        }
        found += found.empty() ? "" : ", ";
        if (typeAndName == "table settings") {
            hasTable = true;
            found += "a settings table of another layout";
        } else {
            found += typeAndName;
        }
    }
    // With the settings table present and no entry unknown, what is left is a store with one
    // history table but not the other, since having both or neither would have matched.
    if (!hasTable)
        found = found.empty() ? "no settings table" : "no settings table, " + found;
    else if (found.empty())
        found = "only part of the history's tables";
    return found;
}

// Reads the schema as "type name table sql;" entries; false as for CheckSchema.
bool ReadSchema(sqlite3* db, const std::string& path, std::string& schema,
                std::vector<std::pair<std::string, std::string>>& entries)
{
    // Returns true for the two codes by which a read-only connection says that a journal must be
    // rolled back or a WAL recovered, and throws for any other. Each "return !failed()" below
    // therefore gives false.
    const auto failed = [db, &path] {
        const int code = sqlite3_extended_errcode(db);
        if (code == SQLITE_READONLY_ROLLBACK || code == SQLITE_READONLY_RECOVERY)
            return true;
        FailSqlite(path, "read it", db);
    };
    // Preparing reads the schema, so it meets the journal first.
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name", -1, &raw,
                           nullptr) != SQLITE_OK)
        return !failed();
    // A failed prepare leaves raw null, so there is a statement to own only from here on.
    const Statement query(raw);
    for (;;) {
        const int result = sqlite3_step(query.get());
        if (result == SQLITE_DONE)
            return true;
        if (result != SQLITE_ROW)
            return !failed();
        const std::string type = ColumnBytes(query.get(), 0);
        const std::string name = ColumnBytes(query.get(), 1);
        std::string typeAndName = type;
        typeAndName += ' ';
        typeAndName += name;
        std::string entry = typeAndName;
        entry += ' ';
        entry += ColumnBytes(query.get(), 2);
        if (sqlite3_column_type(query.get(), 3) != SQLITE_NULL)
            entry += " " + ColumnBytes(query.get(), 3);
        schema += entry + ";";
        entries.emplace_back(entry, std::move(typeAndName));
    }
}

} // namespace

// Opens no transaction itself: the table and both marks become one commit only if the caller has
// one open.
void CreateSchema(sqlite3* db, const std::string& path, const char* doing)
{
    Exec(db, path, (std::string(SETTINGS_TABLE) + ";" + MARKS).c_str(), doing);
}

// Counts names without looking at their SQL, which CheckSchema compares. One table alone gives 1
// and so counts as no history.
bool HasHistorySchema(sqlite3* db, const std::string& path)
{
    const Statement query =
        Prepare(db, path, "SELECT count(*) FROM sqlite_schema WHERE name IN ('history', 'history_changes')", "read it");
    return Step(query.get(), db, path, "read it") && sqlite3_column_int(query.get(), 0) == 2;
}

void CreateHistorySchema(sqlite3* db, const std::string& path)
{
    if (!HasHistorySchema(db, path))
        Exec(db, path, (std::string(HISTORY_TABLE) + ";" + HISTORY_CHANGES_TABLE + ";").c_str(), "write to it");
}

bool CheckSchema(sqlite3* db, const std::string& path)
{
    std::string schema;
    std::vector<std::pair<std::string, std::string>> entries;
    if (!ReadSchema(db, path, schema, entries))
        return false;
    // The whole text must match, so an extra index, view or trigger is refused just as a changed
    // table is.
    if (schema != ExpectedSchema() && schema != ExpectedSchemaWithHistory())
        Fail(path, "marked as a codec-policy settings store but does not hold exactly its settings table (found: " +
                       SchemaDifference(entries) + "); refusing to touch it");
    return true;
}

} // namespace Dravik::Host::SqliteStore
