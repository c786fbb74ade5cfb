#pragma once

#include <Dravik/Host/PolicyHistory.h>
#include <Dravik/Host/SqliteSettings.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CodecPolicyTool {

// Records changes in store's history, inside the open transaction, with the
// command line that asked for them; none records nothing. Returns whether an entry was added.
bool RecordChange(Dravik::Host::SqliteSettings& store, const std::vector<Dravik::Host::PolicyKeyChange>& changes,
                  const std::vector<std::string>& commandLine, std::optional<std::int64_t> undoes = std::nullopt);

// The codec ids of one direction whose keys changes touched, sorted, each once.
std::vector<std::string> TouchedCodecs(const std::vector<Dravik::Host::PolicyKeyChange>& changes, bool encoders);

} // namespace CodecPolicyTool
