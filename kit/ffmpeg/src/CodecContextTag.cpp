/*
 * Files the warnings and errors FFmpeg logs under the decoder they concern. The first tag built
 * installs one log callback for the whole process; it finds the tag through the codec context's
 * opaque field or, failing that, takes the tag whose Scope is current on the thread. The set of
 * living tags is shared between threads under liveMutex, while each tag guards its own lines with
 * mutex_.
 */
#include "CodecContextTag.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <unordered_set>

namespace Dravik::Host {

namespace {

// Enough to show why a decoder failed without letting a chatty one grow without bound.
constexpr std::size_t KEPT_LINES = 16;

std::mutex liveMutex;
std::unordered_set<const CodecContextTag*>& Live()
{
    static std::unordered_set<const CodecContextTag*> live;
    return live;
}
thread_local CodecContextTag* current = nullptr;

// The AVClass pointer that heads a loggable object proves it is a codec context before the cast.
// Its opaque value is only looked up among the living tags, not read through, since another user's
// context may keep anything there.
CodecContextTag* TagOf(void* object)
{
    if (object != nullptr && *static_cast<const AVClass* const*>(object) == avcodec_get_class()) {
        auto* tag = static_cast<CodecContextTag*>(static_cast<AVCodecContext*>(object)->opaque);
        const std::lock_guard<std::mutex> lock(liveMutex);
        if (tag != nullptr && Live().count(tag) != 0)
            return tag;
    }
    return current;
}

// Every line still reaches FFmpeg's own callback, which applies the log level.
void Capture(void* object, int level, const char* format, va_list arguments)
{
    // Formatting the text uses up the argument list, so the default callback gets a copy.
    va_list forwarded;
    va_copy(forwarded, arguments);
    if (level <= AV_LOG_WARNING)
        if (CodecContextTag* tag = TagOf(object)) {
            char text[1024];
            std::vsnprintf(text, sizeof text, format, arguments);
            tag->Append(text);
        }
    av_log_default_callback(object, level, format, forwarded);
    va_end(forwarded);
}

void InstallCallback()
{
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(Capture); });
}

} // namespace

CodecContextTag::CodecContextTag()
{
    InstallCallback();
    const std::lock_guard<std::mutex> lock(liveMutex);
    Live().insert(this);
}

CodecContextTag::~CodecContextTag()
{
    const std::lock_guard<std::mutex> lock(liveMutex);
    Live().erase(this);
}

void CodecContextTag::Attach(AVCodecContext& context) { context.opaque = this; }

std::vector<std::string> CodecContextTag::TakeLog()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    lines.swap(lines_);
    if (!partial_.empty())
        lines.push_back(std::move(partial_));
    partial_.clear();
    if (dropped_ != 0)
        lines.push_back("(" + std::to_string(dropped_) + " more lines)");
    dropped_ = 0;
    return lines;
}

void CodecContextTag::Append(const char* text)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at != '\n') {
            partial_ += *at;
            continue;
        }
        if (partial_.empty())
            continue;
        // Of 20 complete lines the first 16 stay, and TakeLog closes with "(4 more lines)".
        if (lines_.size() < KEPT_LINES)
            lines_.push_back(std::move(partial_));
        else
            ++dropped_;
        partial_.clear();
    }
}

// Scopes nest: each one restores the tag that was current before it, so they must end in reverse
// order on the same thread.
CodecContextTag::Scope::Scope(CodecContextTag& tag) : previous_(current) { current = &tag; }

CodecContextTag::Scope::~Scope() { current = previous_; }

} // namespace Dravik::Host
