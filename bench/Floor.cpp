/*
 * Both functions walk the codec catalogue and the prepared list in step, so the prepared list
 * needs an entry for each catalogue id, in the same order. Load reads three stored values per
 * codec and passes the non-empty ones to the policy. Save reads the policy and then the store, and
 * writes back the texts that differ.
 */
#include "Floor.h"

#include <Dravik/Conf/CodecCatalogue.h>

#include <set>
#include <string>

namespace CodecPolicyBench::Floor {
namespace {
const std::string noDefault;
} // namespace

void Load(const boost::intrusive_ptr<Dravik::Proc::IPolicyEx>& policy, const Dravik::App::ISettingsManager& settings,
          const std::vector<PreparedCodec>& prepared)
{
    const std::vector<std::string>& codecIds = Dravik::Conf::GetAllCodecIds();
    auto codec = prepared.begin();
    for (auto id = codecIds.begin(), end = codecIds.end(); id != end; ++id, ++codec) {
        const std::string& codecId = *id;
        const std::string order = settings.GetValue(codec->orderKey, noDefault);
        const std::string disabled = settings.GetValue(codec->disabledKey, noDefault);
        const std::string exclusive = settings.GetValue(codec->exclusiveKey, noDefault);
        // The stored text only decides whether the call is made; the entries come from the
        // prepared list, so they must match what the store holds.
        if (!order.empty())
            policy->SetOrder(codecId, codec->orderEntries);
        // One call per name: three prepared entries make three SetDisabled calls.
        if (!disabled.empty())
            for (const std::string& coderName : codec->disabledEntries)
                policy->SetDisabled(codecId, coderName, true);
        if (!exclusive.empty())
            policy->SetExclusive(codecId, exclusive, true);
    }
}

void Save(const boost::intrusive_ptr<Dravik::Proc::IPolicyEx>& policy, Dravik::App::ISettingsManager& settings,
          const std::vector<PreparedCodec>& prepared, int texts)
{
    const std::vector<std::string>& codecIds = Dravik::Conf::GetAllCodecIds();
    auto codec = prepared.begin();
    for (auto id = codecIds.begin(), end = codecIds.end(); id != end; ++id, ++codec) {
        const std::string& codecId = *id;
        // The containers still come back by value and are destroyed unread.
        policy->GetOrder(codecId);
        policy->GetDisabled(codecId);
        // Unlike the other two getters' results, this one is used: it is compared and stored as it
        // is.
        const std::string newExclusive = policy->GetExclusive(codecId);
        const std::string& newOrder = codec->orderText[texts];
        const std::string& newDisabled = codec->disabledText[texts];

        const std::string storedOrder = settings.GetValue(codec->orderKey, noDefault);
        const std::string storedDisabled = settings.GetValue(codec->disabledKey, noDefault);
        const std::string storedExclusive = settings.GetValue(codec->exclusiveKey, noDefault);

        // Equal texts cost no write: a codec whose order alone changed gets three reads and one
        // SetValue.
        if (storedOrder != newOrder)
            settings.SetValue(codec->orderKey, newOrder);
        if (storedDisabled != newDisabled)
            settings.SetValue(codec->disabledKey, newDisabled);
        if (storedExclusive != newExclusive)
            settings.SetValue(codec->exclusiveKey, newExclusive);
    }
}

} // namespace CodecPolicyBench::Floor
