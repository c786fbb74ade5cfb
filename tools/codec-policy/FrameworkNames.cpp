// The names FFmpeg knows, for the tool's suggestions.

#include "FrameworkNames.h"

#include <Dravik/Host/FFmpegRegistry.h>

#include <unordered_set>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace CodecPolicyTool {

using Dravik::Host::FFmpegRegistry;

// Walks FFmpeg's descriptors and picks out the wanted ones, so the result follows FFmpeg's order,
// names a repeated id once and leaves out an id that has no descriptor or no long name.
std::vector<std::pair<std::string, std::string>> CodecLongNames(const std::vector<std::string>& codecIds)
{
    // One pass over FFmpeg's descriptors, however long a catalogue of the caller's own is.
    const std::unordered_set<std::string> wanted(codecIds.begin(), codecIds.end());
    std::vector<std::pair<std::string, std::string>> named;
    for (const AVCodecDescriptor* descriptor = avcodec_descriptor_next(nullptr); descriptor != nullptr;
         descriptor = avcodec_descriptor_next(descriptor))
        if (descriptor->name != nullptr && descriptor->long_name != nullptr && wanted.count(descriptor->name) != 0)
            named.emplace_back(descriptor->name, descriptor->long_name);
    return named;
}

// Copies the names out of the registry's list in its order, for one direction at a time.
std::vector<std::string> CoderNamesOf(const std::string& codecId, bool encoders)
{
    std::vector<std::string> names;
    for (const Dravik::Host::CoderInfo& coder : FFmpegRegistry::Shared().Coders(
             codecId, encoders ? Dravik::Host::CoderDirection::Encoder : Dravik::Host::CoderDirection::Decoder))
        names.emplace_back(coder.name);
    return names;
}

// Asks the registry and not the catalogue in use, so replacing the tool's catalogue does not
// change the answer.
bool FrameworkKnowsCodec(const std::string& codecId) { return FFmpegRegistry::Shared().Knows(codecId); }

} // namespace CodecPolicyTool
