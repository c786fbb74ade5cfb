#include <Dravik/Host/CoderSelection.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Dravik::Host {

namespace {

// One line about one policy entry: the aspect, the coder's name and what became of it.
std::string Note(const char* aspect, const std::string& name, const std::string& what)
{
    std::string note = aspect;
    note += " \"";
    note += name;
    note += "\": ";
    note += what;
    return note;
}

// Each name the framework lists, with its first listing: a name listed twice is one coder.
std::unordered_map<std::string_view, const CoderInfo*> FirstListings(CoderList listed)
{
    std::unordered_map<std::string_view, const CoderInfo*> first;
    first.reserve(listed.size());
    for (const CoderInfo& coder : listed)
        first.emplace(coder.name, &coder);
    return first;
}

} // namespace

CodecPolicyEntry ReadPolicyEntry(Proc::IPolicyEx& policy, const std::string& codecId)
{
    CodecPolicyEntry entry;
    entry.order = policy.GetOrder(codecId);
    entry.disabled = policy.GetDisabled(codecId);
    entry.exclusive = policy.GetExclusive(codecId);
    return entry;
}

CoderSelection SelectCoders(const CodecPolicyEntry& policy, CoderList listed, const OtherFrameworkCoders* other)
{
    CoderSelection selection;
    // What a note says of a name this framework does not list for the codec.
    const auto unlisted = [&](const std::string& name, const char* outcome) {
        if (other != nullptr && other->names.count(name) != 0)
            return "a coder of " + other->framework + ", not used by " + other->thisFramework;
        return std::string("not listed for this codec, ") + outcome;
    };
    std::vector<std::string>& notes = selection.notes;
    const auto isDisabled = [&](std::string_view name) { return policy.disabled.count(std::string(name)) != 0; };
    // Every lookup below is by hash, so that a stored list of any length costs the same per name.
    const std::unordered_map<std::string_view, const CoderInfo*> firstListings = FirstListings(listed);
    const auto findListed = [&](std::string_view name) {
        const auto found = firstListings.find(name);
        return found == firstListings.end() ? nullptr : found->second;
    };

    // The exclusive coder first: when it is in effect, the order and the other coders do not matter.
    const CoderInfo* exclusive = nullptr;
    if (!policy.exclusive.empty()) {
        const CoderInfo* named = findListed(policy.exclusive);
        if (named == nullptr)
            notes.push_back(Note("Exclusive", policy.exclusive, unlisted(policy.exclusive, "ignored")));
        else if (isDisabled(policy.exclusive))
            notes.push_back(Note("Exclusive", policy.exclusive, "disabled, ignored"));
        else
            exclusive = named;
    }
    std::string mootByExclusive;
    if (exclusive != nullptr) {
        mootByExclusive = "no effect while \"";
        mootByExclusive += exclusive->name;
        mootByExclusive += "\" is exclusive";
    }

    std::vector<const CoderInfo*> ordered;
    std::unordered_set<std::string_view> inOrder;
    inOrder.reserve(policy.order.size());
    for (std::size_t place = 0; place < policy.order.size(); ++place) {
        const std::string& name = policy.order[place];
        if (name.empty()) {
            notes.push_back("Order entry " + std::to_string(place + 1) + ": empty, skipped");
            continue;
        }
        const CoderInfo* coder = findListed(name);
        if (!inOrder.insert(name).second)
            notes.push_back(Note("Order", name,
                                 "repeated at place " + std::to_string(place + 1) + ", only its first place counts"));
        else if (coder == nullptr)
            notes.push_back(Note("Order", name, unlisted(name, "skipped")));
        else if (isDisabled(name))
            notes.push_back(Note("Order", name, "disabled, so never a candidate"));
        else if (exclusive != nullptr)
            notes.push_back(Note("Order", name, mootByExclusive));
        else
            ordered.push_back(coder);
    }
    const auto isOrdered = [&](std::string_view name) { return inOrder.count(name) != 0; };

    for (const std::string& name : policy.disabled) {
        const CoderInfo* coder = name.empty() ? nullptr : findListed(name);
        if (name.empty())
            notes.emplace_back("Disabled: an empty name, skipped");
        else if (coder == nullptr)
            notes.push_back(Note("Disabled", name, unlisted(name, "skipped")));
        else if (exclusive != nullptr)
            notes.push_back(Note("Disabled", name, mootByExclusive));
        else if (coder->experimental && !isOrdered(name))
            notes.push_back(Note("Disabled", name, "experimental and not ordered, so never a candidate anyway"));
    }

    // Each listed coder's 1-based place among the candidates, keyed by the listing's name.
    std::unordered_map<std::string_view, std::size_t> candidatePlaces;
    candidatePlaces.reserve(firstListings.size());
    const auto addCandidate = [&](const CoderInfo& coder) {
        selection.candidates.push_back({std::string(coder.name), coder.experimental});
        candidatePlaces.emplace(coder.name, selection.candidates.size());
    };
    if (exclusive != nullptr) {
        selection.pinned = true;
        addCandidate(*exclusive);
    } else {
        for (const CoderInfo* coder : ordered)
            addCandidate(*coder);
        for (const CoderInfo& coder : listed)
            if (findListed(coder.name) == &coder && !coder.experimental && !isDisabled(coder.name) &&
                candidatePlaces.count(coder.name) == 0)
                addCandidate(coder);
    }

    for (const CoderInfo& coder : listed) {
        if (findListed(coder.name) != &coder)
            continue;
        CoderVerdict verdict{std::string(coder.name), CoderState::Default, 0};
        if (isDisabled(coder.name)) {
            verdict.state = CoderState::Disabled;
        } else if (exclusive != nullptr) {
            verdict.state = coder.name == exclusive->name ? CoderState::Exclusive : CoderState::PassedOver;
        } else if (const auto candidate = candidatePlaces.find(coder.name); candidate == candidatePlaces.end()) {
            verdict.state = CoderState::PassedOver;
        } else if (isOrdered(coder.name)) {
            verdict.state = CoderState::Ordered;
            verdict.orderPlace = candidate->second;
        }
        selection.coders.push_back(std::move(verdict));
    }
    return selection;
}

} // namespace Dravik::Host
