#pragma once

#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/CoderSelection.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Dravik::Host {

// Media types that elements declare and the caps table does not know, with the
// elements that declare them: reported, never guessed to be some codec.
struct UnknownMediaType {
    std::string mediaType; // e.g. "audio/x-tta"; "ANY" for a template that takes anything
    std::vector<std::string> elements;
};

// Every decoder and encoder element factory of this process's GStreamer
// registry, at any rank, grouped by codec id (FFmpeg's codec descriptor names)
// through the caps table: a decoder by the caps of its sink pad templates, an
// encoder by those of its source pad templates. An element that meets several
// codecs' caps (avdec_mp3: mp1, mp2 and mp3) is a coder of each. Within a codec
// the coders are in GStreamer's order of preference: rank descending, then name.
// An element whose class says "Hardware" is flagged hardware; one whose plugin
// hands the coding to an outside library (gst-libav's, FFmpeg, among them) is
// flagged wrapper; one of rank NONE is experimental: a candidate only when the
// policy names it. A variant id of a video codec with more than one decoder
// ("hevc.10bit") has the coders of its codec. gst_init must have
// run. Built as asked: Coders and Knows read only the elements whose pad
// templates name the codec's media types, once per codec; the calls that need
// every element read them all, once. What it answers never changes; any number
// of threads may ask it; the names live in the registry, so it moves but is not
// copied.
class GStreamerRegistry {
public:
    GStreamerRegistry();
    GStreamerRegistry(const GStreamerRegistry&) = delete;
    GStreamerRegistry& operator=(const GStreamerRegistry&) = delete;
    GStreamerRegistry(GStreamerRegistry&&) noexcept;
    GStreamerRegistry& operator=(GStreamerRegistry&&) noexcept;
    ~GStreamerRegistry();

    // Every codec id that has at least one decoder or encoder, in ascending byte order.
    const std::vector<std::string>& CodecIds() const;

    // The coders of codecId in GStreamer's order of preference (a variant id's: its codec's); empty for a
    // codec id that has none in that direction. Valid while the registry is.
    CoderList Coders(std::string_view codecId, CoderDirection direction) const;

    bool Knows(std::string_view codecId) const;

    // The codec ids an element is a coder of in that direction, ascending; none for an element that is no such coder.
    std::vector<std::string> CodecsOf(std::string_view element, CoderDirection direction) const;

    // The rank the registry read for an element (GST_RANK_NONE for one it does not list).
    unsigned Rank(std::string_view element) const;

    // The media types of that direction's elements that the caps table does not know, by media type.
    const std::vector<UnknownMediaType>& UnknownMediaTypes(CoderDirection direction) const;

private:
    struct Views;

    const Views& Whole() const;

    std::unique_ptr<Views> views_;
};

// The codec ids a host hands the library (its catalogue): every codec id of the
// registry and, for each video codec with more than one decoder, its variant ids
// ("hevc.10bit", "hevc.12bit", "hevc.422", "hevc.444"), in ascending byte order.
std::vector<std::string> CatalogueOf(const GStreamerRegistry& registry);

// Tells a policy object the registry's coders for one direction, so that its
// GetCoders answers with GStreamer's element names in GStreamer's order.
void RegisterCoders(CodecPolicy& policy, const GStreamerRegistry& registry, CoderDirection direction);

// Every element name the registry lists as a coder of that direction, for a
// host that shares the stored policy with another framework (OtherFrameworkCoders).
std::set<std::string, std::less<>> CoderNames(const GStreamerRegistry& registry, CoderDirection direction);

} // namespace Dravik::Host
