// Every host call of a load and of a save fails once, in turn: the failure
// must stop the operation at that very call, reach the caller as it was
// thrown, and leave exactly the effects of the calls before it.

#include "support/FailureScenario.h"
#include "support/LibraryAllocations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace CodecPolicyTest;
using testing::ElementsAreArray;

class EveryHostCallFailsOnce : public testing::TestWithParam<Operation> {};

TEST_P(EveryHostCallFailsOnce, StopsThereKeepsWhatCameBeforeAndPassesTheExceptionOn)
{
    const CleanRun clean = RecordCleanRun(GetParam());
    ASSERT_THAT(clean.calls, ElementsAreArray(FailureScenario::CleanLog(GetParam())));
    const HostState& initial = clean.states.front();

    for (std::size_t k = 1; k <= clean.calls.size(); ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k) + ": " + clean.calls[k - 1]);
        FailureScenario scenario(GetParam());
        scenario.log.FailAt(k);
        const std::size_t liveBefore = LiveLibraryBlocks();
        try {
            const LibraryAllocations allocations;
            scenario.Run();
            ADD_FAILURE() << "the failure did not reach the caller";
        } catch (const HostFailure& failure) {
            EXPECT_EQ(failure.callNumber, k);
            EXPECT_FALSE(failure.isCopy) << "the caller got a copy, not the exception that was thrown";
        } catch (...) {
            ADD_FAILURE() << "another exception reached the caller";
        }
        EXPECT_EQ(LiveLibraryBlocks(), liveBefore) << "the library leaked on its way out";
        EXPECT_THAT(scenario.log.Texts(),
                    ElementsAreArray(clean.calls.begin(), clean.calls.begin() + static_cast<std::ptrdiff_t>(k)));
        // The failing call had no effect; every call before it kept its own.
        const HostState state = scenario.State();
        EXPECT_EQ(state, clean.states[k - 1]);
        if (GetParam() == Operation::Load) {
            EXPECT_EQ(state.values, initial.values) << "a load never writes";
        } else {
            EXPECT_EQ(state.order, initial.order) << "a save never changes the policy";
            EXPECT_EQ(state.disabled, initial.disabled);
            EXPECT_EQ(state.exclusive, initial.exclusive);
        }
        EXPECT_EQ(scenario.policy.references, 1);
        EXPECT_EQ(scenario.policy.referenceCalls, 1) << "the handle was copied";
    }
}

INSTANTIATE_TEST_SUITE_P(LoadAndSave, EveryHostCallFailsOnce, testing::Values(Operation::Load, Operation::Save),
                         [](const testing::TestParamInfo<Operation>& run) { return Describe(run.param); });

} // namespace
