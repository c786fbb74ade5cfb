// The FFmpeg module's one exported symbol: its entry table.

#include "frameworks/ffmpeg/FFmpegEntries.h"

// The export macro sits on this declaration, and the definition below takes its linkage from it.
CODEC_POLICY_MODULE_EXPORT const CodecPolicyTool::FFmpegEntries codec_policy_ffmpeg_entries;

// The initialisers are positional: their order must follow the members of FFmpegEntries, with the
// stamp first.
const CodecPolicyTool::FFmpegEntries codec_policy_ffmpeg_entries = {
    {CODEC_POLICY_VERSION},           CodecPolicyTool::UseFrameworkCatalogue,
    CodecPolicyTool::CoderNamesOf,    CodecPolicyTool::FFmpegCoderNames,
    CodecPolicyTool::CodecLongNames,  CodecPolicyTool::ListCodecsWithCoders,
    CodecPolicyTool::ShowCoders,      CodecPolicyTool::ProbeFiles,
    CodecPolicyTool::DecodeFiles,     CodecPolicyTool::TranscodeFile,
    CodecPolicyTool::PrintMpvOptions,
};
