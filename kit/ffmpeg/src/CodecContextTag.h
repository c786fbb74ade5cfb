#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

struct AVCodecContext;

namespace Dravik::Host {

// What the kit's FFmpeg callbacks know of one decoder: the warnings and
// errors FFmpeg logged for it, and whether its hardware path was refused.
// A codec context is tied to its tag through its opaque field, which FFmpeg
// copies to its frame-thread contexts, so lines logged there are kept too.
class CodecContextTag {
public:
    CodecContextTag();
    CodecContextTag(const CodecContextTag&) = delete;
    CodecContextTag& operator=(const CodecContextTag&) = delete;
    ~CodecContextTag();

    void Attach(AVCodecContext& context);

    // The lines logged since the last call, oldest first.
    std::vector<std::string> TakeLog();

    // Lines logged on this thread while a Scope lives go to this tag, whichever
    // object logs them (a device context being created, a parser, ...).
    class Scope {
    public:
        explicit Scope(CodecContextTag& tag);
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        CodecContextTag* previous_;
    };

    std::atomic<bool> hardwareRefused{false}; // get_format found no format of the device

    // Called by the log callback only.
    void Append(const char* text);

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::string partial_; // a line that FFmpeg logs in pieces, until its newline
    std::size_t dropped_ = 0;
};

} // namespace Dravik::Host
