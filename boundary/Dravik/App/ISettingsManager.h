#pragma once

#include <string>

namespace Dravik::App {

// The host's settings store: text keys to text values. The slot order of the
// virtual operations is the host's and must not change.
class ISettingsManager {
public:
    virtual ~ISettingsManager() = default;

    virtual bool Contains(const std::string& key) const = 0;

    // Stores value under key in place of what was there.
    virtual void SetValue(const std::string& key, const std::string& value) = 0;

    virtual void Remove(const std::string& key) = 0;

    // The value stored under key, or defaultValue when nothing is stored there.
    virtual std::string GetValue(const std::string& key, const std::string& defaultValue) const = 0;
};

} // namespace Dravik::App
