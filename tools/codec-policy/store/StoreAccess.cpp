/*
 * Opens the settings store for the commands and loads a policy from it, turning the store's errors
 * into a Refusal on opening and on beginning a transaction. Where the target asks for it, the
 * codec ids found in the store's own keys become the catalogue, either as part of the load or
 * ahead of it through WithStoredCatalogue. Both ways read inside a snapshot, which is declared
 * after the store and so ends before the store closes.
 */
#include "store/StoreAccess.h"

#include "process/Refusal.h"
#include "text/Escaping.h"
#include "text/Shortening.h"

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/SettingsStoreLocation.h>

#include <cerrno>
#include <set>
#include <string_view>

#include <sys/stat.h>

namespace CodecPolicyTool {

using Dravik::Host::SqliteSettings;

namespace {

// The codec ids, sorted as bytes and each once, that the store holds a key for under the target's prefix.
std::vector<std::string> StoredCodecIds(const Target& target, const SqliteSettings& store)
{
    // A codec can have a key for each of the three kinds, so the set folds those repeats into one
    // id.
    std::set<std::string> codecIds;
    for (const auto& [key, value] : store.Entries()) {
        if (key.compare(0, target.prefix.size(), target.prefix) != 0)
            continue;
        const std::string_view section = std::string_view(key).substr(target.prefix.size());
        for (const std::string_view kind : {"Order/", "Disabled/", "Exclusive/"})
            if (section.size() > kind.size() && section.substr(0, kind.size()) == kind)
                codecIds.emplace(section.substr(kind.size()));
    }
    return {codecIds.begin(), codecIds.end()};
}

} // namespace

std::unique_ptr<SqliteSettings> OpenStore(const Target& target, SqliteSettings::Access access)
{
    try {
        // Folders are made only when writing to the default store. Reading never creates them, and
        // neither does a store path that is not the default.
        if (access == SqliteSettings::Access::ReadWrite && target.defaultStore)
            Dravik::Host::CreateSettingsStoreFolders(target.storePath);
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

void LoadStoredPolicy(const Target& target, const boost::intrusive_ptr<Dravik::Host::CodecPolicy>& policy)
{
    const auto store = OpenStore(target, SqliteSettings::Access::ReadOnly);
    // One committed state for every codec, whatever an application saves meanwhile.
    const SqliteSettings::ReadSnapshot snapshot(*store);
    // The catalogue is set before the policy is loaded and from the same snapshot, so the ids and
    // the values read for them belong together.
    if (target.storedCatalogue)
        Dravik::Conf::SetAllCodecIds(StoredCodecIds(target, *store));
    Dravik::App::CodecPolicyController::LoadFromSettings(policy, target.prefix, *store);
}

Target WithStoredCatalogue(const Target& target)
{
    if (!target.storedCatalogue)
        return target;
    const auto store = OpenStore(target, SqliteSettings::Access::ReadOnly);
    const SqliteSettings::ReadSnapshot snapshot(*store);
    Dravik::Conf::SetAllCodecIds(StoredCodecIds(target, *store));
    Target set = target;
    // With the flag cleared, a later LoadStoredPolicy on the returned target leaves the catalogue
    // alone, and so keeps whatever narrowing the command did in between.
    set.storedCatalogue = false;
    return set;
}

void NoteMissingStore(const Target& target, std::ostream& err)
{
    // Only a missing path counts, or one that runs through something that is not a folder
    // (ENOTDIR). Other stat failures, such as a denied permission, do not show that the store is
    // absent and print nothing.
    struct stat status {};
    if (::stat(target.storePath.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
        err << "codec-policy: note: "
            << ForMessage("no settings store exists at " + target.storePath + "; nothing is stored there yet") << '\n';
}

} // namespace CodecPolicyTool
