#pragma once

#include <Dravik/Conf/StandInCatalogue.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace CodecPolicyTool {

// Makes the catalogue just codecIds (each once) while it lives, so that a load
// or a save reads and writes those codecs' keys and no other; restores the
// catalogue after.
class CatalogueScope {
public:
    explicit CatalogueScope(const std::vector<std::string>& codecIds) : saved_(Dravik::Conf::GetAllCodecIds())
    {
        std::vector<std::string> distinct;
        std::unordered_set<std::string> seen;
        for (const std::string& codecId : codecIds)
            if (seen.insert(codecId).second)
                distinct.push_back(codecId);
        Dravik::Conf::SetAllCodecIds(std::move(distinct));
    }
    ~CatalogueScope() { Dravik::Conf::SetAllCodecIds(std::move(saved_)); }
    CatalogueScope(const CatalogueScope&) = delete;
    CatalogueScope& operator=(const CatalogueScope&) = delete;

private:
    std::vector<std::string> saved_;
};

} // namespace CodecPolicyTool
