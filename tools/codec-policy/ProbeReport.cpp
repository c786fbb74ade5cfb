// codec-policy probe: which decoder the stored policy gives each stream of a media file.

#include "Framework.h"

#include "CatalogueCoverage.h"
#include "Escaping.h"
#include "SelectionReport.h"
#include "StoreAccess.h"

#include <Dravik/Host/FFmpegProbe.h>
#include <Dravik/Host/FFmpegRegistry.h>

extern "C" {
#include <libavutil/log.h>
}

namespace CodecPolicyTool {
namespace {

using Dravik::Host::PassedOverCoder;
using Dravik::Host::StreamProbe;

// What probing one file gave. The two vectors run in parallel: storedPolicyApplied needs one entry
// for each stream, at the same index, before the file is printed.
struct FileProbe {
    std::string path;
    std::vector<StreamProbe> streams;
    std::vector<bool> storedPolicyApplied; // of each stream: its codec is in the catalogue in use
};

void PrintText(const std::vector<FileProbe>& files, std::ostream& out)
{
    // An empty first separator puts a blank line between files but none before the first.
    const char* separator = "";
    for (const FileProbe& file : files) {
        out << separator << ForTerminal(file.path) << '\n';
        separator = "\n";
        if (file.streams.empty())
            out << "  no streams\n";
        for (const StreamProbe& stream : file.streams) {
            out << "  stream " << stream.index << " (" << ForTerminal(stream.mediaType) << ", "
                << (stream.codecId.empty() ? "no codec id" : ForTerminal(stream.codecId)) << "): ";
            // An empty decoder name means that no candidate decoded the stream; the coders passed
            // over and their reasons follow below.
            if (stream.decoder.empty())
                out << "no decoder produced a frame\n";
            else
                out << "decoded by " << ForTerminal(stream.decoder) << '\n';
            out << "    candidates: " << CandidatesText(stream.selection) << '\n';
            for (const PassedOverCoder& coder : stream.passedOver)
                out << "    passed over " << ForTerminal(coder.name) << ": " << ForTerminalText(coder.reason) << '\n';
            for (const std::string& note : stream.selection.notes)
                out << "    note: " << ForTerminalText(note) << '\n';
        }
    }
}

void PrintJson(const Target& target, const std::vector<FileProbe>& files, std::ostream& out)
{
    out << "{\n  \"store\": " << ForJson(target.storePath) << ",\n  \"prefix\": " << ForJson(target.prefix)
        << ",\n  \"files\": [";
    const char* separator = "\n";
    for (const FileProbe& file : files) {
        out << separator << "    {\"file\": " << ForJson(file.path) << ", \"streams\": [";
        separator = ",\n";
        const char* streamSeparator = "\n";
        // Goes by index because the stream and its storedPolicyApplied flag sit in separate
        // vectors.
        for (std::size_t at = 0; at < file.streams.size(); ++at) {
            const StreamProbe& stream = file.streams[at];
            // Built up first so that its own emptiness can decide on the comma: nothing before the
            // first object, ", " before each later one.
            std::string passedOver;
            for (const PassedOverCoder& coder : stream.passedOver)
                passedOver += (passedOver.empty() ? "" : ", ") + std::string("{\"name\": ") + ForJson(coder.name) +
                              ", \"reason\": " + ForJson(coder.reason) + "}";
            out << streamSeparator << "      {\"index\": " << stream.index
                << ", \"type\": " << ForJson(stream.mediaType)
                << ", \"codec\": " << (stream.codecId.empty() ? "null" : ForJson(stream.codecId))
                << ", \"decoder\": " << (stream.decoder.empty() ? "null" : ForJson(stream.decoder))
                << ", \"storedPolicyApplied\": " << (file.storedPolicyApplied[at] ? "true" : "false")
                << ", \"passedOver\": [" << passedOver << "], " << SelectionJsonMembers(stream.selection) << "}";
            streamSeparator = ",\n";
        }
        // A file without streams closes its array on the same line; otherwise the bracket goes on
        // a line of its own under the streams.
        out << (file.streams.empty() ? "]}" : "\n    ]}");
    }
    out << (files.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

} // namespace

// Probes each path with one policy loaded up front, then prints a single report of the files that
// could be read. Returns false when at least one file failed with a MediaError; a stream that no
// decoder could handle does not change the result.
bool ProbeFiles(const Target& target, const std::vector<std::string>& paths, bool json, std::ostream& out,
                std::ostream& err)
{
    // FFmpeg's own log would interleave with the report; each reason that matters is in the report.
    av_log_set_level(AV_LOG_QUIET);
    NoteMissingStore(target, err);
    const Dravik::Host::FFmpegRegistry& registry = Dravik::Host::FFmpegRegistry::Shared();
    const auto policy = Dravik::Host::CodecPolicy::Create();
    Dravik::Host::RegisterCoders(*policy, registry, Dravik::Host::CoderDirection::Decoder);
    LoadStoredPolicy(target, policy);

    std::vector<FileProbe> files;
    bool everyFile = true;
    const CatalogueCoverage coverage;
    for (const std::string& path : paths) {
        // The try sits inside the loop so that an unreadable file is reported on err and the
        // remaining paths are still probed.
        try {
            // The flags start empty and get one entry per stream in the loop below; the file joins
            // the report only after that, so the printers find both vectors equally long.
            FileProbe file{path, Dravik::Host::ProbeMedia(path, *policy, registry), {}};
            for (StreamProbe& stream : file.streams) {
                // A stream without a codec id has no stored policy to apply or to miss.
                const bool applied = stream.codecId.empty() || coverage.Covers(stream.codecId);
                // The note goes into the stream's own selection, so the text and the JSON report
                // both show it without further handling.
                if (!applied)
                    stream.selection.notes.push_back(CatalogueCoverage::UncoveredNote(stream.codecId));
                file.storedPolicyApplied.push_back(applied);
            }
            files.push_back(std::move(file));
        } catch (const Dravik::Host::MediaError& error) {
            err << "codec-policy: error: " << ForTerminalText(error.what()) << '\n';
            everyFile = false;
        }
    }
    // When no file could be read there is no report at all, not even an empty JSON document; the
    // errors on err are the only output. An empty path list also ends here, with true.
    if (files.empty())
        return everyFile;
    if (json)
        PrintJson(target, files, out);
    else
        PrintText(files, out);
    return everyFile;
}

} // namespace CodecPolicyTool
