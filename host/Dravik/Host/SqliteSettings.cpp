#include <Dravik/Host/SqliteSettings.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Dravik::Host {
namespace {

// Marks a file as one of our stores in the SQLite header; "CPol".
constexpr std::uint32_t APPLICATION_ID = 0x43506f6c;
// The layout of the table; a store of another layout is refused, not converted.
constexpr std::uint32_t SCHEMA_VERSION = 1;

constexpr const char* CREATE_SCHEMA = "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL);"
                                      "PRAGMA application_id = 1129344876;"
                                      "PRAGMA user_version = 1;";
static_assert(APPLICATION_ID == 1129344876 && SCHEMA_VERSION == 1, "CREATE_SCHEMA writes both numbers");

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

[[noreturn]] void Fail(const std::string& path, const std::string& reason)
{
    throw SettingsStoreError("settings store " + path + ": " + reason);
}

[[noreturn]] void FailSqlite(const std::string& path, const char* doing, sqlite3* db)
{
    const int code = sqlite3_extended_errcode(db) & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        Fail(path, std::string("cannot ") + doing + ": another program is writing to it; try again later");
    Fail(path, std::string("cannot ") + doing + ": " + sqlite3_errmsg(db));
}

[[noreturn]] void FailErrno(const std::string& path, const char* doing)
{
    Fail(path, std::string("cannot ") + doing + ": " + std::strerror(errno));
}

enum class FileState { Missing, Empty, Store };

std::uint32_t BigEndian32(const unsigned char* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           std::uint32_t{bytes[3]};
}

// Reads the file's header with plain reads, so that a foreign file is refused
// before SQLite opens it (and could roll back a journal or leave files beside it).
FileState InspectFile(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return FileState::Missing;
        FailErrno(path, "read it");
    }
    if (!S_ISREG(status.st_mode))
        Fail(path, "not a regular file");
    if (status.st_size == 0)
        return FileState::Empty;

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        FailErrno(path, "read it");
    unsigned char header[100];
    const ssize_t length = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    if (length < 0)
        FailErrno(path, "read it");

    static const char SQLITE_MAGIC[] = "SQLite format 3";
    if (length != static_cast<ssize_t>(sizeof header) || std::memcmp(header, SQLITE_MAGIC, sizeof SQLITE_MAGIC) != 0)
        Fail(path, "not a codec-policy settings store (not an SQLite database); refusing to touch it");
    if (BigEndian32(header + 68) != APPLICATION_ID)
        Fail(path, "not a codec-policy settings store (an SQLite database of another program); refusing to touch it");
    if (const std::uint32_t version = BigEndian32(header + 60); version != SCHEMA_VERSION)
        Fail(path, "settings store format " + std::to_string(version) +
                       " is not supported (this program knows format " + std::to_string(SCHEMA_VERSION) + ")");
    return FileState::Store;
}

Connection Open(const std::string& path, int flags, std::chrono::milliseconds busyTimeout)
{
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    Connection connection(db);
    if (result != SQLITE_OK) {
        if (db == nullptr)
            throw std::bad_alloc();
        FailSqlite(path, "open it", db);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
    return connection;
}

Statement Prepare(sqlite3* db, const std::string& path, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        FailSqlite(path, "read it", db);
    return Statement(statement);
}

// Keys are text and values blobs; both are bound with their length, so every byte counts.
void BindKey(sqlite3_stmt* statement, const std::string& key)
{
    sqlite3_bind_text64(statement, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::string ColumnBytes(sqlite3_stmt* statement, int column)
{
    const void* bytes = sqlite3_column_blob(statement, column);
    const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
    return bytes == nullptr ? std::string() : std::string(static_cast<const char*>(bytes), length);
}

// Steps a statement to its next row; false at the end.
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

// A store of ours has exactly the settings table with its two columns, and a sound file.
void CheckStore(sqlite3* db, const std::string& path)
{
    const Statement columns = Prepare(db, path, "SELECT name FROM pragma_table_info('settings') ORDER BY cid");
    std::string names;
    while (Step(columns.get(), db, path, "read it"))
        names += ColumnBytes(columns.get(), 0) + ";";
    if (names != "key;value;")
        Fail(path, "marked as a codec-policy settings store but has no settings table of key and value; refusing to "
                   "touch it");

    const Statement check = Prepare(db, path, "PRAGMA quick_check");
    if (!Step(check.get(), db, path, "check it") || ColumnBytes(check.get(), 0) != "ok")
        Fail(path, "the file is damaged (SQLite's quick_check finds faults in it); refusing to touch it");
}

// Lays out a new store in a file that was empty; another process may have done so first.
// A failure leaves the transaction to the connection's close, which rolls it back.
void InitialiseStore(sqlite3* db, const std::string& path)
{
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        FailSqlite(path, "create it", db);
    const auto count = [db, &path](const char* sql) {
        const Statement query = Prepare(db, path, sql);
        return Step(query.get(), db, path, "create it") ? sqlite3_column_int64(query.get(), 0) : 0;
    };
    const sqlite3_int64 applicationId = count("PRAGMA application_id");
    if (applicationId == APPLICATION_ID) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        CheckStore(db, path);
        return;
    }
    if (applicationId != 0 || count("SELECT count(*) FROM sqlite_schema") != 0)
        Fail(path, "another program wrote to the file while it was being created; refusing to touch it");
    if (sqlite3_exec(db, CREATE_SCHEMA, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        FailSqlite(path, "create it", db);
}

// Creates the file itself, owner-only, so that no umask can widen it; SQLite gives
// its journal files the same mode.
bool CreateFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        FailErrno(path, "create it");
    }
    const int changed = ::fchmod(fd, S_IRUSR | S_IWUSR);
    const int savedErrno = errno;
    ::close(fd);
    if (changed != 0) {
        ::unlink(path.c_str());
        errno = savedErrno;
        FailErrno(path, "create it");
    }
    return true;
}

std::string Folder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens a store for reading and checks it. The index and journal files that
// SQLite adds beside a store it reads are taken away again if the store is
// refused, so that a refusal leaves everything as it was.
Connection OpenChecked(const std::string& path, std::chrono::milliseconds busyTimeout)
{
    const std::string companions[] = {path + "-wal", path + "-shm"};
    bool existed[2];
    for (std::size_t i = 0; i < 2; ++i)
        existed[i] = ::access(companions[i].c_str(), F_OK) == 0;
    try {
        Connection db = Open(path, SQLITE_OPEN_READONLY, busyTimeout);
        CheckStore(db.get(), path);
        return db;
    } catch (...) {
        for (std::size_t i = 0; i < 2; ++i)
            if (!existed[i])
                ::unlink(companions[i].c_str());
        throw;
    }
}

Connection OpenForWriting(const std::string& path, std::chrono::milliseconds busyTimeout)
{
    FileState state = InspectFile(path);
    // WAL keeps a journal and an index beside the file, so the folder must take new files.
    if (::faccessat(AT_FDCWD, Folder(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        FailErrno(path, "write to its folder");
    bool created = false;
    if (state == FileState::Missing) {
        created = CreateFile(path);
        state = created ? FileState::Empty : InspectFile(path);
    }
    if (state == FileState::Store)
        OpenChecked(path, busyTimeout);

    try {
        Connection db = Open(path, SQLITE_OPEN_READWRITE, busyTimeout);
        // SQLite falls back to reading when the file refuses writes; say so now rather than on the first save.
        if (sqlite3_db_readonly(db.get(), "main") != 0)
            Fail(path, "this user may not write to it");
        if (state == FileState::Empty)
            InitialiseStore(db.get(), path);

        const Statement journal = Prepare(db.get(), path, "PRAGMA journal_mode = WAL");
        if (!Step(journal.get(), db.get(), path, "switch it to WAL mode") || ColumnBytes(journal.get(), 0) != "wal")
            Fail(path, "cannot switch it to WAL mode");
        // In WAL mode only FULL syncs every commit, which makes each SetValue durable when it returns.
        if (sqlite3_exec(db.get(), "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
            FailSqlite(path, "open it", db.get());
        return db;
    } catch (...) {
        if (created)
            ::unlink(path.c_str());
        throw;
    }
}

} // namespace

SqliteSettings::SqliteSettings(std::string path, Access access, std::chrono::milliseconds busyTimeout)
    : path_(std::move(path))
{
    if (access == Access::ReadWrite) {
        db_ = OpenForWriting(path_, busyTimeout).release();
        return;
    }
    // A missing or empty file holds nothing yet; reading it must not create it.
    if (InspectFile(path_) != FileState::Store)
        return;
    db_ = OpenChecked(path_, busyTimeout).release();
}

SqliteSettings::~SqliteSettings() { sqlite3_close(db_); }

void SqliteSettings::RequireWritable() const
{
    if (db_ == nullptr || sqlite3_db_readonly(db_, "main") != 0)
        Fail(path_, "opened for reading only");
}

void SqliteSettings::Execute(const char* sql) const
{
    RequireWritable();
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        FailSqlite(path_, "write to it", db_);
}

bool SqliteSettings::Contains(const std::string& key) const
{
    if (db_ == nullptr)
        return false;
    const Statement query = Prepare(db_, path_, "SELECT 1 FROM settings WHERE key = ?1");
    BindKey(query.get(), key);
    return Step(query.get(), db_, path_, "read it");
}

void SqliteSettings::SetValue(const std::string& key, const std::string& value)
{
    RequireWritable();
    const Statement update = Prepare(db_, path_,
                                     "INSERT INTO settings (key, value) VALUES (?1, ?2)"
                                     " ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    BindKey(update.get(), key);
    sqlite3_bind_blob64(update.get(), 2, value.data(), value.size(), SQLITE_TRANSIENT);
    Step(update.get(), db_, path_, "write to it");
}

void SqliteSettings::Remove(const std::string& key)
{
    RequireWritable();
    const Statement remove = Prepare(db_, path_, "DELETE FROM settings WHERE key = ?1");
    BindKey(remove.get(), key);
    Step(remove.get(), db_, path_, "write to it");
}

std::string SqliteSettings::GetValue(const std::string& key, const std::string& defaultValue) const
{
    if (db_ == nullptr)
        return defaultValue;
    const Statement query = Prepare(db_, path_, "SELECT value FROM settings WHERE key = ?1");
    BindKey(query.get(), key);
    return Step(query.get(), db_, path_, "read it") ? ColumnBytes(query.get(), 0) : defaultValue;
}

std::vector<std::pair<std::string, std::string>> SqliteSettings::Entries() const
{
    std::vector<std::pair<std::string, std::string>> entries;
    if (db_ == nullptr)
        return entries;
    const Statement query = Prepare(db_, path_, "SELECT key, value FROM settings ORDER BY key");
    while (Step(query.get(), db_, path_, "read it"))
        entries.emplace_back(ColumnBytes(query.get(), 0), ColumnBytes(query.get(), 1));
    return entries;
}

SqliteSettings::Transaction::Transaction(SqliteSettings& settings) : settings_(settings)
{
    // IMMEDIATE takes the write lock now, so what the transaction reads cannot change under it.
    settings_.Execute("BEGIN IMMEDIATE");
}

SqliteSettings::Transaction::~Transaction()
{
    if (open_)
        sqlite3_exec(settings_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteSettings::Transaction::Commit()
{
    if (!open_)
        throw std::logic_error("SqliteSettings::Transaction::Commit called twice");
    settings_.Execute("COMMIT");
    open_ = false;
}

} // namespace Dravik::Host
