/*
 * Walks libavcodec's coder list once and turns it into two parallel vectors, sorted codec ids and
 * their coders, which lookups then search by bisection. The constructor counts coders per codec in
 * CodecSlots and remembers each coder with its slot number, then names and sorts the slots from
 * the codec descriptors, and last deals the remembered coders out to their sorted places. Coders
 * and Knows rely on that byte order. UseAsCatalogue and RegisterCoders hand the finished index to
 * the codec catalogue and to a policy object.
 */
#include <Dravik/Host/FFmpegRegistry.h>

#include <Dravik/Conf/CodecCatalogue.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Dravik::Host {

namespace {

// The codec ids seen in the framework's list, found by id through a small
// open-addressed table: the one pass over the list stays cheap.
class CodecSlots {
public:
    // Stands for an empty table cell, a failed Find and a slot without a place in the registry.
    static constexpr std::uint32_t NONE = UINT32_MAX;

    struct Slot {
        AVCodecID id = AV_CODEC_ID_NONE;
        std::uint32_t decoders = 0;
        std::uint32_t encoders = 0;
        std::uint32_t place = NONE; // its index among the registry's codec ids
        const char* name = nullptr; // the codec descriptor's, when it has one
    };

    // The members are initialised before this body runs, so this reserves 512 slots, as many as a
    // table of 1024 cells takes before it grows.
    CodecSlots() { slots_.reserve(table_.size() / 2); }

    // The slot of id, added on first sight.
    std::uint32_t Add(AVCodecID id)
    {
        std::size_t index = Hash(id);
        // Linear probing ends because at least half the cells are empty.
        for (; table_[index] != NONE; index = Next(index))
            if (slots_[table_[index]].id == id)
                return table_[index];
        // Keeps the table at most half full: with 1024 cells the 513th id makes 1026 > 1024 and
        // doubles it. The index found above belongs to the old size, so the insertion starts over.
        if (2 * (slots_.size() + 1) > table_.size()) {
            Grow();
            return Add(id);
        }
        table_[index] = static_cast<std::uint32_t>(slots_.size());
        slots_.push_back({id, 0, 0, NONE, nullptr});
        return table_[index];
    }

    // The slot of id, or NONE.
    std::uint32_t Find(AVCodecID id) const
    {
        for (std::size_t index = Hash(id); table_[index] != NONE; index = Next(index))
            if (slots_[table_[index]].id == id)
                return table_[index];
        return NONE;
    }

    // Slot numbers stay valid while ids are added, but references to single slots may not, since
    // the vector can reallocate.
    std::vector<Slot>& Slots() { return slots_; }

private:
    std::size_t Hash(AVCodecID id) const
    {
        const auto mixed = static_cast<std::uint32_t>(id) * 2654435761U; // Knuth's multiplicative hash
        // The mask works as a modulo only while the table size is a power of two; 1024 and its
        // doublings are.
        return static_cast<std::size_t>(mixed >> 16U) & (table_.size() - 1);
    }

    std::size_t Next(std::size_t index) const { return (index + 1) & (table_.size() - 1); }

    // Rebuilds only the table. The slots keep their numbers, so those already handed out by Add
    // remain right.
    void Grow()
    {
        table_.assign(2 * table_.size(), NONE);
        for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
            std::size_t index = Hash(slots_[slot].id);
            while (table_[index] != NONE)
                index = Next(index);
            table_[index] = static_cast<std::uint32_t>(slot);
        }
    }

    std::vector<std::uint32_t> table_ = std::vector<std::uint32_t>(1024, NONE);
    std::vector<Slot> slots_;
};

// The first eight bytes of a name as one number that sorts as the bytes do.
std::uint64_t SortPrefix(const char* name)
{
    std::uint64_t prefix = 0;
    std::size_t index = 0;
    for (; index < 8 && name[index] != '\0'; ++index)
        prefix = (prefix << 8U) | static_cast<unsigned char>(name[index]);
    // Pads a short name with zero bytes on the right, so that it sorts before its extensions:
    // "h264" gives 0x6832363400000000. An empty name returns early because shifting by 64 bits is
    // undefined.
    return index == 0 ? 0 : prefix << (8U * (8 - index));
}

CoderInfo DescribeCoder(const AVCodec& coder)
{
    return {coder.name, (coder.capabilities & AV_CODEC_CAP_HARDWARE) != 0,
            (coder.capabilities & AV_CODEC_CAP_HYBRID) != 0, coder.wrapper_name != nullptr,
            (coder.capabilities & AV_CODEC_CAP_EXPERIMENTAL) != 0};
}

// A static list, so that the reference outlives the call.
const std::vector<CoderInfo>& NoCoders()
{
    static const std::vector<CoderInfo> none;
    return none;
}

} // namespace

FFmpegRegistry::FFmpegRegistry()
{
    struct Seen {
        const AVCodec* coder;
        std::uint32_t slot;
        bool decoder;
    };
    CodecSlots slots;
    std::vector<CodecSlots::Slot>& slotList = slots.Slots();
    std::vector<Seen> seen;
    seen.reserve(1024);
    void* iteration = nullptr;
    while (const AVCodec* coder = av_codec_iterate(&iteration)) {
        const std::uint32_t slot = slots.Add(coder->id);
        const bool decoder = av_codec_is_decoder(coder) != 0;
        // Whatever is not a decoder counts as an encoder, here and in the last pass.
        ++(decoder ? slotList[slot].decoders : slotList[slot].encoders);
        seen.push_back({coder, slot, decoder});
    }

    // A codec id is its descriptor's name; a codec without a descriptor has no
    // name to keep a policy under. The descriptors are walked in order, which
    // is cheaper than looking each one up.
    struct Named {
        std::uint64_t prefix;
        std::uint32_t slot;
    };
    std::vector<Named> named;
    named.reserve(slotList.size());
    for (const AVCodecDescriptor* descriptor = avcodec_descriptor_next(nullptr); descriptor != nullptr;
         descriptor = avcodec_descriptor_next(descriptor))
        if (const std::uint32_t slot = slots.Find(descriptor->id); slot != CodecSlots::NONE) {
            slotList[slot].name = descriptor->name;
            named.push_back({SortPrefix(descriptor->name), slot});
        }
    // Most comparisons need only the prefixes; strcmp settles ties such as "adpcm_ima_qt" and
    // "adpcm_ima_wav", which share their first eight bytes. Both compare unsigned bytes, as
    // std::string does, so the binary searches below agree with this order.
    std::sort(named.begin(), named.end(), [&](const Named& a, const Named& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix
                                    : std::strcmp(slotList[a.slot].name, slotList[b.slot].name) < 0;
    });

    codecIds_.reserve(named.size());
    codecs_.resize(named.size());
    for (std::size_t index = 0; index < named.size(); ++index) {
        CodecSlots::Slot& slot = slotList[named[index].slot];
        codecIds_.emplace_back(slot.name);
        codecs_[index].decoders.reserve(slot.decoders);
        codecs_[index].encoders.reserve(slot.encoders);
        // Links the slot to its sorted position. Slots without a descriptor are not in named and
        // keep NONE.
        slot.place = static_cast<std::uint32_t>(index);
    }
    // Goes through the coders in the order they were listed, which keeps the framework's
    // preference within each codec; those whose codec has no place are dropped.
    for (const Seen& coder : seen)
        if (const std::uint32_t index = slotList[coder.slot].place; index != CodecSlots::NONE)
            (coder.decoder ? codecs_[index].decoders : codecs_[index].encoders).push_back(DescribeCoder(*coder.coder));
}

const FFmpegRegistry& FFmpegRegistry::Shared()
{
    static const FFmpegRegistry registry;
    return registry;
}

const std::vector<CoderInfo>& FFmpegRegistry::Coders(std::string_view codecId, CoderDirection direction) const
{
    const auto found = std::lower_bound(codecIds_.begin(), codecIds_.end(), codecId,
                                        [](const std::string& id, std::string_view wanted) { return id < wanted; });
    // lower_bound gives the first id not less than the wanted one, which may be a different id or
    // the end.
    if (found == codecIds_.end() || *found != codecId)
        return NoCoders();
    const Codec& codec = codecs_[static_cast<std::size_t>(found - codecIds_.begin())];
    return direction == CoderDirection::Decoder ? codec.decoders : codec.encoders;
}

bool FFmpegRegistry::Knows(std::string_view codecId) const
{
    // binary_search compares in both directions, so both parameters are views, to which the stored
    // strings convert.
    return std::binary_search(codecIds_.begin(), codecIds_.end(), codecId,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

void UseAsCatalogue(const FFmpegRegistry& registry) { Conf::SetAllCodecIds(registry.CodecIds()); }

void RegisterCoders(CodecPolicy& policy, const FFmpegRegistry& registry, CoderDirection direction)
{
    for (const std::string& codecId : registry.CodecIds()) {
        const std::vector<CoderInfo>& coders = registry.Coders(codecId, direction);
        // A codec with no coders in this direction is not registered with the policy at all.
        if (coders.empty())
            continue;
        std::vector<std::string> names;
        names.reserve(coders.size());
        for (const CoderInfo& coder : coders)
            names.push_back(coder.name);
        policy.RegisterCoders(codecId, std::move(names));
    }
}

} // namespace Dravik::Host
