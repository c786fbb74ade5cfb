#pragma once

#include <string>
#include <vector>

namespace CodecPolicyPlugin {

// The plugin is the host of the library inside an application that knows nothing of it: its codec catalogue
// (Dravik::Conf::GetAllCodecIds) is the codecs of GStreamer's registry, set for the life of this object.
class CatalogueScope {
public:
    explicit CatalogueScope(const std::vector<std::string>& codecIds);
    ~CatalogueScope();
    CatalogueScope(const CatalogueScope&) = delete;
    CatalogueScope& operator=(const CatalogueScope&) = delete;
};

// Whether the program itself defines the codec catalogue, as a host of the library does (codec-policy among them):
// such a program applies the policy its own way and must see GStreamer's own ranks.
bool ProgramHasItsOwnCatalogue();

} // namespace CodecPolicyPlugin
