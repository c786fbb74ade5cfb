#pragma once

#include "frameworks/ffmpeg/Framework.h"
#include "process/ModuleEntries.h"

#include <functional>
#include <set>

// The table through which the program calls the FFmpeg module
// (codec-policy-ffmpeg.so): one pointer per function of Framework.h that
// needs FFmpeg. The module's code reaches the tool's common code (the
// catalogue, the store, the message shortening) in the program itself, which
// exports it, so that state exists once.
namespace CodecPolicyTool {

struct FFmpegEntries {
    ModuleStamp stamp;
    void (*useFrameworkCatalogue)();
    std::vector<std::string> (*coderNamesOf)(const std::string& codecId, bool encoders);
    std::set<std::string, std::less<>> (*coderNames)(bool encoders);
    std::vector<std::pair<std::string, std::string>> (*codecLongNames)(const std::vector<std::string>& codecIds);
    void (*listCodecsWithCoders)(std::ostream& out);
    void (*showCoders)(const Target& target, const std::vector<std::string>& codecIds, bool json, std::ostream& out);
    int (*probeFiles)(const Target& target, const std::vector<std::string>& paths, ProbeOutput output,
                      std::ostream& out, std::ostream& err);
    DecodeOutcome (*decodeFiles)(const Target& target, const DecodeRequest& request, std::ostream& out,
                                 std::ostream& err);
    TranscodeOutcome (*transcodeFile)(const Target& target, const TranscodeRequest& request, std::ostream& out,
                                      std::ostream& err);
    void (*printMpvOptions)(const Target& target, MpvOptionsForm form, std::ostream& out, std::ostream& err);
};

} // namespace CodecPolicyTool

#define CODEC_POLICY_FFMPEG_ENTRIES "codec_policy_ffmpeg_entries"
