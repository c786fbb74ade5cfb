#pragma once

#include <Dravik/Conf/dravikconf_export.h>

#include <string>
#include <vector>

namespace Dravik::Conf {

// Every codec id the host knows, in the host's order. The list stays owned by
// this library; the reference is valid until the next SetAllCodecIds.
DRAVIKCONF_EXPORT const std::vector<std::string>& GetAllCodecIds();

// Replaces the catalogue. Not synchronised with readers: call it before
// loading or saving starts on any thread, never while one runs.
DRAVIKCONF_EXPORT void SetAllCodecIds(std::vector<std::string> codecIds);

// The list the catalogue starts with.
DRAVIKCONF_EXPORT std::vector<std::string> DefaultCodecIds();

} // namespace Dravik::Conf
