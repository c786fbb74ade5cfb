#pragma once

#include <Dravik/Conf/CodecCatalogue.h>
#include <Dravik/Conf/dravikconf_export.h>

#include <string>
#include <vector>

namespace Dravik::Conf {

// Replaces the catalogue that GetAllCodecIds returns; a reference it gave
// stays valid until then. Not synchronised with readers: call it before
// loading or saving starts on any thread, never while one runs.
DRAVIKCONF_EXPORT void SetAllCodecIds(std::vector<std::string> codecIds);

// The list the catalogue starts with.
DRAVIKCONF_EXPORT std::vector<std::string> DefaultCodecIds();

} // namespace Dravik::Conf
