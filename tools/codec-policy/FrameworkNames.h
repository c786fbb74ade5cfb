#pragma once

#include <string>
#include <utility>
#include <vector>

// The names the framework knows, for the tool's suggestions; without a framework there are none.
namespace CodecPolicyTool {

// Each of codecIds that the framework describes, with its long name ("hevc", "H.265 / HEVC").
std::vector<std::pair<std::string, std::string>> CodecLongNames(const std::vector<std::string>& codecIds);

// The framework's decoders of codecId, or its encoders.
std::vector<std::string> CoderNamesOf(const std::string& codecId, bool encoders);

// Whether the framework has codecId in its own catalogue, whatever catalogue the tool uses.
bool FrameworkKnowsCodec(const std::string& codecId);

} // namespace CodecPolicyTool
