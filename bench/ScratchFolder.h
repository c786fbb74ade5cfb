#pragma once

#include <string>

namespace CodecPolicyBench {

// A fresh folder under $TMPDIR (or /tmp), removed with all it holds when the
// object goes, also when an exception unwinds past it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& namePrefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace CodecPolicyBench
