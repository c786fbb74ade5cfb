// The tool's strict JSON reader: every malformed document refused with the line where it goes wrong, and every byte
// string that the tool's JSON writes read back exactly.

#include "text/JsonReader.h"
#include "text/Escaping.h"
#include "text/InputLimits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using CodecPolicyTool::ForJson;
using CodecPolicyTool::JsonSyntaxError;
using CodecPolicyTool::JsonValue;
using CodecPolicyTool::MAX_CODEC_FILE_BYTES;
using CodecPolicyTool::MAX_JSON_DEPTH;
using CodecPolicyTool::ReadJson;

// The reason is only a part of the expected message, while the line, counted from 1, must match
// exactly.
struct Malformed {
    std::string document;
    std::size_t line;
    const char* reason;
};

TEST(JsonReader, RefusesEachMalformedDocumentWithItsLineAndReason)
{
    // The line is where reading stops: in the nested case four newlines precede the brace that
    // cannot be a value, so it is 5. A raw newline inside a string is reported on the line it
    // ends, 1. In 01 the number is complete after the 0, so the 1 is text after the document. Of
    // the bytes that are not UTF-8, c0 af is an overlong slash, ed a0 80 an encoded surrogate and
    // e2 82 a sequence cut short. The last two cases pass their bounds by one.
    const Malformed cases[] = {
        {"", 1, "ends where a value should be"},
        {"   \n  ", 2, "ends where a value should be"},
        {"{", 1, "ends inside an object"},
        {"{\"a\": 1", 1, "ends inside an object"},
        {"{\"a\" 1}", 1, "expected ':'"},
        {"{\"a\": 1,}", 1, "expected a member name"},
        {"{a: 1}", 1, "expected a member name"},
        {"{\"a\": 1 \"b\": 2}", 1, "expected ','"},
        {"{\"a\": 1, \"a\": 2}", 1, "given twice"},
        {"[1, 2", 1, "ends inside an array"},
        {"[1,]", 1, "unexpected character"},
        {"[1 2]", 1, "expected ','"},
        {"{}\n{}", 2, "unexpected text after"},
        {"{} x", 1, "unexpected text after"},
        {"\"abc", 1, "ends inside a string"},
        {"\"a\nb\"", 1, "control character"},
        {"\"a\tb\"", 1, "control character"},
        {"\"\\x41\"", 1, "unknown escape"},
        {"\"\\u12\"", 1, "four hex digits"},
        {"\"\\u12g4\"", 1, "four hex digits"},
        {"\"\\ud83d\"", 1, "not followed by a low one"},
        {"\"\\ud83d\\u0041\"", 1, "not followed by a low one"},
        {"\"\\udc41\"", 1, "lone low surrogate"},
        {"\"\\udfff\"", 1, "lone low surrogate"},
        {"\"\xff\"", 1, "not UTF-8"},
        {"\"\xc0\xaf\"", 1, "not UTF-8"},
        {"\"\xed\xa0\x80\"", 1, "not UTF-8"},
        {"\"\xe2\x82\"", 1, "not UTF-8"},
        {"01", 1, "unexpected text after"},
        {"-", 1, "needs a digit"},
        {"1.", 1, "after its '.'"},
        {"1e", 1, "in its exponent"},
        {"+1", 1, "unexpected character"},
        {"tru", 1, "unexpected character"},
        {"nul", 1, "unexpected character"},
        {"{\n\"a\":\n\n  [1,\n  }", 5, "unexpected character"},
        {std::string(MAX_JSON_DEPTH + 1, '[') + std::string(MAX_JSON_DEPTH + 1, ']'), 1, "nests deeper"},
        {std::string(MAX_CODEC_FILE_BYTES + 1, ' '), 1, "longer than"},
    };
    for (const Malformed& each : cases) {
        // Only the first 40 bytes name the case, because the last document is longer than a whole
        // codec file may be.
        SCOPED_TRACE(testing::PrintToString(each.document.substr(0, 40)));
        try {
            ReadJson(each.document);
            // Reached only when ReadJson returns. An exception of another type is not caught here
            // and fails the test as well.
            ADD_FAILURE() << "read as valid";
        } catch (const JsonSyntaxError& error) {
            EXPECT_EQ(error.Line(), each.line);
            EXPECT_THAT(error.Reason(), testing::HasSubstr(each.reason));
        }
    }
}

TEST(JsonReader, ReadsValuesWithTheirLinesAndNestingUpToItsBound)
{
    // Members a and b stand on different lines, so that the line kept with each value can be told
    // from the document's first.
    const JsonValue root = ReadJson("{\n \"a\": [true, false, null, -0.5e+3],\n \"b\": {\"c\": \"d\"}, \"e\": {}\n}\n");
    ASSERT_EQ(root.kind, JsonValue::Kind::Object);
    ASSERT_EQ(root.members.size(), 3u);
    const JsonValue* a = root.Member("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->line, 2u);
    ASSERT_EQ(a->items.size(), 4u);
    EXPECT_EQ(a->items[0].kind, JsonValue::Kind::Boolean);
    // A boolean has no field of its own in these checks: its literal is kept as text, and so is a
    // number's exact spelling, with no conversion that could round it.
    EXPECT_EQ(a->items[0].text, "true");
    EXPECT_EQ(a->items[1].text, "false");
    EXPECT_EQ(a->items[2].kind, JsonValue::Kind::Null);
    EXPECT_EQ(a->items[3].kind, JsonValue::Kind::Number);
    EXPECT_EQ(a->items[3].text, "-0.5e+3");
    EXPECT_EQ(root.Member("b")->Member("c")->text, "d");
    EXPECT_EQ(root.Member("b")->line, 3u);
    // A missing member gives a null pointer and no exception, so callers have to test for it.
    EXPECT_EQ(root.Member("missing"), nullptr);
    // Exactly the allowed depth, the counterpart of the refused document one level deeper.
    EXPECT_NO_THROW(ReadJson(std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']')));
}

TEST(JsonReader, ReadsBackEveryByteStringTheToolsJsonWrites)
{
    // Holds NUL, the control characters, quote and backslash, and bytes that are not UTF-8. The
    // reader refuses such bytes when they stand raw in a string, so ForJson has to write them in
    // another form that the reader turns back.
    std::string every;
    // The counter is an int because a byte-sized one would wrap to 0 before it reached 256.
    for (int byte = 0; byte < 256; ++byte)
        every += static_cast<char>(byte);
    // Besides all bytes in a row: invalid bytes at the start, valid text followed by a cut
    // sequence, a C1 control with the characters JSON escapes, and the empty string. The explicit
    // 6 is the byte count of its literal.
    for (const std::string& bytes :
         {every, std::string("\xff\xfe,a b", 6), std::string("caf\xc3\xa9 \xf0\x9f\x8e\xac \xe2\x82"),
          std::string("\xc2\x9b\x7f\"\\/"), std::string()}) {
        // The document is a bare string, which the reader takes as a root just like an object or
        // an array.
        const JsonValue read = ReadJson(ForJson(bytes));
        EXPECT_EQ(read.kind, JsonValue::Kind::String);
        EXPECT_EQ(read.text, bytes) << ForJson(bytes);
    }
    // Escapes that a document from elsewhere may use. The pair d83c dfac joins to 0x10000 + (0x3c
    // << 10) + 0x3ac = U+1F3AC, which is f0 9f 8e ac in UTF-8, and 00e9 becomes c3 a9.
    EXPECT_EQ(ReadJson("\"\\ud83c\\udfac\\u00e9\\/\\b\\f\"").text, "\xf0\x9f\x8e\xac\xc3\xa9/\b\f");
}

} // namespace
