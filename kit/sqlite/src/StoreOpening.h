#pragma once

#include "SqliteCalls.h"

#include <chrono>
#include <string>

namespace Dravik::Host::SqliteStore {

// A connection that may write the store at path, created if it is missing and
// laid out if it is empty, after the file has been checked.
Connection OpenForWriting(const std::string& path, std::chrono::milliseconds busyTimeout);

// A connection that reads the store at path after the file has been checked;
// null when there is no store there yet (a missing or empty file, which reading
// must not create).
Connection OpenForReading(const std::string& path, std::chrono::milliseconds busyTimeout);

} // namespace Dravik::Host::SqliteStore
