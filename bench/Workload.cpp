/*
 * Builds the benchmarks' input data in memory and hands out one shared instance per size.
 * CodecWorkload and DisabledListWorkload each look the size up in a cache of their own and run the
 * matching builder on a miss. A codec workload grows from ids to two policies, then to prepared
 * keys and texts, and last to the store, each step reading what earlier ones filled. Callers get a
 * reference to the cached object, so a change made through it is seen by the next caller asking
 * for that size.
 */
#include "Workload.h"

#include <cstdio>
#include <map>
#include <memory>

namespace CodecPolicyBench {
namespace {

const char* const PREFIX = "Decoders/";

// Fixed width, so that every catalogue size has keys of the same length.
std::string CodecId(std::size_t index)
{
    // Index 12 gives codec0000012. Seven digits are a minimum, so ids grow longer from index
    // 10000000 on; even 20 digits fit in the buffer.
    char id[32];
    std::snprintf(id, sizeof id, "codec%07zu", index);
    return id;
}

template <typename Container> std::string SpaceJoined(const Container& entries)
{
    std::string text;
    for (const std::string& entry : entries) {
        // Compares addresses, not texts, so that a later entry equal to the first still gets its
        // separator. With no entries the body is skipped and begin() is not dereferenced.
        if (&entry != &*entries.begin())
            text += ' ';
        text += entry;
    }
    return text;
}

PreparedCodec Prepare(const std::string& codecId)
{
    PreparedCodec codec;
    codec.orderKey = PREFIX + std::string("Order/") + codecId;
    codec.disabledKey = PREFIX + std::string("Disabled/") + codecId;
    codec.exclusiveKey = PREFIX + std::string("Exclusive/") + codecId;
    return codec;
}

CodecAspects Aspects(std::size_t index, bool second)
{
    const std::vector<std::string> coders{"hw_vaapi", "hw_cuda", "native", "libfast", "sw_generic"};
    CodecAspects aspects;
    if (second) {
        aspects.order.assign(coders.rbegin(), coders.rend());
        aspects.disabled = {coders[0], coders[3]};
    } else {
        aspects.order = coders;
        aspects.disabled = {coders[1], coders[4]};
    }
    // Codec 0 gets "native" in the first policy and none in the second, codec 1 the other way
    // round, so each codec's exclusive text differs between the two.
    aspects.exclusive = index % 2 == (second ? 1u : 0u) ? coders[2] : "";
    return aspects;
}

// Each structure is built in one pass of its own, so that its blocks lie
// together on the heap as a long-lived host's would, not interleaved with the
// others'.
std::unique_ptr<Workload> BuildCodecWorkload(std::size_t codecs)
{
    auto workload = std::make_unique<Workload>();
    workload->prefix = PREFIX;
    for (std::size_t index = 0; index < codecs; ++index)
        workload->codecIds.push_back(CodecId(index));
    for (int policy = 0; policy < 2; ++policy) {
        workload->policies[policy].codecs.reserve(codecs);
        for (std::size_t index = 0; index < codecs; ++index)
            workload->policies[policy].codecs.push_back(Aspects(index, policy == 1));
    }

    workload->prepared.reserve(codecs);
    for (std::size_t index = 0; index < codecs; ++index) {
        const CodecAspects& first = workload->policies[0].codecs[index];
        const CodecAspects& second = workload->policies[1].codecs[index];
        PreparedCodec codec = Prepare(workload->codecIds[index]);
        codec.orderEntries = first.order;
        codec.disabledEntries.assign(first.disabled.begin(), first.disabled.end());
        codec.orderText[0] = SpaceJoined(first.order);
        codec.orderText[1] = SpaceJoined(second.order);
        codec.disabledText[0] = SpaceJoined(first.disabled);
        codec.disabledText[1] = SpaceJoined(second.disabled);
        workload->prepared.push_back(std::move(codec));
    }

    // Three keys per codec is the upper bound. Four codecs store ten values: four orders, four
    // disabled lists, and exclusives for codecs 0 and 2 only.
    workload->stored.values.reserve(3 * codecs);
    for (std::size_t index = 0; index < codecs; ++index) {
        const PreparedCodec& codec = workload->prepared[index];
        workload->stored.values.emplace(codec.orderKey, codec.orderText[0]);
        workload->stored.values.emplace(codec.disabledKey, codec.disabledText[0]);
        if (!workload->policies[0].codecs[index].exclusive.empty())
            workload->stored.values.emplace(codec.exclusiveKey, workload->policies[0].codecs[index].exclusive);
    }
    return workload;
}

std::unique_ptr<Workload> BuildDisabledListWorkload(std::size_t entries)
{
    auto workload = std::make_unique<Workload>();
    workload->prefix = PREFIX;
    const std::string codecId = CodecId(0);
    workload->codecIds.push_back(codecId);
    PreparedCodec codec = Prepare(codecId);
    for (std::size_t index = 0; index < entries; ++index)
        codec.disabledEntries.push_back("coder" + std::to_string(index));
    // Must come before the move below, which empties codec. The order entries, the prepared texts
    // and both policies stay unfilled in this workload.
    workload->stored.values[codec.disabledKey] = SpaceJoined(codec.disabledEntries);
    workload->prepared.push_back(std::move(codec));
    return workload;
}

template <typename Build>
Workload& Cached(std::map<std::size_t, std::unique_ptr<Workload>>& cache, std::size_t size, Build build)
{
    // A new size inserts a null pointer, which marks it as not yet built. Should build throw, the
    // null stays and the next call tries again.
    std::unique_ptr<Workload>& workload = cache[size];
    if (!workload)
        workload = build(size);
    return *workload;
}

} // namespace

Workload& CodecWorkload(std::size_t codecs)
{
    static std::map<std::size_t, std::unique_ptr<Workload>> cache;
    return Cached(cache, codecs, BuildCodecWorkload);
}

Workload& DisabledListWorkload(std::size_t entries)
{
    static std::map<std::size_t, std::unique_ptr<Workload>> cache;
    return Cached(cache, entries, BuildDisabledListWorkload);
}

} // namespace CodecPolicyBench
