#pragma once

#include "store/Target.h"

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// What the tool knows of GStreamer, the second framework that can share the
// stored policy (--framework gstreamer). A build without GStreamer's
// development packages refuses these, and names no GStreamer coder.
namespace CodecPolicyTool {

bool HasGStreamer();

// Throws Refusal unless this build has GStreamer.
void RequireGStreamer();

// GStreamer's codec ids with how many decoder and encoder elements each has,
// then the media types its coders declare that the caps table does not know.
void ListGStreamerCodecs(std::ostream& out);

// As ShowCoders, with GStreamer's elements; a name of FFmpeg's in the policy is noted as FFmpeg's.
void ShowGStreamerCoders(const Target& target, const std::vector<std::string>& codecIds, bool json, std::ostream& out);

// Plays each file through uridecodebin under the stored decoder policy up to
// its first frames, and reports which element decoded each stream, which were
// passed over and why, and GStreamer's own messages. Returns the exit status as ProbeFiles does.
int ProbeWithGStreamer(const Target& target, const std::vector<std::string>& paths, bool json, std::ostream& out,
                       std::ostream& err);

// The stored decoder policy as a GST_PLUGIN_FEATURE_RANK value on out, and a
// note on err for each choice a global rank cannot express.
void PrintGStreamerRanks(const Target& target, std::ostream& out, std::ostream& err);

// Every element GStreamer lists as a coder of that direction, so that the
// FFmpeg side can say a name is GStreamer's; none without GStreamer.
std::set<std::string, std::less<>> GStreamerCoderNames(bool encoders);

// The elements GStreamer lists as coders of codecId in that direction; none without GStreamer.
std::vector<std::string> GStreamerCoderNamesOf(const std::string& codecId, bool encoders);

} // namespace CodecPolicyTool
