/*
 * Brings a new settings store into being, as a whole file or inside an empty one. CreateStore has
 * SQLite build the bytes in memory, writes and syncs them in the target folder under no final
 * name, then links that name and syncs the folder. InitialiseStore lays out the same schema
 * through an open connection instead, holding the write lock while it decides. Both rely on
 * CreateSchema, so the layouts agree.
 */
#include "StoreCreation.h"

#include "SqliteCalls.h"
#include "StoreCheck.h"
#include "StoreErrors.h"
#include "StoreFile.h"
#include "StoreSchema.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Dravik::Host::SqliteStore {
namespace {

// The bytes of a new, empty store, laid out by SQLite in memory.
std::string NewStoreImage(const std::string& path)
{
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open(":memory:", &raw);
    // sqlite3_open can hand back a handle even when it fails, so the handle gets its owner before
    // the result is looked at.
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

// One write may take only part of the bytes: if 4096 of 8192 go out, done becomes 4096 and the
// next call sends the rest. An interrupted call is repeated, while a result of zero counts as
// failure, so the loop cannot spin.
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

// Syncing a file does not make its directory entry durable; the folder needs an fsync of its own.
void SyncFolder(const std::string& path)
{
    const FileDescriptor folder(::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0)
        FailErrno(path, "create it");
}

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
    // A reference, so that CreateStore can call the removal off by clearing its string, which must
    // outlive this object.
    const std::string& name_;
};

} // namespace

bool CreateStore(const std::string& path)
{
    const std::string image = NewStoreImage(path);
    const std::string folder = Folder(path);
    std::string temporary;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // For /a/store.db this gives /a/.store.db.new-XXXXXX; staying in the same folder matters
        // because a hard link cannot cross file systems.
        temporary = folder + "/." + path.substr(path.find_last_of('/') + 1) + ".new-XXXXXX";
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            FailErrno(path, "create it");
    }
    const FileDescriptor file(fd);
    const Unlinker unlinker(temporary);

    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || !WriteAll(fd, image) || ::fsync(fd) != 0)
        FailErrno(path, "create it");
    int linked = 0;
    if (temporary.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        // The /proc entry is a symbolic link, so it must be followed to reach the unnamed file.
        // Linking the descriptor directly can need a privilege, so that is tried only where /proc
        // is absent.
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
        CheckStore(db, path, false);
        return;
    }
    // Zero is SQLite's default id, so it alone does not prove the file unused; the schema must
    // hold no entries as well.
    if (applicationId != 0 || count("SELECT count(*) FROM sqlite_schema") != 0)
        Fail(path, "another program wrote to the file while it was being created; refusing to touch it");
    CreateSchema(db, path, "write to it");
    Exec(db, path, "COMMIT", "write to it");
}

} // namespace Dravik::Host::SqliteStore
