#include "TracerCatalogue.h"

#include <Dravik/Conf/CodecCatalogue.h>

namespace CodecPolicyPlugin {
namespace {

const std::vector<std::string>* current = nullptr;

} // namespace

CatalogueScope::CatalogueScope(const std::vector<std::string>& codecIds) { current = &codecIds; }

CatalogueScope::~CatalogueScope() { current = nullptr; }

} // namespace CodecPolicyPlugin

namespace Dravik::Conf {

const std::vector<std::string>& GetAllCodecIds()
{
    static const std::vector<std::string> none;
    return CodecPolicyPlugin::current != nullptr ? *CodecPolicyPlugin::current : none;
}

} // namespace Dravik::Conf
