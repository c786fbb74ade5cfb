// The tool's signal catcher around the kit's output file: a signal while a named partial file is written lets the
// work remove it, and the process then ends by that signal.

#include "process/Interruption.h"

#include "support/TempFolder.h"

#include <Dravik/Host/OutputFile.h>

extern "C" {
#include <libavformat/avio.h>
}

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using CodecPolicyTest::TempFolder;
using Dravik::Host::OutputFile;

int NoUnnamedFiles(const std::string&)
{
    errno = EOPNOTSUPP;
    return -1;
}

void WriteText(const OutputFile& file, const std::string& text)
{
    avio_write(file.Io(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// A signal while the named file is written: the work sees it, the file goes, and the process ends by the signal.
TEST(OutputFile, ANamedFileGoesWhenTheWorkIsInterrupted)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempFolder folder;
        const int status = CodecPolicyTest::RunInChild([&] {
            CodecPolicyTool::InterruptionCatcher catcher;
            {
                OutputFile file(folder.File("out.mkv"), false, NoUnnamedFiles);
                WriteText(file, "half");
                ::kill(::getpid(), signal);
                if (CodecPolicyTool::InterruptionCatcher::Caught() != signal)
                    return 1;
            }
            catcher.EndByCaughtSignal();
            return 2; // not reached when the signal ends the process
        });
        EXPECT_EQ(status, 128 + signal);
        EXPECT_EQ(folder.Names(), std::vector<std::string>{});
    }
}

} // namespace
