#pragma once

#include "frameworks/gstreamer/GStreamerFramework.h"
#include "process/ModuleEntries.h"

// The table through which the program calls the GStreamer module
// (codec-policy-gstreamer.so): one pointer per function of
// GStreamerFramework.h that needs GStreamer. As the FFmpeg module does, it
// reaches the tool's common code in the program, and FFmpeg's side only
// through the program, which loads FFmpeg's module when a name asks for it.
namespace CodecPolicyTool {

struct GStreamerEntries {
    ModuleStamp stamp;
    void (*listCodecs)(std::ostream& out);
    void (*showCoders)(const Target& target, const std::vector<std::string>& codecIds, bool json, std::ostream& out);
    int (*probe)(const Target& target, const std::vector<std::string>& paths, bool json, std::ostream& out,
                 std::ostream& err);
    void (*printRanks)(const Target& target, std::ostream& out, std::ostream& err);
    std::set<std::string, std::less<>> (*coderNames)(bool encoders);
    std::vector<std::string> (*coderNamesOf)(const std::string& codecId, bool encoders);
};

} // namespace CodecPolicyTool

#define CODEC_POLICY_GSTREAMER_ENTRIES "codec_policy_gstreamer_entries"
