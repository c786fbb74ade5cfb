// The tool's "did you mean": distances, thresholds and the long-name words, called directly.

#include "text/Suggestions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using CodecPolicyTool::DidYouMean;
using CodecPolicyTool::EditDistance;
using CodecPolicyTool::EditLimit;
using CodecPolicyTool::LongNameWords;
using CodecPolicyTool::Suggest;
using CodecPolicyTool::SuggestByLongName;
using CodecPolicyTool::SuggestCodec;
using Names = std::vector<std::string>;
using NamedIds = std::vector<std::pair<std::string, std::string>>;

// Checks how the tool guesses what a mistyped command or codec name was meant to be, from counting
// edits up to the finished message text. Each test calls one function directly on literal names,
// so expected values can be worked out by hand. A distance only leads to a suggestion when it
// stays within a limit that grows with the length of the word. Codec names have a second route,
// the words of their long names, which is tried before the nearest id.
TEST(EditDistance, CountsInsertionsDeletionsSubstitutionsAndSwapsWithoutCase)
{
    struct Case {
        const char* a;
        const char* b;
        std::size_t distance;
    };
    // Swapped neighbours cost one edit, so "shwo" is 1 from "show" where two substitutions would
    // make it 2. "kitten" to "sitting" takes two substitutions and one insertion.
    const Case cases[] = {
        {"h264", "h264", 0},
        {"H264", "h264", 0},
        {"h246", "h264", 1},
        {"shwo", "show", 1},
        {"sow", "show", 1},
        {"shows", "show", 1},
        {"vp8", "vp9", 1},
        {"ab", "ba", 1},
        {"", "abc", 3},
        {"abc", "", 3},
        {"ca", "abc", 3}, // a swapped pair is not edited again
        {"exlcusive", "exclusive", 1},
        {"kitten", "sitting", 3},
    };
    // The limit of 10 lies above each distance in the table, so the cut-off cannot shape these
    // results.
    for (const Case& each : cases)
        EXPECT_EQ(EditDistance(each.a, each.b, 10), each.distance) << each.a << " / " << each.b;
}

TEST(EditDistance, StopsPastItsLimit)
{
    EXPECT_EQ(EditDistance("kitten", "sitting", 2), 3u);
    EXPECT_EQ(EditDistance("kitten", "sitting", 3), 3u);
    // Past the limit the answer is the limit plus one, not the true distance: 99,999 deletions are
    // reported as 4.
    EXPECT_EQ(EditDistance(std::string(100000, 'a'), "a", 3), 4u);
    EXPECT_EQ(EditDistance("abcdefgh", "zzzzzzzz", 1), 2u);
}

TEST(Suggest, NamesTheCandidateThatDiffersInCaseOrByFewEdits)
{
    // "codecs" stands before "coders" here, so the "coder" case shows that a smaller distance
    // beats an earlier place in the list.
    const Names commands{"help",    "codecs", "show",      "coders", "probe", "order",
                         "disable", "enable", "exclusive", "reset",  "dump"};
    struct Case {
        const char* typed;
        std::optional<std::string> suggestion;
    };
    const Case cases[] = {
        {"SHOW", "show"},
        {"shwo", "show"},
        {"dsiable", "disable"},
        {"exclusiv", "exclusive"},
        {"prob", "probe"},
        {"coder", "coders"},    // one edit from coders, two from codecs
        {"show", std::nullopt}, // a candidate itself needs no suggestion
        {"frobnicate", std::nullopt},
        {"xy", std::nullopt}, // too short to guess from: one edit makes "xy" almost anything
        {"", std::nullopt},
        {"dmp", "dump"},
        {"dumb", "dump"},
        {"dxsxbxe", std::nullopt}, // three edits from disable, past the two a word of 7 may have
    };
    for (const Case& each : cases)
        EXPECT_EQ(Suggest(each.typed, commands), each.suggestion) << each.typed;
    // Among equally near ones, the first.
    EXPECT_EQ(Suggest("vp7", {"vp8", "vp6"}), "vp8");
    EXPECT_EQ(Suggest("vp7", {"vp6", "vp8"}), "vp6");
    // Case beats edits.
    EXPECT_EQ(Suggest("VP8", {"vp9", "vp8"}), "vp8");
}

TEST(Suggest, AllowsMoreEditsInLongerWords)
{
    // The pairs sit on both sides of each step: 2 and 3, 5 and 6, 9 and 10.
    EXPECT_EQ(EditLimit(2), 0u);
    EXPECT_EQ(EditLimit(3), 1u);
    EXPECT_EQ(EditLimit(5), 1u);
    EXPECT_EQ(EditLimit(6), 2u);
    EXPECT_EQ(EditLimit(9), 2u);
    EXPECT_EQ(EditLimit(10), 3u);
    EXPECT_EQ(EditLimit(100000), 3u);
    // Nine characters allow two edits, and dropping "_x" takes exactly two.
    EXPECT_EQ(Suggest("libopus_x", {"opus", "libopus"}), "libopus");
    // Eleven characters allow three edits, but both underscores, the x and the y would have to go,
    // which is four.
    EXPECT_EQ(Suggest("lib_opus_xy", {"opus", "libopus"}), std::nullopt);
}

TEST(LongNameWords, SplitsAtSlashesCommasAndSpacesAndKeepsLettersAndDigits)
{
    // Dots and hyphens vanish without splitting, so "H.265" becomes one word that a typed "h265"
    // can match.
    EXPECT_EQ(LongNameWords("H.265 / HEVC (High Efficiency Video Coding)"),
              (Names{"h265", "hevc", "high", "efficiency", "video", "coding"}));
    EXPECT_EQ(LongNameWords("H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10"),
              (Names{"h264", "avc", "mpeg4", "avc", "mpeg4", "part", "10"}));
    EXPECT_EQ(LongNameWords("PCM signed 16-bit little-endian,planar"),
              (Names{"pcm", "signed", "16bit", "littleendian", "planar"}));
    EXPECT_EQ(LongNameWords(" / , "), Names{});
    EXPECT_EQ(LongNameWords(""), Names{});
}

TEST(SuggestByLongName, NamesTheOneCodecWhoseLongNameHasTheWord)
{
    const NamedIds named{{"h264", "H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10"},
                         {"hevc", "H.265 / HEVC (High Efficiency Video Coding)"},
                         {"vp9", "Google VP9"},
                         {"mpeg4", "MPEG-4 part 2"}};
    EXPECT_EQ(SuggestByLongName("h265", named), "hevc");
    // The typed name loses its punctuation too; "..." further down has nothing left to match with.
    EXPECT_EQ(SuggestByLongName("H.265", named), "hevc");
    EXPECT_EQ(SuggestByLongName("HEVC", named), "hevc");
    EXPECT_EQ(SuggestByLongName("avc", named), "h264") << "a word twice in one long name is still one codec";
    EXPECT_EQ(SuggestByLongName("google", named), "vp9");
    EXPECT_EQ(SuggestByLongName("mpeg-4", named), std::nullopt) << "shared by h264 and mpeg4";
    EXPECT_EQ(SuggestByLongName("part", named), std::nullopt);
    EXPECT_EQ(SuggestByLongName("h26", named), std::nullopt) << "a whole word, not a part of one";
    EXPECT_EQ(SuggestByLongName("...", named), std::nullopt);
}

TEST(SuggestCodec, TriesCaseThenTheLongNameThenTheNearestId)
{
    // "H263" is in capitals and has no long name: a typed "h263" must find it by case, although
    // "h264" is only one edit away.
    const Names ids{"h264", "hevc", "vp9", "H263"};
    const NamedIds named{{"h264", "H.264 / AVC"}, {"hevc", "H.265 / HEVC"}, {"vp9", "Google VP9"}};
    EXPECT_EQ(SuggestCodec("h265", ids, named), "hevc") << "one edit from h264, yet its long name says hevc";
    EXPECT_EQ(SuggestCodec("VP9", ids, named), "vp9");
    EXPECT_EQ(SuggestCodec("h263", ids, named), "H263");
    EXPECT_EQ(SuggestCodec("h246", ids, named), "h264");
    EXPECT_EQ(SuggestCodec("h264", ids, named), std::nullopt);
    // "h264" and "H263" are both one edit away when case is ignored, so the earlier id wins.
    EXPECT_EQ(SuggestCodec("h265", ids, {}), "h264") << "without long names the nearest id is all there is";
}

TEST(DidYouMean, QuotesTheSuggestionAsMessagesQuoteNames)
{
    EXPECT_EQ(DidYouMean(std::nullopt), "");
    EXPECT_EQ(DidYouMean(std::string("show")), "; did you mean \"show\"?");
    EXPECT_EQ(DidYouMean(std::string("a\x1b\"b")), "; did you mean \"a\\x1b\\\"b\"?");
}

} // namespace
