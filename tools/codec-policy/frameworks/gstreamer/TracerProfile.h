#pragma once

#include <string>

namespace CodecPolicyTool {

// The lines for a shell profile that turn the GStreamer tracer on for every
// GStreamer program the user starts: GST_TRACERS, and GST_PLUGIN_PATH where
// the tracer is installed outside GStreamer's own plugin folder.
std::string TracerProfileLines();

} // namespace CodecPolicyTool
