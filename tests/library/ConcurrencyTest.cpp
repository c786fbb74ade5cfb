// Loads and saves running on many threads at once, each with its own policy
// and store and all with one catalogue, must make exactly the calls and leave
// exactly the results that the same work makes one thread after another.

#include "support/RecordingHost.h"

#include <Dravik/App/CodecPolicyController.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace CodecPolicyTest;
using Dravik::App::CodecPolicyController;

constexpr std::size_t kThreads = 8;
constexpr int kRounds = 200;

const std::vector<std::string> kCatalogue{"aac", "av1", "flac", "h264", "hevc", "mp3", "opus", "vp9", "h264"};

struct Outcome {
    std::vector<std::string> calls;
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> order;
    std::map<std::string, std::set<std::string>> disabled;
    std::map<std::string, std::string> exclusive;
    long references = 0;
};

// One thread's work: rounds of a load from the decoder keys and a save to the
// encoder keys, with values of its own that change every round.
Outcome Work(std::size_t worker)
{
    HostLog log;
    LogCatalogueCallsTo(log);
    RecordingPolicy policy(log);
    RecordingSettings settings(log);
    {
        const boost::intrusive_ptr<Dravik::Proc::IPolicyEx> handle(&policy);
        const std::string tag = "worker" + std::to_string(worker);
        for (int round = 0; round < kRounds; ++round) {
            const std::string turn = tag + "_round" + std::to_string(round);
            for (const std::string& codecId : kCatalogue) {
                settings.values["Decoders/Order/" + codecId] = turn + "," + codecId + " " + tag;
                settings.values["Decoders/Disabled/" + codecId] = round % 2 == 0 ? turn : "";
                settings.values["Decoders/Exclusive/" + codecId] = round % 3 == 0 ? codecId + " " + tag : "";
            }
            CodecPolicyController::LoadFromSettings(handle, CodecPolicyController::PREFIX_DECODER, settings);
            CodecPolicyController::SaveToSettings(handle, CodecPolicyController::PREFIX_ENCODER, settings);
        }
    }
    return {log.Texts(), settings.values, policy.order, policy.disabled, policy.exclusive, policy.references};
}

void ExpectSame(const Outcome& concurrent, const Outcome& sequential)
{
    EXPECT_EQ(concurrent.calls, sequential.calls);
    EXPECT_EQ(concurrent.values, sequential.values);
    EXPECT_EQ(concurrent.order, sequential.order);
    EXPECT_EQ(concurrent.disabled, sequential.disabled);
    EXPECT_EQ(concurrent.exclusive, sequential.exclusive);
    EXPECT_EQ(concurrent.references, 0);
}

TEST(Concurrency, ThreadsLoadingAndSavingAtOnceGetWhatTheyGetOneAfterAnother)
{
    HostLog mainLog;
    UseCatalogue(kCatalogue, mainLog); // shared by every thread from here on, never changed

    std::vector<Outcome> sequential;
    for (std::size_t worker = 0; worker < kThreads; ++worker)
        sequential.push_back(Work(worker));
    ASSERT_GT(sequential.front().calls.size(), kCatalogue.size() * kRounds);

    std::vector<Outcome> concurrent(kThreads);
    std::atomic<std::size_t> ready{0};
    std::vector<std::thread> threads;
    for (std::size_t worker = 0; worker < kThreads; ++worker)
        threads.emplace_back([&, worker] {
            // All start together, so that their calls overlap as much as they can.
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            concurrent[worker] = Work(worker);
        });
    for (std::thread& thread : threads)
        thread.join();

    for (std::size_t worker = 0; worker < kThreads; ++worker) {
        SCOPED_TRACE("worker " + std::to_string(worker));
        ExpectSame(concurrent[worker], sequential[worker]);
    }
    EXPECT_TRUE(mainLog.Calls().empty());
}

} // namespace
