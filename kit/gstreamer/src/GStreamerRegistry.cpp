/*
 * Answers which GStreamer element factories decode or encode a codec, by matching the caps of
 * their static pad templates against the codec table. A question about one codec reads only the
 * templates whose text may name its media types, and the answer is cached; a question across
 * codecs builds one table of everything, which then answers the single-codec questions too. Both
 * stores are filled on demand under one mutex and share the sorted factory lists and the set of
 * element names. The free functions at the end derive from the registry a catalogue with variant
 * ids, policy registrations and plain sets of names.
 */
#include <Dravik/Host/CodecVariants.h>
#include <Dravik/Host/GStreamerCodecCaps.h>
#include <Dravik/Host/GStreamerRegistry.h>

#include <gst/gst.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace Dravik::Host {
namespace {

// The plugins whose elements hand the coding to an outside codec library (gst-libav's "libav" to FFmpeg), or to a
// vendor's codec library or a device's firmware as a whole; sorted, for the binary search. va, vaapi, nvcodec
// and v4l2codecs are not among them: GStreamer parses the stream itself and the device only decodes what it is
// given, as FFmpeg's hardware decode paths do.
constexpr std::string_view WRAPPING_PLUGINS[] = {
    "a52dec",       "amfcodec",   "amrnb",      "amrwbdec",   "aom",
    "bz2",          "dav1d",      "de265",      "dtsdec",     "dv",
    "faac",         "faad",       "fdkaac",     "flac",       "fluidsynthmidi",
    "gdkpixbuf",    "gme",        "gsm",        "ivorbisdec", "jpeg",
    "kate",         "lame",       "ldac",       "libav",      "modplug",
    "mpeg2dec",     "mpeg2enc",   "mpg123",     "msdk",       "musepack",
    "omx",          "openaptx",   "openexr",    "openh264",   "openjpeg",
    "openmpt",      "opus",       "png",        "qsv",        "rav1e",
    "rsvg",         "sbc",        "sid",        "sndfile",    "speex",
    "svtav1",       "svthevcenc", "teletext",   "theora",     "twolame",
    "video4linux2", "voaacenc",   "voamrwbenc", "vorbis",     "vpx",
    "wavpack",      "webp",       "wildmidi",   "x264",       "x265",
};

// The comparison is strict, so a name listed twice fails just as one out of place does. It is
// constexpr so that the static_assert below can run it while compiling.
constexpr bool IsSorted(const std::string_view* first, const std::string_view* last)
{
    // Each step compares a name with its right neighbour, so the loop ends one short of the last
    // name, which has none.
    for (const std::string_view* at = first; at + 1 < last; ++at)
        if (!(at[0] < at[1]))
            return false;
    return true;
}
static_assert(IsSorted(std::begin(WRAPPING_PLUGINS), std::end(WRAPPING_PLUGINS)),
              "the binary search needs them sorted");

bool WrapsALibrary(GstElementFactory* factory)
{
    // The name is null for a feature that belongs to no plugin; such a factory does not count as a
    // wrapper.
    const gchar* plugin = gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(factory));
    return plugin != nullptr &&
           std::binary_search(std::begin(WRAPPING_PLUGINS), std::end(WRAPPING_PLUGINS), std::string_view(plugin));
}

// Whether a codec id names video (or still images): the codecs whose streams a variant id may tell apart.
bool IsVideoCodec(std::string_view codecId)
{
    const std::vector<std::string> mediaTypes = MediaTypesOfCodec(codecId);
    // One matching media type is enough, and a codec without media types is not video. Searching
    // backwards from position 0 can only match at the start, so this tests a prefix:
    // "video/x-h264" gives 0 and passes, "audio/mpeg" gives npos and does not.
    return std::any_of(mediaTypes.begin(), mediaTypes.end(), [](const std::string& mediaType) {
        return mediaType.rfind("video/", 0) == 0 || mediaType.rfind("image/", 0) == 0;
    });
}

// One element factory's codecs from the pad templates of one direction, and the media types the table does not know.
struct TemplateCodecs {
    // In order of first appearance and without repeats, so a factory with several templates for
    // one codec is listed once under it.
    std::vector<std::string> codecIds;
    // Holds "ANY" for a template that accepts everything, and otherwise the names of structures
    // that gave no codec id.
    std::vector<std::string> unknownTypes;
};

// Walks the templates of one direction, splits their caps into single structures and asks the
// codec table about each. BuildWhole uses it because it needs all codecs of a factory; IsCoderOf
// is the shorter way for a single codec.
TemplateCodecs CodecsOfTemplates(GstElementFactory* factory, GstPadDirection direction)
{
    TemplateCodecs found;
    const auto addOnce = [](std::vector<std::string>& list, const std::string& item) {
        if (std::find(list.begin(), list.end(), item) == list.end())
            list.push_back(item);
    };
    // The list and its templates belong to the factory, so nothing of them is freed here.
    for (const GList* item = gst_element_factory_get_static_pad_templates(factory); item != nullptr;
         item = item->next) {
        auto* padTemplate = static_cast<GstStaticPadTemplate*>(item->data);
        if (padTemplate->direction != direction)
            continue;
        // Parses the template's text where that has not happened yet and returns a reference of
        // our own, dropped at the end of the round.
        GstCaps* caps = gst_static_pad_template_get_caps(padTemplate);
        // ANY caps have no structures to walk, so they are recorded by a word of their own instead
        // of passing unseen.
        if (gst_caps_is_any(caps)) {
            addOnce(found.unknownTypes, "ANY");
        } else {
            // Each structure on its own, so that one the table does not know is reported by its media type.
            for (guint at = 0; at < gst_caps_get_size(caps); ++at) {
                // The copy is a new caps object with just this structure, hence index 0 below and
                // an unref of its own.
                GstCaps* one = gst_caps_copy_nth(caps, at);
                const std::vector<std::string> codecIds = CodecIdsOfCaps(one);
                if (codecIds.empty())
                    addOnce(found.unknownTypes, gst_structure_get_name(gst_caps_get_structure(one, 0)));
                for (const std::string& codecId : codecIds)
                    addOnce(found.codecIds, codecId);
                // Released only now, because the structure's name belongs to it; addOnce has made
                // its own string by then.
                gst_caps_unref(one);
            }
        }
        gst_caps_unref(caps);
    }
    return found;
}

// Groups elements under their media type, in order of arrival; BuildWhole sorts the groups
// afterwards. An element is appended without a check for repeats, which holds because a factory's
// unknownTypes name a type only once.
void AddUnknown(std::vector<UnknownMediaType>& unknown, const std::string& mediaType, const std::string& element)
{
    auto known = std::find_if(unknown.begin(), unknown.end(),
                              [&](const UnknownMediaType& type) { return type.mediaType == mediaType; });
    if (known == unknown.end())
        known = unknown.insert(unknown.end(), UnknownMediaType{mediaType, {}});
    known->elements.push_back(element);
}

// Whether a template's caps may name one of mediaTypes: a structure's name is written out in its caps' text, so a
// template whose text holds none of them cannot meet the codec and is not parsed.
bool MayName(const GstStaticPadTemplate& padTemplate, const std::vector<std::string>& mediaTypes)
{
    // A hit is only a hint, since strstr also finds a name inside a longer one, as "video/mpeg" in
    // "video/mpegts"; IsCoderOf settles it on the parsed caps. A template without text proves
    // nothing, so it has to be parsed.
    const char* text = padTemplate.static_caps.string;
    return text == nullptr || std::any_of(mediaTypes.begin(), mediaTypes.end(), [&](const std::string& mediaType) {
               return std::strstr(text, mediaType.c_str()) != nullptr;
           });
}

// Whether the factory is a coder of codecId by the templates of one direction, as CodecsOfTemplates would find.
bool IsCoderOf(GstElementFactory* factory, GstPadDirection direction, std::string_view codecId,
               const std::vector<std::string>& mediaTypes)
{
    for (const GList* item = gst_element_factory_get_static_pad_templates(factory); item != nullptr;
         item = item->next) {
        // The direction is compared first because it is cheap, the text next, and only what passes
        // both pays for parsing caps.
        auto* padTemplate = static_cast<GstStaticPadTemplate*>(item->data);
        if (padTemplate->direction != direction || !MayName(*padTemplate, mediaTypes))
            continue;
        GstCaps* caps = gst_static_pad_template_get_caps(padTemplate);
        bool found = false;
        // Stops at the first structure that names the codec. ANY caps never make a coder, in line
        // with CodecsOfTemplates, which files them under unknown types.
        for (guint at = 0; !found && !gst_caps_is_any(caps) && at < gst_caps_get_size(caps); ++at) {
            GstCaps* one = gst_caps_copy_nth(caps, at);
            const std::vector<std::string> codecIds = CodecIdsOfCaps(one);
            found = std::find(codecIds.begin(), codecIds.end(), codecId) != codecIds.end();
            gst_caps_unref(one);
        }
        // Released before the result is looked at, so that the early return leaks no reference.
        gst_caps_unref(caps);
        if (found)
            return true;
    }
    return false;
}

} // namespace

// The lazily filled state behind the registry. Its methods take no lock themselves: callers hold
// the mutex, which is not recursive, for as long as anything may still be built. It cannot be
// copied, as it owns the factory lists and its coders view strings in its own name set.
struct GStreamerRegistry::Views {
    Views() = default;
    Views(const Views&) = delete;
    Views& operator=(const Views&) = delete;
    ~Views()
    {
        // Drops the references to the factories along with the list. A direction nobody asked
        // about is still null, which is an empty list.
        for (GList* listed : factories)
            gst_plugin_feature_list_free(listed);
    }

    // Each direction's factories in GStreamer's order, read on that direction's first question.
    GList* Factories(CoderDirection direction)
    {
        // A reference to the slot, so that the assignment below is what caches the list. The
        // minimum rank of NONE keeps in the elements that autoplugging ignores, which CoderOf
        // marks as experimental.
        GList*& listed = factories[Index(direction)];
        if (listed == nullptr)
            // GStreamer's own order of preference, the one decodebin sorts by: rank descending, then name.
            listed = g_list_sort(gst_element_factory_list_get_elements(direction == CoderDirection::Decoder
                                                                           ? GST_ELEMENT_FACTORY_TYPE_DECODER
                                                                           : GST_ELEMENT_FACTORY_TYPE_ENCODER,
                                                                       GST_RANK_NONE),
                                 gst_plugin_feature_rank_compare_func);
        return listed;
    }

    // Describes a factory once; the result is cheap to copy into the list of each codec the
    // factory serves.
    CoderInfo CoderOf(GstElementFactory* factory)
    {
        CoderInfo coder;
        // The coder views the string inside the set instead of the factory's own name. An insert
        // of a known name returns the node already there, so repeated calls for one factory share
        // it.
        coder.name = *names.insert(GST_OBJECT_NAME(factory)).first;
        const unsigned rank = gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory));
        // The class is a path of words such as "Codec/Decoder/Video/Hardware"; finding "Hardware"
        // anywhere in it is enough, and a factory without a class counts as software.
        const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        coder.hardware = klass != nullptr && std::strstr(klass, "Hardware") != nullptr;
        coder.wrapper = WrapsALibrary(factory);
        coder.experimental = rank == GST_RANK_NONE;
        return coder;
    }

    // One codec's coders in one direction, from the factories whose templates may name its media types.
    const std::vector<CoderInfo>& OneCodec(std::string_view codecId, CoderDirection direction)
    {
        // Each direction has its own cache. The map does not move its nodes, so a returned
        // reference stays good while other codecs are added.
        auto& known = byCodec[Index(direction)];
        const auto found = known.find(codecId);
        if (found != known.end())
            return found->second;
        // The entry is made before anything is known about the codec, so an id without media types
        // or without coders is remembered as empty and not searched again.
        std::vector<CoderInfo>& coders = known[std::string(codecId)];
        const std::vector<std::string> mediaTypes = MediaTypesOfCodec(codecId);
        if (mediaTypes.empty())
            return coders;
        // A decoder takes the coded stream in at its sink pad, an encoder gives it out at its
        // source pad; the other side is raw media.
        const GstPadDirection side = direction == CoderDirection::Decoder ? GST_PAD_SINK : GST_PAD_SRC;
        // Walking the sorted list is what puts the coders in order of preference; nothing sorts
        // them later.
        for (GList* item = Factories(direction); item != nullptr; item = item->next) {
            auto* factory = static_cast<GstElementFactory*>(item->data);
            if (IsCoderOf(factory, side, codecId, mediaTypes))
                coders.push_back(CoderOf(factory));
        }
        return coders;
    }

    CoderList CodersOf(std::string_view codecId, CoderDirection direction)
    {
        // Before the whole table exists, only this codec is searched for. BuildWhole leaves
        // byCodec alone, so lists taken from there earlier remain intact after the switch.
        if (!whole)
            return CoderList(OneCodec(codecId, direction));
        const auto found = codecs.find(codecId);
        if (found == codecs.end())
            return {};
        return direction == CoderDirection::Decoder ? CoderList(found->second.decoders)
                                                    : CoderList(found->second.encoders);
    }

    // A choice between decoders exists for the codec's streams, so a variant's policy can say something.
    bool HasVariants(std::string_view codecId)
    {
        // The media type test comes first, so that an audio codec does not cause a search for
        // decoders. With a single decoder there is nothing to choose, and its variants do not
        // exist for the registry.
        return IsVideoCodec(codecId) && CodersOf(codecId, CoderDirection::Decoder).size() > 1;
    }

    // Reads all factories of both directions into the tables. To be called with the mutex held and
    // only while whole is false, as a second run would append every coder again.
    void BuildWhole()
    {
        for (const CoderDirection direction : {CoderDirection::Decoder, CoderDirection::Encoder}) {
            const bool decoders = direction == CoderDirection::Decoder;
            std::vector<UnknownMediaType>& unknown = decoders ? unknownDecoderTypes : unknownEncoderTypes;
            for (GList* item = Factories(direction); item != nullptr; item = item->next) {
                auto* factory = static_cast<GstElementFactory*>(item->data);
                const CoderInfo coder = CoderOf(factory);
                // The rank as it stands now. A change made later, as by ApplyRanks, does not show
                // in what Rank answers.
                ranks[std::string(coder.name)] = gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory));
                const TemplateCodecs found = CodecsOfTemplates(factory, decoders ? GST_PAD_SINK : GST_PAD_SRC);
                for (const std::string& codecId : found.codecIds) {
                    // Creates the entry from either direction, so a codec with encoders only is
                    // listed too, with no decoders.
                    Codec& codec = codecs[codecId];
                    (decoders ? codec.decoders : codec.encoders).push_back(coder);
                }
                for (const std::string& mediaType : found.unknownTypes)
                    AddUnknown(unknown, std::string(mediaType), std::string(coder.name));
            }
            // Arrival order follows the ranks of the elements; sorting by media type makes the
            // report independent of them.
            std::sort(unknown.begin(), unknown.end(),
                      [](const UnknownMediaType& a, const UnknownMediaType& b) { return a.mediaType < b.mediaType; });
        }
        // The map iterates in ascending order, so codecIds comes out sorted and without repeats.
        for (const auto& [codecId, codec] : codecs)
            codecIds.push_back(codecId);
        // Set last, as it sends CodersOf to codecs and lets Whole skip the building from here on.
        whole = true;
    }

    // The slot of a direction in both factories and byCodec.
    static std::size_t Index(CoderDirection direction) { return direction == CoderDirection::Decoder ? 0 : 1; }

    // Both lists keep GStreamer's order of preference, as BuildWhole appends in the order of
    // Factories.
    struct Codec {
        std::vector<CoderInfo> decoders;
        std::vector<CoderInfo> encoders;
    };

    std::mutex mutex; // guards the building; what is built is never changed after
    // Owned by this object, by Index; null until the direction is first asked for.
    GList* factories[2] = {nullptr, nullptr};
    std::set<std::string, std::less<>> names; // the element names the coders view; nodes never move
    std::map<std::string, std::vector<CoderInfo>, std::less<>> byCodec[2]; // of the codecs asked for before the whole
    bool whole = false;
    std::map<std::string, Codec, std::less<>> codecs;
    std::vector<std::string> codecIds;
    // By element name, for decoders and encoders alike.
    std::map<std::string, unsigned, std::less<>> ranks;
    std::vector<UnknownMediaType> unknownDecoderTypes;
    std::vector<UnknownMediaType> unknownEncoderTypes;
};

// Costs no look at GStreamer's registry; the first question does that work.
GStreamerRegistry::GStreamerRegistry() : views_(std::make_unique<Views>()) {}

// Only the pointer moves, so the tables keep their addresses and references into them stay good.
// The registry moved from has no views left and must not be asked anything.
GStreamerRegistry::GStreamerRegistry(GStreamerRegistry&&) noexcept = default;

GStreamerRegistry& GStreamerRegistry::operator=(GStreamerRegistry&&) noexcept = default;

// Defaulted here and not in the class, because the unique_ptr can only delete Views where that
// type is complete.
GStreamerRegistry::~GStreamerRegistry() = default;

// Builds on first use, and has later or concurrent callers wait for the lock. The reference is
// read after the lock is gone, which works because nothing in the whole table changes once it is
// built.
const GStreamerRegistry::Views& GStreamerRegistry::Whole() const
{
    const std::lock_guard<std::mutex> lock(views_->mutex);
    if (!views_->whole)
        views_->BuildWhole();
    return *views_;
}

const std::vector<std::string>& GStreamerRegistry::CodecIds() const { return Whole().codecIds; }

CoderList GStreamerRegistry::Coders(std::string_view codecId, CoderDirection direction) const
{
    // Held across both steps for a variant, since HasVariants and CodersOf may each fill the
    // cache.
    const std::lock_guard<std::mutex> lock(views_->mutex);
    if (!IsVariantId(codecId))
        return views_->CodersOf(codecId, direction);
    // A variant's coders are its codec's, where the catalogue names the variant.
    const std::string_view base = BaseCodecId(codecId);
    // A variant of a codec with one decoder gets an empty list, for encoders as well, since
    // HasVariants looks at decoders in both cases.
    return views_->HasVariants(base) ? views_->CodersOf(base, direction) : CoderList();
}

bool GStreamerRegistry::Knows(std::string_view codecId) const
{
    // Each call takes and releases the lock by itself; the encoders are only asked for where no
    // decoder was found.
    return !Coders(codecId, CoderDirection::Decoder).empty() || !Coders(codecId, CoderDirection::Encoder).empty();
}

// Searches the coders of every codec for the element's name. The result holds plain codec ids in
// ascending order, no variants, and is empty for an unknown element.
std::vector<std::string> GStreamerRegistry::CodecsOf(std::string_view element, CoderDirection direction) const
{
    std::vector<std::string> codecIds;
    for (const auto& [codecId, codec] : Whole().codecs) {
        const std::vector<CoderInfo>& coders = direction == CoderDirection::Decoder ? codec.decoders : codec.encoders;
        if (std::any_of(coders.begin(), coders.end(), [&](const CoderInfo& coder) { return coder.name == element; }))
            codecIds.push_back(codecId);
    }
    return codecIds;
}

unsigned GStreamerRegistry::Rank(std::string_view element) const
{
    const Views& views = Whole();
    const auto found = views.ranks.find(element);
    // An element the registry has not seen reads as NONE, the same as one that is registered with
    // that rank.
    return found == views.ranks.end() ? unsigned{GST_RANK_NONE} : found->second;
}

const std::vector<UnknownMediaType>& GStreamerRegistry::UnknownMediaTypes(CoderDirection direction) const
{
    const Views& views = Whole();
    return direction == CoderDirection::Decoder ? views.unknownDecoderTypes : views.unknownEncoderTypes;
}

// All codec ids plus the variant ids the registry knows. CodecIds builds the whole table first, so
// the questions to Knows are mere look-ups.
std::vector<std::string> CatalogueOf(const GStreamerRegistry& registry)
{
    std::vector<std::string> catalogue;
    for (const std::string& codecId : registry.CodecIds()) {
        catalogue.push_back(codecId);
        for (const std::string_view suffix : VariantSuffixes())
            if (registry.Knows(codecId + std::string(suffix)))
                catalogue.push_back(codecId + std::string(suffix));
    }
    // Variants were put right behind their codec, while another codec's id may belong between the
    // two.
    std::sort(catalogue.begin(), catalogue.end());
    return catalogue;
}

void RegisterCoders(CodecPolicy& policy, const GStreamerRegistry& registry, CoderDirection direction)
{
    for (const std::string& codecId : CatalogueOf(registry)) {
        const CoderList coders = registry.Coders(codecId, direction);
        // The catalogue covers both directions, so an id may have coders only in the other one; it
        // is then not registered for this one.
        if (coders.empty())
            continue;
        std::vector<std::string> names;
        for (const CoderInfo& coder : coders)
            names.emplace_back(coder.name);
        policy.RegisterCoders(codecId, std::move(names));
    }
}

std::set<std::string, std::less<>> CoderNames(const GStreamerRegistry& registry, CoderDirection direction)
{
    // A set, because an element that serves several codecs turns up once for each. Variants need
    // no visit, as their coders are their codec's.
    std::set<std::string, std::less<>> names;
    for (const std::string& codecId : registry.CodecIds())
        for (const CoderInfo& coder : registry.Coders(codecId, direction))
            names.emplace(coder.name);
    return names;
}

} // namespace Dravik::Host
