// The stored form: keys, name lists, the constants and the class's value semantics.

#include "SettingsLayout.h"

#include <Dravik/App/CodecPolicyController.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace Dravik::App::SettingsLayout;
using Dravik::App::CodecPolicyController;
using testing::ElementsAreArray;
using Names = std::vector<std::string>;

// The reference behaviour that reading a name list must match byte for byte.
Names BoostSplit(const std::string& value)
{
    Names entries;
    // With compression off, neighbouring delimiters are not merged: n commas or spaces give n + 1
    // entries, so "a, b" yields "a", an empty entry and "b".
    boost::algorithm::split(entries, value, boost::algorithm::is_any_of(", "), boost::algorithm::token_compress_off);
    return entries;
}

std::string Repeat(const std::string& part, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

// Names and runs of names, one after the other.
void Append(Names& all, const std::string& name) { all.push_back(name); }
void Append(Names& all, const Names& names) { all.insert(all.end(), names.begin(), names.end()); }
// Builds an expected list out of single names and whole runs. Overload resolution picks push_back
// or insert for each part, and the comma fold keeps the parts in argument order: Framed("a",
// Names(2, ""), "b") is {"a", "", "", "b"}.
template <typename... Parts> Names Framed(const Parts&... parts)
{
    Names all;
    (Append(all, parts), ...);
    return all;
}

struct ReadCase {
    const char* what;
    std::string value;
    Names entries;
};

// Counting rule for the long rows: a run of n delimiters between two names leaves n - 1 empty
// entries, and a run at either end leaves n. So "a", 256 commas and "b" expect 255 empty entries
// between the names, while 300 spaces on each side of "x" expect 300 on each side. Values with a
// NUL byte need an explicit length, or the literal would end there.
const ReadCase readCases[] = {
    {"comma between two names", "a,b", {"a", "b"}},
    {"space between two names", "a b", {"a", "b"}},
    {"one name", "hw_h264", {"hw_h264"}},
    {"comma then space keeps an empty entry", "a, b", {"a", "", "b"}},
    {"two commas keep an empty entry", "a,,b", {"a", "", "b"}},
    {"a single comma", ",", {"", ""}},
    {"a single space", " ", {"", ""}},
    {"leading delimiter", ",a", {"", "a"}},
    {"trailing delimiter", "a ", {"a", ""}},
    {"k delimiters only give k + 1 empty entries", " ,, ", {"", "", "", "", ""}},
    {"tabs, semicolons and line breaks are name bytes", "a\tb;c\nd\re", {"a\tb;c\nd\re"}},
    {"UTF-8 splits only at commas and spaces", "d\xc3\xa9" "codeur,\xe6\x97\xa5 x", {"d\xc3\xa9" "codeur", "\xe6\x97\xa5", "x"}},
    {"NUL and high bytes stay in their entry", std::string("a\0b,\xff", 5), {std::string("a\0b", 3), "\xff"}},
    {"repeats stay where they are", "x y x", {"x", "y", "x"}},
    {"case is kept", "A,a", {"A", "a"}},
    // Bytes that a trimming or text-aware reader would touch, at both ends of names.
    {"tabs at both ends of a name", "\tname\t", {"\tname\t"}},
    {"CR and LF at both ends of a name", "\r\nname\r\n", {"\r\nname\r\n"}},
    {"LF then CR at both ends of every name", "\na\r,\nb\r \nc\r", {"\na\r", "\nb\r", "\nc\r"}},
    {"a name that is only a tab, CR or LF", "\t,\r \n", {"\t", "\r", "\n"}},
    {"NUL at both ends of names", std::string("\0a\0,\0b\0", 7), {std::string("\0a\0", 3), std::string("\0b\0", 3)}},
    {"bytes above 127 at both ends of names", "\x80" "a\xff \xc3\xa9" "b\xe9", {"\x80" "a\xff", "\xc3\xa9" "b\xe9"}},
    {"control and high bytes next to delimiters", "\t, \x80\r", {"\t", "", "\x80\r"}},
    // Runs of delimiters longer than any 8-bit count, alone and between names.
    {"254 commas", std::string(254, ','), Names(255, "")},
    {"255 commas", std::string(255, ','), Names(256, "")},
    {"256 commas", std::string(256, ','), Names(257, "")},
    {"257 spaces", std::string(257, ' '), Names(258, "")},
    {"256 spaces", std::string(256, ' '), Names(257, "")},
    {"511 commas", std::string(511, ','), Names(512, "")},
    {"4,096 spaces", std::string(4096, ' '), Names(4097, "")},
    {"4,096 commas and spaces in turn", Repeat(", ", 2048), Names(4097, "")},
    {"a name, 256 commas, a name", "a" + std::string(256, ',') + "b", Framed("a", Names(255, ""), "b")},
    {"a name, 4,096 spaces, a name", "a" + std::string(4096, ' ') + "b", Framed("a", Names(4095, ""), "b")},
    {"runs of 300 spaces around a name", std::string(300, ' ') + "x" + std::string(300, ' '),
     Framed(Names(300, ""), "x", Names(300, ""))},
    {"names after runs of 255, 256 and 257 delimiters",
     std::string(255, ',') + "p" + std::string(256, ' ') + "q" + Repeat(", ", 128) + ",r",
     Framed(Names(255, ""), "p", Names(255, ""), "q", Names(256, ""), "r")},
};

TEST(NameListRead, SplitsAtEveryCommaAndSpaceByte)
{
    for (const ReadCase& c : readCases) {
        SCOPED_TRACE(c.what);
        // Holds the reader's own vector, not a copy, so the capacity checked below is the one the
        // reader left.
        const Names read = ReadNameList(c.value);
        EXPECT_THAT(read, ElementsAreArray(c.entries));
        EXPECT_EQ(read, BoostSplit(c.value));
        // Appending entry by entry tends to leave spare room: with doubling growth, the row of
        // five empty entries would end with a capacity of 8.
        EXPECT_EQ(read.capacity(), read.size()) << "the list is allocated once, at its final size";
    }
}

// Lengths shorter than, equal to and longer than a block of 16 bytes, and
// ending on both sides of the 64-byte stretches that the reader works in.
std::vector<std::size_t> ScanLengths()
{
    std::vector<std::size_t> lengths;
    for (std::size_t length = 1; length <= 33; ++length)
        lengths.push_back(length);
    // Around three blocks (47, 48), around one stretch (63, 64, 65), five blocks (80), and two
    // stretches plus one byte (129).
    for (const std::size_t length : {47u, 48u, 63u, 64u, 65u, 80u, 129u})
        lengths.push_back(length);
    return lengths;
}

TEST(NameListRead, FindsEveryByteValueWhereverItStands)
{
    // Every byte value in a value shorter than a block, in a whole block, in a
    // last block that overlaps the one before, and in a second stretch.
    const struct {
        std::size_t length;
        // Must be below length. Of 40 bytes, two blocks cover 0 to 31 and a last block starting at
        // 24 reaches the other 8, so place 37 lies in the overlapping one; of 70 bytes, place 67
        // is past the first 64.
        std::size_t place;
    } places[] = {{1, 0}, {3, 1}, {15, 14}, {40, 5}, {40, 37}, {70, 67}};
    for (const auto& at : places)
        for (int byte = 0; byte < 256; ++byte) {
            // The background is a name byte, so the byte under test alone decides the split: a
            // comma or a space gives two entries, the other 254 values give one.
            std::string value(at.length, 'a');
            value[at.place] = static_cast<char>(byte);
            ASSERT_EQ(ReadNameList(value), BoostSplit(value)) << "byte " << byte << " at " << at.place << " of " << at.length;
        }
}

TEST(NameListRead, FindsADelimiterOrANameByteAtEveryPlace)
{
    // One differing byte visits each place of each length: a comma or a space among name bytes,
    // then a name byte among commas. The 40 lengths add up to 1,057 places, so 3,171 values are
    // compared.
    for (const std::size_t length : ScanLengths())
        for (std::size_t place = 0; place < length; ++place)
            for (const auto& [background, odd] : {std::pair{'a', ','}, std::pair{'b', ' '}, std::pair{',', 'a'}}) {
                std::string value(length, background);
                value[place] = odd;
                ASSERT_EQ(ReadNameList(value), BoostSplit(value)) << '"' << value << '"';
            }
}

TEST(NameListRead, MatchesBoostSplitOnEveryShortStringOverAnAlphabet)
{
    // Every string up to length 6 over the bytes that matter: both delimiters and two name bytes.
    const std::string alphabet = ", a\xe9";
    std::vector<std::string> values{""};
    // Each round extends the strings of the round before by one byte; begin and end mark those of
    // the current length. With 4 bytes to choose from, that makes 1 + 4 + 16 + 64 + 256 + 1,024 +
    // 4,096 = 5,461 values.
    for (std::size_t length = 0, begin = 0; length < 6; ++length) {
        // Taken before the loop because values grows inside it; without a fixed end the loop would
        // chase its own additions.
        const std::size_t end = values.size();
        for (std::size_t i = begin; i < end; ++i)
            for (const char byte : alphabet)
                values.push_back(values[i] + byte);
        begin = end;
    }
    for (const std::string& value : values)
        ASSERT_EQ(ReadNameList(value), BoostSplit(value)) << '"' << value << '"';
}

TEST(NameListRead, MatchesBoostSplitOnLongValues)
{
    // Values long enough to run over many blocks and stretches of the reader,
    // some with more than 255 delimiters; pseudo-random with a fixed seed.
    const std::string alphabet = ", ,abcd\xe9";
    std::uint32_t state = 12345;
    std::vector<std::size_t> lengths;
    for (std::size_t length = 7; length <= 300; ++length)
        lengths.push_back(length);
    for (const std::size_t length : {255u, 256u, 511u, 765u, 1024u, 4096u})
        lengths.push_back(length);
    for (const std::size_t length : lengths) {
        std::string value;
        for (std::size_t i = 0; i < length; ++i) {
            // Unsigned 32-bit arithmetic wraps, so the sequence is the same on each run. The state
            // carries over from one length to the next instead of starting again.
            state = state * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after short
            // cycles. The alphabet has 8 bytes, 3 of them delimiters (the comma twice), so about
            // three bytes in eight split the value.
            value += alphabet[(state >> 24) % alphabet.size()];
        }
        ASSERT_EQ(ReadNameList(value), BoostSplit(value)) << '"' << value << '"';
    }
}

struct WriteCase {
    const char* what;
    Names entries;
    std::string text;
};

// n entries are joined by n - 1 spaces, and an empty entry shows only through the spaces around
// it: {"", "a", "", "b", ""} takes 4 spaces and becomes " a  b ".
const WriteCase writeCases[] = {
    {"no entries", {}, ""},
    {"one entry unchanged", {"hw_h264"}, "hw_h264"},
    {"three entries, single spaces, none at the ends", {"a", "b", "c"}, "a b c"},
    {"one empty entry", {""}, ""},
    {"two empty entries", {"", ""}, " "},
    {"empty entries among others", {"", "a", "", "b", ""}, " a  b "},
    {"entries are written whole, commas and spaces included", {"a,b", "c d"}, "a,b c d"},
    {"repeats are kept", {"x", "x"}, "x x"},
    {"entries longer than a short string", {"hevc_videotoolbox", "", "libx264_high_profile"},
     "hevc_videotoolbox  libx264_high_profile"},
};

TEST(NameListWrite, JoinsVectorEntriesWithSingleSpaces)
{
    for (const WriteCase& c : writeCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WriteNameList(c.entries), c.text);
    }
}

TEST(NameListWrite, WritesASetInAscendingByteOrder)
{
    // The set sorts by unsigned byte value, so "B" (66) comes before "a" (97), and the name
    // starting with byte 0xC3 comes after "zz". The empty name sorts first, which is why the
    // expected text begins with a space.
    std::set<std::string> entries;
    for (const char* name : {"zz", "b", "\xc3\xa9", "B", "a", ""})
        entries.insert(name);
    EXPECT_EQ(WriteNameList(entries), " B a b zz \xc3\xa9");
    EXPECT_EQ(WriteNameList(std::set<std::string>{}), "");
}

TEST(NameListRoundTrip, ReadingWhatWasWrittenGivesTheEntriesBack)
{
    // These entries hold no commas or spaces, which is what lets them survive the trip. Names(257,
    // "") is written as 256 spaces and reads back as 257 entries.
    const Names lists[] = {
        {"a"},
        {"a", "b", "c"},
        {"", ""},
        {"", "a", "", "b", ""},
        {"\xe6\x97\xa5", "x\ty"},
        {"\tx\t", "\r\ny\r\n", "\nz\r"},
        {std::string("\0w\0", 3), "\x80v\xff", "\t"},
        {"\n"},
        Names(257, ""),
        Framed("a", Names(300, ""), "\tb\n"),
    };
    for (const Names& entries : lists)
        EXPECT_EQ(ReadNameList(WriteNameList(entries)), entries) << WriteNameList(entries);
    // An entry holding a delimiter comes back as several.
    EXPECT_EQ(ReadNameList(WriteNameList(Names{"a,b"})), (Names{"a", "b"}));
}

struct KeyCase {
    const char* what;
    std::string prefix;
    const std::string& section;
    std::string codecId;
    std::string key;
};

TEST(SettingsKey, IsPrefixThenSectionThenCodecId)
{
    // The parts are joined as they are: no slash is added and none is escaped, so prefix and
    // section must bring their own, and "Dec" gives "DecOrder/h264". The row with NUL bytes adds
    // up to 2 + 6 + 2 = 10 bytes.
    const KeyCase cases[] = {
        {"decoder order", "Decoders/", SECTION_ORDER, "h264", "Decoders/Order/h264"},
        {"encoder disabled", "Encoders/", SECTION_DISABLED, "h264", "Encoders/Disabled/h264"},
        {"exclusive", "Decoders/", SECTION_EXCLUSIVE, "opus", "Decoders/Exclusive/opus"},
        {"empty prefix", "", SECTION_ORDER, "h264", "Order/h264"},
        {"prefix without slash", "Dec", SECTION_ORDER, "h264", "DecOrder/h264"},
        {"empty codec id", "Decoders/", SECTION_DISABLED, "", "Decoders/Disabled/"},
        {"codec id with slash and spaces", "Decoders/", SECTION_ORDER, "a/b c ", "Decoders/Order/a/b c "},
        {"NUL bytes kept", std::string("P\0", 2), SECTION_ORDER, std::string("\0x", 2),
         std::string("P\0Order/\0x", 10)},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ComposeKey(c.prefix, c.section, c.codecId), c.key);
    }
}

TEST(SettingsKey, NoTwoPrefixSectionCombinationsCollide)
{
    // A set drops duplicates, so two combinations sharing a key would leave fewer than 2 * 3 = 6
    // entries.
    std::set<std::string> keys;
    for (const std::string* prefix : {&CodecPolicyController::PREFIX_DECODER, &CodecPolicyController::PREFIX_ENCODER})
        for (const std::string* section : {&SECTION_ORDER, &SECTION_DISABLED, &SECTION_EXCLUSIVE})
            keys.insert(ComposeKey(*prefix, *section, "h264"));
    EXPECT_EQ(keys.size(), 6u);
}

TEST(Constants, HoldTheirTextsBeforeAnyOperationRuns)
{
    // These texts are parts of the stored keys; after a change to one, settings saved earlier
    // would sit under keys that are no longer looked up.
    EXPECT_EQ(CodecPolicyController::PREFIX_DECODER, "Decoders/");
    EXPECT_EQ(CodecPolicyController::PREFIX_ENCODER, "Encoders/");
    EXPECT_EQ(SECTION_ORDER, "Order/");
    EXPECT_EQ(SECTION_DISABLED, "Disabled/");
    EXPECT_EQ(SECTION_EXCLUSIVE, "Exclusive/");
}

TEST(ControllerValue, AssignmentReturnsTheLeftHandObjectAndNothingElse)
{
    // With no members to carry over, assignment has just its returned reference to get right. The
    // type's properties are checked at compile time, the reference at run time for both the copy
    // and the move form.
    static_assert(std::is_trivially_copyable_v<CodecPolicyController>);
    static_assert(std::is_empty_v<CodecPolicyController>);
    static_assert(std::is_nothrow_copy_assignable_v<CodecPolicyController>);
    static_assert(std::is_nothrow_move_assignable_v<CodecPolicyController>);
    CodecPolicyController left;
    CodecPolicyController right;
    EXPECT_EQ(&(left = right), &left);
    EXPECT_EQ(&(left = std::move(right)), &left);
}

} // namespace
