// codec-policy export --gst-ranks | --gst-tracer | --mpv [--args]: the stored decoder policy in a form another
// program takes.

#include "commands/Command.h"
#include "commands/UsageRefusals.h"
#include "frameworks/ffmpeg/Framework.h"
#include "frameworks/gstreamer/GStreamerFramework.h"
#include "frameworks/gstreamer/TracerProfile.h"
#include "process/Refusal.h"

#include <iostream>

namespace CodecPolicyTool {
namespace {

void CheckExport(const Invocation& invocation)
{
    CheckNone(invocation);
    const int forms =
        int(invocation.Has("--gst-ranks")) + int(invocation.Has("--gst-tracer")) + int(invocation.Has("--mpv"));
    if (forms != 1)
        throw Refusal("export needs one form to write, --gst-ranks, --gst-tracer or --mpv " + UsageHint("export"));
    if (invocation.Has("--args") && !invocation.Has("--mpv"))
        throw Refusal("--args goes only with --mpv " + UsageHint("export"));
    if (invocation.Has("--mpv") && invocation.options.Gstreamer())
        throw Refusal("--mpv writes FFmpeg's decoders, which mpv runs; --framework gstreamer does not apply " +
                      UsageHint("export"));
}

int RunExport(const Invocation& invocation, const Target& target)
{
    if (invocation.Has("--mpv")) {
        PrintMpvOptions(target, invocation.Has("--args") ? MpvOptionsForm::Arguments : MpvOptionsForm::ConfigLines,
                        std::cout, std::cerr);
        return 0;
    }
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
        made.usages = {"--gst-ranks", "--gst-tracer", "--mpv [--args]"};
        made.summary = "Print the decoder policy as GStreamer element ranks or mpv options";
        made.details =
            "--gst-ranks prints one line, a value for GST_PLUGIN_FEATURE_RANK, for programs whose only lever is "
            "GStreamer's ranks (playbin3, gst-launch-1.0): each codec's ordered decoders get ranks above its other "
            "decoders, in order; disabled ones and those an exclusive decoder passes over get rank 0. A rank is "
            "global, a policy per codec: each choice the ranks cannot express (an element that decodes several codecs "
            "whose policies disagree) gets a note on standard error. --gst-tracer prints the lines for a shell profile "
            "that "
            "turn on the tracer codecpolicy, with which every GStreamer program reads the stored decoder policy as "
            "ranks when it starts, so that no export is needed after an edit. --mpv prints mpv.conf lines (with "
            "--args, mpv's command-line options) that make mpv choose the policy's decoders: vd and ad, its priority "
            "lists of video and audio decoders, hwdec, one hardware API, and hwdec-codecs, the codecs that use it. "
            "mpv's lists are global and cannot leave a decoder out: each choice they cannot express gets a note on "
            "standard error.";
        made.flags = {{"--gst-ranks", "the GST_PLUGIN_FEATURE_RANK value"},
                      {"--gst-tracer", "the shell-profile lines that turn the tracer on"},
                      {"--mpv", "the mpv.conf lines that choose the policy's decoders"},
                      {"--args", "with --mpv: the same as mpv's command-line options, on one line"}};
        made.refused = {{"--encoders", "export writes the decoder policy; --encoders does not apply",
                         "not taken: the exports are of decoders"}};
        made.kind = CommandKind::Reads;
        made.check = CheckExport;
        // The ranks and mpv's options come from the stored policy; the tracer's lines from nothing stored.
        made.catalogue = [](const Invocation& invocation) {
            return invocation.Has("--gst-tracer") ? CatalogueNeed::None : CatalogueNeed::StoredCodecs;
        };
        made.run = RunExport;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
