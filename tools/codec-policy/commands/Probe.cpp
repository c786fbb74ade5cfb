// codec-policy probe: which decoder the stored policy gives each stream of media files.

#include "commands/Command.h"
#include "commands/RefusedJson.h"
#include "commands/UsageRefusals.h"
#include "frameworks/ffmpeg/Framework.h"
#include "frameworks/gstreamer/GStreamerFramework.h"
#include "process/Refusal.h"

#include <iostream>

namespace CodecPolicyTool {
namespace {

// There is no upper limit on files. A clash between --ffmpeg-args and the framework is not looked
// for here but in RunProbe.
void CheckProbe(const Invocation& invocation) { CheckSome(invocation, "FILE"); }

int RunProbe(const Invocation& invocation, const Target& target)
{
    // The framework is settled before the output form, because only the FFmpeg path knows the form
    // that --ffmpeg-args asks for. With gstreamer the flag is refused rather than ignored, and
    // this happens before a file is probed, so nothing has been printed by then.
    if (invocation.options.Gstreamer()) {
        if (invocation.Has("--ffmpeg-args"))
            throw Refusal("--ffmpeg-args gives the ffmpeg program's options; with --framework gstreamer it does not "
                          "apply");
        return ProbeWithGStreamer(target, invocation.operands, invocation.Has("--json"), std::cout, std::cerr);
    }
    // The flags are tested in this order: --json first, then --ffmpeg-args, with plain text when
    // neither is given.
    const ProbeOutput output = invocation.Has("--json")          ? ProbeOutput::Json
                               : invocation.Has("--ffmpeg-args") ? ProbeOutput::FFmpegArgs
                                                                 : ProbeOutput::Text;
    // The result is the exit status itself, not a fixed 0 as in show: the details below promise 2
    // when a file could not be probed and 3 when a stream with media was not decoded. Both probes
    // must therefore hand their status back through this function.
    return ProbeFiles(target, invocation.operands, output, std::cout, std::cerr);
}

} // namespace

const Command& ProbeCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "probe";
        made.usages = {"FILE... [--json | --ffmpeg-args]"};
        made.summary = "Show which decoder the policy gives each stream of media files";
        made.details =
            "Decodes the first frame of each stream under the stored decoder policy and shows "
            "the stream's codec, the candidate decoders, the decoder that produced the first frame, and each "
            "candidate passed over with FFmpeg's reason; an attachment or data stream is named as such. A path always "
            "names a file; - is standard input. A file that cannot be probed gets one line on standard error (and "
            "its error in --json), the others are still reported, and the exit status is 2; when every file was read "
            "but a stream that has media was not decoded, it is 3. With --framework gstreamer, each file plays "
            "through uridecodebin under the policy up to its first frames: the element that decoded each stream, "
            "each one passed over with GStreamer's messages, and GStreamer's errors and warnings.";
        made.flags = {{"--json", "a JSON document instead of text, every file in it"},
                      {"--ffmpeg-args", "for each file, the ffmpeg program's input options that decode each stream "
                                        "with the same decoder, quoted for a POSIX shell"}};
        made.refused = {{"--encoders", "probe decodes, so it follows the decoder policy; --encoders does not apply",
                         "not taken: probe decodes, so it follows the decoder policy"}};
        made.kind = CommandKind::Reads;
        // A run that is refused before it reads a file still has a JSON document to give: the
        // message under "error" and an empty "files" list.
        made.refusalDocument = PrintFilesRefusedJson;
        made.check = CheckProbe;
        // GStreamer's probe reads the stored policy; FFmpeg's checks streams against FFmpeg's catalogue.
        made.catalogue = [](const Invocation& invocation) {
            // With StoredCodecs, PrepareTarget does not call UseFrameworkCatalogue, so a GStreamer
            // probe does not load FFmpeg's module for its catalogue. A codec list or file given in
            // the options takes precedence over either answer.
            return invocation.options.Gstreamer() ? CatalogueNeed::StoredCodecs : CatalogueNeed::Framework;
        };
        made.run = RunProbe;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
