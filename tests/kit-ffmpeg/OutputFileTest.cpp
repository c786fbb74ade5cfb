// The transcode's output file: put in place only whole, by either way of writing it, and nothing left otherwise.

#include "support/FileSyscalls.h"
#include "support/TempFolder.h"

#include <Dravik/Host/OutputFile.h>

extern "C" {
#include <libavformat/avio.h>
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using CodecPolicyTest::TempFolder;
using Dravik::Host::OutputFile;
using Dravik::Host::OutputFileError;
using Dravik::Host::UnnamedFileOpener;

// A file system without unnamed files, as open(2) answers there.
int NoUnnamedFiles(const std::string&)
{
    errno = EOPNOTSUPP;
    return -1;
}

void WriteText(const OutputFile& file, const std::string& text)
{
    avio_write(file.Io(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

struct Way {
    const char* name;
    UnnamedFileOpener open;
    bool named; // the file has a hidden name beside the output while it is written
};

const Way WAYS[] = {{"unnamed", Dravik::Host::OpenUnnamedFile, false}, {"named", NoUnnamedFiles, true}};

TEST(OutputFile, IsOnlyEverAtItsNameWholeAndLeavesNothingElse)
{
    for (const Way& way : WAYS) {
        SCOPED_TRACE(way.name);
        TempFolder folder;
        const std::string path = folder.File("out.mkv");
        {
            // Dropped before it is committed: nothing at all is left.
            OutputFile file(path, false, way.open);
            WriteText(file, "half");
            EXPECT_EQ(folder.Names().size(), way.named ? 1u : 0u);
            EXPECT_EQ(!file.TemporaryName().empty(), way.named);
        }
        EXPECT_EQ(folder.Names(), std::vector<std::string>{});
        {
            OutputFile file(path, false, way.open);
            WriteText(file, "whole");
            // Seeks and reads go to the same file, as a muxer that rewrites its header needs.
            EXPECT_EQ(avio_seek(file.Io(), 0, SEEK_SET), 0);
            WriteText(file, "W");
            file.Commit();
        }
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.mkv"});
        EXPECT_EQ(CodecPolicyTest::ReadBytes(path), "Whole");
        EXPECT_EQ(
            CodecPolicyTest::Mode(path) & 0777u, 0666u & ~[] {
                const mode_t mask = ::umask(0);
                ::umask(mask);
                return static_cast<unsigned>(mask);
            }());

        // A file that took the name meanwhile stays as it is without overwrite, and is replaced with it.
        CodecPolicyTest::WriteBytes(path, "someone else's");
        {
            OutputFile file(path, false, way.open);
            WriteText(file, "mine");
            EXPECT_THROW(
                {
                    try {
                        file.Commit();
                    } catch (const OutputFileError& error) {
                        EXPECT_EQ(std::string(error.what()),
                                  path + ": appeared while it was being written; it is left as it is");
                        throw;
                    }
                },
                OutputFileError);
        }
        EXPECT_EQ(CodecPolicyTest::ReadBytes(path), "someone else's");
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.mkv"});
        {
            OutputFile file(path, true, way.open);
            WriteText(file, "replaced");
            file.Commit();
        }
        EXPECT_EQ(CodecPolicyTest::ReadBytes(path), "replaced");
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.mkv"});
    }
}

TEST(OutputFile, AFolderItCannotWriteInIsAnErrorNamingIt)
{
    TempFolder folder;
    const std::string path = folder.File("missing/out.mkv");
    for (const Way& way : WAYS) {
        SCOPED_TRACE(way.name);
        EXPECT_THROW(
            {
                try {
                    OutputFile file(path, false, way.open);
                } catch (const OutputFileError& error) {
                    EXPECT_EQ(std::string(error.what()),
                              path + ": cannot make it in its folder: No such file or directory");
                    throw;
                }
            },
            OutputFileError);
    }
}

// The file's data reaches the disk before its name does, and its name before Commit returns.
TEST(OutputFile, IsSyncedBeforeItIsLinkedAndItsFolderAfter)
{
    namespace FileSyscalls = CodecPolicyTest::FileSyscalls;
    for (const Way& way : WAYS) {
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (overwrite ? ", overwrite" : ""));
            TempFolder folder;
            const std::string path = folder.File("out.mkv");
            OutputFile file(path, overwrite, way.open);
            WriteText(file, "whole");
            FileSyscalls::StartRecording();
            file.Commit();
            const std::vector<std::string> events = FileSyscalls::StopRecording();
            ASSERT_GE(events.size(), 3u) << testing::PrintToString(events);
            EXPECT_THAT(events.front(), testing::StartsWith("sync " + folder.Path() + "/"));
            const auto placed = std::find(events.begin(), events.end(), "link " + path);
            ASSERT_NE(placed, events.end()) << testing::PrintToString(events);
            EXPECT_EQ(std::count_if(events.begin(), placed,
                                    [](const std::string& event) { return event.rfind("sync ", 0) == 0; }),
                      1)
                << "one sync, of the file, before its name";
            EXPECT_EQ(events.back(), "sync " + folder.Path());
        }
    }
}

// A folder that cannot be synced after the link: a new name is taken back, a replaced file is said to be gone.
TEST(OutputFile, AFolderThatCannotBeSyncedLeavesNoNewNameBehind)
{
    namespace FileSyscalls = CodecPolicyTest::FileSyscalls;
    for (const Way& way : WAYS) {
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (overwrite ? ", overwrite" : ""));
            TempFolder folder;
            const std::string path = folder.File("out.mkv");
            if (overwrite)
                CodecPolicyTest::WriteBytes(path, "old");
            OutputFile file(path, overwrite, way.open);
            WriteText(file, "new");
            FileSyscalls::FailSyncsOf(folder.Path());
            try {
                file.Commit();
                ADD_FAILURE() << "committed";
            } catch (const OutputFileError& error) {
                EXPECT_EQ(std::string(error.what()), path + ": cannot sync its folder" +
                                                         (overwrite ? " once it replaced the old file" : "") +
                                                         ": Input/output error");
            }
            FileSyscalls::FailSyncsOf("");
            EXPECT_EQ(folder.Names(), overwrite ? std::vector<std::string>{"out.mkv"} : std::vector<std::string>{});
        }
    }
}

// A named partial file whose writer died is removed by the next one made in its folder; a live one is not.
TEST(OutputFile, RemovesThePartialFilesOfWritersThatDiedAndNoOtherFile)
{
    TempFolder folder;
    const int status = CodecPolicyTest::RunInChild([&] {
        OutputFile file(folder.File("dead.mkv"), false, NoUnnamedFiles);
        WriteText(file, "half");
        ::kill(::getpid(), SIGKILL);
        return 0;
    });
    ASSERT_EQ(status, 128 + SIGKILL);
    const std::vector<std::string> left = folder.Names();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_THAT(left.front(), testing::StartsWith(".dead.mkv.codec-policy-partial-"));
    // Files that only look like one, or belong to someone else.
    const std::vector<std::string> others = {".dead.mkv.partial-abcdef", ".dead.mkv.codec-policy-partial-abc",
                                             "dead.mkv.codec-policy-partial-abcdef"};
    for (const std::string& other : others)
        CodecPolicyTest::WriteBytes(folder.File(other), "not mine");

    OutputFile live(folder.File("live.mkv"), false, NoUnnamedFiles);
    WriteText(live, "being written");
    OutputFile next(folder.File("next.mkv"), false, NoUnnamedFiles);
    std::vector<std::string> expected = others;
    expected.push_back(live.TemporaryName().substr(folder.Path().size() + 1));
    expected.push_back(next.TemporaryName().substr(folder.Path().size() + 1));
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> names = folder.Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    live.Commit();
    EXPECT_EQ(CodecPolicyTest::ReadBytes(folder.File("live.mkv")), "being written");
}

} // namespace
