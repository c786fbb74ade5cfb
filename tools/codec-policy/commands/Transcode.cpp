// codec-policy transcode: a media file decoded and encoded under the stored policies, with every fallback shown.

#include "commands/Command.h"
#include "commands/RefusedJson.h"
#include "commands/UsageRefusals.h"
#include "frameworks/ffmpeg/Framework.h"
#include "process/ExitStatus.h"
#include "process/Refusal.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>

#include <unistd.h>

namespace CodecPolicyTool {
namespace {

// The one value of an option given at most once; empty when it was not given.
std::string OnlyValue(const Invocation& invocation, const std::string& name)
{
    const std::vector<std::string> given = invocation.Values(name);
    // The order of the two tests matters little, but both must come before the return: an empty
    // value that was given would otherwise look the same as an option left out, and the stream
    // would silently get the format's default codec.
    if (given.size() > 1)
        throw Refusal(name + " is given twice; give it once");
    if (!given.empty() && given.front().empty())
        throw Refusal(name + " needs a codec id, such as h264 or aac " + UsageHint("transcode"));
    return given.empty() ? std::string() : given.front();
}

// CODER:N as the encoder's name and the frame number, 0 for its opening; the name is checked against FFmpeg later.
void ReadSimulatedFailure(const Invocation& invocation, TranscodeRequest& request)
{
    const std::vector<std::string> given = invocation.Values("--simulate-failure");
    if (given.empty())
        return;
    if (given.size() > 1)
        throw Refusal("--simulate-failure is given twice; one coder can be made to fail per run");
    const std::string& text = given.front();
    // The last colon splits the text, because the coder part may hold one of its own:
    // "decoder:libdav1d:5" gives "decoder:libdav1d" and "5".
    const std::size_t colon = text.rfind(':');
    const std::string number = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE from an
    // earlier call would make a good number look too large.
    errno = 0;
    // Only plain digits reach strtoll, which by itself would accept leading spaces, a sign or
    // trailing text. Everything else, such as "", "-3" or "10x", becomes -1 and is refused below.
    const long long frame = number.empty() || number.find_first_not_of("0123456789") != std::string::npos
                                ? -1
                                : std::strtoll(number.c_str(), nullptr, 10);
    // Four faults share one message: no colon, nothing before it, a number that is not plain
    // digits, and one too large for long long, for which strtoll returns the largest value and
    // sets ERANGE. A 0 passes, as it stands for a failure at opening.
    if (colon == std::string::npos || colon == 0 || frame < 0 || errno == ERANGE)
        throw Refusal("--simulate-failure needs CODER:N, an encoder and the number (from 1) of the frame it "
                      "fails at, or 0 to fail at its opening, e.g. libx264:10, or a decoder and the number (from 1) "
                      "of the packet it fails at, and was given " +
                      Quoted(text));
    // "libx264:10" gives "libx264" and 10. A decoder: or encoder: prefix stays part of the name
    // here.
    request.failingCoder = text.substr(0, colon);
    request.failAtFrame = frame;
}

TranscodeRequest RequestOf(const Invocation& invocation)
{
    // The two size tests leave exactly two operands, which the indexing below relies on.
    if (invocation.operands.size() < 2)
        throw Refusal("transcode needs IN and OUT, the file to read and the file to write " + UsageHint("transcode"));
    if (invocation.operands.size() > 2)
        Unexpected(invocation, 2, "IN and OUT");
    TranscodeRequest request;
    request.input = invocation.operands[0];
    request.output = invocation.operands[1];
    // An empty argument still counts as an operand, so the size tests above let it through and it
    // needs a test of its own.
    if (request.output.empty() || request.input.empty())
        throw Refusal("transcode needs IN and OUT to be file names, and one is empty");
    // Either codec stays empty when its option was not given, which stands for the output format's
    // default.
    request.videoCodec = OnlyValue(invocation, "--video");
    request.audioCodec = OnlyValue(invocation, "--audio");
    request.json = invocation.Has("--json");
    request.overwrite = invocation.Has("--overwrite");
    ReadSimulatedFailure(invocation, request);
    return request;
}

// With --json, its refusals wait for the run, so that their document names the store.
void CheckTranscode(const Invocation& invocation)
{
    // The request is built only for the refusals it may throw, and the result is dropped;
    // RunTranscode builds it again. With --json the same refusals come from CheckedRequest.
    if (!invocation.Has("--json"))
        RequestOf(invocation);
}

TranscodeRequest CheckedRequest(const Invocation& invocation)
{
    // The framework is tested before the operands, so with --json a run under gstreamer is refused
    // for that reason even when its operands are wrong too.
    if (invocation.options.Gstreamer())
        throw Refusal("transcode runs on FFmpeg's decoders and encoders only; --framework gstreamer does not apply");
    return RequestOf(invocation);
}

int RunTranscode(const Invocation& invocation, const Target& target)
{
    TranscodeRequest request = CheckedRequest(invocation);
    // Progress is asked for only when standard error is a terminal, so a log file or a pipe does
    // not fill up with it.
    request.progress = ::isatty(STDERR_FILENO) == 1;
    // The switch has no default, so a compiler that warns about unhandled enumerators will point
    // here when an outcome is added. WriteFailed, and any value without a case, ends in
    // EXIT_FAILED below. The statuses must agree with those listed in the command's details.
    switch (TranscodeFile(target, request, std::cout, std::cerr)) {
    case TranscodeOutcome::Written:
        return 0;
    case TranscodeOutcome::InputFailed:
        return EXIT_REFUSED;
    case TranscodeOutcome::StreamFailed:
        return EXIT_NOT_DECODED;
    case TranscodeOutcome::WriteFailed:
        break;
    }
    return EXIT_FAILED;
}

} // namespace

const Command& TranscodeCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "transcode";
        made.usages = {"IN OUT [--video CODEC] [--audio CODEC] [--json]",
                       "IN OUT [--overwrite] [--simulate-failure CODER:N]"};
        made.summary = "Transcode a media file under the decoder and encoder policies";
        made.details =
            "Decodes the audio and video streams of IN under the stored decoder policy and encodes them under the "
            "stored encoder policy, each with its fallbacks, into OUT, whose format follows its name (.mkv, .mp4, "
            "...). Each stream gets the codec --video or --audio names (an FFmpeg codec id), else the format's "
            "default; subtitle and attachment streams are copied where the format holds them; other streams are "
            "left out with a note. The report shows, for each stream, the decoders and encoders that ran, each "
            "candidate passed over with FFmpeg's reason, the encoder's input format, the frames and the packets. "
            "OUT is written beside its name and put there only whole: a transcode that fails or is interrupted "
            "leaves nothing. Exit status: 0 when OUT is written; 2 for bad arguments, an IN that cannot be read, an "
            "OUT that exists (without --overwrite), is IN or whose folder is missing; 3 when a stream could not be "
            "decoded or encoded; 1 when OUT could not be written. Nothing is written unless the status is 0. The "
            "options of both usages go together.";
        made.flags = {
            {"--video", "the codec of the video streams, e.g. h264 (default: the format's)", "CODEC"},
            {"--audio", "the codec of the audio streams, e.g. aac (default: the format's)", "CODEC"},
            {"--json", "a JSON document instead of text"},
            {"--overwrite", "replace OUT when it exists"},
            {"--simulate-failure",
             "a rehearsal for host developers: encoder CODER fails at the Nth frame it is given, or at its "
             "opening for 0; decoder CODER fails hard at the Nth packet it is given; decoder:CODER or "
             "encoder:CODER for a name that is both",
             "CODER:N"},
        };
        made.refused = {{"--encoders",
                         "transcode follows both policies, the decoders' and the encoders'; "
                         "--encoders does not apply",
                         "not taken: transcode follows both policies"}};
        made.refusalDocument = PrintRefusedTranscodeJson;
        // Marked as reading although it writes OUT: transcode follows the stored policies and does
        // not change them, unlike order, reset and undo, which are marked as edits.
        made.kind = CommandKind::Reads;
        made.check = CheckTranscode;
        made.run = RunTranscode;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
