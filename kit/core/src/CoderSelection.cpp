/*
 * Turns one codec's policy entry and the framework's coder list into the candidates to try, in
 * order, a verdict for each distinct listed coder, and notes on policy entries that have no effect
 * or need explaining. ReadPolicyEntry fetches the entry; SelectCoders settles the exclusive coder
 * first, since the order and disabled passes both depend on it, then builds the candidates, and
 * derives the verdicts last from the finished candidate list. Disabling wins over both the order
 * and exclusivity.
 */
#include <Dravik/Host/CoderSelection.h>

#include <algorithm>
#include <string>
#include <string_view>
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

// Returns the first coder of that name, or null. The pointer leads into the caller's list, so it
// is valid only as long as that list's storage, and its address tells a first listing from a
// repeated one.
const CoderInfo* FindListed(CoderList listed, std::string_view name)
{
    const CoderInfo* const coder =
        std::find_if(listed.begin(), listed.end(), [&](const CoderInfo& info) { return info.name == name; });
    return coder == listed.end() ? nullptr : coder;
}

bool Contains(const std::vector<Candidate>& candidates, std::string_view name)
{
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const Candidate& candidate) { return candidate.name == name; });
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
        // A coder known from the other framework gets this fixed text; outcome is used only for
        // names that neither framework lists.
        if (other != nullptr && other->names.count(name) != 0)
            return "a coder of " + other->framework + ", not used by " + other->thisFramework;
        return std::string("not listed for this codec, ") + outcome;
    };
    std::vector<std::string>& notes = selection.notes;
    const auto isDisabled = [&](std::string_view name) { return policy.disabled.count(std::string(name)) != 0; };
    // A name the framework lists twice is one coder, with the flags of its first listing.
    const auto isFirstListing = [&](const CoderInfo& coder) { return FindListed(listed, coder.name) == &coder; };

    // The exclusive coder first: when it is in effect, the order and the other coders do not matter.
    const CoderInfo* exclusive = nullptr;
    // An exclusive name that is unlisted or disabled leaves the pointer null, so selection falls
    // back to the order and the defaults instead of ending up with no candidate.
    if (!policy.exclusive.empty()) {
        const CoderInfo* named = FindListed(listed, policy.exclusive);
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

    std::vector<Candidate> ordered;
    const auto orderBegin = policy.order.begin();
    // Each entry gets one note or becomes a candidate, by the first test that matches. Repeats are
    // tested before listing, so an unlisted name is reported as such once. With the order "a", "",
    // "a", "b" and both coders listed and enabled, entry 2 is noted as empty, "a" as repeated at
    // place 3, and the candidates are "a", "b".
    for (std::size_t place = 0; place < policy.order.size(); ++place) {
        const std::string& name = policy.order[place];
        const CoderInfo* coder = name.empty() ? nullptr : FindListed(listed, name);
        if (name.empty())
            notes.push_back("Order entry " + std::to_string(place + 1) + ": empty, skipped");
        else if (const auto here = orderBegin + static_cast<std::ptrdiff_t>(place);
                 std::find(orderBegin, here, name) != here)
            notes.push_back(Note("Order", name,
                                 "repeated at place " + std::to_string(place + 1) + ", only its first place counts"));
        else if (coder == nullptr)
            notes.push_back(Note("Order", name, unlisted(name, "skipped")));
        else if (isDisabled(name))
            notes.push_back(Note("Order", name, "disabled, so never a candidate"));
        else if (exclusive != nullptr)
            notes.push_back(Note("Order", name, mootByExclusive));
        else
            ordered.push_back({std::string(coder->name), coder->experimental});
    }

    // This pass only writes notes; the filtering itself is done through isDisabled. Disabling an
    // ordinary listed coder works as asked and gets no note, and an ordered one was already noted
    // in the pass above.
    for (const std::string& name : policy.disabled) {
        const CoderInfo* coder = name.empty() ? nullptr : FindListed(listed, name);
        if (name.empty())
            notes.emplace_back("Disabled: an empty name, skipped");
        else if (coder == nullptr)
            notes.push_back(Note("Disabled", name, unlisted(name, "skipped")));
        else if (exclusive != nullptr)
            notes.push_back(Note("Disabled", name, mootByExclusive));
        else if (coder->experimental && std::find(orderBegin, policy.order.end(), name) == policy.order.end())
            notes.push_back(Note("Disabled", name, "experimental and not ordered, so never a candidate anyway"));
    }

    if (exclusive != nullptr) {
        selection.pinned = true;
        selection.candidates.push_back({std::string(exclusive->name), exclusive->experimental});
    } else {
        // Ordered coders lead, then the remaining enabled ones in the framework's order. An
        // experimental coder becomes a candidate only by being ordered or exclusive, hence the
        // constant false for those added here.
        selection.candidates = std::move(ordered);
        // Contains skips the ordered ones.
        for (const CoderInfo& coder : listed)
            if (isFirstListing(coder) && !coder.experimental && !isDisabled(coder.name) &&
                !Contains(selection.candidates, coder.name))
                selection.candidates.push_back({std::string(coder.name), false});
    }

    for (const CoderInfo& coder : listed) {
        if (!isFirstListing(coder))
            continue;
        CoderVerdict verdict{std::string(coder.name), CoderState::Default, 0};
        // Tested first, so a disabled coder is reported as disabled even while another one is
        // exclusive.
        if (isDisabled(coder.name)) {
            verdict.state = CoderState::Disabled;
        } else if (exclusive != nullptr) {
            verdict.state = coder.name == exclusive->name ? CoderState::Exclusive : CoderState::PassedOver;
        } else {
            const auto candidate = std::find_if(selection.candidates.begin(), selection.candidates.end(),
                                                [&](const Candidate& tried) { return tried.name == coder.name; });
            const bool isOrdered =
                std::find(policy.order.begin(), policy.order.end(), coder.name) != policy.order.end();
            // Enabled yet not a candidate: an experimental coder that the order does not name.
            if (candidate == selection.candidates.end())
                verdict.state = CoderState::PassedOver;
            else if (isOrdered) {
                verdict.state = CoderState::Ordered;
                // The place counts among the candidates, not in the policy's order: with the order
                // "x", "b" and "x" unlisted, "b" gets place 1. This works because the ordered
                // coders stand at the front of the candidates.
                verdict.orderPlace = static_cast<std::size_t>(candidate - selection.candidates.begin()) + 1;
            }
        }
        selection.coders.push_back(std::move(verdict));
    }
    return selection;
}

} // namespace Dravik::Host
