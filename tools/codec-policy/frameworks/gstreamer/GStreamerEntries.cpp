// The GStreamer module's one exported symbol: its entry table.

#include "frameworks/gstreamer/GStreamerEntries.h"

// A const object at namespace scope has internal linkage in C++. This declaration gives the
// definition below C linkage and default visibility, so that dlsym finds it by its plain name.
CODEC_POLICY_MODULE_EXPORT const CodecPolicyTool::GStreamerEntries codec_policy_gstreamer_entries;

// The values follow the member order of GStreamerEntries. The stamp must stay first, because the
// loader reads the table's start as a ModuleStamp.
const CodecPolicyTool::GStreamerEntries codec_policy_gstreamer_entries = {
    {CODEC_POLICY_VERSION},
    CodecPolicyTool::ListGStreamerCodecs,
    CodecPolicyTool::ShowGStreamerCoders,
    CodecPolicyTool::ProbeWithGStreamer,
    CodecPolicyTool::PrintGStreamerRanks,
    CodecPolicyTool::GStreamerCoderNames,
    CodecPolicyTool::GStreamerCoderNamesOf,
};
