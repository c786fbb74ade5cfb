/*
 * Stores each recorded change as one history row plus one history_changes row per key, tied
 * together by the entry's id, and reads them back as whole entries. Recording runs inside the
 * caller's open transaction, from creating the tables to pruning old rows, and leaves the commit
 * to the caller. Both readers first fix one state of the file, then check that the tables exist,
 * and share the column list and the row reader. Whether an entry was undone is not stored but
 * derived from a row whose undoes names it.
 */
#include <Dravik/Host/PolicyHistory.h>

#include "SqliteCalls.h"
#include "StoreSchema.h"

#include <stdexcept>

namespace Dravik::Host {

using SqliteStore::ColumnBytes;
using SqliteStore::Prepare;
using SqliteStore::Statement;
using SqliteStore::Step;

namespace {

// Each argument as its length, ':' and its bytes, so that any byte, NUL included, may be in one.
std::string JoinedCommandLine(const std::vector<std::string>& commandLine)
{
    // The arguments "set" and "a b" become "3:set3:a b"; an empty argument becomes "0:".
    std::string joined;
    for (const std::string& argument : commandLine)
        joined += std::to_string(argument.size()) + ":" + argument;
    return joined;
}

// The arguments of a joined command line; one cut short ends where it stops making sense.
std::vector<std::string> SplitCommandLine(const std::string& joined)
{
    std::vector<std::string> commandLine;
    std::size_t at = 0;
    while (at < joined.size()) {
        const std::size_t colon = joined.find(':', at);
        // A length must be one to 18 digits running right up to the colon; the cap keeps
        // std::stoul within a 64-bit range.
        if (colon == std::string::npos || colon == at || colon - at > 18 ||
            joined.find_first_not_of("0123456789", at) != colon)
            break;
        const std::size_t length = std::stoul(joined.substr(at, colon - at));
        // "3:set5:ab" gives only "set": the second length is 5, but 9 - 6 - 1 = 2 bytes follow its
        // colon.
        if (length > joined.size() - colon - 1)
            break;
        commandLine.push_back(joined.substr(colon + 1, length));
        // Jumping by the length means that colons and digits inside an argument are never read as
        // a separator.
        at = colon + 1 + length;
    }
    return commandLine;
}

// SQLITE_STATIC makes SQLite keep the pointer, so bytes must outlive the step that uses it. An
// empty string is bound as an empty blob, not as NULL, which keeps an empty value apart from an
// absent key.
void BindBytes(sqlite3_stmt* statement, int index, const std::optional<std::string>& bytes)
{
    if (bytes)
        sqlite3_bind_blob64(statement, index, bytes->data(), bytes->size(), SQLITE_STATIC);
    else
        sqlite3_bind_null(statement, index);
}

// The type has to be asked first: ColumnBytes gives an empty string for NULL and for an empty blob
// alike.
std::optional<std::string> OptionalColumn(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return ColumnBytes(statement, column);
}

// The entries that query gives as (id, time, command, undoes, undone), each with its changes.
std::vector<PolicyHistoryEntry> ReadEntries(sqlite3* db, const std::string& path, sqlite3_stmt* query)
{
    std::vector<PolicyHistoryEntry> entries;
    while (Step(query, db, path, "read it")) {
        PolicyHistoryEntry entry;
        entry.id = sqlite3_column_int64(query, 0);
        entry.time = ColumnBytes(query, 1);
        entry.commandLine = SplitCommandLine(ColumnBytes(query, 2));
        if (sqlite3_column_type(query, 3) != SQLITE_NULL)
            entry.undoes = sqlite3_column_int64(query, 3);
        entry.undone = sqlite3_column_int(query, 4) != 0;
        entries.push_back(std::move(entry));
    }
    // One statement serves every entry, run after the entry query has finished; the caller's
    // ReadTogether keeps both on the same state.
    const Statement changes =
        Prepare(db, path, "SELECT key, before, after FROM history_changes WHERE entry = ?1 ORDER BY key", "read it");
    for (PolicyHistoryEntry& entry : entries) {
        // SQLite refuses to bind to a statement that was stepped and not reset.
        sqlite3_reset(changes.get());
        sqlite3_bind_int64(changes.get(), 1, entry.id);
        while (Step(changes.get(), db, path, "read it"))
            entry.changes.push_back(
                {ColumnBytes(changes.get(), 0), OptionalColumn(changes.get(), 1), OptionalColumn(changes.get(), 2)});
    }
    return entries;
}

// One committed state for the entries and their changes, unless a transaction already holds one.
class ReadTogether {
public:
    // Autocommit is off inside a Transaction or a ReadSnapshot, where a second BEGIN would fail;
    // the state held there is used and left open.
    ReadTogether(sqlite3* db, const std::string& path) : db_(db), own_(sqlite3_get_autocommit(db) != 0)
    {
        if (own_)
            SqliteStore::Exec(db, path, "BEGIN", "read it");
    }
    ~ReadTogether()
    {
        // Only reads ran since BEGIN, so the rollback just releases the state. Statements declared
        // after this object are finalized before it runs.
        if (own_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    ReadTogether(const ReadTogether&) = delete;
    ReadTogether& operator=(const ReadTogether&) = delete;

private:
    sqlite3* db_;
    bool own_;
};

// ReadEntries reads these columns by position, so their order must match it. Callers append their
// own WHERE, ORDER BY and LIMIT, using the alias h.
constexpr const char* ENTRY_COLUMNS =
    "SELECT h.id, h.time, h.command, h.undoes, EXISTS (SELECT 1 FROM history AS u WHERE u.undoes = h.id)"
    " FROM history AS h";

} // namespace

// Any step that fails throws and leaves the transaction open for its owner, whose destructor rolls
// it back together with the setting writes.
std::int64_t PolicyHistory::Record(SqliteSettings& store, const std::vector<std::string>& commandLine,
                                   const std::vector<PolicyKeyChange>& changes, std::optional<std::int64_t> undoes,
                                   std::size_t kept)
{
    store.RequireWritable();
    sqlite3* db = store.db_;
    const std::string& path = store.path_;
    // Autocommit still on means that no transaction is open: each insert would then commit alone,
    // and a crash could leave an entry without its changes.
    if (sqlite3_get_autocommit(db) != 0)
        throw std::logic_error("PolicyHistory::Record called outside a SqliteSettings::Transaction");
    // This must come before the inserts are prepared, since SQLite cannot prepare a statement on a
    // table that does not exist.
    SqliteStore::CreateHistorySchema(db, path);
    const Statement entry = Prepare(db, path,
                                    "INSERT INTO history (time, command, undoes)"
                                    " VALUES (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), ?1, ?2)",
                                    "write to it");
    // Held in a local because the statement keeps only a pointer to these bytes until it is
    // stepped.
    const std::string joined = JoinedCommandLine(commandLine);
    sqlite3_bind_blob64(entry.get(), 1, joined.data(), joined.size(), SQLITE_STATIC);
    if (undoes)
        sqlite3_bind_int64(entry.get(), 2, *undoes);
    else
        sqlite3_bind_null(entry.get(), 2);
    Step(entry.get(), db, path, "write to it");
    // Taken before the next inserts, which can replace the connection's last rowid.
    const std::int64_t id = sqlite3_last_insert_rowid(db);

    const Statement change = Prepare(
        db, path, "INSERT INTO history_changes (entry, key, before, after) VALUES (?1, ?2, ?3, ?4)", "write to it");
    for (const PolicyKeyChange& each : changes) {
        sqlite3_reset(change.get());
        sqlite3_bind_int64(change.get(), 1, id);
        sqlite3_bind_text64(change.get(), 2, each.key.data(), each.key.size(), SQLITE_STATIC, SQLITE_UTF8);
        BindBytes(change.get(), 3, each.before);
        BindBytes(change.get(), 4, each.after);
        Step(change.get(), db, path, "write to it");
    }

    // The highest ids stay: with kept at 100 and 101 entries, the lowest id goes. With kept at 0
    // even the entry just recorded goes, though its id is still returned.
    const Statement dropEntries =
        Prepare(db, path, "DELETE FROM history WHERE id NOT IN (SELECT id FROM history ORDER BY id DESC LIMIT ?1)",
                "write to it");
    sqlite3_bind_int64(dropEntries.get(), 1, static_cast<sqlite3_int64>(kept));
    Step(dropEntries.get(), db, path, "write to it");
    // Runs after the entries are pruned, because it finds the changes to drop by their missing
    // entry.
    const Statement dropChanges =
        Prepare(db, path, "DELETE FROM history_changes WHERE entry NOT IN (SELECT id FROM history)", "write to it");
    Step(dropChanges.get(), db, path, "write to it");
    return id;
}

std::vector<PolicyHistoryEntry> PolicyHistory::Recent(const SqliteSettings& store, std::size_t count)
{
    if (store.db_ == nullptr)
        return {};
    const ReadTogether together(store.db_, store.path_);
    // Without the tables the query below could not be prepared, so a store with no history yet is
    // answered here.
    if (!SqliteStore::HasHistorySchema(store.db_, store.path_))
        return {};
    const Statement query = Prepare(store.db_, store.path_,
                                    (std::string(ENTRY_COLUMNS) + " ORDER BY h.id DESC LIMIT ?1").c_str(), "read it");
    sqlite3_bind_int64(query.get(), 1, static_cast<sqlite3_int64>(count));
    return ReadEntries(store.db_, store.path_, query.get());
}

// With entries 1, 2 and 3, the first call gives 3. Once entry 4 is recorded as undoing 3, both are
// passed over and the next call gives 2; after entry 5 undoes 2, it gives 1.
std::optional<PolicyHistoryEntry> PolicyHistory::LastToUndo(const SqliteSettings& store)
{
    if (store.db_ == nullptr)
        return std::nullopt;
    const ReadTogether together(store.db_, store.path_);
    if (!SqliteStore::HasHistorySchema(store.db_, store.path_))
        return std::nullopt;
    const Statement query =
        Prepare(store.db_, store.path_,
                (std::string(ENTRY_COLUMNS) +
                 " WHERE h.undoes IS NULL AND NOT EXISTS (SELECT 1 FROM history AS u WHERE u.undoes = h.id)"
                 " ORDER BY h.id DESC LIMIT 1")
                    .c_str(),
                "read it");
    std::vector<PolicyHistoryEntry> entries = ReadEntries(store.db_, store.path_, query.get());
    if (entries.empty())
        return std::nullopt;
    return std::move(entries.front());
}

} // namespace Dravik::Host
