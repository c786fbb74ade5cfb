#include "commands/TargetOptions.h"

#include "commands/UsageRefusals.h"
#include "frameworks/ffmpeg/Framework.h"
#include "process/Refusal.h"
#include "store/StoreLocation.h"
#include "text/CodecList.h"

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/StandInCatalogue.h>

namespace CodecPolicyTool {

Target PrepareTarget(const GlobalOptions& options)
{
    if (options.framework && *options.framework != "ffmpeg" && *options.framework != "gstreamer")
        throw Refusal("--framework takes ffmpeg or gstreamer, not " + Quoted(*options.framework));
    if (options.codecList)
        Dravik::Conf::SetAllCodecIds(SplitCodecIds(*options.codecList));
    else if (options.codecFile)
        Dravik::Conf::SetAllCodecIds(ReadCodecFile(*options.codecFile));
    else
        UseFrameworkCatalogue();
    const bool ownCatalogue = options.codecList || options.codecFile;
    return {options.storePath ? *options.storePath : DefaultStorePath(),
            !options.storePath,
            options.encoders ? Dravik::App::CodecPolicyController::PREFIX_ENCODER
                             : Dravik::App::CodecPolicyController::PREFIX_DECODER,
            options.encoders,
            HasFramework() && !ownCatalogue,
            options.Gstreamer()};
}

} // namespace CodecPolicyTool
