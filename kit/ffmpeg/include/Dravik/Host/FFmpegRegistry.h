#pragma once

#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/CoderSelection.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Dravik::Host {

// Every coder that this process's libavcodec offers, indexed by codec id (the
// codec descriptor's name, e.g. "h264") in one pass over the framework's list.
// Right after each decoder that can run on a device given to it (a hardware
// configuration with AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) come its hardware
// paths, one coder per distinct device type in the framework's order, named
// "<decoder>+<device type>" (e.g. "h264+vaapi") and flagged hardware; encoders
// have none. Codec ids and the framework's coder names are views of its own
// static strings, which live as long as libavcodec stays loaded: for the whole
// process; the made names live in one buffer that every copy shares.
// Immutable once built; any number of threads may read it; copies stand alone.
class FFmpegRegistry {
public:
    FFmpegRegistry();

    // Built on first use, once per process, safely from several threads.
    static const FFmpegRegistry& Shared();

    // Every codec id that has at least one decoder or encoder, in ascending byte order.
    const std::vector<std::string_view>& CodecIds() const { return codecIds_; }

    // The coders of codecId in the framework's order of preference; empty for
    // a codec id the framework does not know or that has none in that direction.
    // A variant id of a codec that HasVariants ("hevc.10bit") has its codec's
    // coders: a variant only chooses among them by its own policy.
    // The list views this registry's storage: it is valid while the registry is.
    CoderList Coders(std::string_view codecId, CoderDirection direction) const;

    // Whether codecId is one of CodecIds(), or a variant id of one that HasVariants.
    bool Knows(std::string_view codecId) const;

    // Whether codecId, one of CodecIds(), is a video codec with more than one
    // coder in a direction: a policy may then choose differently for its variants
    // (VariantSuffixes()), which the catalogue lists beside it.
    bool HasVariants(std::string_view codecId) const;

private:
    // Where the coders of one codec id lie in coders_: decoders in
    // [first, middle), encoders in [middle, last).
    struct Span {
        std::uint32_t first;
        std::uint32_t middle;
        std::uint32_t last;
        bool variants; // HasVariants
    };

    // Where the coders of exactly codecId lie; nullptr for an id the framework has no coder of.
    const Span* ExactSpanOf(std::string_view codecId) const;
    // Where the coders of codecId lie, for a variant id its codec's; nullptr for an id Knows does not.
    const Span* SpanOf(std::string_view codecId) const;

    std::vector<std::string_view> codecIds_;
    std::vector<Span> spans_; // spans_[i] holds the place of the coders of codecIds_[i]
    std::vector<CoderInfo> coders_;
    // The names of the hardware paths, which coders_ views; shared, never changed, so a copy's views stay valid.
    std::shared_ptr<const std::string> madeNames_;
};

// The registry's codec ids as strings of their own, for a host that makes them
// its codec catalogue, each codec that HasVariants followed by its variant ids in
// byte order: copying the ids is the catalogue's cost, not the registry's.
std::vector<std::string> CatalogueOf(const FFmpegRegistry& registry);

// Tells a policy object the registry's coders for one direction, so that its
// GetCoders answers with the framework's coder names in the framework's order,
// for a variant id with its codec's.
void RegisterCoders(CodecPolicy& policy, const FFmpegRegistry& registry, CoderDirection direction);

} // namespace Dravik::Host
