// codec-policy export --gst-ranks | --gst-tracer: the stored decoder policy in a form another program takes.

#include "commands/Command.h"
#include "commands/UsageRefusals.h"
#include "frameworks/gstreamer/GStreamerFramework.h"
#include "frameworks/gstreamer/TracerProfile.h"
#include "process/Refusal.h"

#include <iostream>

namespace CodecPolicyTool {
namespace {

void CheckExport(const Invocation& invocation)
{
    CheckNone(invocation);
    if (invocation.Has("--gst-ranks") == invocation.Has("--gst-tracer"))
        throw Refusal("export needs one form to write, --gst-ranks or --gst-tracer " + UsageHint("export"));
}

int RunExport(const Invocation& invocation, const Target& target)
{
    RequireGStreamer();
    if (invocation.Has("--gst-tracer"))
        std::cout << TracerProfileLines();
    else
        PrintGStreamerRanks(target, std::cout, std::cerr);
    return 0;
}

} // namespace

const Command& ExportCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "export";
        made.usages = {"--gst-ranks", "--gst-tracer"};
        made.summary = "Print the decoder policy as GStreamer element ranks";
        made.details =
            "--gst-ranks prints one line, a value for GST_PLUGIN_FEATURE_RANK, for programs whose only lever is "
            "GStreamer's ranks (playbin3, gst-launch-1.0): each codec's ordered decoders get ranks above its other "
            "decoders, in order; disabled ones and those an exclusive decoder passes over get rank 0. A rank is "
            "global, a policy per codec: each choice the ranks cannot express (an element that decodes several codecs "
            "whose policies disagree) gets a note on standard error. --gst-tracer prints the lines for a shell profile "
            "that "
            "turn on the tracer codecpolicy, with which every GStreamer program reads the stored decoder policy as "
            "ranks when it starts, so that no export is needed after an edit.";
        made.flags = {{"--gst-ranks", "the GST_PLUGIN_FEATURE_RANK value"},
                      {"--gst-tracer", "the shell-profile lines that turn the tracer on"}};
        made.refused = {{"--encoders", "export writes the decoder policy; --encoders does not apply",
                         "not taken: the ranks are those of decoders"}};
        made.kind = CommandKind::Reads;
        made.check = CheckExport;
        // The ranks come from the stored policy; the tracer's lines from nothing stored.
        made.catalogue = [](const Invocation& invocation) {
            return invocation.Has("--gst-tracer") ? CatalogueNeed::None : CatalogueNeed::StoredCodecs;
        };
        made.run = RunExport;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
