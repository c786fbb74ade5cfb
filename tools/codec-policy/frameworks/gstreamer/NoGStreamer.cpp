// The GStreamer part of the tool in a build without GStreamer's development packages.

#include "frameworks/gstreamer/GStreamerFramework.h"

#include "process/Refusal.h"

namespace CodecPolicyTool {

bool HasGStreamer() { return false; }

// The one source of the refusal: the stubs for whole commands call it instead of carrying messages
// of their own.
void RequireGStreamer()
{
    throw Refusal("--framework gstreamer is not available: this codec-policy was built without GStreamer's "
                  "development packages");
}

void ListGStreamerCodecs(std::ostream&) { RequireGStreamer(); }

void ShowGStreamerCoders(const Target&, const std::vector<std::string>&, bool, std::ostream&) { RequireGStreamer(); }

int ProbeWithGStreamer(const Target&, const std::vector<std::string>&, bool, std::ostream&, std::ostream&)
{
    RequireGStreamer();
    // Never reached, since RequireGStreamer always throws here; its declaration does not say so,
    // and the function has to return an int.
    return 0;
}

void PrintGStreamerRanks(const Target&, std::ostream&, std::ostream&) { RequireGStreamer(); }

// Empty rather than a refusal, so that code asking whether a name is GStreamer's simply gets no
// match.
std::set<std::string, std::less<>> GStreamerCoderNames(bool) { return {}; }

std::vector<std::string> GStreamerCoderNamesOf(const std::string&, bool) { return {}; }

} // namespace CodecPolicyTool
