// codec-policy decode: whole streams of media files decoded under the stored policy, with every fallback shown.

#include "commands/Command.h"
#include "commands/RefusedJson.h"
#include "commands/UsageRefusals.h"
#include "frameworks/ffmpeg/Framework.h"
#include "process/ExitStatus.h"
#include "process/Refusal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <optional>

#include <unistd.h>

namespace CodecPolicyTool {
namespace {

// text as a whole number of at least least, or nothing: no sign, no spaces, no other characters.
std::optional<long long> WholeNumber(const std::string& text, long long least)
{
    // Checked before the conversion because strtoll is more lenient: it would skip the space in "
    // 5", accept "+5" and read "5x" as 5.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise reject a good number. For 99999999999999999999 it returns the largest long long,
    // and only errno tells that apart from a real value.
    errno = 0;
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || number < least)
        return std::nullopt;
    return number;
}

// Keeps the order and any repeats as typed: --stream 2 --stream 0 gives {2, 0}. Without --stream
// the result is empty, which stands for every stream that can be decoded.
std::vector<int> StreamIndexes(const Invocation& invocation)
{
    std::vector<int> indexes;
    for (const std::string& given : invocation.Values("--stream")) {
        const std::optional<long long> index = WholeNumber(given, 0);
        // The upper bound is tested before the cast to int: 2147483647 passes, while 2147483648
        // would not fit and is refused.
        if (!index || *index > INT_MAX)
            throw Refusal("--stream needs a stream index, a number from 0, and was given " + Quoted(given) + " " +
                          UsageHint("decode"));
        indexes.push_back(static_cast<int>(*index));
    }
    return indexes;
}

// CODER:N as the coder's name and the packet number; the coder's name is checked against FFmpeg later.
void ReadSimulatedFailure(const Invocation& invocation, DecodeRequest& request)
{
    const std::vector<std::string> given = invocation.Values("--simulate-failure");
    // Without the option, request keeps the values it came with.
    if (given.empty())
        return;
    if (given.size() > 1)
        throw Refusal("--simulate-failure is given twice; one decoder can be made to fail per run");
    const std::string& text = given.front();
    // Splits at the last colon, so a name may itself contain one: "a:b:3" is the coder "a:b" at
    // packet 3.
    const std::size_t colon = text.rfind(':');
    const std::optional<long long> packet =
        colon == std::string::npos ? std::nullopt : WholeNumber(text.substr(colon + 1), 1);
    // "vp9:10" passes as coder vp9 and packet 10. Refused are "vp9" (no colon), ":10" (no name),
    // "vp9:" (no number) and "vp9:0" (packets count from 1).
    if (colon == std::string::npos || colon == 0 || !packet)
        throw Refusal("--simulate-failure needs CODER:N, a decoder and the number (from 1) of the packet it "
                      "fails at, e.g. vp9:10, and was given " +
                      Quoted(text));
    request.failingCoder = text.substr(0, colon);
    request.failAtPacket = *packet;
}

// The bound, in bytes, on the packets kept for a decoder that takes over; 0 leaves the kit's own.
std::size_t KeptBytes(const Invocation& invocation)
{
    const std::vector<std::string> given = invocation.Values("--kept-bytes");
    if (given.empty())
        return 0;
    // The least value is 1 because 0 is what this function returns when the option was not given.
    // A repeated option is refused even if both values are valid, and the message quotes the last
    // one.
    const std::optional<long long> bytes = WholeNumber(given.back(), 1);
    if (given.size() > 1 || !bytes)
        throw Refusal("--kept-bytes needs one number of bytes, from 1, and was given " + Quoted(given.back()) + " " +
                      UsageHint("decode"));
    return static_cast<std::size_t>(*bytes);
}

// Called by ParseCommandLine, so a malformed value is refused before the command runs. The parsed
// results are dropped: the calls are made for the Refusal they may throw, and RunDecode parses the
// same values again. A new option with a value needs its parsing called in both functions.
void CheckDecode(const Invocation& invocation)
{
    CheckSome(invocation, "FILE");
    if (invocation.Has("--json") && invocation.Has("--framemd5"))
        throw Refusal("--json and --framemd5 both write standard output; give one of them");
    StreamIndexes(invocation);
    KeptBytes(invocation);
    DecodeRequest unused;
    ReadSimulatedFailure(invocation, unused);
}

int RunDecode(const Invocation& invocation, const Target& target)
{
    // CheckDecode does not look at the framework, so this refusal comes only when the command
    // runs, before any file is decoded.
    if (invocation.options.Gstreamer())
        throw Refusal("decode runs on FFmpeg's decoders only; --framework gstreamer does not apply (probe takes it)");
    DecodeRequest request;
    request.paths = invocation.operands;
    request.streams = StreamIndexes(invocation);
    request.json = invocation.Has("--json");
    request.frameMd5 = invocation.Has("--framemd5");
    // Progress is asked for only when standard error is a terminal, so it stays out of a
    // redirected log.
    request.progress = ::isatty(STDERR_FILENO) == 1;
    request.keptBytes = KeptBytes(invocation);
    ReadSimulatedFailure(invocation, request);
    // Maps the outcome to the exit status: 0 when decoded, EXIT_NOT_DECODED for a failed stream
    // and EXIT_REFUSED for a failed file. FileFailed leaves the switch for the return below, which
    // also gives the function a value on its last path.
    switch (DecodeFiles(target, request, std::cout, std::cerr)) {
    case DecodeOutcome::Decoded:
        return 0;
    case DecodeOutcome::StreamFailed:
        return EXIT_NOT_DECODED;
    case DecodeOutcome::FileFailed:
        break;
    }
    return EXIT_REFUSED;
}

} // namespace

const Command& DecodeCommand()
{
    // The lambda runs once, on the first call, and fills the fields by name before the result
    // becomes const. CommandTable() keeps the address of this object, so it has to stay static.
    static const Command command = [] {
        Command made;
        made.name = "decode";
        made.usages = {"FILE... [--stream N]... [--json | --framemd5]",
                       "FILE... --simulate-failure CODER:N [--kept-bytes N]"};
        made.summary = "Decode media files to their end under the policy, with fallback";
        made.details =
            "Decodes every audio, video and subtitle stream of each file (or the streams given with --stream) to "
            "its end under the stored decoder policy, falling back to the next candidate when a decoder fails, "
            "also mid-stream, and shows for each stream the decoders that ran, each switch with FFmpeg's reason "
            "and log lines, each candidate passed over, the frames out, the damaged packets and the time spent. "
            "A file that cannot be read gets one line on standard error and the others are still decoded. Exit "
            "status: 0 when every stream decoded whole; 3 when a stream ended in error or a switch lost frames; 2 "
            "when a file could not be read, held nothing to decode or lacks a stream asked for, whatever the other "
            "files gave. --simulate-failure takes --stream, --json or --framemd5 as well.";
        // The parser reads this list: an entry with a third string takes a value and ends up in
        // Invocation::values, one without is a flag in Invocation::flags. The names must match
        // those that CheckDecode and RunDecode ask for.
        made.flags = {
            {"--stream", "decode stream N only; repeat it for more streams", "N"},
            {"--json", "a JSON document instead of text"},
            {"--framemd5", "a checksum line per frame, as FFmpeg's framemd5 muxer writes; the report goes to "
                           "standard error"},
            {"--simulate-failure",
             "a rehearsal for host developers: decoder CODER fails hard at the Nth packet "
             "it is given",
             "CODER:N"},
            {"--kept-bytes",
             "bound on the packets kept for a decoder to take over from (64 MiB); past it a switch waits for the "
             "next keyframe and the frames between are lost",
             "N"},
        };
        // Enforced by ParseCommandLine after CheckDecode has passed, so a bad operand or value is
        // reported ahead of --encoders.
        made.refused = {{"--encoders", "decode follows the decoder policy; --encoders does not apply",
                         "not taken: decode follows the decoder policy"}};
        made.kind = CommandKind::Reads;
        made.refusalDocument = PrintFilesRefusedJson;
        made.check = CheckDecode;
        made.run = RunDecode;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
