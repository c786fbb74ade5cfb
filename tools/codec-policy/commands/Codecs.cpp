// codec-policy codecs: the codec catalogue.

#include "commands/Command.h"
#include "commands/UsageRefusals.h"
#include "frameworks/ffmpeg/Framework.h"
#include "frameworks/gstreamer/GStreamerFramework.h"
#include "process/Refusal.h"
#include "text/Escaping.h"

#include <Dravik/Conf/CodecCatalogue.h>

#include <iostream>

namespace CodecPolicyTool {
namespace {

// Refuses combinations that RunCodecs would otherwise settle silently by the order of its tests.
// --names together with the gstreamer framework is allowed and lists the plain catalogue.
void CheckCodecs(const Invocation& invocation)
{
    CheckNone(invocation);
    if (invocation.Has("--json") && invocation.Has("--names"))
        throw Refusal("codecs takes --json or --names, not both " + UsageHint("codecs"));
    if (invocation.Has("--json") && invocation.options.Gstreamer())
        throw Refusal("codecs --json lists the catalogue with FFmpeg's coders; --framework gstreamer does not apply");
}

// Writes the array straight to the stream, so the comma depends on the index; an empty list gives
// [].
void PrintNames(const std::vector<std::string>& names, std::ostream& out)
{
    out << "[";
    for (std::size_t at = 0; at < names.size(); ++at)
        out << (at == 0 ? "" : ", ") << ForJson(names[at]);
    out << "]";
}

// With FFmpeg's catalogue each codec's coders by name; a catalogue of the user's own is listed as it is.
void ListCodecsJson(bool withCoders, std::ostream& out)
{
    const std::vector<std::string>& codecIds = Dravik::Conf::GetAllCodecIds();
    out << "{\n  \"codecs\": [";
    const char* separator = "\n";
    for (const std::string& codecId : codecIds) {
        out << separator << "    {\"codec\": " << ForJson(codecId);
        // Without coders the two members are left out rather than written as empty arrays, which
        // would claim that FFmpeg has none for the codec.
        if (withCoders) {
            out << ", \"decoders\": ";
            PrintNames(CoderNamesOf(codecId, false), out);
            out << ", \"encoders\": ";
            PrintNames(CoderNamesOf(codecId, true), out);
        }
        out << "}";
        separator = ",\n";
    }
    out << (codecIds.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

// The order of the tests decides the format: JSON first, then a framework's table, and the bare
// list when --names is given or the catalogue is not FFmpeg's. CheckCodecs has to run first, since
// --json would win here over the gstreamer option.
int RunCodecs(const Invocation& invocation, const Target& target)
{
    // checkCoders is set when FFmpeg's registry is the catalogue, and only then do the codecs get
    // their coder names.
    if (invocation.Has("--json"))
        ListCodecsJson(target.checkCoders, std::cout);
    else if (invocation.options.Gstreamer() && !invocation.Has("--names"))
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
    // The lambda runs once, on the first call; later calls return the same object, so the
    // reference stays valid until the program ends.
    static const Command command = [] {
        Command made;
        made.name = "codecs";
        made.usages = {"[--names | --json]"};
        // The help text follows the build: without a framework there are no coders to count, so
        // the summary does not mention them and the details stay empty.
        made.summary = HasFramework() ? "List the codec catalogue, with FFmpeg's coders of each codec"
                                      : "List the codec catalogue";
        made.details = HasFramework()
                           ? "A table counts the decoders and encoders FFmpeg has for each codec; a catalogue given "
                             "with --codecs or --codecs-file is listed as it is, one id per line. With --framework "
                             "gstreamer, GStreamer's codecs and element counts, then the media types of its coders "
                             "that the caps table does not know."
                           : "";
        made.flags = {{"--names", "one codec id per line and nothing else, for scripts"},
                      {"--json", "a JSON document: each codec id with FFmpeg's decoders and encoders of it"}};
        made.kind = CommandKind::Reads;
        // The command only stores these functions; whoever dispatches it calls check and run.
        made.check = CheckCodecs;
        made.run = RunCodecs;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
