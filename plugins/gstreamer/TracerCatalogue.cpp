#include "TracerCatalogue.h"

#include <Dravik/Conf/CodecCatalogue.h>

#include <dlfcn.h>

namespace CodecPolicyPlugin {
namespace {

const std::vector<std::string>* current = nullptr;

} // namespace

CatalogueScope::CatalogueScope(const std::vector<std::string>& codecIds) { current = &codecIds; }

CatalogueScope::~CatalogueScope() { current = nullptr; }

bool ProgramHasItsOwnCatalogue()
{
    // The catalogue is an exported name that the program's own definition, if any, overrides even inside this
    // plugin: where the name leads to another file than this function's, that file is the host.
    Dl_info plugin{};
    Dl_info catalogue{};
    if (::dladdr(reinterpret_cast<void*>(&ProgramHasItsOwnCatalogue), &plugin) == 0 ||
        ::dladdr(reinterpret_cast<void*>(&Dravik::Conf::GetAllCodecIds), &catalogue) == 0)
        return false;
    return plugin.dli_fbase != catalogue.dli_fbase;
}

} // namespace CodecPolicyPlugin

namespace Dravik::Conf {

const std::vector<std::string>& GetAllCodecIds()
{
    static const std::vector<std::string> none;
    return CodecPolicyPlugin::current != nullptr ? *CodecPolicyPlugin::current : none;
}

} // namespace Dravik::Conf
