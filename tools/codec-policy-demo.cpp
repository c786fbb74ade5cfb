// A small host program: loads a decoder policy from an in-memory store,
// changes it, saves it back and prints every step.

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/MemorySettings.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Dravik::App::CodecPolicyController;

// Reports each write so the demo shows exactly what a save touched.
class PrintingSettings final : public Dravik::App::ISettingsManager {
public:
    // The store is held by reference and not owned, so it has to outlive this object. In main it
    // is declared first and therefore destroyed last.
    explicit PrintingSettings(Dravik::Host::MemorySettings& store) : store_(store) {}

    bool Contains(const std::string& key) const override { return store_.Contains(key); }
    void SetValue(const std::string& key, const std::string& value) override
    {
        std::cout << "  write " << key << " = \"" << value << "\"\n";
        // Counts calls, not changes: writing the value a key already holds adds one as well.
        ++writes_;
        store_.SetValue(key, value);
    }
    // A removal is passed on without a printed line and without touching writes_, so it shows only
    // in the final listing of the store.
    void Remove(const std::string& key) override { store_.Remove(key); }
    std::string GetValue(const std::string& key, const std::string& defaultValue) const override
    {
        return store_.GetValue(key, defaultValue);
    }

    // Returns the writes since the previous call and sets the count back to zero, so main can
    // report each save separately.
    int TakeWrites() { return std::exchange(writes_, 0); }

private:
    Dravik::Host::MemorySettings& store_;
    int writes_ = 0;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

void PrintPolicy(Dravik::Host::CodecPolicy& policy, const std::vector<std::string>& codecIds)
{
    for (const std::string& codecId : codecIds) {
        std::string order;
        // A space goes in front of a name once order holds text: hw_h264 and then ffh264 give
        // "hw_h264 ffh264". An empty list leaves the brackets empty.
        for (const std::string& coder : policy.GetOrder(codecId))
            order += (order.empty() ? "" : " ") + coder;
        std::string disabled;
        for (const std::string& coder : policy.GetDisabled(codecId))
            disabled += (disabled.empty() ? "" : " ") + coder;
        std::cout << "  " << codecId << ": order [" << order << "], disabled [" << disabled << "], exclusive "
                  << Quoted(policy.GetExclusive(codecId)) << "\n";
    }
}

} // namespace

int main()
{
    const std::vector<std::string> codecIds{"h264", "hevc", "opus"};
    // Loading reads the stored policy of catalogue codecs alone, so the catalogue has to be set
    // before LoadFromSettings runs.
    Dravik::Conf::SetAllCodecIds(codecIds);

    // A store as an application might have left it: commas in one list, spaces in another.
    Dravik::Host::MemorySettings store({
        {"Decoders/Order/h264", "hw_h264,ffh264"},
        {"Decoders/Disabled/h264", "slow_h264"},
        {"Decoders/Order/hevc", "hw_hevc ffhevc"},
        {"Decoders/Exclusive/opus", "libopus"},
    });
    PrintingSettings settings(store);
    const auto policy = Dravik::Host::CodecPolicy::Create();

    std::cout << "Loading the decoder policy of " << codecIds.size() << " codecs:\n";
    CodecPolicyController::LoadFromSettings(policy, CodecPolicyController::PREFIX_DECODER, settings);
    PrintPolicy(*policy, codecIds);

    std::cout << "Changing it: disable ffhevc, make hw_h264 exclusive, clear the opus choice.\n";
    policy->SetDisabled("hevc", "ffhevc", true);
    policy->SetExclusive("h264", "hw_h264", true);
    // This is the name the store holds under Decoders/Exclusive/opus, passed with false to
    // withdraw the choice.
    policy->SetExclusive("opus", "libopus", false);

    std::cout << "Saving it:\n";
    CodecPolicyController::SaveToSettings(policy, CodecPolicyController::PREFIX_DECODER, settings);
    std::cout << "  " << settings.TakeWrites() << " values written\n";

    std::cout << "Saving it again:\n";
    // Nothing alters the policy between the two saves, so the count that follows shows what a save
    // writes when there is nothing new to store.
    CodecPolicyController::SaveToSettings(policy, CodecPolicyController::PREFIX_DECODER, settings);
    std::cout << "  " << settings.TakeWrites() << " values written\n";

    std::cout << "The store now holds:\n";
    // Reads the store itself rather than the printing wrapper, so keys that no save wrote are
    // listed too.
    for (const auto& [key, value] : store.Values())
        std::cout << "  " << key << " = " << Quoted(value) << "\n";
    return 0;
}
