// codec-policy codecs: the codec catalogue.

#include "commands/Command.h"
#include "commands/UsageRefusals.h"
#include "frameworks/ffmpeg/Framework.h"
#include "frameworks/gstreamer/GStreamerFramework.h"

#include <iostream>

namespace CodecPolicyTool {
namespace {

int RunCodecs(const Invocation& invocation, const Target& target)
{
    if (invocation.options.Gstreamer() && !invocation.Has("--names"))
        ListGStreamerCodecs(std::cout);
    else if (target.checkCoders && !invocation.Has("--names"))
        ListCodecsWithCoders(std::cout);
    else
        ListCodecs(std::cout);
    return 0;
}

} // namespace

const Command& CodecsCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "codecs";
        made.usages = {"[--names]"};
        made.summary = HasFramework() ? "List the codec catalogue, with FFmpeg's coders of each codec"
                                      : "List the codec catalogue";
        made.details = HasFramework()
                           ? "A table counts the decoders and encoders FFmpeg has for each codec; a catalogue given "
                             "with --codecs or --codecs-file is listed as it is, one id per line. With --framework "
                             "gstreamer, GStreamer's codecs and element counts, then the media types of its coders "
                             "that the caps table does not know."
                           : "";
        made.flags = {{"--names", "one codec id per line and nothing else, for scripts"}};
        made.kind = CommandKind::Reads;
        made.check = CheckNone;
        made.run = RunCodecs;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
