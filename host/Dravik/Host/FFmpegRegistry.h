#pragma once

#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/CoderSelection.h>

#include <string>
#include <string_view>
#include <vector>

namespace Dravik::Host {

// Every coder that this process's libavcodec offers, indexed by codec id (the
// codec descriptor's name, e.g. "h264") in one pass over the framework's list.
// Immutable once built; any number of threads may read it.
class FFmpegRegistry {
public:
    FFmpegRegistry();

    // Built on first use, once per process, safely from several threads.
    static const FFmpegRegistry& Shared();

    // Every codec id that has at least one decoder or encoder, in ascending byte order.
    const std::vector<std::string>& CodecIds() const { return codecIds_; }

    // The coders of codecId in the framework's order of preference; empty for
    // a codec id the framework does not know or that has none in that direction.
    const std::vector<CoderInfo>& Coders(std::string_view codecId, CoderDirection direction) const;

    // Whether codecId is one of CodecIds().
    bool Knows(std::string_view codecId) const;

private:
    struct Codec {
        std::vector<CoderInfo> decoders;
        std::vector<CoderInfo> encoders;
    };

    std::vector<std::string> codecIds_;
    std::vector<Codec> codecs_; // codecs_[i] holds the coders of codecIds_[i]
};

// Makes the registry's codec ids the host's codec catalogue (Dravik::Conf::SetAllCodecIds).
void UseAsCatalogue(const FFmpegRegistry& registry);

// Tells a policy object the registry's coders for one direction, so that its
// GetCoders answers with the framework's coder names in the framework's order.
void RegisterCoders(CodecPolicy& policy, const FFmpegRegistry& registry, CoderDirection direction);

} // namespace Dravik::Host
