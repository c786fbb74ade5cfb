#pragma once

#include <Dravik/App/ISettingsManager.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The cheapest host a benchmark can give: what it costs, the floor pays too.
namespace CodecPolicyBench {

// Settings in a hash map; a read copies the stored text out, a write assigns in place.
class MapSettings final : public Dravik::App::ISettingsManager {
public:
    bool Contains(const std::string& key) const override;
    void SetValue(const std::string& key, const std::string& value) override;
    void Remove(const std::string& key) override;
    std::string GetValue(const std::string& key, const std::string& defaultValue) const override;

    std::unordered_map<std::string, std::string> values;
};

struct CodecAspects {
    std::vector<std::string> order;
    std::set<std::string> disabled;
    std::string exclusive;
};

// Getters copy out what `codecs` holds for a codec; setters only fold their
// arguments into a checksum, so that loading keeps nothing and the heap stays
// flat. A codec is found by its place in the catalogue, since callers pass the
// catalogue's own element; any other string is refused with std::out_of_range.
class SinkPolicy final : public Dravik::Proc::IPolicyEx {
public:
    SinkPolicy() = default;
    ~SinkPolicy() override = default;
    SinkPolicy(const SinkPolicy&) = delete;
    SinkPolicy& operator=(const SinkPolicy&) = delete;

    void AddRef() override;
    void Release() override;
    std::vector<std::string> GetCoders(const std::string& codecId) override;
    void SetDisabled(const std::string& codecId, const std::string& coderName, bool disabled) override;
    void SetExclusive(const std::string& codecId, const std::string& coderName, bool exclusive) override;
    void Reset(const std::string& codecId) override;
    void SetOrder(const std::string& codecId, const std::vector<std::string>& order) override;
    std::vector<std::string> GetOrder(const std::string& codecId) override;
    bool IsDisabled(const std::string& codecId, const std::string& coderName) override;
    std::set<std::string> GetDisabled(const std::string& codecId) override;
    std::string GetExclusive(const std::string& codecId) override;

    // `catalogue` must outlive the calls; codecs[i] belongs to catalogue[i].
    void UseCatalogue(const std::vector<std::string>& catalogue);

    std::vector<CodecAspects> codecs;
    // Grows with every setter call; a benchmark reads it so that no call is dead.
    std::size_t checksum = 0;

private:
    CodecAspects& Aspects(const std::string& codecId);

    const std::vector<std::string>* catalogue_ = nullptr;
    long references_ = 0;
};

} // namespace CodecPolicyBench
