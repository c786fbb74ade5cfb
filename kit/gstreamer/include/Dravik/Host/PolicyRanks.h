#pragma once

#include <Dravik/Host/GStreamerRegistry.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <string>
#include <utility>
#include <vector>

namespace Dravik::Host {

// The decoder policy as element ranks, for a host whose only lever is ranks
// (decodebin3, playbin3, gst-launch-1.0, a program it does not control).
// For each codec whose policy says anything: its ordered candidates get ranks
// above its other candidates and at least MARGINAL (what decodebin plugs), in
// order; an exclusive coder gets such a rank and every other decoder of the
// codec NONE; disabled decoders get NONE. A rank is global, a policy is per
// codec: where one element's codecs want different ranks, the first codec in
// id order that names the element decides, and a note says what the others
// lose; each codec whose order the ranks do not reproduce gets a note too. A
// variant's policy ("hevc.10bit") is for some streams of its codec, which no
// rank can tell apart: it is left out, with a note.
struct PolicyRanks {
    std::vector<std::pair<std::string, unsigned>> ranks; // the elements whose rank changes, by name
    std::vector<std::string> notes;
};

PolicyRanks RanksOfPolicy(Proc::IPolicyEx& policy, const GStreamerRegistry& registry,
                          const OtherFrameworkCoders* other = nullptr);

// "vp9dec:257,avdec_vp9:0", the value of GST_PLUGIN_FEATURE_RANK for a process started with it.
std::string RankString(const PolicyRanks& ranks);

// Sets the ranks in this process (gst_plugin_feature_set_rank), for the decodebins made after it.
// Returns the names of elements the registry no longer has, which got no rank.
std::vector<std::string> ApplyRanks(const PolicyRanks& ranks);

} // namespace Dravik::Host
