#pragma once

#include "commands/CommandLine.h"

#include <cstddef>
#include <string>

// The refusals, in the tool's own words, of operands that a command's usage does not allow.
namespace CodecPolicyTool {

// text escaped for the terminal, in double quotes, a long one shortened with its size said.
std::string Quoted(const std::string& text);

// Where to find a command's usage, to end a refusal with.
std::string UsageHint(const std::string& command);

// Refuses the operand at index, saying what the command takes instead.
[[noreturn]] void Unexpected(const Invocation& invocation, std::size_t index, const std::string& takes);

// Refuses an invocation without a CODEC.
void RequireCodec(const Invocation& invocation);

// Refuses any operand.
void CheckNone(const Invocation& invocation);

// Refuses an invocation without at least one operand, what naming it (e.g. "FILE").
void CheckSome(const Invocation& invocation, const char* what);

// CODEC then either CODER... (one CODER with oneCoder) or, when instead is not
// null, the flag instead that stands for them.
void CheckCodecAndCoders(const Invocation& invocation, const char* instead, bool oneCoder);

} // namespace CodecPolicyTool
