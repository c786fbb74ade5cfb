// codec-policy export --gst-ranks: the stored decoder policy in a form another program takes.

#include "Command.h"
#include "GStreamerFramework.h"
#include "Refusal.h"
#include "UsageRefusals.h"

#include <iostream>

namespace CodecPolicyTool {
namespace {

void CheckExport(const Invocation& invocation)
{
    // Operands are refused first, so a stray word is reported even when the form is missing as
    // well.
    CheckNone(invocation);
    // The form must be named although there is only one; a bare "export" is refused.
    if (!invocation.Has("--gst-ranks"))
        throw Refusal("export needs a form to write, --gst-ranks " + UsageHint("export"));
}

int RunExport(const Invocation&, const Target& target)
{
    // Called before anything is printed, so that a refusal from it leaves no partial value on
    // standard output.
    RequireGStreamer();
    // The value and the notes go to different streams, so a shell can capture the value alone from
    // standard output.
    PrintGStreamerRanks(target, std::cout, std::cerr);
    return 0;
}

} // namespace

const Command& ExportCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "export";
        made.usages = {"--gst-ranks"};
        made.summary = "Print the decoder policy as GStreamer element ranks";
        made.details =
            "--gst-ranks prints one line, a value for GST_PLUGIN_FEATURE_RANK, for programs whose only lever is "
            "GStreamer's ranks (playbin3, gst-launch-1.0): each codec's ordered decoders get ranks above its other "
            "decoders, in order; disabled ones and those an exclusive decoder passes over get rank 0. A rank is "
            "global, a policy per codec: each choice the ranks cannot express (an element that decodes several codecs "
            "whose policies disagree) gets a note on standard error.";
        made.flags = {{"--gst-ranks", "the GST_PLUGIN_FEATURE_RANK value"}};
        // RunExport passes the target on without looking at the encoders option, so the refusal
        // rests on this entry.
        made.refused = {{"--encoders", "export --gst-ranks writes the decoder policy; --encoders does not apply",
                         "not taken: the ranks are those of decoders"}};
        // The ranks are only printed; the stored policy they come from is not changed.
        made.kind = CommandKind::Reads;
        made.check = CheckExport;
        made.run = RunExport;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
