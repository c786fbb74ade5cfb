#pragma once

#include <cstdint>
#include <string>

namespace Dravik::Host::SqliteStore {

// Marks a file as one of our stores in the SQLite header; "CPol".
constexpr std::uint32_t APPLICATION_ID = 0x43506f6c;
// The layout of the table; a store of another layout is refused, not converted.
constexpr std::uint32_t SCHEMA_VERSION = 1;

enum class FileState { Missing, Empty, Store };

struct FileInfo {
    FileState state = FileState::Missing;
    bool wal = false; // an earlier version of this class left the store in WAL mode
};

// Reads the file's header with plain reads, so that a foreign file is refused
// before SQLite opens it (and could roll back a journal or leave files beside it).
FileInfo InspectFile(const std::string& path);

// The folder that holds path, where SQLite puts its journal.
std::string Folder(const std::string& path);

// Whether this user may write the file and add files beside it.
bool MayWrite(const std::string& path);

bool Exists(const std::string& path);

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace Dravik::Host::SqliteStore
