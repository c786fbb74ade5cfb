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
    char id[32];
    std::snprintf(id, sizeof id, "codec%07zu", index);
    return id;
}

template <typename Container> std::string SpaceJoined(const Container& entries)
{
    std::string text;
    for (const std::string& entry : entries) {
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

std::unique_ptr<Workload> BuildCodecWorkload(std::size_t codecs)
{
    const std::vector<std::string> coders{"hw_vaapi", "hw_cuda", "native", "libfast", "sw_generic"};
    auto workload = std::make_unique<Workload>();
    workload->prefix = PREFIX;
    for (std::size_t index = 0; index < codecs; ++index) {
        const std::string codecId = CodecId(index);
        workload->codecIds.push_back(codecId);

        CodecAspects& first = workload->policies[0].codecs.emplace_back();
        first.order = coders;
        first.disabled = {coders[1], coders[4]};
        first.exclusive = index % 2 == 0 ? coders[2] : "";

        CodecAspects& second = workload->policies[1].codecs.emplace_back();
        second.order.assign(coders.rbegin(), coders.rend());
        second.disabled = {coders[0], coders[3]};
        second.exclusive = index % 2 == 1 ? coders[2] : "";

        PreparedCodec codec = Prepare(codecId);
        codec.orderEntries = first.order;
        codec.disabledEntries.assign(first.disabled.begin(), first.disabled.end());
        codec.orderText[0] = SpaceJoined(first.order);
        codec.orderText[1] = SpaceJoined(second.order);
        codec.disabledText[0] = SpaceJoined(first.disabled);
        codec.disabledText[1] = SpaceJoined(second.disabled);

        workload->stored.values[codec.orderKey] = codec.orderText[0];
        workload->stored.values[codec.disabledKey] = codec.disabledText[0];
        if (!first.exclusive.empty())
            workload->stored.values[codec.exclusiveKey] = first.exclusive;
        workload->prepared.push_back(std::move(codec));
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
    workload->stored.values[codec.disabledKey] = SpaceJoined(codec.disabledEntries);
    workload->prepared.push_back(std::move(codec));
    return workload;
}

template <typename Build>
Workload& Cached(std::map<std::size_t, std::unique_ptr<Workload>>& cache, std::size_t size, Build build)
{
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
