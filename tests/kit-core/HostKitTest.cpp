// The stand-in host parts, and the library running end to end against them.

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/MemorySettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Dravik::App::CodecPolicyController;
using Dravik::Host::CodecPolicy;
using Dravik::Host::MemorySettings;
using Names = std::vector<std::string>;

// The codec catalogue is shared state outside the fixture. Each test starts with exactly h264 and
// opus, and TearDown puts the defaults back so that tests elsewhere do not inherit the short list.
class HostKit : public testing::Test {
protected:
    void SetUp() override { Dravik::Conf::SetAllCodecIds({"h264", "opus"}); }
    void TearDown() override { Dravik::Conf::SetAllCodecIds(Dravik::Conf::DefaultCodecIds()); }
};

TEST_F(HostKit, CatalogueStartsWithCommonCodecsAndCanBeReplaced)
{
    // SetUp has already replaced the catalogue, so this also shows that the defaults are kept
    // apart from the current list.
    const Names defaults = Dravik::Conf::DefaultCodecIds();
    // A superset check lets the default list grow without breaking the test; the replaced list on
    // the next line must match exactly, order included.
    EXPECT_THAT(defaults, testing::IsSupersetOf({"h264", "hevc", "opus"}));
    EXPECT_THAT(Dravik::Conf::GetAllCodecIds(), testing::ElementsAre("h264", "opus"));
    Dravik::Conf::SetAllCodecIds(defaults);
    EXPECT_EQ(Dravik::Conf::GetAllCodecIds(), defaults);
}

TEST_F(HostKit, PolicyEnablesDisablesAndClearsPerCodec)
{
    const auto policy = CodecPolicy::Create();
    policy->RegisterCoders("h264", {"hw", "sw"});
    policy->SetOrder("h264", {"sw", "hw"});
    policy->SetDisabled("h264", "hw", true);
    policy->SetDisabled("h264", "x", true);
    // Enabling "x" again must remove just that name: the set checked below still holds "hw".
    policy->SetDisabled("h264", "x", false);
    policy->SetExclusive("h264", "sw", true);
    policy->SetExclusive("h264", "hw", false); // names another coder: the choice stays
    EXPECT_EQ(policy->GetCoders("h264"), (Names{"hw", "sw"}));
    EXPECT_EQ(policy->GetOrder("h264"), (Names{"sw", "hw"}));
    EXPECT_EQ(policy->GetDisabled("h264"), std::set<std::string>{"hw"});
    EXPECT_TRUE(policy->IsDisabled("h264", "hw"));
    EXPECT_FALSE(policy->IsDisabled("h264", "x"));
    EXPECT_EQ(policy->GetExclusive("h264"), "sw");
    // Switching off the coder that holds the choice clears it, unlike the call above that named
    // another one.
    policy->SetExclusive("h264", "sw", false);
    EXPECT_EQ(policy->GetExclusive("h264"), "");

    // The choice was just cleared, so it is set again to give Reset something to remove in all
    // three aspects.
    policy->SetExclusive("h264", "hw", true);
    policy->Reset("h264");
    EXPECT_TRUE(policy->GetOrder("h264").empty());
    EXPECT_TRUE(policy->GetDisabled("h264").empty());
    EXPECT_EQ(policy->GetExclusive("h264"), "");
    EXPECT_EQ(policy->GetCoders("h264"), (Names{"hw", "sw"})) << "known coders survive a reset";
    EXPECT_TRUE(policy->GetOrder("unknown").empty());
}

TEST_F(HostKit, PolicyTakesCallsFromSeveralThreadsAtOnce)
{
    const auto policy = CodecPolicy::Create();
    // Four threads with 500 names each make 2000 distinct coder names, from "0.0" to "3.499".
    constexpr int THREADS = 4;
    constexpr int NAMES = 500;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < THREADS; ++thread)
        threads.emplace_back([policy, thread] { // each thread holds its own handle: the count moves concurrently
            const boost::intrusive_ptr<Dravik::Proc::IPolicyEx> handle = policy;
            for (int name = 0; name < NAMES; ++name) {
                const std::string coder = std::to_string(thread) + "." + std::to_string(name);
                handle->SetDisabled("h264", coder, true);
                // Every thread overwrites the same order and exclusive choice, so the last writer
                // wins and the value in between is unpredictable. Only the disabled set
                // accumulates.
                handle->SetOrder("h264", {coder});
                handle->SetExclusive("h264", coder, true);
                // Holds despite the other threads, because no thread enables a coder again.
                EXPECT_TRUE(handle->IsDisabled("h264", coder));
                // Reads the whole set while others insert. How many names it holds at this moment
                // is not fixed, so the result is not checked.
                handle->GetDisabled("h264");
                const boost::intrusive_ptr<Dravik::Proc::IPolicyEx> copy = handle;
                copy->GetOrder("h264");
            }
        });
    // Joining comes before the final checks, so they see finished work; destroying a thread that
    // is still joinable would end the program.
    for (std::thread& thread : threads)
        thread.join();
    // A lost insertion would leave fewer than 2000 names.
    EXPECT_EQ(policy->GetDisabled("h264").size(), static_cast<std::size_t>(THREADS * NAMES));
    // An assertion, because front() on an empty vector below would be undefined.
    ASSERT_EQ(policy->GetOrder("h264").size(), 1u);
    EXPECT_TRUE(policy->IsDisabled("h264", policy->GetOrder("h264").front())) << "one thread's whole order";
    EXPECT_TRUE(policy->IsDisabled("h264", policy->GetExclusive("h264"))) << "one thread's whole name";
}

TEST_F(HostKit, MemorySettingsStoresExactBytes)
{
    MemorySettings store;
    // The length is given because the value starts with a zero byte, where a plain C string would
    // end. The six bytes are zero, space, "a", comma, 0xff and space.
    const std::string value("\0 a,\xff ", 6);
    store.SetValue("k", value);
    store.SetValue("empty", "");
    EXPECT_TRUE(store.Contains("empty"));
    EXPECT_EQ(store.GetValue("k", "d"), value);
    EXPECT_EQ(store.GetValue("missing", "d"), "d");
    store.Remove("k");
    EXPECT_FALSE(store.Contains("k"));
}

TEST_F(HostKit, MemorySettingsSetValueReplacesWhatAKeyHeld)
{
    struct Replacement {
        std::string before;
        std::string after;
    };
    // The pairs cover a longer, a shorter, an empty and an equal new value, and an empty old one.
    // A store that only inserted missing keys would keep "old" in the first pair.
    const Replacement replacements[] = {{"old", "new"}, {"longer text", "s"}, {"x", ""}, {"", "filled"}, {"same", "same"}};
    for (const Replacement& replacement : replacements) {
        MemorySettings store({{"k", replacement.before}, {"other", "kept"}});
        store.SetValue("k", replacement.after);
        EXPECT_EQ(store.GetValue("k", "default"), replacement.after) << replacement.before;
        // The second key shows that a replacement leaves its neighbours alone.
        EXPECT_EQ(store.Values(), (std::map<std::string, std::string>{{"k", replacement.after}, {"other", "kept"}}));
    }
}

TEST_F(HostKit, APolicySurvivesSaveAndLoadThroughAStore)
{
    const auto saved = CodecPolicy::Create();
    saved->SetOrder("h264", {"hw", "sw"});
    saved->SetDisabled("h264", "slow", true);
    // Added after "slow" but stored as "old slow": disabled names come out sorted, while the order
    // keeps its given sequence, "hw sw".
    saved->SetDisabled("h264", "old", true);
    saved->SetExclusive("opus", "libopus", true);
    MemorySettings store;
    CodecPolicyController::SaveToSettings(saved, CodecPolicyController::PREFIX_DECODER, store);
    EXPECT_EQ(store.Values(), (std::map<std::string, std::string>{{"Decoders/Disabled/h264", "old slow"},
                                                                  {"Decoders/Exclusive/opus", "libopus"},
                                                                  {"Decoders/Order/h264", "hw sw"}}));

    const auto loaded = CodecPolicy::Create();
    CodecPolicyController::LoadFromSettings(loaded, CodecPolicyController::PREFIX_DECODER, store);
    // Walks both catalogue codecs, so aspects that were never set are compared too and must still
    // be empty.
    for (const std::string& codecId : Dravik::Conf::GetAllCodecIds()) {
        EXPECT_EQ(loaded->GetOrder(codecId), saved->GetOrder(codecId));
        EXPECT_EQ(loaded->GetDisabled(codecId), saved->GetDisabled(codecId));
        EXPECT_EQ(loaded->GetExclusive(codecId), saved->GetExclusive(codecId));
    }
    // Decoder and encoder policies do not meet in one store.
    const auto encoders = CodecPolicy::Create();
    // The keys in the store begin with the decoder prefix, so loading under the encoder prefix
    // finds none of them.
    CodecPolicyController::LoadFromSettings(encoders, CodecPolicyController::PREFIX_ENCODER, store);
    EXPECT_TRUE(encoders->GetOrder("h264").empty());
}

} // namespace
