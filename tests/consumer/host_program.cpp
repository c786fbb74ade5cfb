// A minimal host: its own policy object and settings store, a policy saved
// to the store and loaded back into a fresh policy object. Exits non-zero
// when the store or the loaded policy is not what the library promises.

#include <Dravik/App/CodecPolicyController.h>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Dravik::App::CodecPolicyController;

// Instances live on the heap and delete themselves. The count starts at zero, so a new object
// belongs to nobody until a first AddRef. The private destructor stops a host from putting one on
// the stack or deleting it directly.
class Policy final : public Dravik::Proc::IPolicyEx {
public:
    void AddRef() override { ++references_; }
    void Release() override
    {
        // The count is a plain long, so handles to one policy must stay on one thread. After the
        // delete no member may be touched.
        if (--references_ == 0)
            delete this;
    }

    // This host registers no coders, yet main expects the whole policy to survive the round trip.
    std::vector<std::string> GetCoders(const std::string&) override { return {}; }
    void SetDisabled(const std::string& codecId, const std::string& coderName, bool disabled) override
    {
        if (disabled)
            codecs_[codecId].disabled.insert(coderName);
        else
            codecs_[codecId].disabled.erase(coderName);
    }
    void SetExclusive(const std::string& codecId, const std::string& coderName, bool exclusive) override
    {
        // Switching off empties the choice whatever coderName says: after "libopus" is set, a call
        // with any name and false leaves "".
        codecs_[codecId].exclusive = exclusive ? coderName : std::string();
    }
    void Reset(const std::string& codecId) override { codecs_.erase(codecId); }
    void SetOrder(const std::string& codecId, const std::vector<std::string>& order) override
    {
        codecs_[codecId].order = order;
    }
    // Indexing the map adds an empty entry for an unknown codec, so the getters for order,
    // disabled and exclusive return empty values instead of failing.
    std::vector<std::string> GetOrder(const std::string& codecId) override { return codecs_[codecId].order; }
    bool IsDisabled(const std::string& codecId, const std::string& coderName) override
    {
        return codecs_[codecId].disabled.count(coderName) != 0;
    }
    std::set<std::string> GetDisabled(const std::string& codecId) override { return codecs_[codecId].disabled; }
    std::string GetExclusive(const std::string& codecId) override { return codecs_[codecId].exclusive; }

private:
    struct Codec {
        std::vector<std::string> order;
        std::set<std::string> disabled;
        std::string exclusive;
    };

    ~Policy() override = default;

    long references_ = 0;
    std::map<std::string, Codec> codecs_;
};

class Settings final : public Dravik::App::ISettingsManager {
public:
    bool Contains(const std::string& key) const override { return values.count(key) != 0; }
    void SetValue(const std::string& key, const std::string& value) override { values[key] = value; }
    void Remove(const std::string& key) override { values.erase(key); }
    std::string GetValue(const std::string& key, const std::string& defaultValue) const override
    {
        // The default stands in only for an absent key; a stored empty string is returned as it
        // is.
        const auto found = values.find(key);
        return found == values.end() ? defaultValue : found->second;
    }

    std::map<std::string, std::string> values;
};

int failures = 0;

// Both sides must have the same type, hence the spelled-out std::string("libopus") in main. A
// mismatch is counted and the run goes on, so one run reports every failed check.
template <typename Value> void Expect(const char* what, const Value& got, const Value& want)
{
    if (got == want)
        return;
    std::cout << "FAILED: " << what << "\n";
    ++failures;
}

} // namespace

int main()
{
    const boost::intrusive_ptr<Dravik::Proc::IPolicyEx> saved(new Policy);
    saved->SetOrder("h264", {"hw", "sw"});
    saved->SetDisabled("h264", "sw", true);
    saved->SetExclusive("opus", "libopus", true);

    Settings settings;
    CodecPolicyController::SaveToSettings(saved, CodecPolicyController::PREFIX_DECODER, settings);
    // The whole map is compared, so a surplus key fails too: h264 has no exclusive coder and opus
    // no order, and neither may leave an entry.
    Expect("the store after saving", settings.values,
           std::map<std::string, std::string>{{"Decoders/Order/h264", "hw sw"},
                                              {"Decoders/Disabled/h264", "sw"},
                                              {"Decoders/Exclusive/opus", "libopus"}});

    // A second, empty policy, so whatever it holds after loading came from the store.
    const boost::intrusive_ptr<Dravik::Proc::IPolicyEx> loaded(new Policy);
    CodecPolicyController::LoadFromSettings(loaded, CodecPolicyController::PREFIX_DECODER, settings);
    Expect("the loaded order", loaded->GetOrder("h264"), std::vector<std::string>{"hw", "sw"});
    Expect("the loaded disabled coders", loaded->GetDisabled("h264"), std::set<std::string>{"sw"});
    Expect("the loaded exclusive coder", loaded->GetExclusive("opus"), std::string("libopus"));
    Expect("the encoder prefix", CodecPolicyController::PREFIX_ENCODER, std::string("Encoders/"));

    std::cout << (failures == 0 ? "host program: policy saved and loaded back through the installed library\n"
                                : "host program: FAILED\n");
    return failures == 0 ? 0 : 1;
}
