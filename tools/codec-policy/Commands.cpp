/*
 * Lists the codec catalogue and shows, dumps or edits the policy held in a settings store. The
 * showing and dumping commands open the store read-only and read inside a snapshot; an edit opens
 * it for writing and keeps one transaction from load to commit. Between store and output stands a
 * policy object in memory, filled by LoadFromSettings and then printed, or changed and saved back.
 * EditPolicy checks no names itself, so callers run the two Require functions first.
 */
#include "Commands.h"

#include "Escaping.h"
#include "PolicyReport.h"
#include "RecordingSettings.h"
#include "Refusal.h"
#include "StoreLocation.h"

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/CodecCatalogue.h>
#include <Dravik/Host/SqliteSettings.h>

#include <algorithm>
#include <memory>

namespace CodecPolicyTool {
namespace {

using Dravik::App::CodecPolicyController;
using Dravik::Host::SqliteSettings;

// Failing to open is a refusal: nothing has been read or written yet.
std::unique_ptr<SqliteSettings> OpenStore(const Target& target, SqliteSettings::Access access)
{
    try {
        // Folders are made only for the default location and only when writing, so a read leaves
        // the disk as it was.
        if (access == SqliteSettings::Access::ReadWrite && target.defaultStore)
            CreateParentFolders(target.storePath);
        return std::make_unique<SqliteSettings>(target.storePath, access);
    } catch (const Dravik::Host::SettingsStoreError& error) {
        throw Refusal(error.what());
    }
}

// The write lock is part of opening for writing: a store that another program
// keeps locked past the busy timeout cannot be opened.
std::unique_ptr<SqliteSettings::Transaction> BeginTransaction(SqliteSettings& store)
{
    try {
        return std::make_unique<SqliteSettings::Transaction>(store);
    } catch (const Dravik::Host::SettingsStoreError& error) {
        throw Refusal(error.what());
    }
}

} // namespace

void RequireKnownCodec(const std::string& codecId)
{
    const std::vector<std::string>& catalogue = Dravik::Conf::GetAllCodecIds();
    if (std::find(catalogue.begin(), catalogue.end(), codecId) == catalogue.end())
        throw Refusal("unknown codec id \"" + ForTerminal(codecId) + "\" (`codec-policy codecs` lists the known ones)");
}

void RequireListableCoder(const std::string& coderName)
{
    // find_first_of treats ", " as a set of characters, not a sequence: "a,b" and "a b" are both
    // refused.
    if (coderName.empty() || coderName.find_first_of(", ") != std::string::npos)
        throw Refusal("coder name \"" + ForTerminal(coderName) +
                      "\" cannot stand in a list: it is empty or holds a comma or a space");
}

void ListCodecs(std::ostream& out)
{
    for (const std::string& codecId : Dravik::Conf::GetAllCodecIds())
        out << ForTerminal(codecId) << '\n';
}

void ShowPolicy(const Target& target, const std::vector<std::string>& codecIds, bool json, std::ostream& out)
{
    const auto store = OpenStore(target, SqliteSettings::Access::ReadOnly);
    const auto policy = Dravik::Host::CodecPolicy::Create();
    {
        // One committed state for every codec, whatever an application saves meanwhile.
        const SqliteSettings::ReadSnapshot snapshot(*store);
        // The policy now holds everything needed, so the snapshot ends with this block and is not
        // kept open while the report is printed.
        CodecPolicyController::LoadFromSettings(policy, target.prefix, *store);
    }
    const std::vector<std::string>& shown = codecIds.empty() ? Dravik::Conf::GetAllCodecIds() : codecIds;
    if (json)
        PrintJson(*policy, target.storePath, target.prefix, shown, out);
    else
        PrintTable(*policy, shown, out);
}

void DumpStore(const Target& target, std::ostream& out)
{
    const auto store = OpenStore(target, SqliteSettings::Access::ReadOnly);
    // Entries are read under this snapshot, so the dump cannot mix states from before and after
    // another program's save.
    const SqliteSettings::ReadSnapshot snapshot(*store);
    for (const auto& [key, value] : store->Entries())
        out << ForTerminal(key) << " = \"" << ForTerminal(value) << "\"\n";
}

void EditPolicy(const Target& target, const std::function<void(Dravik::Host::CodecPolicy&)>& change, std::ostream& out)
{
    const auto store = OpenStore(target, SqliteSettings::Access::ReadWrite);
    // Loading reads the store directly; only the save goes through this wrapper, so Writes() holds
    // what the save wrote and nothing else.
    RecordingSettings recording(*store);
    const auto policy = Dravik::Host::CodecPolicy::Create();
    {
        // Taken before the load: with the write lock held, no other program can save between the
        // load and the save and have its change overwritten.
        const auto transaction = BeginTransaction(*store);
        CodecPolicyController::LoadFromSettings(policy, target.prefix, *store);
        change(*policy);
        CodecPolicyController::SaveToSettings(policy, target.prefix, recording);
        // If change or the save throws, this line is not reached and neither is the printing
        // below, so "wrote" lines appear only for committed values.
        transaction->Commit();
    }
    for (const auto& [key, value] : recording.Writes())
        out << "wrote " << ForTerminal(key) << " = \"" << ForTerminal(value) << "\"\n";
    if (recording.Writes().empty())
        out << "nothing written: the store already holds this policy\n";
}

} // namespace CodecPolicyTool
