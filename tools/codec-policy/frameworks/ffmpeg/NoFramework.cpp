// The framework's part of the tool in a build without FFmpeg.

#include "frameworks/ffmpeg/Framework.h"

#include "process/Refusal.h"

namespace CodecPolicyTool {
namespace {

// Throws for every command that needs FFmpeg; main turns the Refusal into EXIT_REFUSED.
// [[noreturn]] is what lets ProbeFiles, DecodeFiles and TranscodeFile end in this call without
// returning a value.
[[noreturn]] void Unavailable(const char* command)
{
    throw Refusal(std::string("`") + command +
                  "` is not available: this codec-policy was built without FFmpeg's development packages");
}

} // namespace

bool HasFramework() { return false; }

// Leaves the library's codec ids as they are, since there is no registry to take others from.
void UseFrameworkCatalogue() {}

std::vector<std::string> CoderNamesOf(const std::string&, bool) { return {}; }

// The name queries answer with nothing instead of refusing, so a caller that only compares names
// can go on. Empty means that no FFmpeg name is known here, not that a name is wrong.
std::set<std::string, std::less<>> FFmpegCoderNames(bool) { return {}; }

std::vector<std::pair<std::string, std::string>> CodecLongNames(const std::vector<std::string>&) { return {}; }

void ListCodecsWithCoders(std::ostream&) { Unavailable("codecs"); }

void ShowCoders(const Target&, const std::vector<std::string>&, bool, std::ostream&) { Unavailable("coders"); }

int ProbeFiles(const Target&, const std::vector<std::string>&, ProbeOutput, std::ostream&, std::ostream&)
{
    Unavailable("probe");
}

DecodeOutcome DecodeFiles(const Target&, const DecodeRequest&, std::ostream&, std::ostream&) { Unavailable("decode"); }

TranscodeOutcome TranscodeFile(const Target&, const TranscodeRequest&, std::ostream&, std::ostream&)
{
    Unavailable("transcode");
}

void PrintMpvOptions(const Target&, MpvOptionsForm, std::ostream&, std::ostream&) { Unavailable("export --mpv"); }

} // namespace CodecPolicyTool
