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

} // namespace CodecPolicyPlugin
