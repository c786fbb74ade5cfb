#pragma once

#include <Dravik/App/ISettingsManager.h>

#include <map>
#include <string>

namespace Dravik::Host {

// A settings store in memory, ordered by key. Not synchronised: one thread at a time.
class MemorySettings final : public App::ISettingsManager {
public:
    MemorySettings() = default;
    explicit MemorySettings(std::map<std::string, std::string> values);

    bool Contains(const std::string& key) const override;
    void SetValue(const std::string& key, const std::string& value) override;
    void Remove(const std::string& key) override;
    std::string GetValue(const std::string& key, const std::string& defaultValue) const override;

    const std::map<std::string, std::string>& Values() const { return values_; }

private:
    std::map<std::string, std::string> values_;
};

} // namespace Dravik::Host
