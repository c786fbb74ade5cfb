/*
 * Turns the decoder policy of the codecs into GStreamer element ranks. RanksOfPolicy works out the
 * ranks each codec wants, merges them into one rank per element, and adds notes where the result
 * departs from the policy. It only computes; ApplyRanks sets the ranks in GStreamer, and
 * RankString writes the same list as text.
 */
#include <Dravik/Host/CodecVariants.h>
#include <Dravik/Host/PolicyRanks.h>

#include <gst/gst.h>

#include <algorithm>
#include <map>

namespace Dravik::Host {
namespace {

struct CodecRanks {
    std::string codecId;
    CoderSelection selection;
    std::map<std::string, unsigned, std::less<>> wanted; // the ranks this codec's policy asks of its decoders
};

// An entry with all three lists empty leaves the codec's ranks as they are.
bool SaysAnything(const CodecPolicyEntry& entry)
{
    return !entry.order.empty() || !entry.disabled.empty() || !entry.exclusive.empty();
}

CodecRanks WantedRanks(const std::string& codecId, const CodecPolicyEntry& entry, CoderList decoders,
                       const GStreamerRegistry& registry, const OtherFrameworkCoders* other)
{
    CodecRanks codec{codecId, SelectCoders(entry, decoders, other), {}};
    // Ordered candidates go above every other candidate of the codec, and high enough for decodebin to plug.
    unsigned top = GST_RANK_MARGINAL - 1;
    std::size_t ordered = 0;
    // Needs a pass of its own, as both top and the number of ordered coders must be final before a
    // rank is given. Only Default coders raise top, since the others get their rank from their
    // state.
    for (const CoderVerdict& verdict : codec.selection.coders) {
        if (verdict.state == CoderState::Default)
            top = std::max(top, registry.Rank(verdict.name));
        ordered += verdict.state == CoderState::Ordered ? 1 : 0;
    }
    for (const CoderVerdict& verdict : codec.selection.coders) {
        switch (verdict.state) {
        case CoderState::Exclusive:
            // Keeps the element's own rank where decodebin would already plug it, and lifts it to
            // MARGINAL otherwise.
            codec.wanted[verdict.name] = std::max<unsigned>(registry.Rank(verdict.name), GST_RANK_MARGINAL);
            break;
        case CoderState::Ordered:
            // An earlier place gives a higher rank: with two ordered coders and top at 256, place
            // 1 gets 258 and place 2 gets 257. Without any default coder top is MARGINAL - 1, so
            // the last place still reaches MARGINAL.
            codec.wanted[verdict.name] = top + static_cast<unsigned>(ordered - verdict.orderPlace + 1);
            break;
        case CoderState::Disabled:
            codec.wanted[verdict.name] = GST_RANK_NONE;
            break;
        case CoderState::PassedOver:
            // Passed over for an exclusive coder; an experimental one (rank NONE) already stays out.
            if (codec.selection.pinned)
                codec.wanted[verdict.name] = GST_RANK_NONE;
            break;
        case CoderState::Default:
            break;
        }
    }
    return codec;
}

// The order decodebin would try a codec's decoders in under these ranks: MARGINAL and above, rank descending, then
// name.
std::vector<std::string> OrderUnder(CoderList decoders, const std::map<std::string, unsigned, std::less<>>& ranks,
                                    const GStreamerRegistry& registry)
{
    std::vector<std::pair<unsigned, std::string>> ranked;
    for (const CoderInfo& coder : decoders) {
        // A changed rank replaces the registry's, even when it was another codec that asked for
        // it.
        const auto changed = ranks.find(coder.name);
        const unsigned rank = changed != ranks.end() ? changed->second : registry.Rank(coder.name);
        if (rank >= GST_RANK_MARGINAL &&
            std::none_of(ranked.begin(), ranked.end(), [&](const auto& seen) { return seen.second == coder.name; }))
            ranked.emplace_back(rank, std::string(coder.name));
    }
    // Equal ranks fall back to the name, so that the order is fully determined.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::string> order;
    order.reserve(ranked.size());
    for (const auto& [rank, name] : ranked)
        order.push_back(name);
    return order;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    // Makes an empty order visible in a note.
    return text.empty() ? "(none)" : text;
}

} // namespace

PolicyRanks RanksOfPolicy(Proc::IPolicyEx& policy, const GStreamerRegistry& registry, const OtherFrameworkCoders* other)
{
    PolicyRanks result;
    std::vector<CodecRanks> codecs;
    // The ids come in ascending order, and that order later decides which codec wins an element.
    for (const std::string& codecId : registry.CodecIds()) {
        const CoderList decoders = registry.Coders(codecId, CoderDirection::Decoder);
        if (decoders.empty())
            continue;
        // decodebin3 and playbin3 rank an element for every stream of its caps: a variant's policy has no rank.
        for (const std::string_view suffix : VariantSuffixes()) {
            const std::string variantId = codecId + std::string(suffix);
            if (!SaysAnything(ReadPolicyEntry(policy, variantId)))
                continue;
            std::string note = variantId;
            note += ": ranks apply to every ";
            note += codecId;
            note += " stream; the variant's policy is left out";
            result.notes.push_back(std::move(note));
        }
        // Read after the variants, so that their notes appear even when the codec itself has no
        // policy.
        const CodecPolicyEntry entry = ReadPolicyEntry(policy, codecId);
        if (!SaysAnything(entry))
            continue;
        codecs.push_back(WantedRanks(codecId, entry, decoders, registry, other));
        for (const std::string& note : codecs.back().selection.notes) {
            result.notes.push_back(codecId + ": ");
            result.notes.back() += note;
        }
    }

    // The first codec that names an element decides its rank; the element's other codecs live with it.
    std::map<std::string, unsigned, std::less<>> ranks;
    // Remembers the winner for the note below; emplace succeeds only for the first codec that
    // names the element.
    std::map<std::string, std::string, std::less<>> decidedBy;
    for (const CodecRanks& codec : codecs)
        for (const auto& [name, rank] : codec.wanted)
            if (decidedBy.emplace(name, codec.codecId).second)
                ranks[name] = rank;
    for (const auto& [name, rank] : ranks) {
        std::vector<std::string> losers;
        for (const std::string& codecId : registry.CodecsOf(name, CoderDirection::Decoder)) {
            const auto codec = std::find_if(codecs.begin(), codecs.end(),
                                            [&](const CodecRanks& ranked) { return ranked.codecId == codecId; });
            // A codec without a policy, or one that leaves this element alone, wants the rank it
            // already has. If one codec disables an element of rank 256, its other codec is noted
            // as a loser with (256).
            unsigned wanted = registry.Rank(name);
            if (codec != codecs.end() && codec->wanted.count(name) != 0)
                wanted = codec->wanted.find(name)->second;
            if (wanted != rank)
                losers.push_back(codecId + " (" + std::to_string(wanted) + ")");
        }
        if (!losers.empty())
            result.notes.push_back(
                name + ": rank " + std::to_string(rank) + " for " + decidedBy[name] +
                "; a global rank cannot also give it the rank its other codecs want: " + Joined(losers));
    }
    // Checks the merged ranks against each codec's policy, since a rank decided by another codec
    // can change the order without the codec's own selection showing it.
    for (const CodecRanks& codec : codecs) {
        const std::vector<std::string> byRanks =
            OrderUnder(registry.Coders(codec.codecId, CoderDirection::Decoder), ranks, registry);
        std::vector<std::string> byPolicy;
        for (const Candidate& candidate : codec.selection.candidates)
            byPolicy.push_back(candidate.name);
        if (byRanks != byPolicy)
            result.notes.push_back(codec.codecId + ": the ranks give the order " + Joined(byRanks) + ", the policy " +
                                   Joined(byPolicy));
    }
    // Ranks that already are what the policy wants are left out, so the result lists changes only.
    for (const auto& [name, rank] : ranks)
        if (rank != registry.Rank(name))
            result.ranks.emplace_back(name, rank);
    return result;
}

// Gives "name:rank" pairs joined by commas, the form GST_PLUGIN_FEATURE_RANK takes, or an empty
// text when nothing changes.
std::string RankString(const PolicyRanks& ranks)
{
    std::string text;
    for (const auto& [name, rank] : ranks.ranks)
        text += (text.empty() ? "" : ",") + name + ":" + std::to_string(rank);
    return text;
}

// Sets the ranks for the whole process. An element that is not found is returned by name and does
// not stop the others.
std::vector<std::string> ApplyRanks(const PolicyRanks& ranks)
{
    std::vector<std::string> missing;
    for (const auto& [name, rank] : ranks.ranks) {
        // Returns a reference of our own, dropped once the rank is set; the factory itself stays
        // in GStreamer's registry.
        GstElementFactory* factory = gst_element_factory_find(name.c_str());
        if (factory == nullptr) {
            missing.push_back(name);
            continue;
        }
        gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), rank);
        gst_object_unref(factory);
    }
    return missing;
}

} // namespace Dravik::Host
