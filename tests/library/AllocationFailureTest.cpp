// Every allocation that a load or a save makes fails once, in turn: the
// std::bad_alloc must reach the caller as it was thrown, the calls made must
// be a prefix of the clean run with exactly its effects, and every block the
// library allocated must be freed again.

#include "support/FailureScenario.h"
#include "support/LibraryAllocations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace CodecPolicyTest;

std::size_t AllocationsOfACleanRun(Operation operation)
{
    FailureScenario scenario(operation);
    const LibraryAllocations allocations;
    scenario.Run();
    return allocations.Attempted();
}

class EveryAllocationFailsOnce : public testing::TestWithParam<Operation> {};

TEST_P(EveryAllocationFailsOnce, PassesBadAllocOnAfterAPrefixOfTheCallsAndLeaksNothing)
{
    const CleanRun clean = RecordCleanRun(GetParam());
    ASSERT_THAT(clean.calls, testing::ElementsAreArray(FailureScenario::CleanLog(GetParam())));
    const std::size_t total = AllocationsOfACleanRun(GetParam());
    ASSERT_GT(total, 0u);

    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n) + " of " + std::to_string(total));
        FailureScenario scenario(GetParam());
        const std::size_t liveBefore = LiveLibraryBlocks();
        bool completed = false;
        try {
            const LibraryAllocations allocations(n);
            scenario.Run();
            completed = true;
        } catch (const InjectedBadAlloc& failure) {
            EXPECT_EQ(failure.allocationNumber, n);
            EXPECT_FALSE(failure.isCopy) << "the caller got a copy, not the exception that was thrown";
        } catch (...) {
            ADD_FAILURE() << "another exception reached the caller";
        }
        EXPECT_EQ(LiveLibraryBlocks(), liveBefore) << "the library leaked on its way out";

        const std::vector<std::string> calls = scenario.log.Texts();
        ASSERT_LE(calls.size(), clean.calls.size());
        EXPECT_TRUE(std::equal(calls.begin(), calls.end(), clean.calls.begin())) << "not a prefix of the clean run";
        // Host calls never fail here, so each one that was made took its full effect.
        EXPECT_EQ(scenario.State(), clean.states[calls.size()]);
        EXPECT_EQ(scenario.policy.referenceCalls, 1) << "the handle was copied";

        if (completed) {
            EXPECT_EQ(calls, clean.calls);
            EXPECT_EQ(n, total + 1) << "a run completed although one of its allocations failed";
            break;
        }
        ASSERT_LE(n, total) << "the allocation chosen to fail was never made, yet the run failed";
    }
}

INSTANTIATE_TEST_SUITE_P(LoadAndSave, EveryAllocationFailsOnce, testing::Values(Operation::Load, Operation::Save),
                         [](const testing::TestParamInfo<Operation>& run) { return Describe(run.param); });

} // namespace
