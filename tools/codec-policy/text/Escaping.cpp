/*
 * Writes arbitrary bytes in a form fit for a terminal, a JSON document or a shell. Escaped, behind
 * both terminal functions, and ForJson walk the text with Utf8Sequence, which decides whether the
 * next bytes are a character or a stray byte. ForShell needs no decoding and works byte by byte.
 */
#include "text/Escaping.h"

#include <algorithm>

namespace CodecPolicyTool {
namespace {

// Length of the valid UTF-8 sequence that starts at text[at], or 0 when the byte
// there starts none; code receives the code point.
std::size_t Utf8Sequence(std::string_view text, std::size_t at, char32_t& code)
{
    // The caller must pass an at below text.size(), since the lead byte is read unchecked. On a
    // result of 0, code may hold a partial value, so callers look at the length first.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // 0x80 to 0xbf are continuation bytes, and 0xc0 and 0xc1 could only begin overlong forms, so
    // two-byte sequences start at 0xc2.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0fu;
        low = lead == 0xe0 ? 0xa0 : 0x80;  // no overlong forms
        high = lead == 0xed ? 0x9f : 0xbf; // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07u;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(i);
        // Only the second byte has a narrowed range; later ones take any continuation byte. Each
        // adds six bits: c3 a9 gives 3, then 3 << 6 | 0x29 = 0xe9.
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf))
            return 0;
        code = code << 6 | (next & 0x3fu);
    }
    return length;
}

// prefix, then value as exactly digits lowercase hex digits (value is below 16^digits).
std::string Hex(const char* prefix, unsigned value, int digits)
{
    // Takes four bits at a time from the top, so leading zeros are kept: 0x1b with two digits
    // gives "1", then "b".
    std::string text = prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text += "0123456789abcdef"[(value >> shift) & 0xfu];
    return text;
}

std::string Escaped(std::string_view bytes, bool quoteMarks)
{
    std::string escaped;
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(bytes, at, code);
        const bool printable = length > 0 && code >= 0x20 && code != 0x7f && !(code >= 0x80 && code < 0xa0);
        // Escaping the backslash keeps the text reversible: a real newline becomes \n, while a
        // backslash followed by n becomes \\n. Without quoteMarks the two look the same.
        if (quoteMarks && length == 1 && (code == '\\' || code == '"')) {
            escaped += '\\';
            escaped += static_cast<char>(code);
        } else if (printable) {
            escaped.append(bytes, at, length);
        } else {
            // A stray byte is escaped alone and decoding resumes at the very next byte, so a valid
            // character after it survives. A control character is escaped whole, byte by byte,
            // which gives two escapes for a C1 control.
            const std::size_t raw = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < raw; ++i) {
                const auto byte = static_cast<unsigned char>(bytes[at + i]);
                switch (byte) {
                case '\n':
                    escaped += "\\n";
                    break;
                case '\t':
                    escaped += "\\t";
                    break;
                case '\r':
                    escaped += "\\r";
                    break;
                case '\0':
                    escaped += "\\0";
                    break;
                default:
                    escaped += Hex("\\x", byte, 2);
                }
            }
            at += raw;
            continue;
        }
        at += length;
    }
    return escaped;
}

} // namespace

std::string ForTerminal(std::string_view bytes) { return Escaped(bytes, true); }

std::string ForTerminalText(std::string_view bytes) { return Escaped(bytes, false); }

std::string ForJson(std::string_view bytes)
{
    std::string literal = "\"";
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(bytes, at, code);
        if (length == 0) {
            literal += Hex("\\udc", static_cast<unsigned char>(bytes[at]), 2);
            ++at;
            continue;
        }
        switch (code) {
        case '"':
            literal += "\\\"";
            break;
        case '\\':
            literal += "\\\\";
            break;
        case '\n':
            literal += "\\n";
            break;
        case '\t':
            literal += "\\t";
            break;
        case '\r':
            literal += "\\r";
            break;
        case '\b':
            literal += "\\b";
            break;
        case '\f':
            literal += "\\f";
            break;
        default:
            // DEL is escaped although JSON allows it raw. C1 controls stay as UTF-8 here, unlike
            // in ForTerminal.
            if (code < 0x20 || code == 0x7f)
                literal += Hex("\\u", static_cast<unsigned>(code), 4);
            else
                literal.append(bytes, at, length);
        }
        at += length;
    }
    return literal + "\"";
}

std::string ForShell(std::string_view word)
{
    const auto plain = [](char byte) {
        return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
               std::string_view("@%+=:,./_-").find(byte) != std::string_view::npos;
    };
    // The empty word needs its own test, as all_of holds for no bytes at all; it becomes '' so
    // that the shell still sees an argument.
    if (!word.empty() && std::all_of(word.begin(), word.end(), plain))
        return std::string(word);
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and opens them
    // again: it's becomes 'it'\''s'.
    for (const char byte : word)
        quoted += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
    return quoted + "'";
}

} // namespace CodecPolicyTool
