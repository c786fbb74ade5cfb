/*
 * Carries out the work behind the commands that list, show, dump and change the stored policy.
 * Reading functions open the store or load the policy and print to the streams they are given.
 * Changing functions open the store for writing, begin a transaction, change it through a
 * RecordingSettings, record the changes in the history and commit last, so that an exception on
 * the way leaves the commit undone. Reporting a change is separate and comes after the commit,
 * which is why a failed report is only a warning.
 */
#include "commands/Commands.h"

#include "commands/EditCommand.h"
#include "process/Refusal.h"
#include "reports/PolicyReport.h"
#include "store/CatalogueScope.h"
#include "store/ChangeHistory.h"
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
    // find_first_of looks for either character, not for the two in a row, so "a,b" and "a b" are
    // both refused.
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
        // Narrows the catalogue to the requested codecs while the policy loads, and ends with this
        // block. The printing below works from the loaded policy and the shown list.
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
    // Only the text form gets this sentence. With --json an empty selection still goes to
    // PrintJson, so a script receives a document.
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

void DumpStore(const Target& target, bool json, std::ostream& out, std::ostream& err)
{
    NoteMissingStore(target, err);
    const auto store = OpenStore(target, SqliteSettings::Access::ReadOnly);
    const SqliteSettings::ReadSnapshot snapshot(*store);
    const auto entries = store->Entries();
    if (!json) {
        for (const auto& [key, value] : entries)
            out << ForTerminal(key) << " = \"" << ForTerminal(value) << "\"\n";
        return;
    }
    out << "{\n  \"store\": " << ForJson(target.storePath) << ",\n  \"entries\": [";
    // The separator goes before each entry: a plain line break for the first, a comma and a line
    // break for the rest, which leaves no trailing comma. An empty store gives "entries": [].
    const char* separator = "\n";
    for (const auto& [key, value] : entries) {
        out << separator << "    {\"key\": " << ForJson(key) << ", \"value\": " << ForJson(value) << "}";
        separator = ",\n";
    }
    out << (entries.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

Writes EditPolicy(const Target& target, const std::string& codecId, const std::vector<std::string>& commandLine,
                  const std::function<void(Dravik::Host::CodecPolicy&)>& change)
{
    const auto store = OpenStore(target, SqliteSettings::Access::ReadWrite);
    RecordingSettings recording(*store);
    const auto policy = Dravik::Host::CodecPolicy::Create();
    // Must be in place for both the load and the save, since it confines them to this codec's
    // keys.
    const CatalogueScope only({codecId});
    // The lock comes first: what is loaded cannot change before the save.
    const auto transaction = BeginTransaction(*store);
    CodecPolicyController::LoadFromSettings(policy, target.prefix, *store);
    change(*policy);
    // The load reads the store directly, but the save goes through recording, which supplies both
    // the history's changes and the writes returned below.
    CodecPolicyController::SaveToSettings(policy, target.prefix, recording);
    // Recorded before the commit, so the history entry and the change it describes are stored
    // together or not at all.
    RecordChange(*store, recording.Changes(), commandLine);
    transaction->Commit();
    return recording.Writes();
}

std::vector<Dravik::Host::PolicyKeyChange>
ChangeWholeStore(const Target& target, const std::vector<std::string>& commandLine, const StoreChange& change)
{
    const auto store = OpenStore(target, SqliteSettings::Access::ReadWrite);
    RecordingSettings recording(*store);
    const auto transaction = BeginTransaction(*store);
    // Holds the id of the reverted history entry when the change is an undo, and nothing
    // otherwise; RecordChange gets it with the changes.
    const std::optional<std::int64_t> undoes = change(*store, recording);
    std::vector<Dravik::Host::PolicyKeyChange> changes = recording.Changes();
    RecordChange(*store, changes, commandLine, undoes);
    transaction->Commit();
    return changes;
}

void PrintKeyChanges(const std::vector<Dravik::Host::PolicyKeyChange>& changes, std::ostream& out)
{
    // An absent key and a key with an empty value are different: only the absent one shows as
    // (none), while the empty one goes through ReportedValue.
    const auto shown = [](const std::optional<std::string>& value) {
        return value ? ReportedValue(*value) : std::string("(none)");
    };
    for (const Dravik::Host::PolicyKeyChange& change : changes)
        out << ForTerminal(change.key) << ": " << shown(change.before) << " -> " << shown(change.after) << '\n';
}

void ReportStoreChange(const std::vector<Dravik::Host::PolicyKeyChange>& changes, const std::string& nothing,
                       std::ostream& out, std::ostream& err)
{
    try {
        PrintKeyChanges(changes, out);
        if (changes.empty())
            out << nothing << '\n';
        // Output may sit in a buffer, so a full disk or closed pipe can show only when it is
        // flushed. The stream's state is therefore tested after the flush.
        out.flush();
        if (!out)
            err << "codec-policy: warning: the change is saved, but its report could not be written to standard "
                   "output\n";
    } catch (const std::exception& error) {
        err << "codec-policy: warning: the change is saved, but its report could not be made: "
            << ForMessage(error.what()) << '\n';
    }
}

} // namespace CodecPolicyTool
