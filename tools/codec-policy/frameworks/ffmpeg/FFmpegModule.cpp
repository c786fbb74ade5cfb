// The framework's part of the tool in the program: each call goes to the FFmpeg module, loaded on the first one.

#include "frameworks/ffmpeg/Framework.h"

#include "frameworks/ffmpeg/FFmpegEntries.h"
#include "process/ModuleLoader.h"

namespace CodecPolicyTool {
namespace {

// Every forwarding function below reaches the table through here, so whichever is called first
// loads the module.
const FFmpegEntries& Module()
{
    // A function-local static is initialised once, even when threads race to it. Should the load
    // throw, the static stays uninitialised and the next call tries again.
    static const auto* entries = static_cast<const FFmpegEntries*>(
        LoadModuleEntries("codec-policy-ffmpeg.so", CODEC_POLICY_FFMPEG_ENTRIES, "FFmpeg"));
    return *entries;
}

} // namespace

// Answered without loading the module, so true says that this build supports FFmpeg, not that the
// module can be loaded.
bool HasFramework() { return true; }

void UseFrameworkCatalogue() { Module().useFrameworkCatalogue(); }

// Loading may end in a Refusal here; UnlistedCoderWarning catches it, since it asks for these
// names only to improve its text.
std::vector<std::string> CoderNamesOf(const std::string& codecId, bool encoders)
{
    return Module().coderNamesOf(codecId, encoders);
}

std::set<std::string, std::less<>> FFmpegCoderNames(bool encoders) { return Module().coderNames(encoders); }

std::vector<std::pair<std::string, std::string>> CodecLongNames(const std::vector<std::string>& codecIds)
{
    return Module().codecLongNames(codecIds);
}

void ListCodecsWithCoders(std::ostream& out) { Module().listCodecsWithCoders(out); }

void ShowCoders(const Target& target, const std::vector<std::string>& codecIds, bool json, std::ostream& out)
{
    Module().showCoders(target, codecIds, json, out);
}

// The caller's streams are passed through by reference, so the module writes straight to them and
// only the exit status comes back.
int ProbeFiles(const Target& target, const std::vector<std::string>& paths, ProbeOutput output, std::ostream& out,
               std::ostream& err)
{
    return Module().probeFiles(target, paths, output, out, err);
}

DecodeOutcome DecodeFiles(const Target& target, const DecodeRequest& request, std::ostream& out, std::ostream& err)
{
    return Module().decodeFiles(target, request, out, err);
}

TranscodeOutcome TranscodeFile(const Target& target, const TranscodeRequest& request, std::ostream& out,
                               std::ostream& err)
{
    return Module().transcodeFile(target, request, out, err);
}

void PrintMpvOptions(const Target& target, MpvOptionsForm form, std::ostream& out, std::ostream& err)
{
    Module().printMpvOptions(target, form, out, err);
}

} // namespace CodecPolicyTool
