#pragma once

#include <Dravik/App/ISettingsManager.h>

#include <string>
#include <utility>
#include <vector>

namespace CodecPolicyTool {

// Passes every call on to a store and keeps each write that the store
// accepted, so the tool can say exactly what a save wrote.
class RecordingSettings final : public Dravik::App::ISettingsManager {
public:
    explicit RecordingSettings(Dravik::App::ISettingsManager& store) : store_(store) {}

    bool Contains(const std::string& key) const override { return store_.Contains(key); }
    void SetValue(const std::string& key, const std::string& value) override
    {
        store_.SetValue(key, value);
        writes_.emplace_back(key, value);
    }
    void Remove(const std::string& key) override { store_.Remove(key); }
    std::string GetValue(const std::string& key, const std::string& defaultValue) const override
    {
        return store_.GetValue(key, defaultValue);
    }

    // The writes in the order they were made, key and value.
    const std::vector<std::pair<std::string, std::string>>& Writes() const { return writes_; }

private:
    Dravik::App::ISettingsManager& store_;
    std::vector<std::pair<std::string, std::string>> writes_;
};

} // namespace CodecPolicyTool
