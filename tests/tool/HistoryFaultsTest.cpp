// The tool's changes of the store and their history entries, with the process killed at each step of the write and
// on a full disk: a change is never there without its entry, nor an entry without its change.

#include "commands/CommandLine.h"
#include "commands/CommandTable.h"
#include "commands/TargetOptions.h"
#include "support/FileSyscalls.h"
#include "support/RawConnection.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using CodecPolicyTest::RawConnection;
using CodecPolicyTest::TempFolder;
namespace FileSyscalls = CodecPolicyTest::FileSyscalls;

// Runs one command line in this process, as main does; its report goes to this test's output.
int RunCommand(const std::vector<std::string>& args)
{
    // FindCommand's result is dereferenced at once, so args must name a command that the table
    // holds. Nothing is caught here: an exception from the parsing, the target or the command
    // itself reaches the caller, which the full-disk check relies on.
    const CodecPolicyTool::Invocation invocation = CodecPolicyTool::ParseCommandLine(args);
    const CodecPolicyTool::Command& command = *CodecPolicyTool::FindCommand(invocation.command);
    // A command whose catalogue is not set needs no catalogue, so the empty function is tested
    // before it is called.
    const CodecPolicyTool::Target target = CodecPolicyTool::PrepareTarget(
        invocation.options, command.catalogue ? command.catalogue(invocation) : CodecPolicyTool::CatalogueNeed::None);
    return command.run(invocation, target);
}

// What is compared before and after a command. The history is held only as its row count, so an
// entry shows as a changed number, not by its content.
struct State {
    std::string keys;
    std::string entries;
    bool operator==(const State& other) const { return keys == other.keys && entries == other.entries; }
};

State Read(const std::string& path)
{
    RawConnection raw(path);
    // The inner SELECT puts the rows in key order before they are joined, so equal settings give
    // equal text whatever order they were written in.
    return {raw.Text("SELECT group_concat(key || '=' || value, ';') FROM (SELECT * FROM settings ORDER BY key)"),
            raw.Text("SELECT count(*) FROM history")};
}

// It sets a policy for h264, which the starting store lacks, so importing it has to change the
// settings.
constexpr const char* DOCUMENT =
    "{\"format\": \"codec-policy\", \"version\": 1, \"decoders\": {\"h264\": {\"Exclusive\": \"c\"}}}";

struct Change {
    const char* name;
    std::vector<std::string> args; // after --store and --codecs
};

// Each change is run again and again on a fresh store, killed one step later each time, until it
// finishes by itself. If a command had 12 steps, runs 1 to 12 would be killed and run 13 would
// return 0 and end the loop.
TEST(HistoryFaults, KilledAtAnyStepOrOnAFullDiskEachChangeAndItsEntryAreBothThereOrNeither)
{
    const Change changes[] = {
        {"an edit", {"order", "h264", "b", "a"}},
        {"a reset --all", {"reset", "--all"}},
        {"an undo", {"undo"}},
        {"an import", {"import", "DOCUMENT"}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        long step = 1;
        for (;; ++step) {
            SCOPED_TRACE("killed before step " + std::to_string(step));
            // Bounds the loop in case the command is killed however high the step is set.
            ASSERT_LT(step, 10000) << "the command never got to its end";
            const TempFolder folder;
            const std::string path = folder.File("settings.db");
            const std::string document = folder.File("policy.json");
            CodecPolicyTest::WriteBytes(document, DOCUMENT);
            std::vector<std::string> args{"--store", path, "--codecs", "h264,opus"};
            // Stores one setting with its entry, so that the reset has something to remove and the
            // undo something to take back.
            ASSERT_EQ(RunCommand({"--store", path, "--codecs", "h264,opus", "order", "opus", "x"}), 0);
            const State before = Read(path);
            // The word DOCUMENT in a change stands for the path of the policy file, which is known
            // only once this round's folder exists.
            for (const std::string& arg : change.args)
                args.push_back(arg == "DOCUMENT" ? document : arg);
            // The kill is armed inside the child, so SIGKILL ends that process alone and the test
            // lives on to read the store.
            const int status = CodecPolicyTest::RunInChild([&] {
                FileSyscalls::KillBeforeStep(step);
                return RunCommand(args);
            });
            // A child ended by a signal reports 128 plus its number, here 128 + 9 = 137. Another
            // status means the command failed on its own, which would say nothing about the kill.
            ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
            const State after = Read(path);
            const bool changed = after.keys != before.keys;
            const bool recorded = after.entries != before.entries;
            EXPECT_EQ(changed, recorded) << before.keys << " -> " << after.keys;
            if (status == 0) {
                // A finished command must have changed the settings; otherwise the equality above
                // would also hold for a command that did nothing.
                EXPECT_TRUE(changed);
                break;
            }
            if (testing::Test::HasFailure())
                break;
        }
        // The last round is the one that was not killed, so a step above 3 proves at least three
        // kills. Without this, a kill that never struck would pass at step 1.
        EXPECT_GT(step, 3) << "the command was killed at each of its steps";

        // The full-disk case needs its own store, since the loop's last one already holds the
        // finished change.
        const TempFolder folder;
        const std::string path = folder.File("settings.db");
        const std::string document = folder.File("policy.json");
        CodecPolicyTest::WriteBytes(document, DOCUMENT);
        ASSERT_EQ(RunCommand({"--store", path, "--codecs", "h264,opus", "order", "opus", "x"}), 0);
        const State before = Read(path);
        std::vector<std::string> args{"--store", path, "--codecs", "h264,opus"};
        for (const std::string& arg : change.args)
            args.push_back(arg == "DOCUMENT" ? document : arg);
        // This run is in the test's own process, so the switch stays on until it is turned off
        // below. The setup has to come before it, and the next change needs it off again.
        FileSyscalls::FailWritesAsDiskFull(true);
        EXPECT_THAT([&] { RunCommand(args); },
                    testing::ThrowsMessage<std::exception>(testing::HasSubstr("cannot write to it")));
        FileSyscalls::FailWritesAsDiskFull(false);
        EXPECT_EQ(Read(path), before);
    }
}

} // namespace
