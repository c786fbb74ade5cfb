#include <Dravik/Host/SqliteSettings.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Dravik::Host {
namespace {

// Marks a file as one of our stores in the SQLite header; "CPol".
constexpr std::uint32_t APPLICATION_ID = 0x43506f6c;
// The layout of the table; a store of another layout is refused, not converted.
constexpr std::uint32_t SCHEMA_VERSION = 1;

constexpr const char* SETTINGS_TABLE = "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL)";
constexpr const char* MARKS = "PRAGMA application_id = 1129344876; PRAGMA user_version = 1;";
static_assert(APPLICATION_ID == 1129344876 && SCHEMA_VERSION == 1, "MARKS writes both numbers");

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

struct FileInfo {
    FileState state = FileState::Missing;
    bool wal = false; // an earlier version of this class left the store in WAL mode
};

std::uint32_t BigEndian32(const unsigned char* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           std::uint32_t{bytes[3]};
}

// Reads the file's header with plain reads, so that a foreign file is refused
// before SQLite opens it (and could roll back a journal or leave files beside it).
FileInfo InspectFile(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        FailErrno(path, "read it");
    }
    if (!S_ISREG(status.st_mode))
        Fail(path, "not a regular file");
    if (status.st_size == 0)
        return {FileState::Empty};

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        FailErrno(path, "read it");
    unsigned char header[100];
    const ssize_t length = ::pread(fd, header, sizeof header, 0);
    const int savedErrno = errno;
    ::close(fd);
    if (length < 0) {
        errno = savedErrno;
        FailErrno(path, "read it");
    }

    static const char SQLITE_MAGIC[] = "SQLite format 3";
    if (length != static_cast<ssize_t>(sizeof header) || std::memcmp(header, SQLITE_MAGIC, sizeof SQLITE_MAGIC) != 0)
        Fail(path, "not a codec-policy settings store (not an SQLite database); refusing to touch it");
    if (BigEndian32(header + 68) != APPLICATION_ID)
        Fail(path, "not a codec-policy settings store (an SQLite database of another program); refusing to touch it");
    if (const std::uint32_t version = BigEndian32(header + 60); version != SCHEMA_VERSION)
        Fail(path, "settings store format " + std::to_string(version) +
                       " is not supported (this program knows format " + std::to_string(SCHEMA_VERSION) + ")");
    // Bytes 18 and 19 are 2 in WAL mode, 1 in rollback mode.
    return {FileState::Store, header[18] == 2 || header[19] == 2};
}

std::string Folder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool MayWrite(const std::string& path)
{
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 &&
           ::faccessat(AT_FDCWD, Folder(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// A WAL file that holds no frames adds nothing to what the store file holds.
bool WalHoldsFrames(const std::string& path)
{
    struct stat status {};
    return ::stat((path + "-wal").c_str(), &status) == 0 && status.st_size > 0;
}

// A URI that names the file byte for byte, whatever characters its path holds.
std::string FileUri(const std::string& path, const char* parameters)
{
    static const char HEX[] = "0123456789abcdef";
    // An absolute path gets an empty authority, so that one that starts with "//" is not taken for a host name.
    std::string uri = path.empty() || path[0] != '/' ? "file:" : "file://";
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

enum class OpenMode { ReadOnly, ReadWrite, Immutable };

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
    sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
    return connection;
}

Statement Prepare(sqlite3* db, const std::string& path, const char* sql, const char* doing)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        FailSqlite(path, doing, db);
    return Statement(statement);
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

void Exec(sqlite3* db, const std::string& path, const char* sql, const char* doing)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        FailSqlite(path, doing, db);
}

// Everything a store's schema holds, as ReadSchema gives it: the table and the index of its primary key.
const std::string& ExpectedSchema()
{
    static const std::string schema =
        std::string("index sqlite_autoindex_settings_1 settings;table settings settings ") + SETTINGS_TABLE + ";";
    return schema;
}

void CreateSchema(sqlite3* db, const std::string& path, const char* doing)
{
    Exec(db, path, (std::string(SETTINGS_TABLE) + ";" + MARKS).c_str(), doing);
}

// Describes what a schema holds beyond or instead of the settings table, from
// its entries as "type name table sql" and as "type name".
std::string SchemaDifference(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string found;
    bool hasTable = false;
    for (const auto& [entry, typeAndName] : entries) {
        if (ExpectedSchema().find(entry + ";") != std::string::npos) {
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
    if (!hasTable)
        found = found.empty() ? "no settings table" : "no settings table, " + found;
    return found;
}

// Reads the schema as "type name table sql;" entries; false when a journal
// that an interrupted write left must be rolled back before anything can be read.
bool ReadSchema(sqlite3* db, const std::string& path, std::string& schema,
                std::vector<std::pair<std::string, std::string>>& entries)
{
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

// A store of ours holds exactly the settings table, and a sound file; false as for ReadSchema.
bool CheckStore(sqlite3* db, const std::string& path)
{
    std::string schema;
    std::vector<std::pair<std::string, std::string>> entries;
    if (!ReadSchema(db, path, schema, entries))
        return false;
    if (schema != ExpectedSchema())
        Fail(path, "marked as a codec-policy settings store but does not hold exactly its settings table (found: " +
                       SchemaDifference(entries) + "); refusing to touch it");

    const Statement check = Prepare(db, path, "PRAGMA quick_check", "read it");
    if (!Step(check.get(), db, path, "read it") || ColumnBytes(check.get(), 0) != "ok")
        Fail(path, "the file is damaged (SQLite's quick_check finds faults in it); refusing to touch it");
    return true;
}

// Rolls back the write that a killed process left half done, as the first
// read of a connection that may write does; the store then holds its state
// from before that write again.
void RollBackInterruptedWrite(const std::string& path, std::chrono::milliseconds busyTimeout)
{
    const Connection db = Open(path, OpenMode::ReadWrite, busyTimeout);
    Exec(db.get(), path, "PRAGMA synchronous = EXTRA", "write to it");
    Exec(db.get(), path, "SELECT count(*) FROM sqlite_schema", "roll back an interrupted write to it");
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// SQLite's lock bytes in the store file: every connection holds a read lock
// in this range while it reads, and for as long as it is open in WAL mode.
constexpr off_t SQLITE_LOCK_BYTES = 0x40000000;
constexpr off_t SQLITE_LOCK_LENGTH = 512;

// An earlier version's WAL index that the user may no longer write (after a
// chmod, say) blocks every connection. While no program has the store open it
// is only a cache of the WAL, which SQLite rebuilds, so it goes; a lock of our
// own on SQLite's lock bytes keeps others from opening the store meanwhile.
void RemoveUnwritableWalIndex(const std::string& path)
{
    const std::string index = path + "-shm";
    if (!Exists(index) || ::faccessat(AT_FDCWD, index.c_str(), W_OK, AT_EACCESS) == 0)
        return;
    const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = SQLITE_LOCK_BYTES;
    lock.l_len = SQLITE_LOCK_LENGTH;
    if (::fcntl(file.get(), F_OFD_SETLK, &lock) != 0)
        return;
    ::unlink(index.c_str());
    // Closing the file releases the lock.
}

// Opens a connection that reads the store InspectFile found and checks it.
// A store that an earlier version left in WAL mode is read in that mode, or,
// when nobody has it open and the WAL holds nothing, straight from the file.
// Returns null when rolling back an interrupted write left the file empty.
// The index and WAL files that SQLite may add beside a WAL store are taken
// away again if the store is refused, so that a refusal leaves everything as it was.
Connection OpenChecked(const std::string& path, FileInfo& info, bool mayWrite, std::chrono::milliseconds busyTimeout)
{
    const std::string companions[] = {path + "-wal", path + "-shm"};
    bool existed[2];
    for (std::size_t i = 0; i < 2; ++i)
        existed[i] = Exists(companions[i]);
    try {
        for (bool rolledBack = false;; rolledBack = true) {
            OpenMode mode = OpenMode::ReadOnly;
            if (info.wal && !existed[1] && !WalHoldsFrames(path))
                mode = OpenMode::Immutable;
            else if (info.wal && mayWrite)
                mode = OpenMode::ReadWrite;
            Connection db = Open(path, mode, busyTimeout);
            if (CheckStore(db.get(), path))
                return db;
            db.reset();
            if (!mayWrite || rolledBack)
                Fail(path, "cannot read it: an interrupted write left " + path +
                               "-journal, which only a user who may write to the store can roll back");
            RollBackInterruptedWrite(path, busyTimeout);
            info = InspectFile(path);
            if (info.state != FileState::Store)
                return nullptr;
        }
    } catch (...) {
        for (std::size_t i = 0; i < 2; ++i)
            if (!existed[i])
                ::unlink(companions[i].c_str());
        throw;
    }
}

// Switches a store from WAL to rollback mode, which folds the WAL into the
// file and removes the WAL and its index; false while another program has it
// open in WAL mode, which keeps it there.
bool LeaveWalMode(sqlite3* db, const std::string& path, std::chrono::milliseconds busyTimeout)
{
    const Statement journal = Prepare(db, path, "PRAGMA journal_mode = DELETE", "write to it");
    // Switching needs the store to itself; while another program holds it, there is nothing to wait for.
    sqlite3_busy_timeout(db, 0);
    const int result = sqlite3_step(journal.get());
    sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
    if (result == SQLITE_ROW)
        return ColumnBytes(journal.get(), 0) == "delete";
    if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_BUSY)
        return false;
    FailSqlite(path, "write to it", db);
}

// A writer killed before its journal held anything leaves a journal that SQLite
// ignores and leaves. Once this connection holds the write lock, no other writer
// owns it and any journal that held old pages has been rolled back, so it can go.
// While another program writes, the journal may be its own: it is left alone.
void RemoveStaleJournal(sqlite3* db, const std::string& path, std::chrono::milliseconds busyTimeout)
{
    sqlite3_busy_timeout(db, 0);
    const int begun = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
    if (begun != SQLITE_OK) {
        if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_BUSY)
            return;
        FailSqlite(path, "write to it", db);
    }
    ::unlink((path + "-journal").c_str());
    Exec(db, path, "COMMIT", "write to it");
}

// Lays out a new store in a file that was empty; another process may have done so first.
// A failure leaves the transaction to the connection's close, which rolls it back.
void InitialiseStore(sqlite3* db, const std::string& path)
{
    Exec(db, path, "BEGIN IMMEDIATE", "write to it");
    const auto count = [db, &path](const char* sql) {
        const Statement query = Prepare(db, path, sql, "read it");
        return Step(query.get(), db, path, "read it") ? sqlite3_column_int64(query.get(), 0) : 0;
    };
    const sqlite3_int64 applicationId = count("PRAGMA application_id");
    if (applicationId == APPLICATION_ID) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        CheckStore(db, path);
        return;
    }
    if (applicationId != 0 || count("SELECT count(*) FROM sqlite_schema") != 0)
        Fail(path, "another program wrote to the file while it was being created; refusing to touch it");
    CreateSchema(db, path, "write to it");
    Exec(db, path, "COMMIT", "write to it");
}

// The bytes of a new, empty store, laid out by SQLite in memory.
std::string NewStoreImage(const std::string& path)
{
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open(":memory:", &raw);
    const Connection db(raw);
    if (opened != SQLITE_OK) {
        if (raw == nullptr)
            throw std::bad_alloc();
        FailSqlite(path, "create it", raw);
    }
    CreateSchema(raw, path, "create it");
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(raw, "main", &size, 0);
    if (bytes == nullptr)
        throw std::bad_alloc();
    std::string image(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    sqlite3_free(bytes);
    return image;
}

bool WriteAll(int fd, const std::string& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

void SyncFolder(const std::string& path)
{
    const FileDescriptor folder(::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0)
        FailErrno(path, "create it");
}

// Creates a store in a new file that appears under path whole, synced, and
// owner-only, or not at all: it is written and synced under no name (or a
// temporary one where the file system has no unnamed files), then linked into
// place, which never replaces a file. False when a file came to be there first.
bool CreateStore(const std::string& path)
{
    const std::string image = NewStoreImage(path);
    const std::string folder = Folder(path);
    std::string temporary;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        temporary = folder + "/." + path.substr(path.find_last_of('/') + 1) + ".new-XXXXXX";
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            FailErrno(path, "create it");
    }
    const FileDescriptor file(fd);
    // A temporary name goes again whatever happens; an unnamed file needs no such care.
    class Unlinker {
    public:
        explicit Unlinker(const std::string& name) : name_(name) {}
        ~Unlinker()
        {
            if (!name_.empty())
                ::unlink(name_.c_str());
        }
        Unlinker(const Unlinker&) = delete;
        Unlinker& operator=(const Unlinker&) = delete;

    private:
        const std::string& name_;
    } const unlinker(temporary);

    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || !WriteAll(fd, image) || ::fsync(fd) != 0)
        FailErrno(path, "create it");
    int linked = 0;
    if (temporary.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT && !Exists("/proc/self/fd"))
            linked = ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    } else {
        linked = ::link(temporary.c_str(), path.c_str());
    }
    if (linked != 0) {
        if (errno == EEXIST)
            return false;
        FailErrno(path, "create it");
    }
    if (!temporary.empty() && ::unlink(temporary.c_str()) == 0)
        temporary.clear();
    SyncFolder(path);
    return true;
}

Connection OpenForWriting(const std::string& path, std::chrono::milliseconds busyTimeout)
{
    FileInfo info = InspectFile(path);
    // The journal of each write lives beside the file, so the folder must take new files.
    if (::faccessat(AT_FDCWD, Folder(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        FailErrno(path, "write to its folder");
    if (info.state == FileState::Missing)
        info = CreateStore(path) ? FileInfo{FileState::Store, false} : InspectFile(path);
    if (info.state == FileState::Store) {
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            if (errno == EACCES || errno == EPERM)
                Fail(path, "this user may not write to it");
            FailErrno(path, "write to it");
        }
        if (info.wal)
            RemoveUnwritableWalIndex(path);
        OpenChecked(path, info, true, busyTimeout);
    }

    Connection db = Open(path, OpenMode::ReadWrite, busyTimeout);
    // SQLite falls back to reading when the file refuses writes; say so now rather than on the first save.
    if (sqlite3_db_readonly(db.get(), "main") != 0)
        Fail(path, "this user may not write to it");
    // EXTRA syncs the folder once a commit has removed its journal, so that the journal cannot come back after a
    // power cut and undo the commit.
    Exec(db.get(), path, "PRAGMA synchronous = EXTRA", "write to it");
    // While a program of an earlier version has it open in WAL mode, it stays in WAL mode until that one is gone.
    LeaveWalMode(db.get(), path, busyTimeout);
    if (info.state == FileState::Empty)
        InitialiseStore(db.get(), path);
    else if (Exists(path + "-journal"))
        RemoveStaleJournal(db.get(), path, busyTimeout);
    return db;
}

} // namespace

struct SqliteSettings::Statements {
    Statement get;
    Statement contains;
    Statement upsert;
    Statement remove;
    Statement entries;
};

SqliteSettings::SqliteSettings(std::string path, Access access, std::chrono::milliseconds busyTimeout)
    : path_(std::move(path)), writable_(access == Access::ReadWrite)
{
    Connection db;
    if (writable_) {
        db = OpenForWriting(path_, busyTimeout);
    } else {
        // A missing or empty file holds nothing yet; reading it must not create it.
        FileInfo info = InspectFile(path_);
        if (info.state != FileState::Store)
            return;
        const bool mayWrite = MayWrite(path_);
        if (info.wal && mayWrite)
            RemoveUnwritableWalIndex(path_);
        db = OpenChecked(path_, info, mayWrite, busyTimeout);
        // Left in WAL mode by an earlier version: a user who may write switches it to rollback mode, as a
        // read-write open does, so that reading takes the same locks as everyone else's.
        if (db != nullptr && info.wal && mayWrite) {
            db.reset();
            const Connection writer = Open(path_, OpenMode::ReadWrite, busyTimeout);
            Exec(writer.get(), path_, "PRAGMA synchronous = EXTRA", "write to it");
            LeaveWalMode(writer.get(), path_, busyTimeout);
            info = InspectFile(path_);
            db = OpenChecked(path_, info, mayWrite, busyTimeout);
        }
        if (db == nullptr)
            return;
        if (mayWrite && Exists(path_ + "-journal")) {
            const Connection writer = Open(path_, OpenMode::ReadWrite, busyTimeout);
            RemoveStaleJournal(writer.get(), path_, busyTimeout);
        }
    }
    // A page cache that holds a store of 100,000 codecs whole, so that a load or save costs the same per codec at
    // any size; SQLite takes the memory only as pages are read.
    Exec(db.get(), path_, "PRAGMA cache_size = -65536", "read it");
    auto statements = std::make_unique<Statements>();
    statements->get = Prepare(db.get(), path_, "SELECT value FROM settings WHERE key = ?1", "read it");
    statements->contains = Prepare(db.get(), path_, "SELECT 1 FROM settings WHERE key = ?1", "read it");
    statements->entries = Prepare(db.get(), path_, "SELECT key, value FROM settings ORDER BY key", "read it");
    statements->upsert = Prepare(db.get(), path_,
                                 "INSERT INTO settings (key, value) VALUES (?1, ?2)"
                                 " ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                                 "read it");
    statements->remove = Prepare(db.get(), path_, "DELETE FROM settings WHERE key = ?1", "read it");
    statements_ = std::move(statements);
    db_ = db.release();
}

SqliteSettings::~SqliteSettings()
{
    // A connection closes only once its statements are gone.
    statements_.reset();
    sqlite3_close(db_);
}

void SqliteSettings::RequireWritable() const
{
    if (db_ == nullptr || !writable_)
        Fail(path_, "opened for reading only");
    if (inSnapshot_)
        Fail(path_, "cannot write inside a ReadSnapshot");
}

void SqliteSettings::Execute(const char* sql) const
{
    RequireWritable();
    Exec(db_, path_, sql, "write to it");
}

namespace {

// Keys are text and values blobs; both are bound with their length, so every byte counts.
void BindKey(sqlite3_stmt* statement, const std::string& key)
{
    sqlite3_bind_text64(statement, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
}

} // namespace

bool SqliteSettings::Contains(const std::string& key) const
{
    if (statements_ == nullptr)
        return false;
    const Use query(statements_->contains.get());
    BindKey(query.get(), key);
    return Step(query.get(), db_, path_, "read it");
}

void SqliteSettings::SetValue(const std::string& key, const std::string& value)
{
    RequireWritable();
    const Use update(statements_->upsert.get());
    BindKey(update.get(), key);
    sqlite3_bind_blob64(update.get(), 2, value.data(), value.size(), SQLITE_STATIC);
    Step(update.get(), db_, path_, "write to it");
}

void SqliteSettings::Remove(const std::string& key)
{
    RequireWritable();
    const Use remove(statements_->remove.get());
    BindKey(remove.get(), key);
    Step(remove.get(), db_, path_, "write to it");
}

std::string SqliteSettings::GetValue(const std::string& key, const std::string& defaultValue) const
{
    if (statements_ == nullptr)
        return defaultValue;
    const Use query(statements_->get.get());
    BindKey(query.get(), key);
    return Step(query.get(), db_, path_, "read it") ? ColumnBytes(query.get(), 0) : defaultValue;
}

std::vector<std::pair<std::string, std::string>> SqliteSettings::Entries() const
{
    std::vector<std::pair<std::string, std::string>> entries;
    if (statements_ == nullptr)
        return entries;
    const Use query(statements_->entries.get());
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

SqliteSettings::ReadSnapshot::ReadSnapshot(const SqliteSettings& settings) : settings_(settings)
{
    sqlite3* db = settings_.db_;
    // Nothing to hold for a store that does not exist yet, and a transaction already holds one state.
    if (db == nullptr || sqlite3_get_autocommit(db) == 0)
        return;
    Exec(db, settings_.path_, "BEGIN", "read it");
    // The first read takes the shared lock that keeps this state until the end.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db) & 0xff;
        const std::string message = sqlite3_errmsg(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            Fail(settings_.path_, "cannot read it: another program is writing to it; try again later");
        Fail(settings_.path_, "cannot read it: " + message);
    }
    open_ = true;
    settings_.inSnapshot_ = true;
}

SqliteSettings::ReadSnapshot::~ReadSnapshot()
{
    if (!open_)
        return;
    // Nothing was written under the snapshot, so ending it undoes nothing.
    sqlite3_exec(settings_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    settings_.inSnapshot_ = false;
}

} // namespace Dravik::Host
