#pragma once

#include <Dravik/Proc/IPolicyEx.h>

#include <ostream>
#include <string>
#include <vector>

namespace CodecPolicyTool {

// One row per codec: order, disabled coders, exclusive coder; "-" for an
// empty aspect, and "-" in quotes (as the empty name "") for a coder named so.
void PrintTable(Dravik::Proc::IPolicyEx& policy, const std::vector<std::string>& codecIds, std::ostream& out);

// The same as a JSON document: {"store", "prefix", "codecs": [{"codec", "order", "disabled", "exclusive"}]},
// with "exclusive" null when the codec has none.
void PrintJson(Dravik::Proc::IPolicyEx& policy, const std::string& storePath, const std::string& prefix,
               const std::vector<std::string>& codecIds, std::ostream& out);

} // namespace CodecPolicyTool
