#include "commands/TargetOptions.h"

#include "commands/UsageRefusals.h"
#include "frameworks/ffmpeg/Framework.h"
#include "process/Refusal.h"
#include "text/CodecList.h"

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/SettingsStoreLocation.h>
#include <Dravik/Host/SqliteSettings.h>

namespace CodecPolicyTool {
namespace {

std::string DefaultStorePath()
{
    try {
        return Dravik::Host::DefaultSettingsStorePath();
    } catch (const Dravik::Host::SettingsStoreError& error) {
        throw Refusal(std::string(error.what()) + "; give one with --store PATH");
    }
}

} // namespace

Target PrepareTarget(const GlobalOptions& options, CatalogueNeed need)
{
    if (options.framework && *options.framework != "ffmpeg" && *options.framework != "gstreamer")
        throw Refusal("--framework takes ffmpeg or gstreamer, not " + Quoted(*options.framework));
    if (options.codecList)
        Dravik::Conf::SetAllCodecIds(SplitCodecIds(*options.codecList));
    else if (options.codecFile)
        Dravik::Conf::SetAllCodecIds(ReadCodecFile(*options.codecFile));
    else if (need == CatalogueNeed::Framework)
        UseFrameworkCatalogue();
    const bool ownCatalogue = options.codecList || options.codecFile;
    // What is loaded from the stored codec ids is what FFmpeg's catalogue would load, but for codec ids FFmpeg
    // has no coder of, which only a catalogue of the user's own can have stored. A build without FFmpeg keeps the
    // built-in catalogue.
    return {options.storePath ? *options.storePath : DefaultStorePath(),
            !options.storePath,
            options.encoders ? Dravik::App::CodecPolicyController::PREFIX_ENCODER
                             : Dravik::App::CodecPolicyController::PREFIX_DECODER,
            options.encoders,
            HasFramework() && !ownCatalogue,
            options.Gstreamer(),
            HasFramework() && !ownCatalogue && need == CatalogueNeed::StoredCodecs};
}

} // namespace CodecPolicyTool
