#include <Dravik/Host/FFmpegRegistry.h>

#include <Dravik/Host/CodecVariants.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
}

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace Dravik::Host {

namespace {

constexpr std::uint32_t NONE = UINT32_MAX;

// The framework's codec descriptors by codec id, in a small open-addressed
// table: the pass over the coders finds each coder's codec without a search.
class DescriptorIndex {
public:
    explicit DescriptorIndex(std::size_t descriptors) : table_(TableSize(descriptors)), mask_(table_.size() - 1) {}

    void Add(AVCodecID id, std::uint32_t place)
    {
        std::size_t at = Hash(id);
        while (table_[at].place != NONE)
            at = (at + 1) & mask_;
        table_[at] = {id, place};
    }

    // The place of id's descriptor, or NONE.
    std::uint32_t Find(AVCodecID id) const
    {
        for (std::size_t at = Hash(id);; at = (at + 1) & mask_)
            if (const Entry& entry = table_[at]; entry.id == id || entry.place == NONE)
                return entry.place;
    }

private:
    struct Entry {
        AVCodecID id = AV_CODEC_ID_NONE;
        std::uint32_t place = NONE;
    };

    // At most half full, so that a probe ends soon.
    static std::size_t TableSize(std::size_t descriptors)
    {
        std::size_t size = 16;
        while (size < 2 * descriptors)
            size *= 2;
        return size;
    }

    std::size_t Hash(AVCodecID id) const
    {
        const auto mixed = static_cast<std::uint32_t>(id) * 2654435761U; // Knuth's multiplicative hash
        return static_cast<std::size_t>(mixed >> 16U) & mask_;
    }

    std::vector<Entry> table_;
    std::size_t mask_;
};

// The first eight bytes of a name as one number that sorts as the bytes do.
std::uint64_t SortPrefix(std::string_view name)
{
    unsigned char bytes[8] = {};
    if (name.size() >= sizeof bytes)
        std::memcpy(bytes, name.data(), sizeof bytes);
    else
        std::memcpy(bytes, name.data(), name.size());
    std::uint64_t prefix = 0;
    for (const unsigned char byte : bytes)
        prefix = (prefix << 8U) | byte;
    return prefix;
}

CoderInfo DescribeCoder(const AVCodec& coder)
{
    return {coder.name, (coder.capabilities & AV_CODEC_CAP_HARDWARE) != 0,
            (coder.capabilities & AV_CODEC_CAP_HYBRID) != 0, coder.wrapper_name != nullptr,
            (coder.capabilities & AV_CODEC_CAP_EXPERIMENTAL) != 0};
}

// A device type that a decoder can be given: the suffix of its hardware path's name.
struct DeviceType {
    AVHWDeviceType type;
    std::string_view name;
};

// Adds to types the distinct device types that decoder accepts as a device
// context, in the framework's order; adds to bytes what their coder names
// need; returns how many it added.
std::uint32_t AddDeviceTypes(const AVCodec& decoder, std::vector<DeviceType>& types, std::size_t& bytes)
{
    const std::size_t first = types.size();
    const std::size_t decoderName = std::strlen(decoder.name);
    for (int index = 0; const AVCodecHWConfig* config = avcodec_get_hw_config(&decoder, index); ++index) {
        if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) == 0)
            continue;
        const char* name = av_hwdevice_get_type_name(config->device_type);
        if (name == nullptr || std::any_of(types.begin() + static_cast<std::ptrdiff_t>(first), types.end(),
                                           [&](const DeviceType& seen) { return seen.type == config->device_type; }))
            continue;
        types.push_back({config->device_type, name});
        bytes += decoderName + 1 + types.back().name.size();
    }
    return static_cast<std::uint32_t>(types.size() - first);
}

// Writes, right after decoder, its hardware paths on the count device types
// at types, their names from names on, which it leaves past the last name.
void WriteHardwarePaths(CoderInfo* decoder, const DeviceType* types, std::uint32_t count, char*& names)
{
    for (CoderInfo* path = decoder + 1; path != decoder + 1 + count; ++path, ++types) {
        // The same decoder on a device of its own: it needs that device, so it is not hybrid.
        *path = *decoder;
        const char* const start = names;
        names = std::copy(decoder->name.begin(), decoder->name.end(), names);
        *names++ = '+';
        names = std::copy(types->name.begin(), types->name.end(), names);
        path->name = std::string_view(start, static_cast<std::size_t>(names - start));
        path->hardware = true;
        path->hybrid = false;
    }
}

} // namespace

// One walk over the framework's coders counts them by codec and direction;
// the coders then go to one flat array, grouped by codec and direction, each
// group in the framework's order, each decoder followed by its hardware paths.
// Nothing is allocated per codec or per coder: the made names share one buffer.
FFmpegRegistry::FFmpegRegistry()
{
    std::vector<const AVCodecDescriptor*> descriptors;
    descriptors.reserve(1024);
    for (const AVCodecDescriptor* descriptor = avcodec_descriptor_next(nullptr); descriptor != nullptr;
         descriptor = avcodec_descriptor_next(descriptor))
        descriptors.push_back(descriptor);
    DescriptorIndex index(descriptors.size());
    for (std::size_t place = 0; place < descriptors.size(); ++place)
        index.Add(descriptors[place]->id, static_cast<std::uint32_t>(place));

    // A coder's group is 2 * its descriptor's place, plus 1 for an encoder. A
    // codec without a descriptor has no name to keep a policy under: its
    // coders are left out.
    // A decoder's hardware paths follow those of the decoders seen before it in deviceTypes.
    struct Seen {
        const AVCodec* coder;
        std::uint32_t group;
        std::uint32_t devices;
    };
    std::vector<Seen> seen;
    seen.reserve(1024);
    std::vector<DeviceType> deviceTypes;
    std::size_t madeBytes = 0;
    std::vector<std::uint32_t> groupStart(2 * descriptors.size() + 1, 0);
    void* iteration = nullptr;
    while (const AVCodec* coder = av_codec_iterate(&iteration))
        if (const std::uint32_t place = index.Find(coder->id); place != NONE) {
            const bool decoder = av_codec_is_decoder(coder) != 0;
            const std::uint32_t group = 2 * place + (decoder ? 0U : 1U);
            // A device gives frames of a hardware pixel format: only a video decoder takes one. A
            // wrapper (h264_qsv, h264_cuvid) is already a coder of its own device, listed as FFmpeg lists it.
            const std::uint32_t devices = decoder && coder->type == AVMEDIA_TYPE_VIDEO &&
                                                  coder->wrapper_name == nullptr &&
                                                  avcodec_get_hw_config(coder, 0) != nullptr
                                              ? AddDeviceTypes(*coder, deviceTypes, madeBytes)
                                              : 0;
            groupStart[group + 1] += 1 + devices;
            seen.push_back({coder, group, devices});
        }

    // The codec ids with a coder, sorted as plain numbers: each key is the
    // name's first bytes above its descriptor's place, so the keys are
    // distinct and sort as the bytes do. Only names whose first bytes tie
    // (adpcm_ima_...) are then compared whole.
    unsigned placeBits = 1;
    while ((std::size_t{1} << placeBits) < descriptors.size())
        ++placeBits;
    const std::uint64_t placeMask = (std::uint64_t{1} << placeBits) - 1;
    std::vector<std::string_view> names(descriptors.size());
    std::vector<std::uint64_t> keys;
    keys.reserve(descriptors.size());
    for (std::uint32_t place = 0; place < descriptors.size(); ++place) {
        if (groupStart[2 * place + 1] + groupStart[2 * place + 2] == 0)
            continue;
        names[place] = descriptors[place]->name;
        keys.push_back((SortPrefix(names[place]) & ~placeMask) | place);
    }
    std::sort(keys.begin(), keys.end());
    const auto byName = [&](std::uint64_t a, std::uint64_t b) { return names[a & placeMask] < names[b & placeMask]; };
    for (auto tie = keys.begin(); tie != keys.end();) {
        const std::uint64_t prefix = *tie & ~placeMask;
        const auto next =
            std::find_if(tie + 1, keys.end(), [&](std::uint64_t key) { return (key & ~placeMask) != prefix; });
        if (next - tie > 1)
            std::sort(tie, next, byName);
        tie = next;
    }

    for (std::size_t group = 1; group < groupStart.size(); ++group)
        groupStart[group] += groupStart[group - 1];
    codecIds_.reserve(keys.size());
    spans_.reserve(keys.size());
    for (const std::uint64_t key : keys) {
        const auto place = static_cast<std::size_t>(key & placeMask);
        codecIds_.push_back(names[place]);
        const std::uint32_t first = groupStart[2 * place];
        const std::uint32_t middle = groupStart[2 * place + 1];
        const std::uint32_t last = groupStart[2 * place + 2];
        // A choice of coders in either direction, for pictures: a policy may then tell their variants apart.
        const bool choice = middle - first > 1 || last - middle > 1;
        spans_.push_back({first, middle, last, choice && descriptors[place]->type == AVMEDIA_TYPE_VIDEO});
    }

    coders_.resize(seen.size() + deviceTypes.size());
    std::shared_ptr<std::string> made = madeBytes == 0 ? nullptr : std::make_shared<std::string>(madeBytes, '\0');
    char* nextName = made ? made->data() : nullptr;
    const DeviceType* nextDevice = deviceTypes.data();
    for (const Seen& coder : seen) {
        std::uint32_t& at = groupStart[coder.group];
        coders_[at] = DescribeCoder(*coder.coder);
        if (coder.devices != 0) {
            WriteHardwarePaths(&coders_[at], nextDevice, coder.devices, nextName);
            nextDevice += coder.devices;
        }
        at += 1 + coder.devices;
    }
    madeNames_ = std::move(made);
}

const FFmpegRegistry& FFmpegRegistry::Shared()
{
    static const FFmpegRegistry registry;
    return registry;
}

const FFmpegRegistry::Span* FFmpegRegistry::ExactSpanOf(std::string_view codecId) const
{
    const auto found = std::lower_bound(codecIds_.begin(), codecIds_.end(), codecId);
    if (found == codecIds_.end() || *found != codecId)
        return nullptr;
    return &spans_[static_cast<std::size_t>(found - codecIds_.begin())];
}

const FFmpegRegistry::Span* FFmpegRegistry::SpanOf(std::string_view codecId) const
{
    if (const Span* own = ExactSpanOf(codecId))
        return own;
    // Only a miss pays for the variant's suffix: a codec's own id is found as before.
    const std::string_view base = BaseCodecId(codecId);
    if (base.size() == codecId.size())
        return nullptr;
    const Span* span = ExactSpanOf(base);
    return span != nullptr && span->variants ? span : nullptr;
}

CoderList FFmpegRegistry::Coders(std::string_view codecId, CoderDirection direction) const
{
    const Span* span = SpanOf(codecId);
    if (span == nullptr)
        return {};
    return direction == CoderDirection::Decoder ? CoderList(coders_.data() + span->first, span->middle - span->first)
                                                : CoderList(coders_.data() + span->middle, span->last - span->middle);
}

bool FFmpegRegistry::Knows(std::string_view codecId) const { return SpanOf(codecId) != nullptr; }

bool FFmpegRegistry::HasVariants(std::string_view codecId) const
{
    const Span* span = ExactSpanOf(codecId);
    return span != nullptr && span->variants;
}

std::vector<std::string> CatalogueOf(const FFmpegRegistry& registry)
{
    // The suffixes in byte order, so that a codec's variant ids follow its own id as a sorted list has them.
    std::vector<std::string_view> suffixes = VariantSuffixes();
    std::sort(suffixes.begin(), suffixes.end());
    const std::vector<std::string_view>& codecIds = registry.CodecIds();
    std::vector<std::string> catalogue;
    catalogue.reserve(codecIds.size());
    for (const std::string_view codecId : codecIds) {
        catalogue.emplace_back(codecId);
        if (registry.HasVariants(codecId))
            for (const std::string_view suffix : suffixes)
                catalogue.push_back(std::string(codecId).append(suffix));
    }
    return catalogue;
}

void RegisterCoders(CodecPolicy& policy, const FFmpegRegistry& registry, CoderDirection direction)
{
    for (const std::string_view codecId : registry.CodecIds()) {
        const CoderList coders = registry.Coders(codecId, direction);
        if (coders.empty())
            continue;
        std::vector<std::string> names;
        names.reserve(coders.size());
        for (const CoderInfo& coder : coders)
            names.emplace_back(coder.name);
        if (registry.HasVariants(codecId))
            for (const std::string_view suffix : VariantSuffixes())
                policy.RegisterCoders(std::string(codecId).append(suffix), names);
        policy.RegisterCoders(std::string(codecId), std::move(names));
    }
}

} // namespace Dravik::Host
