/*
 * Moves codec policies between a policy object and a settings store, as up to three text values
 * for each codec of the catalogue. Load passes on only the values that have text, so an empty one
 * leaves that part of the policy untouched. Save joins the policy's lists with spaces and writes a
 * value only where the stored text differs. Both build their keys through Key, so a saved policy
 * is found again only under the same prefix.
 */
#include "Peer.h"

#include <Dravik/Conf/CodecCatalogue.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>

#include <set>
#include <vector>

namespace CodecPolicyBench::Peer {
namespace {

const std::string SECTION_ORDER = "Order/";
const std::string SECTION_DISABLED = "Disabled/";
const std::string SECTION_EXCLUSIVE = "Exclusive/";

// A run of commas and spaces counts as one separator, so "a, b" gives a and b with no empty name
// between. Empty text would give one empty entry, which is why Load tests for it first.
std::vector<std::string> Split(const std::string& value)
{
    std::vector<std::string> entries;
    boost::algorithm::split(entries, value, boost::algorithm::is_any_of(", "), boost::algorithm::token_compress_off);
    return entries;
}

} // namespace

// Adds no separator after the prefix: "P/", "Order/" and "x" give "P/Order/x".
std::string Key(const std::string& prefix, const std::string& section, const std::string& codecId)
{
    return prefix + section + codecId;
}

void Load(const boost::intrusive_ptr<Dravik::Proc::IPolicyEx>& policy, const std::string& prefix,
          const Dravik::App::ISettingsManager& settings)
{
    for (const std::string& codecId : Dravik::Conf::GetAllCodecIds()) {
        const std::string order = settings.GetValue(Key(prefix, SECTION_ORDER, codecId), "");
        const std::string disabled = settings.GetValue(Key(prefix, SECTION_DISABLED, codecId), "");
        const std::string exclusive = settings.GetValue(Key(prefix, SECTION_EXCLUSIVE, codecId), "");
        if (!order.empty())
            policy->SetOrder(codecId, Split(order));
        if (!disabled.empty())
            for (const std::string& coderName : Split(disabled))
                policy->SetDisabled(codecId, coderName, true);
        if (!exclusive.empty())
            policy->SetExclusive(codecId, exclusive, true);
    }
}

void Save(const boost::intrusive_ptr<Dravik::Proc::IPolicyEx>& policy, const std::string& prefix,
          Dravik::App::ISettingsManager& settings)
{
    for (const std::string& codecId : Dravik::Conf::GetAllCodecIds()) {
        const std::string orderKey = Key(prefix, SECTION_ORDER, codecId);
        const std::string disabledKey = Key(prefix, SECTION_DISABLED, codecId);
        const std::string exclusiveKey = Key(prefix, SECTION_EXCLUSIVE, codecId);
        const std::string newOrder = boost::algorithm::join(policy->GetOrder(codecId), " ");
        const std::string newDisabled = boost::algorithm::join(policy->GetDisabled(codecId), " ");
        const std::string newExclusive = policy->GetExclusive(codecId);
        const std::string storedOrder = settings.GetValue(orderKey, "");
        const std::string storedDisabled = settings.GetValue(disabledKey, "");
        const std::string storedExclusive = settings.GetValue(exclusiveKey, "");
        // The texts are compared, not the names: a stored "a, b" is rewritten as "a b". An emptied
        // list overwrites its old value with empty text.
        if (storedOrder != newOrder)
            settings.SetValue(orderKey, newOrder);
        if (storedDisabled != newDisabled)
            settings.SetValue(disabledKey, newDisabled);
        if (storedExclusive != newExclusive)
            settings.SetValue(exclusiveKey, newExclusive);
    }
}

} // namespace CodecPolicyBench::Peer
