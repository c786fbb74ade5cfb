// codec-policy coders: what the stored policy makes of each coder FFmpeg has for a codec.

#include "commands/Command.h"
#include "commands/UsageRefusals.h"
#include "frameworks/ffmpeg/Framework.h"
#include "frameworks/gstreamer/GStreamerFramework.h"

#include <iostream>

namespace CodecPolicyTool {
namespace {

void CheckCoders(const Invocation& invocation) { CheckSome(invocation, "CODEC"); }

int RunCoders(const Invocation& invocation, const Target& target)
{
    // Checked where shown: a codec FFmpeg knows but the catalogue lacks still shows, with a note.
    if (invocation.options.Gstreamer())
        ShowGStreamerCoders(target, invocation.operands, invocation.Has("--json"), std::cout);
    else
        ShowCoders(target, invocation.operands, invocation.Has("--json"), std::cout);
    return 0;
}

} // namespace

const Command& CodersCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "coders";
        made.usages = {"CODEC... [--json]"};
        made.summary = "Show FFmpeg's coders of a codec and their state under the policy";
        made.details =
            "Each coder comes with its flags; then the candidates in the order they are tried, and a note for every "
            "stored entry that has no effect. With --encoders, the encoders and the encoder policy. With --framework "
            "gstreamer, GStreamer's elements with their ranks; a name of the other framework's is noted as such.";
        made.flags = {{"--json", "a JSON document instead of text"}};
        made.kind = CommandKind::Reads;
        made.check = CheckCoders;
        made.run = RunCoders;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
