// A build without FFmpeg knows no names beyond its catalogue.

#include "FrameworkNames.h"

namespace CodecPolicyTool {

std::vector<std::pair<std::string, std::string>> CodecLongNames(const std::vector<std::string>&) { return {}; }

std::vector<std::string> CoderNamesOf(const std::string&, bool) { return {}; }

bool FrameworkKnowsCodec(const std::string&) { return false; }

} // namespace CodecPolicyTool
