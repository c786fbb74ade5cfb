/*
 * Reads GStreamer's element registry once and indexes its decoders and encoders by codec id. For
 * each direction the constructor walks the factories in order of preference, matches their pad
 * templates against the caps table and appends the element to each codec it meets, so every
 * codec's list inherits that order. Media types that match no codec are gathered apart. The
 * lookups read what was built then, and the free functions at the end copy the names out for a
 * policy object or another framework.
 */
#include <Dravik/Host/GStreamerCodecCaps.h>
#include <Dravik/Host/GStreamerRegistry.h>

#include <gst/gst.h>

#include <algorithm>
#include <cstring>

namespace Dravik::Host {
namespace {

// One element factory's codecs from the pad templates of one direction, and the media types the table does not know.
struct TemplateCodecs {
    std::vector<std::string> codecIds;
    std::vector<std::string> unknownTypes;
};

// Works from the factory's static templates, so no element has to be created. The caller picks the
// side that carries the coded data: sink for decoders, source for encoders. Both result lists are
// free of duplicates, in the order first met.
TemplateCodecs CodecsOfTemplates(GstElementFactory* factory, GstPadDirection direction)
{
    TemplateCodecs found;
    const auto addOnce = [](std::vector<std::string>& list, const std::string& item) {
        if (std::find(list.begin(), list.end(), item) == list.end())
            list.push_back(item);
    };
    for (const GList* item = gst_element_factory_get_static_pad_templates(factory); item != nullptr;
         item = item->next) {
        auto* padTemplate = static_cast<GstStaticPadTemplate*>(item->data);
        if (padTemplate->direction != direction)
            continue;
        GstCaps* caps = gst_static_pad_template_get_caps(padTemplate);
        // ANY caps hold no structures, so the loop below would pass over them without a trace.
        if (gst_caps_is_any(caps)) {
            addOnce(found.unknownTypes, "ANY");
        } else {
            // Each structure on its own, so that one the table does not know is reported by its media type.
            for (guint at = 0; at < gst_caps_get_size(caps); ++at) {
                // A template of audio/x-opus and audio/x-tta thus gives the codec opus and the
                // unknown type audio/x-tta; matched as a whole it would give opus alone. The copy
                // is ours and is released at the end of each round, after addOnce has copied the
                // structure's name out of it.
                GstCaps* one = gst_caps_copy_nth(caps, at);
                const std::vector<std::string> codecIds = CodecIdsOfCaps(one);
                if (codecIds.empty())
                    addOnce(found.unknownTypes, gst_structure_get_name(gst_caps_get_structure(one, 0)));
                for (const std::string& codecId : codecIds)
                    addOnce(found.codecIds, codecId);
                gst_caps_unref(one);
            }
        }
        gst_caps_unref(caps);
    }
    return found;
}

// Does not check whether the element is already listed: the caller passes each media type once per
// factory, because CodecsOfTemplates has removed the repeats.
void AddUnknown(std::vector<UnknownMediaType>& unknown, const std::string& mediaType, const std::string& element)
{
    auto known = std::find_if(unknown.begin(), unknown.end(),
                              [&](const UnknownMediaType& type) { return type.mediaType == mediaType; });
    if (known == unknown.end())
        known = unknown.insert(unknown.end(), UnknownMediaType{mediaType, {}});
    known->elements.push_back(element);
}

} // namespace

GStreamerRegistry::GStreamerRegistry()
{
    struct Listing {
        GstElementFactoryListType type;
        GstPadDirection direction;
        bool decoders;
    };
    for (const Listing listing : {Listing{GST_ELEMENT_FACTORY_TYPE_DECODER, GST_PAD_SINK, true},
                                  Listing{GST_ELEMENT_FACTORY_TYPE_ENCODER, GST_PAD_SRC, false}}) {
        // NONE as the lowest rank lets factories of every rank through. The list holds a reference
        // to each factory, given back by gst_plugin_feature_list_free below.
        GList* factories = gst_element_factory_list_get_elements(listing.type, GST_RANK_NONE);
        // GStreamer's own order of preference, the one decodebin sorts by: rank descending, then name.
        factories = g_list_sort(factories, gst_plugin_feature_rank_compare_func);
        std::vector<UnknownMediaType>& unknown = listing.decoders ? unknownDecoderTypes_ : unknownEncoderTypes_;
        for (GList* item = factories; item != nullptr; item = item->next) {
            auto* factory = static_cast<GstElementFactory*>(item->data);
            // Takes the string stored in names_, not the factory's own, because the coders' names
            // must outlive the factory list. An element that is both decoder and encoder finds its
            // existing entry on the second pass.
            const std::string& name = *names_.insert(GST_OBJECT_NAME(factory)).first;
            const unsigned rank = gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory));
            ranks_[name] = rank;
            const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
            CoderInfo coder;
            coder.name = name;
            // The class is a path of words such as Codec/Decoder/Video/Hardware, so a substring
            // search is enough.
            coder.hardware = klass != nullptr && std::strstr(klass, "Hardware") != nullptr;
            coder.experimental = rank == GST_RANK_NONE;
            const TemplateCodecs found = CodecsOfTemplates(factory, listing.direction);
            for (const std::string& codecId : found.codecIds) {
                // Creates the codec on first sight, in either direction; a codec met only among
                // encoders keeps an empty decoder list.
                Codec& codec = codecs_[codecId];
                (listing.decoders ? codec.decoders : codec.encoders).push_back(coder);
            }
            for (const std::string& mediaType : found.unknownTypes)
                AddUnknown(unknown, mediaType, name);
        }
        gst_plugin_feature_list_free(factories);
        // Sorts the media types only; the elements within each type stay in order of preference.
        std::sort(unknown.begin(), unknown.end(),
                  [](const UnknownMediaType& a, const UnknownMediaType& b) { return a.mediaType < b.mediaType; });
    }
    // The map iterates in ascending key order, which gives CodecIds its promised order without a
    // sort.
    for (const auto& [codecId, codec] : codecs_)
        codecIds_.push_back(codecId);
}

// An unknown codec id and a known one without coders in this direction both give an empty list;
// Knows tells them apart.
CoderList GStreamerRegistry::Coders(std::string_view codecId, CoderDirection direction) const
{
    const auto found = codecs_.find(codecId);
    if (found == codecs_.end())
        return {};
    return direction == CoderDirection::Decoder ? CoderList(found->second.decoders) : CoderList(found->second.encoders);
}

bool GStreamerRegistry::Knows(std::string_view codecId) const { return codecs_.find(codecId) != codecs_.end(); }

// Looks through every codec's list, as there is no index by element. The result is ascending
// because the map is.
std::vector<std::string> GStreamerRegistry::CodecsOf(std::string_view element, CoderDirection direction) const
{
    std::vector<std::string> codecIds;
    for (const auto& [codecId, codec] : codecs_) {
        const std::vector<CoderInfo>& coders = direction == CoderDirection::Decoder ? codec.decoders : codec.encoders;
        if (std::any_of(coders.begin(), coders.end(), [&](const CoderInfo& coder) { return coder.name == element; }))
            codecIds.push_back(codecId);
    }
    return codecIds;
}

// NONE may therefore mean an unlisted element or a listed one of that rank.
unsigned GStreamerRegistry::Rank(std::string_view element) const
{
    const auto found = ranks_.find(element);
    return found == ranks_.end() ? unsigned{GST_RANK_NONE} : found->second;
}

const std::vector<UnknownMediaType>& GStreamerRegistry::UnknownMediaTypes(CoderDirection direction) const
{
    return direction == CoderDirection::Decoder ? unknownDecoderTypes_ : unknownEncoderTypes_;
}

// Codecs without coders in this direction are skipped, so the policy object is not called for
// them. The names are copied into strings of their own, so what is passed on does not depend on
// the registry's lifetime.
void RegisterCoders(CodecPolicy& policy, const GStreamerRegistry& registry, CoderDirection direction)
{
    for (const std::string& codecId : registry.CodecIds()) {
        const CoderList coders = registry.Coders(codecId, direction);
        if (coders.empty())
            continue;
        std::vector<std::string> names;
        for (const CoderInfo& coder : coders)
            names.emplace_back(coder.name);
        policy.RegisterCoders(codecId, std::move(names));
    }
}

// The set folds repeats: an element listed under mp1, mp2 and mp3 appears once.
std::set<std::string, std::less<>> CoderNames(const GStreamerRegistry& registry, CoderDirection direction)
{
    std::set<std::string, std::less<>> names;
    for (const std::string& codecId : registry.CodecIds())
        for (const CoderInfo& coder : registry.Coders(codecId, direction))
            names.emplace(coder.name);
    return names;
}

} // namespace Dravik::Host
