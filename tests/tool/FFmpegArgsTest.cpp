// The ffmpeg options --ffmpeg-args prints for what a probe found, as a shell reads them.

#include "frameworks/ffmpeg/FFmpegArgs.h"
#include "text/Escaping.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Dravik::Host::StreamOutcome;
using Dravik::Host::StreamProbe;

StreamProbe Stream(int index, StreamOutcome outcome, std::string decoder = {})
{
    StreamProbe stream;
    stream.index = index;
    stream.outcome = outcome;
    stream.decoder = std::move(decoder);
    return stream;
}

// Quotes each word by itself before joining, so the expected lines can be compared as one string
// that shows where quoting was needed.
std::string ShellLine(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "" : " ") + CodecPolicyTool::ForShell(word);
    return line;
}

TEST(FFmpegArgs, EachDecodedStreamGetsItsDecoderAndTheFileItsName)
{
    struct Case {
        std::string path;
        std::vector<StreamProbe> streams;
        const char* device; // CODEC_POLICY_DEVICE_VAAPI; nullptr: unset
        std::string line;
    };
    // The suffix in "h264+vaapi" becomes a -hwaccel option and the rest the -c name, both numbered
    // with the stream's own index, not its place in the list. A device set to an empty string
    // counts as unset. "cache:x" gets "file:" in front because ffmpeg would take the part before
    // the colon as a protocol; "file:x" gets it too, while "-" is passed as it is.
    const Case cases[] = {
        {"x.mkv",
         {Stream(0, StreamOutcome::Decoded, "libvpx-vp9"), Stream(1, StreamOutcome::Decoded, "opus")},
         nullptr,
         "-c:0 libvpx-vp9 -c:1 opus -i x.mkv"},
        {"clip.mp4",
         {Stream(0, StreamOutcome::Decoded, "h264+vaapi")},
         nullptr,
         "-hwaccel:0 vaapi -c:0 h264 -i clip.mp4"},
        {"clip.mp4",
         {Stream(1, StreamOutcome::Decoded, "hevc+vaapi")},
         "/dev/dri/renderD129",
         "-hwaccel:1 vaapi -hwaccel_device:1 /dev/dri/renderD129 -c:1 hevc -i clip.mp4"},
        {"clip.mp4", {Stream(0, StreamOutcome::Decoded, "h264+vaapi")}, "", "-hwaccel:0 vaapi -c:0 h264 -i clip.mp4"},
        // Streams no decoder decoded get no option: ffmpeg picks for them.
        {"a.mkv",
         {Stream(0, StreamOutcome::NoCandidate), Stream(1, StreamOutcome::Attachment),
          Stream(2, StreamOutcome::EveryCandidateFailed), Stream(3, StreamOutcome::Decoded, "flac")},
         nullptr,
         "-c:3 flac -i a.mkv"},
        {"cache:x", {}, nullptr, "-i file:cache:x"},
        {"file:x", {}, nullptr, "-i file:file:x"},
        {"-", {}, nullptr, "-i -"},
        {"it's a b.mkv", {}, nullptr, "-i 'it'\\''s a b.mkv'"},
        {"$HOME/*.mkv", {}, nullptr, "-i '$HOME/*.mkv'"},
        {"", {}, nullptr, "-i ''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The variable belongs to the whole process, so each case sets or clears it; otherwise the
        // device of one case would carry over to the next.
        if (c.device != nullptr)
            setenv("CODEC_POLICY_DEVICE_VAAPI", c.device, 1);
        else
            unsetenv("CODEC_POLICY_DEVICE_VAAPI");
        EXPECT_EQ(ShellLine(CodecPolicyTool::FFmpegInputArgs(c.path, c.streams)), c.line);
    }
    // Leaves no device behind for tests that run later in this process. The loop uses EXPECT,
    // which does not return early, so a failed case still gets here.
    unsetenv("CODEC_POLICY_DEVICE_VAAPI");
}

} // namespace
