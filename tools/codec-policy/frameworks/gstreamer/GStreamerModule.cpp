// The GStreamer part of the tool in the program: each call goes to the GStreamer module, loaded on the first one.

#include "frameworks/gstreamer/GStreamerFramework.h"

#include "frameworks/gstreamer/GStreamerEntries.h"
#include "process/ModuleLoader.h"

namespace CodecPolicyTool {
namespace {

// The static is initialised once, by whichever call comes first. LoadModuleEntries throws a
// Refusal rather than return null, so the dereference needs no check; after a throw the static
// stays uninitialised and the next call tries to load again.
const GStreamerEntries& Module()
{
    static const auto* entries = static_cast<const GStreamerEntries*>(
        LoadModuleEntries("codec-policy-gstreamer.so", CODEC_POLICY_GSTREAMER_ENTRIES, "GStreamer"));
    return *entries;
}

} // namespace

// Says that the build supports GStreamer, without loading anything. A missing or mismatched module
// shows only as the Refusal of the first call that goes through Module.
bool HasGStreamer() { return true; }

void RequireGStreamer() {}

void ListGStreamerCodecs(std::ostream& out) { Module().listCodecs(out); }

void ShowGStreamerCoders(const Target& target, const std::vector<std::string>& codecIds, bool json, std::ostream& out)
{
    Module().showCoders(target, codecIds, json, out);
}

int ProbeWithGStreamer(const Target& target, const std::vector<std::string>& paths, bool json, std::ostream& out,
                       std::ostream& err)
{
    return Module().probe(target, paths, json, out, err);
}

void PrintGStreamerRanks(const Target& target, std::ostream& out, std::ostream& err)
{
    Module().printRanks(target, out, err);
}

// Even a plain question for names loads the module, and so can throw.
std::set<std::string, std::less<>> GStreamerCoderNames(bool encoders) { return Module().coderNames(encoders); }

std::vector<std::string> GStreamerCoderNamesOf(const std::string& codecId, bool encoders)
{
    return Module().coderNamesOf(codecId, encoders);
}

} // namespace CodecPolicyTool
