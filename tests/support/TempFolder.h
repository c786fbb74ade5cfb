#pragma once

#include <functional>
#include <string>
#include <vector>

// File-system helpers for tests that work on real files.
namespace CodecPolicyTest {

// A fresh folder under $TMPDIR (or /tmp), named namePrefix.XXXXXX, removed
// with everything in it on destruction, also when an exception unwinds past it.
class TempFolder {
public:
    explicit TempFolder(const std::string& namePrefix = "codec-policy-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const;

private:
    std::string path_;
};

// The whole content of a file; the empty string for a missing one.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// The permission bits of a file.
unsigned Mode(const std::string& path);

// Runs body in a forked child and returns its exit status (128 + signal number when killed).
// When the test runs as root, asUnprivileged makes the child drop to the "nobody" user first,
// so that file permissions apply to it.
int RunInChild(const std::function<int()>& body, bool asUnprivileged = false);

} // namespace CodecPolicyTest
