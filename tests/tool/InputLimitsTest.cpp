// The bounds on what the tool reads: codec ids the store can key, and lines read within their size.

#include "text/InputLimits.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using CodecPolicyTool::CodecIdFault;
using CodecPolicyTool::LineFault;
using CodecPolicyTool::MAX_CODEC_FILE_BYTES;
using CodecPolicyTool::MAX_CODEC_ID_BYTES;
using CodecPolicyTool::ReadBoundedLine;

TEST(CodecIdFault, RefusesDelimitersControlsAndOverlongIds)
{
    // The strings with a NUL need their length given, as a plain literal would end there. The
    // bytes c2 80 and c2 9f encode U+0080 and U+009F, the two ends of the C1 controls, and 4097
    // bytes is one too many.
    for (const std::string& bad : {std::string(), std::string("a b"), std::string("a,b"), std::string("a/b"),
                                   std::string("a\tb"), std::string("\n"), std::string("a\0", 2), std::string("\x7f"),
                                   std::string("x\xc2\x80"), std::string("\xc2\x9f"), std::string(4097, 'a')})
        EXPECT_TRUE(CodecIdFault(bad).has_value()) << testing::PrintToString(bad);
    // The near misses of the list above: c2 a0 is U+00A0, just past the C1 controls, and 4096
    // bytes is the longest id. A lone c2 passes too, so an id need not be valid UTF-8.
    for (const std::string& good :
         {std::string("h264"), std::string("-x"), std::string("a.b_c+d"), std::string("\xc2\xa0"),
          std::string("\xc3\xa9"), std::string("\xc2"), std::string(4096, 'a')})
        EXPECT_EQ(CodecIdFault(good), std::nullopt) << testing::PrintToString(good);
}

// The lines read before the first fault; the line that raised the fault is not among them.
struct Read {
    std::vector<std::string> lines;
    LineFault fault = LineFault::None;
};

Read ReadAll(const std::string& text)
{
    std::istringstream in(text);
    Read read;
    std::string line;
    // Carried from call to call, so that the file limit applies to the whole input and not to each
    // line.
    std::size_t consumed = 0;
    while (ReadBoundedLine(in, line, consumed, read.fault)) {
        if (read.fault != LineFault::None)
            break;
        read.lines.push_back(line);
    }
    return read;
}

TEST(ReadBoundedLine, ReadsLinesUpToTheLongestAllowed)
{
    // A last line counts without its newline, a newline at the very end adds no empty line, and an
    // empty line in between is kept.
    EXPECT_EQ(ReadAll("a\nb").lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ReadAll("a\n\nb\n").lines, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(ReadAll("").lines, std::vector<std::string>());
    const std::string longest(MAX_CODEC_ID_BYTES, 'x');
    EXPECT_EQ(ReadAll(longest + "\n" + longest).lines, (std::vector<std::string>{longest, longest}));

    // One byte over the longest line, on the second line, so the first is still returned.
    const Read tooLong = ReadAll("a\n" + longest + "y\n");
    EXPECT_EQ(tooLong.fault, LineFault::TooLong);
    EXPECT_EQ(tooLong.lines, std::vector<std::string>{"a"});
}

TEST(ReadBoundedLine, StopsOnceTheInputPassesTheFileLimit)
{
    // 1023 bytes and a newline make 1024, so the text can land exactly on the limit; the assertion
    // below checks that it does.
    const std::string line(1023, 'x');
    std::string full;
    while (full.size() < MAX_CODEC_FILE_BYTES)
        full += line + "\n";
    ASSERT_EQ(full.size(), MAX_CODEC_FILE_BYTES);
    EXPECT_EQ(ReadAll(full).fault, LineFault::None);
    EXPECT_EQ(ReadAll(full).lines.size(), MAX_CODEC_FILE_BYTES / 1024);
    // A single newline past the limit is enough for the fault, and the empty line it would end is
    // not returned.
    const Read over = ReadAll(full + "\n");
    EXPECT_EQ(over.fault, LineFault::PastFileLimit);
    EXPECT_EQ(over.lines.size(), MAX_CODEC_FILE_BYTES / 1024);
}

} // namespace
