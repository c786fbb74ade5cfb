#pragma once

#include <string>
#include <string_view>

namespace CodecPolicyTool {

// Text a terminal shows as it is: printable UTF-8 stays, a backslash and a
// double quote get a backslash, and every other byte (control bytes, bytes
// that are not valid UTF-8) is written as \n, \t, \r, \0 or \xHH.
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
