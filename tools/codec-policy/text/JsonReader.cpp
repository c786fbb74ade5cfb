#include "text/JsonReader.h"

#include "text/InputLimits.h"

namespace CodecPolicyTool {
namespace {

// Reads one document once: the position only moves forward and is never reset. It holds a view, so
// the document's bytes must outlive it.
class Reader {
public:
    explicit Reader(std::string_view document) : text_(document) {}

    JsonValue Document()
    {
        if (text_.size() > MAX_CODEC_FILE_BYTES)
            Fail("the document is longer than " + std::to_string(MAX_CODEC_FILE_BYTES) + " bytes");
        SkipSpace();
        JsonValue value = Value(0);
        SkipSpace();
        // Also catches what a shorter match left behind: "01" is read as the number 0, and the
        // remaining 1 is refused here.
        if (at_ < text_.size())
            Fail("unexpected text after the document's value");
        return value;
    }

private:
    // Reports the line reached so far, which for an unclosed object or array is where the text
    // ends, not where the bracket opened.
    [[noreturn]] void Fail(const std::string& reason) const { throw JsonSyntaxError(line_, reason); }

    bool AtEnd() const { return at_ >= text_.size(); }
    // Does no bounds check, so callers test AtEnd first.
    char Peek() const { return text_[at_]; }

    // The only place that counts lines. That suffices, since a raw newline between tokens is
    // skipped here and one inside a string is an error.
    void SkipSpace()
    {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            if (Peek() == '\n')
                ++line_;
            ++at_;
        }
    }

    // The where text completes both messages, so it has to read well after "the document ends" and
    // after the wanted character.
    void Expect(char wanted, const char* where)
    {
        if (AtEnd())
            Fail(std::string("the document ends ") + where);
        if (Peek() != wanted)
            Fail(std::string("expected '") + wanted + "' " + where);
        ++at_;
    }

    // Expects the caller to have skipped white space, so that the line recorded is the one the
    // value starts on. depth is the number of objects and arrays around this value.
    JsonValue Value(std::size_t depth)
    {
        if (AtEnd())
            Fail("the document ends where a value should be");
        JsonValue value;
        value.line = line_;
        const char lead = Peek();
        if (lead == '{' || lead == '[') {
            // Bounds the recursion, and with it the stack a hostile document can use. The
            // outermost container is tested with depth 0, so MAX_JSON_DEPTH nested levels pass and
            // the next one fails.
            if (depth == MAX_JSON_DEPTH)
                Fail("the document nests deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
            if (lead == '{')
                Object(value, depth + 1);
            else
                Array(value, depth + 1);
        } else if (lead == '"') {
            value.kind = JsonValue::Kind::String;
            value.text = String();
        } else if (lead == '-' || (lead >= '0' && lead <= '9')) {
            value.kind = JsonValue::Kind::Number;
            value.text = Number();
        } else if (Word("true") || Word("false")) {
            value.kind = JsonValue::Kind::Boolean;
            value.text = lead == 't' ? "true" : "false";
        } else if (Word("null")) {
            value.kind = JsonValue::Kind::Null;
        } else {
            Fail("unexpected character where a value should be");
        }
        return value;
    }

    // Moves the position only on a full match, so the words can be tried one after another. It
    // does not look at what follows: in "truex" the x is left for the caller, which refuses it.
    bool Word(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    // Enters with the position on '{', which Value has already seen, and leaves behind the
    // matching '}'.
    void Object(JsonValue& value, std::size_t depth)
    {
        value.kind = JsonValue::Kind::Object;
        ++at_;
        SkipSpace();
        if (!AtEnd() && Peek() == '}') {
            ++at_;
            return;
        }
        for (;;) {
            // After a comma the loop comes back here and insists on a name, so a trailing comma as
            // in {"a":1,} is an error.
            SkipSpace();
            if (AtEnd() || Peek() != '"')
                Fail(AtEnd() ? "the document ends inside an object" : "expected a member name in double quotes");
            std::string name = String();
            if (value.Member(name) != nullptr)
                Fail("the name \"" + name + "\" is given twice in one object");
            SkipSpace();
            Expect(':', "after a member name");
            SkipSpace();
            JsonValue member = Value(depth);
            value.members.emplace_back(std::move(name), std::move(member));
            SkipSpace();
            // Tested ahead of Expect, whose text below is worded for a wrong character and would
            // not make sense for an end of input.
            if (AtEnd())
                Fail("the document ends inside an object");
            if (Peek() == '}') {
                ++at_;
                return;
            }
            Expect(',', "or '}' after a member");
        }
    }

    // Works like Object, from '[' to behind ']'. In [1,] the ']' reaches Value, which refuses it
    // as no start of a value.
    void Array(JsonValue& value, std::size_t depth)
    {
        value.kind = JsonValue::Kind::Array;
        ++at_;
        SkipSpace();
        if (!AtEnd() && Peek() == ']') {
            ++at_;
            return;
        }
        for (;;) {
            SkipSpace();
            value.items.push_back(Value(depth));
            SkipSpace();
            if (AtEnd())
                Fail("the document ends inside an array");
            if (Peek() == ']') {
                ++at_;
                return;
            }
            Expect(',', "or ']' after an item");
        }
    }

    // Checks the grammar but converts nothing: the number's text is returned as written, so no
    // precision is lost and no range applies here.
    std::string Number()
    {
        const std::size_t start = at_;
        const auto digits = [this] {
            const std::size_t from = at_;
            while (!AtEnd() && Peek() >= '0' && Peek() <= '9')
                ++at_;
            return at_ - from;
        };
        if (Peek() == '-')
            ++at_;
        // A leading zero stands alone, so digits after it are not taken as part of the number.
        if (!AtEnd() && Peek() == '0')
            ++at_;
        else if (digits() == 0)
            Fail("a number needs a digit");
        if (!AtEnd() && Peek() == '.') {
            ++at_;
            if (digits() == 0)
                Fail("a number needs a digit after its '.'");
        }
        if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
            ++at_;
            if (!AtEnd() && (Peek() == '+' || Peek() == '-'))
                ++at_;
            if (digits() == 0)
                Fail("a number needs a digit in its exponent");
        }
        return std::string(text_.substr(start, at_ - start));
    }

    unsigned Hex4()
    {
        // The position never passes the end, so the subtraction cannot wrap around.
        if (text_.size() - at_ < 4)
            Fail("a \\u escape needs four hex digits");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<unsigned>(c - 'A' + 10);
            else
                Fail("a \\u escape needs four hex digits");
        }
        return code;
    }

    // Picks the shortest form for the code point: 0x20ac takes three bytes, e2 82 ac. It does not
    // reject surrogates; Escape sorts those out beforehand.
    static void AppendUtf8(std::string& bytes, unsigned code)
    {
        if (code < 0x80) {
            bytes += static_cast<char>(code);
        } else if (code < 0x800) {
            bytes += static_cast<char>(0xc0 | (code >> 6));
            bytes += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            bytes += static_cast<char>(0xe0 | (code >> 12));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            bytes += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            bytes += static_cast<char>(0xf0 | (code >> 18));
            bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            bytes += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    // Enters with the position just behind the backslash and appends the bytes that the escape
    // stands for.
    void Escape(std::string& bytes)
    {
        if (AtEnd())
            Fail("the document ends inside a string");
        const char c = text_[at_++];
        switch (c) {
        case '"':
        case '\\':
        case '/':
            bytes += c;
            return;
        case 'b':
            bytes += '\b';
            return;
        case 'f':
            bytes += '\f';
            return;
        case 'n':
            bytes += '\n';
            return;
        case 'r':
            bytes += '\r';
            return;
        case 't':
            bytes += '\t';
            return;
        case 'u':
            break;
        default:
            Fail(std::string("unknown escape \\") + (static_cast<unsigned char>(c) < 0x20 ? '?' : c) + " in a string");
        }
        const unsigned code = Hex4();
        if (code >= 0xd800 && code <= 0xdbff) {
            if (text_.substr(at_, 2) != "\\u")
                Fail("a high surrogate escape is not followed by a low one");
            at_ += 2;
            const unsigned low = Hex4();
            if (low < 0xdc00 || low > 0xdfff)
                Fail("a high surrogate escape is not followed by a low one");
            AppendUtf8(bytes, 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00));
        } else if (code >= 0xdc80 && code <= 0xdcff) {
            // The tool's own form of a byte that is not valid UTF-8.
            bytes += static_cast<char>(code - 0xdc00);
        } else if (code >= 0xdc00 && code <= 0xdfff) {
            Fail("a lone low surrogate escape that stands for no byte");
        } else {
            AppendUtf8(bytes, code);
        }
    }

    // Length of the valid UTF-8 sequence at at_, or 0.
    std::size_t Utf8Length() const
    {
        // Needs a byte at the position. String calls it only for bytes from 0x80 up, so ASCII has
        // no branch here and would give 0.
        const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(text_[at_ + i]); };
        const unsigned char lead = byte(0);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        } else {
            return 0;
        }
        if (text_.size() - at_ < length)
            return 0;
        for (std::size_t i = 1; i < length; ++i)
            if (byte(i) < (i == 1 ? low : 0x80) || byte(i) > (i == 1 ? high : 0xbf))
                return 0;
        return length;
    }

    std::string String()
    {
        ++at_;
        std::string bytes;
        for (;;) {
            if (AtEnd())
                Fail("the document ends inside a string");
            const auto c = static_cast<unsigned char>(Peek());
            if (c == '"') {
                ++at_;
                return bytes;
            }
            if (c == '\\') {
                ++at_;
                Escape(bytes);
            } else if (c < 0x20) {
                Fail("a control character in a string (write it as an escape)");
            } else if (c < 0x80) {
                bytes += static_cast<char>(c);
                ++at_;
            } else {
                // Raw bytes must be valid UTF-8; anything else is accepted only in its escaped
                // form. The whole sequence is copied at once.
                const std::size_t length = Utf8Length();
                if (length == 0)
                    Fail("bytes that are not UTF-8 in a string (write each as \\udcHH)");
                bytes.append(text_.substr(at_, length));
                at_ += length;
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
};

} // namespace

// Searches in document order and returns a pointer into this value's own members, or null when the
// name is absent. Object relies on the null to detect duplicates while it is still filling the
// list.
const JsonValue* JsonValue::Member(std::string_view name) const
{
    for (const auto& [each, value] : members)
        if (each == name)
            return &value;
    return nullptr;
}

// The names carry their article, except null, so that they fit into a sentence.
const char* JsonKindName(JsonValue::Kind kind)
{
    switch (kind) {
    case JsonValue::Kind::Null:
        return "null";
    case JsonValue::Kind::Boolean:
        return "a boolean";
    case JsonValue::Kind::Number:
        return "a number";
    case JsonValue::Kind::String:
        return "a string";
    case JsonValue::Kind::Array:
        return "an array";
    case JsonValue::Kind::Object:
        return "an object";
    }
    // Reached only for a value outside the enumerators listed above.
    return "a value";
}

JsonValue ReadJson(std::string_view document) { return Reader(document).Document(); }

} // namespace CodecPolicyTool
