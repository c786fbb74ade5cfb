#pragma once

#include <Dravik/App/ISettingsManager.h>
#include <Dravik/Host/PolicyHistory.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CodecPolicyTool {

// Passes every call on to a store and keeps each write that the store
// accepted, and each touched key's value before its first change, so the
// tool can say exactly what a save wrote and record what it changed.
class RecordingSettings final : public Dravik::App::ISettingsManager {
public:
    explicit RecordingSettings(Dravik::App::ISettingsManager& store) : store_(store) {}

    bool Contains(const std::string& key) const override { return store_.Contains(key); }
    void SetValue(const std::string& key, const std::string& value) override
    {
        KeepBefore(key);
        store_.SetValue(key, value);
        writes_.emplace_back(key, value);
    }
    void Remove(const std::string& key) override
    {
        KeepBefore(key);
        store_.Remove(key);
    }
    std::string GetValue(const std::string& key, const std::string& defaultValue) const override
    {
        return store_.GetValue(key, defaultValue);
    }

    // The writes in the order they were made, key and value.
    const std::vector<std::pair<std::string, std::string>>& Writes() const { return writes_; }

    // Each touched key whose value now differs from its value before, in key order.
    std::vector<Dravik::Host::PolicyKeyChange> Changes() const
    {
        std::vector<Dravik::Host::PolicyKeyChange> changes;
        for (const auto& [key, before] : before_) {
            std::optional<std::string> after;
            if (store_.Contains(key))
                after = store_.GetValue(key, std::string());
            if (after != before)
                changes.push_back({key, before, after});
        }
        return changes;
    }

private:
    void KeepBefore(const std::string& key)
    {
        if (before_.count(key) != 0)
            return;
        std::optional<std::string> before;
        if (store_.Contains(key))
            before = store_.GetValue(key, std::string());
        before_.emplace(key, std::move(before));
    }

    Dravik::App::ISettingsManager& store_;
    std::vector<std::pair<std::string, std::string>> writes_;
    std::map<std::string, std::optional<std::string>> before_;
};

} // namespace CodecPolicyTool
