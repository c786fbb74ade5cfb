/*
 * Keeps empty entries out of the policy history, and reduces a list of key changes to the codecs
 * they touched by parsing each key for its direction and codec id.
 */
#include "store/ChangeHistory.h"

#include "store/PolicyKeys.h"

#include <set>

namespace CodecPolicyTool {

using Dravik::Host::PolicyHistory;
using Dravik::Host::PolicyKeyChange;

bool RecordChange(Dravik::Host::SqliteSettings& store, const std::vector<PolicyKeyChange>& changes,
                  const std::vector<std::string>& commandLine, std::optional<std::int64_t> undoes)
{
    if (changes.empty())
        return false;
    PolicyHistory::Record(store, commandLine, changes, undoes);
    return true;
}

std::vector<std::string> TouchedCodecs(const std::vector<PolicyKeyChange>& changes, bool encoders)
{
    std::set<std::string> codecIds;
    for (const PolicyKeyChange& change : changes)
        if (const auto key = ParsePolicyKey(change.key); key && key->encoders == encoders)
            codecIds.insert(key->codecId);
    return {codecIds.begin(), codecIds.end()};
}

} // namespace CodecPolicyTool
