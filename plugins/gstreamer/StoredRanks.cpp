#include "StoredRanks.h"

#include "TracerCatalogue.h"

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/GStreamerRegistry.h>
#include <Dravik/Host/SqliteSettings.h>

#include <stdexcept>
#include <vector>

#include <sys/stat.h>

namespace CodecPolicyPlugin {

using Dravik::Host::SqliteSettings;

Dravik::Host::PolicyRanks RanksOfStore(const std::string& storePath)
{
    // Opening a missing store read-only reads as an empty policy; the user should hear that it is missing.
    struct stat status {};
    if (::stat(storePath.c_str(), &status) != 0)
        throw std::runtime_error("no settings store at " + storePath);
    const Dravik::Host::GStreamerRegistry registry;
    // The variant ids among them, so that their stored policy is loaded and noted as one ranks leave out.
    const std::vector<std::string> codecIds = Dravik::Host::CatalogueOf(registry);
    const CatalogueScope catalogue(codecIds);
    const auto policy = Dravik::Host::CodecPolicy::Create();
    Dravik::Host::RegisterCoders(*policy, registry, Dravik::Host::CoderDirection::Decoder);
    {
        const SqliteSettings store(storePath, SqliteSettings::Access::ReadOnly, STORE_WAIT);
        // One committed state for every codec, whatever the tool saves meanwhile.
        const SqliteSettings::ReadSnapshot snapshot(store);
        Dravik::App::CodecPolicyController::LoadFromSettings(policy, Dravik::App::CodecPolicyController::PREFIX_DECODER,
                                                             store);
    }
    return Dravik::Host::RanksOfPolicy(*policy, registry);
}

} // namespace CodecPolicyPlugin
