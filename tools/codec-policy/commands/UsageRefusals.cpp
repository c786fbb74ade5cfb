/*
 * Checks the number of operands a command was given and turns a wrong one into a Refusal whose
 * text names the command. The checks build on each other: CheckCodecAndCoders starts with
 * RequireCodec, and surplus operands go through Unexpected, which quotes the offending one. A
 * check that returns has accepted the operands' count, not their meaning.
 */
#include "commands/UsageRefusals.h"

#include "process/Refusal.h"
#include "text/Shortening.h"

namespace CodecPolicyTool {

std::string Quoted(const std::string& text) { return QuotedForMessage(text); }

std::string UsageHint(const std::string& command) { return "(`codec-policy " + command + " --help` shows its usage)"; }

[[noreturn]] void Unexpected(const Invocation& invocation, std::size_t index, const std::string& takes)
{
    // The index is not tested, so callers must first make sure that the operand exists.
    throw Refusal("unexpected argument " + Quoted(invocation.operands[index]) + ": " + invocation.command + " takes " +
                  takes + " " + UsageHint(invocation.command));
}

void RequireCodec(const Invocation& invocation)
{
    if (invocation.operands.empty())
        throw Refusal(invocation.command + " needs a CODEC " + UsageHint(invocation.command));
}

void CheckNone(const Invocation& invocation)
{
    if (!invocation.operands.empty())
        Unexpected(invocation, 0, "no arguments");
}

void CheckSome(const Invocation& invocation, const char* what)
{
    if (invocation.operands.empty())
        throw Refusal(invocation.command + " needs at least one " + what + " " + UsageHint(invocation.command));
}

void CheckCodecAndCoders(const Invocation& invocation, const char* instead, bool oneCoder)
{
    RequireCodec(invocation);
    const std::string command = invocation.command;
    // The flag replaces the coders, so this branch returns before the test that would demand at
    // least one.
    if (instead != nullptr && invocation.Has(instead)) {
        if (invocation.operands.size() > 1)
            throw Refusal(command + " " + instead + " takes no CODER, yet " + Quoted(invocation.operands[1]) +
                          " was given");
        return;
    }
    // For `order h264` this reads "order needs at least one CODER or --clear after the CODEC".
    if (invocation.operands.size() < 2)
        throw Refusal(command + " needs " + (oneCoder ? "a CODER" : "at least one CODER") +
                      (instead != nullptr ? std::string(" or ") + instead : std::string()) + " after the CODEC " +
                      UsageHint(command));
    if (oneCoder && invocation.operands.size() > 2)
        Unexpected(invocation, 2, "one CODER");
}

} // namespace CodecPolicyTool
