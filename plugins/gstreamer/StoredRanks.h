#pragma once

#include <Dravik/Host/PolicyRanks.h>

#include <chrono>
#include <string>

namespace CodecPolicyPlugin {

// How long the application's start waits for a writer that holds the store, before it goes on without it.
inline constexpr std::chrono::milliseconds STORE_WAIT{250};

// The decoder policy kept in the store at storePath, read-only, as ranks of this
// process's registry (gst_init must have run). Throws std::exception saying what
// went wrong when the store is missing, locked past STORE_WAIT or damaged; the
// store is never created or written.
Dravik::Host::PolicyRanks RanksOfStore(const std::string& storePath);

} // namespace CodecPolicyPlugin
