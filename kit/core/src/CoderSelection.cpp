#include <Dravik/Host/CoderSelection.h>

#include <Dravik/Host/CoderClasses.h>

#include <algorithm>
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

// The mark first: most names are coders, and that check is one byte.
bool IsKnownClass(std::string_view name) { return IsCoderClassName(name) && IsKnownCoderClass(name); }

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
        if (IsCoderClassName(name))
            return std::string("not a known class, ") + outcome;
        if (other != nullptr && other->names.count(name) != 0)
            return "a coder of " + other->framework + ", not used by " + other->thisFramework;
        return std::string("not listed for this codec, ") + outcome;
    };
    std::vector<std::string>& notes = selection.notes;
    // Every lookup below is by hash, so that a stored list of any length costs the same per name.
    const std::unordered_map<std::string_view, const CoderInfo*> firstListings = FirstListings(listed);
    const auto findListed = [&](std::string_view name) {
        const auto found = firstListings.find(name);
        return found == firstListings.end() ? nullptr : found->second;
    };
    const auto isFirstListing = [&](const CoderInfo& coder) { return findListed(coder.name) == &coder; };
    const auto isDisabledByName = [&](std::string_view name) { return policy.disabled.count(std::string(name)) != 0; };

    // The known classes the disabled set names: at most a handful, so a scan of them is cheap.
    std::vector<std::string_view> disabledClasses;
    for (const std::string& name : policy.disabled)
        if (IsKnownClass(name))
            disabledClasses.push_back(name);
    const auto isDisabledByClass = [&](const CoderInfo& coder) {
        return std::any_of(disabledClasses.begin(), disabledClasses.end(),
                           [&](std::string_view className) { return IsClassMember(className, coder); });
    };

    // The exclusive coder first: when it is in effect, the order and the other coders do not matter.
    // It is one coder, named on its own: only its own name disables it, a class does not.
    const CoderInfo* exclusive = nullptr;
    if (IsCoderClassName(policy.exclusive))
        notes.push_back(Note("Exclusive", policy.exclusive, "a class, not one coder, ignored"));
    else if (!policy.exclusive.empty()) {
        const CoderInfo* named = findListed(policy.exclusive);
        if (named == nullptr)
            notes.push_back(Note("Exclusive", policy.exclusive, unlisted(policy.exclusive, "ignored")));
        else if (isDisabledByName(policy.exclusive))
            notes.push_back(Note("Exclusive", policy.exclusive, "disabled, ignored"));
        else
            exclusive = named;
    }
    const auto isDisabled = [&](const CoderInfo& coder) {
        return isDisabledByName(coder.name) || (&coder != exclusive && isDisabledByClass(coder));
    };
    std::string mootByExclusive;
    if (exclusive != nullptr) {
        mootByExclusive = "no effect while \"";
        mootByExclusive += exclusive->name;
        mootByExclusive += "\" is exclusive";
    }

    // A known class takes its place here and is expanded once the whole order is read, so that a
    // member named on its own anywhere in the order keeps its own name's place.
    struct OrderSlot {
        const CoderInfo* coder;
        std::string_view className;
    };
    std::vector<OrderSlot> slots;
    std::vector<std::string_view> orderClasses;
    std::unordered_set<std::string_view> inOrder;
    inOrder.reserve(policy.order.size());
    for (std::size_t place = 0; place < policy.order.size(); ++place) {
        const std::string& name = policy.order[place];
        if (name.empty()) {
            notes.push_back("Order entry " + std::to_string(place + 1) + ": empty, skipped");
            continue;
        }
        const bool knownClass = IsKnownClass(name);
        const CoderInfo* coder = knownClass ? nullptr : findListed(name);
        const bool first = inOrder.insert(name).second;
        if (first && knownClass)
            orderClasses.push_back(name);
        if (!first)
            notes.push_back(Note("Order", name,
                                 "repeated at place " + std::to_string(place + 1) + ", only its first place counts"));
        else if (!knownClass && coder == nullptr)
            notes.push_back(Note("Order", name, unlisted(name, "skipped")));
        else if (coder != nullptr && isDisabled(*coder))
            notes.push_back(Note("Order", name, "disabled, so never a candidate"));
        else if (exclusive != nullptr)
            notes.push_back(Note("Order", name, mootByExclusive));
        else
            slots.push_back({coder, knownClass ? std::string_view(name) : std::string_view()});
    }
    const auto isOrdered = [&](std::string_view name) { return inOrder.count(name) != 0; };

    // A class stands for its members the order does not name, disabled and experimental ones
    // left out (the user named no experimental coder), each at the first class that has it.
    std::vector<const CoderInfo*> ordered;
    std::unordered_set<std::string_view> placedByClass;
    for (const OrderSlot& slot : slots) {
        if (slot.coder != nullptr) {
            ordered.push_back(slot.coder);
            continue;
        }
        for (const CoderInfo& coder : listed)
            if (IsClassMember(slot.className, coder) && isFirstListing(coder) && !coder.experimental &&
                !isDisabled(coder) && !isOrdered(coder.name) && placedByClass.insert(coder.name).second)
                ordered.push_back(&coder);
    }

    for (const std::string& name : policy.disabled) {
        const CoderInfo* coder = name.empty() || IsCoderClassName(name) ? nullptr : findListed(name);
        if (name.empty())
            notes.emplace_back("Disabled: an empty name, skipped");
        else if (IsKnownClass(name)) {
            if (exclusive != nullptr)
                notes.push_back(Note("Disabled", name, mootByExclusive));
        } else if (coder == nullptr)
            notes.push_back(Note("Disabled", name, unlisted(name, "skipped")));
        else if (exclusive != nullptr)
            notes.push_back(Note("Disabled", name, mootByExclusive));
        else if (coder->experimental && !isOrdered(name))
            notes.push_back(Note("Disabled", name, "experimental and not ordered, so never a candidate anyway"));
    }

    // What each known class named stood for: its listed members, for the note that says so.
    const auto expandClass = [&](const char* aspect, std::string_view className) {
        ClassExpansion expansion{aspect, std::string(className), {}};
        for (const CoderInfo& coder : listed)
            if (IsClassMember(className, coder) && isFirstListing(coder))
                expansion.members.emplace_back(coder.name);
        selection.classes.push_back(std::move(expansion));
    };
    for (std::string_view className : orderClasses)
        expandClass("Order", className);
    for (std::string_view className : disabledClasses)
        expandClass("Disabled", className);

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
            if (isFirstListing(coder) && !coder.experimental && !isDisabled(coder) &&
                candidatePlaces.count(coder.name) == 0)
                addCandidate(coder);
    }

    for (const CoderInfo& coder : listed) {
        if (!isFirstListing(coder))
            continue;
        CoderVerdict verdict{std::string(coder.name), CoderState::Default, 0};
        if (isDisabled(coder)) {
            verdict.state = CoderState::Disabled;
        } else if (exclusive != nullptr) {
            verdict.state = coder.name == exclusive->name ? CoderState::Exclusive : CoderState::PassedOver;
        } else if (const auto candidate = candidatePlaces.find(coder.name); candidate == candidatePlaces.end()) {
            verdict.state = CoderState::PassedOver;
        } else if (candidate->second <= ordered.size()) {
            // The ordered coders, named or through a class, are the first candidates.
            verdict.state = CoderState::Ordered;
            verdict.orderPlace = candidate->second;
        }
        selection.coders.push_back(std::move(verdict));
    }
    return selection;
}

} // namespace Dravik::Host
