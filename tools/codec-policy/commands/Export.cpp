// codec-policy export --json | --gst-ranks | --gst-tracer | --mpv [--args]: the stored policy in a form another
// program takes.

#include "commands/Command.h"
#include "commands/UsageRefusals.h"
#include "frameworks/ffmpeg/Framework.h"
#include "frameworks/gstreamer/GStreamerFramework.h"
#include "frameworks/gstreamer/TracerProfile.h"
#include "process/Refusal.h"
#include "store/PolicyDocument.h"
#include "store/StoreAccess.h"

#include <iostream>

namespace CodecPolicyTool {
namespace {

// The form count is checked before the flags that depend on a form, so "export --args" alone is
// told that a form is missing, not that --args needs --mpv.
void CheckExport(const Invocation& invocation)
{
    CheckNone(invocation);
    // Counts the forms given, as each Has adds 0 or 1. With --json and --mpv the sum is 2, which
    // gets the "one form at a time" message; with none it is 0, which gets the "needs one form"
    // message.
    const int forms = static_cast<int>(invocation.Has("--json")) + static_cast<int>(invocation.Has("--gst-ranks")) +
                      static_cast<int>(invocation.Has("--gst-tracer")) + static_cast<int>(invocation.Has("--mpv"));
    if (forms != 1)
        throw Refusal(std::string(forms == 0 ? "export needs one form to write" : "export writes one form at a time") +
                      ", --json, --gst-ranks, --gst-tracer or --mpv " + UsageHint("export"));
    if (invocation.Has("--args") && !invocation.Has("--mpv"))
        throw Refusal("--args goes only with --mpv " + UsageHint("export"));
    // An explicit choice of GStreamer contradicts --mpv, so it is refused here instead of being
    // silently ignored.
    if (invocation.Has("--mpv") && invocation.options.Gstreamer())
        throw Refusal("--mpv writes FFmpeg's decoders, which mpv runs; --framework gstreamer does not apply " +
                      UsageHint("export"));
}

// Both policies, every stored value as its bytes are, for import to read back.
void ExportJson(const Target& target)
{
    // The note goes to standard error, so that standard output holds nothing but the document.
    NoteMissingStore(target, std::cerr);
    const auto store = OpenStore(target, Dravik::Host::SqliteSettings::Access::ReadOnly);
    // Taken before the first read, so that both policies come from one state of the store even if
    // another program edits it meanwhile. It is declared after the store it refers to and is
    // therefore destroyed before it.
    const Dravik::Host::SqliteSettings::ReadSnapshot snapshot(*store);
    PrintPolicyDocument(StoredPolicyDocument(*store), std::cout);
}

// CheckExport has made sure that exactly one form is set, so whatever is neither --json, --mpv nor
// --gst-tracer must be --gst-ranks.
int RunExport(const Invocation& invocation, const Target& target)
{
    if (invocation.Has("--json")) {
        ExportJson(target);
        return 0;
    }
    if (invocation.Has("--mpv")) {
        // --args changes only the way the options are written; the same function makes both forms
        // from the same policy.
        PrintMpvOptions(target, invocation.Has("--args") ? MpvOptionsForm::Arguments : MpvOptionsForm::ConfigLines,
                        std::cout, std::cerr);
        return 0;
    }
    // Stands after the JSON and mpv branches, which have returned by now, so that those two
    // exports work without GStreamer.
    RequireGStreamer();
    // The tracer's lines do not depend on the target, so nothing is read from the store. The ranks
    // do, and their notes go to standard error, which keeps standard output usable as a variable's
    // value.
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
        made.usages = {"--json", "--gst-ranks", "--gst-tracer", "--mpv [--args]"};
        made.summary = "Print the policy for import, as GStreamer ranks or as mpv options";
        made.details =
            "--json prints both policies, every stored value byte for byte, as one document that import reads back. "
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
        made.flags = {{"--json", "both policies as a JSON document for import"},
                      {"--gst-ranks", "the GST_PLUGIN_FEATURE_RANK value"},
                      {"--gst-tracer", "the shell-profile lines that turn the tracer on"},
                      {"--mpv", "the mpv.conf lines that choose the policy's decoders"},
                      {"--args", "with --mpv: the same as mpv's command-line options, on one line"}};
        // Holds the option's name, the message for refusing it, and the text that replaces its
        // usual help in this command's list of global options.
        made.refused = {{"--encoders",
                         "export writes both policies with --json and the decoder policy otherwise; --encoders does "
                         "not apply",
                         "not taken: --json writes both policies, the other exports are of decoders"}};
        made.kind = CommandKind::Reads;
        made.check = CheckExport;
        // The ranks and mpv's options come from the stored policy; the document from every stored key, the
        // tracer's lines from nothing.
        made.catalogue = [](const Invocation& invocation) {
            // Called for each invocation, because the need depends on the form: --gst-ranks and
            // --mpv work codec by codec, while --json copies values as stored and --gst-tracer
            // reads none.
            return invocation.Has("--gst-ranks") || invocation.Has("--mpv") ? CatalogueNeed::StoredCodecs
                                                                            : CatalogueNeed::None;
        };
        made.run = RunExport;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
