#pragma once

#include <string>
#include <unordered_set>

namespace CodecPolicyTool {

// Which codec ids the catalogue in use holds. Loading reads the stored policy
// of those codecs alone, so a codec outside it (a --codecs list that leaves it
// out, a stream of another codec) is reported with the framework's defaults,
// and the report must say that its stored policy was not applied.
class CatalogueCoverage {
public:
    CatalogueCoverage(); // the catalogue as it is now
    bool Covers(const std::string& codecId) const { return codecIds_.count(codecId) != 0; }

    // The report's note for a codec the catalogue does not cover.
    static std::string UncoveredNote(const std::string& codecId);

private:
    std::unordered_set<std::string> codecIds_;
};

} // namespace CodecPolicyTool
