#pragma once

#include <string>
#include <vector>

namespace Dravik::Conf {

// Every codec id the host knows, in the host's order. The host's configuration
// library defines and exports it; the list stays owned by that library and
// unchanged while a load or save runs. Declared visible so that a definition
// compiled with hidden visibility still leaves the library that defines it.
__attribute__((visibility("default"))) const std::vector<std::string>& GetAllCodecIds();

} // namespace Dravik::Conf
