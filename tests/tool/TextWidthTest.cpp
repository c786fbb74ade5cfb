// The display width that aligns the tool's table columns.

#include "text/TextWidth.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include <locale.h>

namespace {

using CodecPolicyTool::DisplayWidth;

TEST(TextWidth, CountsTheColumnsATerminalGivesEachCharacter)
{
    struct Case {
        std::string text;
        std::size_t width;
    };
    const Case cases[] = {
        {"", 0},
        {"h264", 4},
        {"\xc3\xa9t\xc3\xa9", 3},                   // two-byte sequences, one column each
        {"e\xcc\x81", 1},                           // a combining accent takes none
        {"\xe2\x80\x8b", 0},                        // nor does a zero-width space
        {"\xe8\xa7\xa3\xe7\xa0\x81", 4},            // CJK: two columns each
        {"\xef\xbd\x8f", 2},                        // a fullwidth form
        {"\xed\x95\x9c", 2},                        // a Hangul syllable
        {"\xf0\x9f\x98\x80", 2},                    // an emoji: four bytes, two columns
        {"\xf0\x9f\x98\x80 a \xf0\x9f\x8e\xac", 7}, // ... wherever it stands
        {"a\xf0\x9f\x98\x80"
         "b",
         4},                     // ... between two letters too
        {"\xf0\xa0\x80\x80", 2}, // a CJK ideograph beyond the BMP
        // A byte that starts no valid character shows as one replacement character.
        {"a\xff"
         "b",
         3},
        {"\xc3", 1},         // a sequence cut short
        {"\xe8\xa7", 2},     // each of its bytes
        {"\xc0\xaf", 2},     // an overlong form is no character
        {"\xed\xa0\x80", 3}, // nor a surrogate
        // Control characters, which the tool escapes before it measures, count as one column each.
        {std::string("a\0b", 3), 3},
        {"\x1b[2J", 4},
        {"\xc2\x9b", 1},
    };
    for (const Case& each : cases)
        EXPECT_EQ(DisplayWidth(each.text), each.width) << testing::PrintToString(each.text);
}

TEST(TextWidth, LeavesTheProgramsLocaleAsItWas)
{
    // The tool prints in the C locale; measuring must not switch it, nor the thread's own.
    EXPECT_EQ(DisplayWidth("\xe8\xa7\xa3"), 2u);
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), LC_GLOBAL_LOCALE);
    EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), "C");
}

} // namespace
