#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CodecPolicyTool {

// Bounds on a document the tool reads: its size (that of a catalogue file) and how deeply it nests.
constexpr std::size_t MAX_JSON_DEPTH = 32;

// A JSON document that cannot be read, with the line (from 1) where reading stopped.
class JsonSyntaxError : public std::runtime_error {
public:
    JsonSyntaxError(std::size_t line, const std::string& reason)
        : std::runtime_error("line " + std::to_string(line) + ": " + reason), line_(line), reason_(reason)
    {
    }
    std::size_t Line() const { return line_; }
    const std::string& Reason() const { return reason_; }

private:
    std::size_t line_;
    std::string reason_;
};

// One value of a document, with the line it starts on.
struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    std::size_t line = 1;
    std::string text; // a string's bytes, a number's digits as written, "true" or "false"
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members; // in document order, each name once

    const JsonValue* Member(std::string_view name) const;
};

// The kind of value as a message names it ("a string", "an object", ...).
const char* JsonKindName(JsonValue::Kind kind);

// Reads document as strict JSON (RFC 8259): one value and only white space
// around it, UTF-8 text, no duplicate names in an object, nesting at most
// MAX_JSON_DEPTH deep and at most MAX_CODEC_FILE_BYTES long. A string's
// escapes give its bytes; a lone surrogate \udc80 to \udcff stands for the one
// byte 0x80 to 0xff that is not valid UTF-8 (as the tool's JSON writes it),
// any other lone surrogate is refused. Throws JsonSyntaxError.
JsonValue ReadJson(std::string_view document);

} // namespace CodecPolicyTool
