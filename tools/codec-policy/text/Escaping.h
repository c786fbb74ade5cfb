#pragma once

#include <string>
#include <string_view>

namespace CodecPolicyTool {

// Text a terminal shows as it is: printable UTF-8 stays, a backslash and a
// double quote get a backslash, and every other byte is written as \n, \t, \r,
// \0 or \xHH: the bytes of control characters, the C1 controls U+0080 to
// U+009F among them (some terminals take U+009B for CSI; it is written
// \xc2\x9b), and bytes that are not valid UTF-8. Each escape stands for one
// byte, so the escaped text gives back the exact bytes.
std::string ForTerminal(std::string_view bytes);

// The same for a message that quotes names itself (a note, the framework's
// error text): backslashes and double quotes stay as they are.
std::string ForTerminalText(std::string_view bytes);

// A JSON string literal, quotes included. Valid UTF-8 stays as it is; a byte
// that is not part of valid UTF-8 is written as the lone surrogate \udcHH
// (the "surrogateescape" form), so every byte string maps to a distinct
// literal and can be recovered exactly.
std::string ForJson(std::string_view bytes);

// One word for a POSIX shell: as it is when it holds only letters, digits
// and "@%+=:,./_-", else in single quotes (a quote inside as '\'').
std::string ForShell(std::string_view word);

} // namespace CodecPolicyTool
