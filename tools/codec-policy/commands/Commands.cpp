#include "commands/Commands.h"

#include "process/Refusal.h"
#include "reports/PolicyReport.h"
#include "store/CatalogueScope.h"
#include "store/RecordingSettings.h"
#include "store/StoreAccess.h"
#include "text/Escaping.h"
#include "text/Shortening.h"

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/CodecCatalogue.h>

namespace CodecPolicyTool {

using Dravik::App::CodecPolicyController;
using Dravik::Host::SqliteSettings;

void RequireListableCoder(const std::string& coderName)
{
    if (coderName.empty() || coderName.find_first_of(", ") != std::string::npos)
        throw Refusal("coder name " + QuotedForMessage(coderName) +
                      " cannot stand in a list: it is empty or holds a comma or a space");
}

void ListCodecs(std::ostream& out)
{
    for (const std::string& codecId : Dravik::Conf::GetAllCodecIds())
        out << ForTerminal(codecId) << '\n';
}

void ShowPolicy(const Target& target, const std::vector<std::string>& codecIds, bool all, bool json, std::ostream& out,
                std::ostream& err)
{
    NoteMissingStore(target, err);
    const auto policy = Dravik::Host::CodecPolicy::Create();
    std::vector<std::string> shown = codecIds;
    if (!codecIds.empty()) {
        const CatalogueScope only(codecIds);
        LoadStoredPolicy(target, policy);
    } else {
        LoadStoredPolicy(target, policy);
        for (const std::string& codecId : Dravik::Conf::GetAllCodecIds())
            // A value that is stored and not empty is exactly one that loading applies.
            if (all || !policy->GetOrder(codecId).empty() || !policy->GetDisabled(codecId).empty() ||
                !policy->GetExclusive(codecId).empty())
                shown.push_back(codecId);
    }
    if (!json && shown.empty()) {
        out << "no codec has a stored policy under " << ForTerminal(target.prefix)
            << " (show --all lists every codec)\n";
        return;
    }
    if (json)
        PrintJson(*policy, target.storePath, target.prefix, shown, out);
    else
        PrintTable(*policy, shown, out);
}

void DumpStore(const Target& target, std::ostream& out, std::ostream& err)
{
    NoteMissingStore(target, err);
    const auto store = OpenStore(target, SqliteSettings::Access::ReadOnly);
    const SqliteSettings::ReadSnapshot snapshot(*store);
    for (const auto& [key, value] : store->Entries())
        out << ForTerminal(key) << " = \"" << ForTerminal(value) << "\"\n";
}

Writes EditPolicy(const Target& target, const std::string& codecId,
                  const std::function<void(Dravik::Host::CodecPolicy&)>& change)
{
    const auto store = OpenStore(target, SqliteSettings::Access::ReadWrite);
    RecordingSettings recording(*store);
    const auto policy = Dravik::Host::CodecPolicy::Create();
    const CatalogueScope only({codecId});
    // The lock comes first: what is loaded cannot change before the save.
    const auto transaction = BeginTransaction(*store);
    CodecPolicyController::LoadFromSettings(policy, target.prefix, *store);
    change(*policy);
    CodecPolicyController::SaveToSettings(policy, target.prefix, recording);
    transaction->Commit();
    return recording.Writes();
}

} // namespace CodecPolicyTool
