// Paths and names in messages: shown whole up to 90 bytes, past that by their start and their length.

#include "text/Shortening.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CodecPolicyTool::ShortenedMessage;

TEST(ShortenedMessage, ShortensEachLongValueWhereverItStandsAndLeavesTheWordsAlone)
{
    const std::string spaced = "/tmp/" + [] {
        std::string path;
        for (int folder = 0; folder < 40; ++folder)
            path += "a b/";
        return path;
    }() + "s.db"; // 169 bytes, a space every 4
    const std::string shownSpaced = "\"/tmp/a b/a b/a b/a b/a b/a b/a b/a b/a b/a b/a b/a b/a b/a …\" (169 bytes)";
    const std::string plain(5000, 'p');
    const std::string shownPlain = "\"" + std::string(60, 'p') + "…\" (5,000 bytes)";
    const std::string folder = spaced.substr(0, spaced.rfind('/')); // a start of a value, as a folder is of its path
    struct Case {
        std::string message;
        std::vector<std::string> values;
        std::string line;
    };
    const Case cases[] = {
        {spaced + ": cannot open: No such file or directory",
         {spaced},
         shownSpaced + ": cannot open: No such file or directory"},
        {"settings store \"" + spaced + "\": damaged", {spaced}, "settings store " + shownSpaced + ": damaged"},
        {"cannot create the folder " + folder + ": File name too long",
         {spaced},
         "cannot create the folder \"/tmp/a b/a b/a b/a b/a b/a b/a b/a b/a b/a b/a b/a b/a b/a …\" (164 bytes): File "
         "name too long"},
        {spaced + " to " + plain + ".mkv",
         {plain + ".mkv", spaced},
         shownSpaced + " to \"" + std::string(60, 'p') + "…\" (5,004 bytes)"},
        // Not given, but a run without a space: a kit's or FFmpeg's words naming something long.
        {"FFmpeg cannot read " + plain + " at all", {}, "FFmpeg cannot read " + shownPlain + " at all"},
        {"a \"" + plain + "\"", {}, "a " + shownPlain},
        // Up to 90 bytes a value is shown as the message has it.
        {std::string(90, 'w') + ": gone", {std::string(90, 'w')}, std::string(90, 'w') + ": gone"},
        {"one\nline \x1b[2J", {}, "one\\nline \\x1b[2J"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(ShortenedMessage(each.message, each.values), each.line) << each.message.substr(0, 40);
}

} // namespace
