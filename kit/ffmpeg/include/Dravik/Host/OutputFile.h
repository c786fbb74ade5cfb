#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

struct AVIOContext;

namespace Dravik::Host {

// Why an output file could not be made, written or put in place, in the system's words.
class OutputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens an unnamed file in folder for reading and writing, as open(2) with
// O_TMPFILE does: a descriptor, or -1 with errno set.
using UnnamedFileOpener = std::function<int(const std::string& folder)>;

// The system's own: open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666), the umask applied.
int OpenUnnamedFile(const std::string& folder);

// A file that is written beside its final name and only put in place whole:
// an unnamed file linked in at the end, or, on a file system that has no
// unnamed files, a hidden named one beside it (".NAME.codec-policy-partial-"
// and six characters), locked while it is written, renamed at the end. Until
// Commit, nothing is at the final name, and destroying it leaves nothing
// behind. Without overwrite the link fails when the name has been taken
// meanwhile; with it, the new file replaces the old in one rename.
class OutputFile {
public:
    // Throws OutputFileError when the file cannot be made in path's folder.
    OutputFile(const std::string& path, bool overwrite, const UnnamedFileOpener& openUnnamed = OpenUnnamedFile);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // The I/O context FFmpeg writes through, with reads and seeks over the same file.
    AVIOContext* Io() const { return io_; }

    // The hidden name of the file while it is written, or "" when it is unnamed.
    const std::string& TemporaryName() const { return temporary_; }

    // A write into the file failed: what the muxer was given did not reach it.
    bool WriteFailed() const;

    // Writes what is buffered, syncs the file, puts it at its final name and
    // syncs the folder. Throws OutputFileError, leaving nothing behind; only
    // when the folder cannot be synced after an overwrite is the new file
    // left in place, the old one being gone, and the error says so.
    void Commit();

private:
    static int Read(void* opaque, unsigned char* buffer, int size);
    static int Write(void* opaque, unsigned char* buffer, int size);
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);
    [[noreturn]] void Fail(const std::string& doing, int error) const;
    [[noreturn]] void FailToPlace(int error) const;
    void LinkUnnamed();
    void LinkNamed();

    std::string path_;
    std::string folder_;
    bool overwrite_;
    int fd_ = -1;
    std::string temporary_; // the named fallback while it exists
    AVIOContext* io_ = nullptr;
    int writeError_ = 0; // the errno of the first write that failed
};

// Removes the partial files that transcodes left in folder when they died
// before they could remove them; a partial file that is still being written is
// left alone. Every OutputFile does this in its folder when it is made.
void RemoveAbandonedPartialFiles(const std::string& folder);

// The folder that holds path: "." for a bare name.
std::string FolderOf(const std::string& path);

} // namespace Dravik::Host
