// The tool's transcode called in a process of its own, with faults and signals injected at the system calls
// it makes: each fault gets its own outcome, and a signal stops it only before the output is in place.

#include "frameworks/ffmpeg/Framework.h"

#include "support/FailingReads.h"
#include "support/FileSyscalls.h"
#include "support/NeededCoders.h"
#include "support/TempFolder.h"
#include "support/TranscodeClip.h"

#include <Dravik/Host/SqliteSettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using CodecPolicyTest::TempFolder;
using CodecPolicyTool::TranscodeOutcome;
namespace FileSyscalls = CodecPolicyTest::FileSyscalls;

// The tool's work on the shared clip, with its store.
class TranscodeFaults : public testing::Test {
protected:
    static void SetUpTestSuite() { shared = std::make_unique<CodecPolicyTest::TranscodeClip>(); }
    static void TearDownTestSuite() { shared.reset(); }
    static std::string Clip() { return shared->Path(); }

    void SetUp() override
    {
        SKIP_OR_FAIL_IF_MISSING(CodecPolicyTest::TranscodeClip::MissingCoders());
        ASSERT_EQ(shared->Error(), "");
        Dravik::Host::SqliteSettings{store.File("settings.db")};
    }

    // The tool's transcode of the clip into OUT, in a child: its outcome as the child's exit status, or 128 and
    // the signal that ended it.
    int TranscodeInChild(const std::function<void()>& injectFault) const
    {
        return CodecPolicyTest::RunInChild([&] {
            CodecPolicyTool::Target target;
            target.storePath = store.File("settings.db");
            CodecPolicyTool::TranscodeRequest request;
            request.input = Clip();
            request.output = Out();
            std::ostringstream out;
            std::ostringstream err;
            injectFault();
            return static_cast<int>(CodecPolicyTool::TranscodeFile(target, request, out, err));
        });
    }

    std::string Out() const { return written.File("out.mkv"); }

    static std::unique_ptr<CodecPolicyTest::TranscodeClip> shared;
    TempFolder store;
    TempFolder written; // the output alone
};

std::unique_ptr<CodecPolicyTest::TranscodeClip> TranscodeFaults::shared;

long long SizeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

TEST_F(TranscodeFaults, AnInputThatFailsToReadAndAnOutputThatFailsToWriteEachGetTheirOwnOutcome)
{
    struct Case {
        const char* what;
        std::function<void()> inject;
        TranscodeOutcome outcome;
    };
    const std::string clip = Clip();
    const Case cases[] = {
        {"the input fails midway", [clip] { CodecPolicyTest::FailingReads::FailFrom(clip, SizeOf(clip) / 2); },
         TranscodeOutcome::InputFailed},
        {"the disk is full", [] { FileSyscalls::FailWritesAsDiskFull(true); }, TranscodeOutcome::WriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TranscodeInChild(c.inject), static_cast<int>(c.outcome));
        EXPECT_EQ(written.Names(), std::vector<std::string>{}) << "nothing of the output is left";
    }
}

TEST_F(TranscodeFaults, ASignalStopsItUntilTheWholeOutputIsInPlaceAndNotAfter)
{
    // The muxer going back to its header is its trailer: the last moment the transcode can still be stopped.
    const int stopped =
        TranscodeInChild([this] { FileSyscalls::RaiseBefore("overwrite " + written.Path() + "/", SIGTERM); });
    EXPECT_EQ(stopped, 128 + SIGTERM);
    EXPECT_EQ(written.Names(), std::vector<std::string>{});

    // Once the name is linked, the output is whole: the transcode has succeeded.
    const int done = TranscodeInChild([this] { FileSyscalls::RaiseBefore("link " + Out(), SIGTERM); });
    EXPECT_EQ(done, static_cast<int>(TranscodeOutcome::Written));
    EXPECT_EQ(written.Names(), std::vector<std::string>{"out.mkv"});
    EXPECT_GT(SizeOf(Out()), 0);
}

} // namespace
