#include "frameworks/gstreamer/TracerProfile.h"

namespace CodecPolicyTool {

std::string TracerProfileLines()
{
    // Other tracers the user has turned on stay on.
    std::string lines = "export GST_TRACERS=\"codecpolicy${GST_TRACERS:+;$GST_TRACERS}\"\n";
    if (std::string(CODEC_POLICY_TRACER_DIR) != GSTREAMER_PLUGINS_DIR)
        lines += "export GST_PLUGIN_PATH=\"" CODEC_POLICY_TRACER_DIR "${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}\"\n";
    return lines;
}

} // namespace CodecPolicyTool
