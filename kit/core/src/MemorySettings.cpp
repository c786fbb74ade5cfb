/*
 * Implements the settings store directly on a std::map, where setting an existing key overwrites
 * its value and removing an absent key does nothing.
 */
#include <Dravik/Host/MemorySettings.h>

#include <utility>

namespace Dravik::Host {

MemorySettings::MemorySettings(std::map<std::string, std::string> values) : values_(std::move(values)) {}

bool MemorySettings::Contains(const std::string& key) const { return values_.count(key) != 0; }

void MemorySettings::SetValue(const std::string& key, const std::string& value) { values_[key] = value; }

void MemorySettings::Remove(const std::string& key) { values_.erase(key); }

std::string MemorySettings::GetValue(const std::string& key, const std::string& defaultValue) const
{
    // A lookup with find keeps a missing key missing; a key stored with an empty value returns
    // that, not the default.
    const auto found = values_.find(key);
    return found == values_.end() ? defaultValue : found->second;
}

} // namespace Dravik::Host
