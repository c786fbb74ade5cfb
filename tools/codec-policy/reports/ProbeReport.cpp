// codec-policy probe: which decoder the stored policy gives each stream of a media file.

#include "frameworks/ffmpeg/Framework.h"

#include "frameworks/ffmpeg/FFmpegArgs.h"
#include "process/ExitStatus.h"
#include "reports/CatalogueCoverage.h"
#include "reports/SelectionReport.h"
#include "store/StoreAccess.h"
#include "text/Escaping.h"
#include "text/Shortening.h"

#include <Dravik/Host/FFmpegProbe.h>
#include <Dravik/Host/FFmpegRegistry.h>

extern "C" {
#include <libavutil/log.h>
}

#include <optional>
#include <sstream>

namespace CodecPolicyTool {
namespace {

using Dravik::Host::MediaError;
using Dravik::Host::PassedOverCoder;
using Dravik::Host::StreamOutcome;
using Dravik::Host::StreamProbe;

// Holds copies of the exception's kind and text, since the reports are printed long after the
// catch block has ended.
struct FileError {
    MediaError::Kind kind;
    std::string message;
};

// What one path gave. After a failed probe only path and error are filled. Otherwise
// storedPolicyApplied runs parallel to streams, one entry per stream at the same index, and
// PrintJson relies on that.
struct FileProbe {
    std::string path;
    std::optional<FileError> error; // set when the file could not be probed
    std::string format;
    std::vector<StreamProbe> streams;
    std::vector<bool> storedPolicyApplied; // of each stream: its codec is in the catalogue in use
};

// The outcome in words, after the stream's heading; decoded names its decoder.
std::string OutcomeText(const StreamProbe& stream)
{
    switch (stream.outcome) {
    case StreamOutcome::Decoded:
        return "decoded by " + ForTerminal(stream.decoder);
    case StreamOutcome::NoCandidate:
        return "no candidate: every decoder is disabled, or experimental and not named";
    case StreamOutcome::NoDecoder:
        return "no decoder for this codec in this FFmpeg";
    case StreamOutcome::EveryCandidateFailed:
        return "every candidate failed";
    case StreamOutcome::NoPackets:
        return "no packets within the reading bound";
    case StreamOutcome::Attachment:
        return "attachment, not decoded";
    case StreamOutcome::Data:
        return "data, not decoded";
    }
    // Reached only by a value outside the cases above; with no default label, a compiler can warn
    // when a new outcome is not handled here.
    return "unknown";
}

const char* ErrorKindName(MediaError::Kind kind)
{
    switch (kind) {
    case MediaError::Kind::Unreadable:
        return "unreadable";
    case MediaError::Kind::NotMedia:
        return "not-media";
    case MediaError::Kind::Damaged:
        return "damaged";
    }
    return "unknown";
}

// Streams that are not meant for a decoder. They count neither as a failure in the exit status nor
// as a reason for a note in the ffmpeg arguments.
bool NothingToDecode(StreamOutcome outcome)
{
    return outcome == StreamOutcome::Attachment || outcome == StreamOutcome::Data;
}

void PrintText(const std::vector<FileProbe>& files, std::ostream& out)
{
    const char* separator = "";
    for (const FileProbe& file : files) {
        // A failed file has no section here, because ProbeFiles has already written its error to
        // err.
        if (file.error)
            continue;
        out << separator << ForTerminal(file.path) << '\n';
        // Set only after a file is printed, so the blank line stands between printed files and a
        // skipped first file leaves no empty line at the top.
        separator = "\n";
        if (file.streams.empty())
            out << "  no streams\n";
        for (const StreamProbe& stream : file.streams) {
            out << "  stream " << stream.index << " (" << ForTerminal(stream.mediaType) << ", "
                << (stream.codecId.empty() ? "no codec id" : ForTerminal(stream.codecId))
                << "): " << OutcomeText(stream) << '\n';
            if (NothingToDecode(stream.outcome))
                continue;
            // The id whose policy entry was used, which can differ from the stream's codec id
            // printed in the heading.
            if (!stream.policyCodecId.empty())
                out << "    policy: " << ForTerminal(stream.policyCodecId) << '\n';
            out << "    candidates: " << CandidatesText(stream.selection) << '\n';
            for (const PassedOverCoder& coder : stream.passedOver) {
                out << "    passed over " << ForTerminal(coder.name) << ": " << ForMessage(coder.reason) << '\n';
                for (const std::string& line : coder.log)
                    out << "      ffmpeg: " << ForMessage(line) << '\n';
            }
            PrintClassNotes(stream.selection, "    ", "class", out);
            for (const std::string& note : stream.selection.notes)
                out << "    note: " << ForMessage(note) << '\n';
        }
    }
}

// Prints one line of input arguments per file that could be probed. A failed file gives no line,
// so with three paths and one failure there are two lines, and a reader cannot match lines to
// paths by number alone.
void PrintFFmpegArgs(const std::vector<FileProbe>& files, std::ostream& out, std::ostream& err)
{
    for (const FileProbe& file : files) {
        if (file.error)
            continue;
        std::string line;
        for (const std::string& arg : FFmpegInputArgs(file.path, file.streams))
            line += (line.empty() ? "" : " ") + ForShell(arg);
        out << line << '\n';
        // The notes go straight to err while the argument lines are still being gathered in the
        // caller's buffer, so they appear before the lines they concern.
        for (const StreamProbe& stream : file.streams)
            if (stream.outcome != StreamOutcome::Decoded && !NothingToDecode(stream.outcome))
                err << "codec-policy: note: "
                    << ForMessage(file.path + " stream " + std::to_string(stream.index) + ": " + OutcomeText(stream) +
                                  "; ffmpeg would choose its own decoder")
                    << '\n';
    }
}

std::string JsonList(const std::vector<std::string>& items)
{
    std::string list;
    for (const std::string& item : items)
        list += (list.empty() ? "" : ", ") + ForJson(item);
    return "[" + list + "]";
}

// Unlike the text form, this keeps failed files: each path has an entry, in the order given, with
// either an error object and an empty streams array or a null error and the full members.
void PrintJson(const Target& target, const std::vector<FileProbe>& files, std::ostream& out)
{
    out << "{\n  \"store\": " << ForJson(target.storePath) << ",\n  \"prefix\": " << ForJson(target.prefix)
        << ",\n  \"files\": [";
    const char* separator = "\n";
    for (const FileProbe& file : files) {
        out << separator << "    {\"file\": " << ForJson(file.path);
        separator = ",\n";
        if (file.error) {
            out << ", \"error\": {\"kind\": \"" << ErrorKindName(file.error->kind)
                << "\", \"message\": " << ForJson(file.error->message) << "}, \"streams\": []}";
            continue;
        }
        out << ", \"error\": null, \"format\": " << ForJson(file.format)
            << ", \"ffmpegArgs\": " << JsonList(FFmpegInputArgs(file.path, file.streams)) << ", \"streams\": [";
        const char* streamSeparator = "\n";
        // Walks by index because the stream and its storedPolicyApplied flag live in two parallel
        // vectors.
        for (std::size_t at = 0; at < file.streams.size(); ++at) {
            const StreamProbe& stream = file.streams[at];
            std::string passedOver;
            // Built apart from the stream object so that the list is complete before it is placed
            // between the brackets. The explicit std::string is needed because two character
            // pointers cannot be added.
            for (const PassedOverCoder& coder : stream.passedOver)
                passedOver += (passedOver.empty() ? "" : ", ") + std::string("{\"name\": ") + ForJson(coder.name) +
                              ", \"reason\": " + ForJson(coder.reason) + ", \"log\": " + JsonList(coder.log) + "}";
            // Codec, policy and decoder are null when their string is empty, so a program can tell
            // a missing value from a name without testing for "".
            out << streamSeparator << "      {\"index\": " << stream.index
                << ", \"type\": " << ForJson(stream.mediaType)
                << ", \"codec\": " << (stream.codecId.empty() ? "null" : ForJson(stream.codecId))
                << ", \"policy\": " << (stream.policyCodecId.empty() ? "null" : ForJson(stream.policyCodecId))
                << ", \"outcome\": \"" << Dravik::Host::StreamOutcomeName(stream.outcome) << '"'
                << ", \"decoder\": " << (stream.decoder.empty() ? "null" : ForJson(stream.decoder))
                << ", \"storedPolicyApplied\": " << (file.storedPolicyApplied[at] ? "true" : "false")
                << ", \"passedOver\": [" << passedOver << "], " << SelectionJsonMembers(stream.selection) << ", "
                << ClassesJsonMember(stream.selection) << "}";
            streamSeparator = ",\n";
        }
        out << (file.streams.empty() ? "]}" : "\n    ]}");
    }
    out << (files.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

} // namespace

// Probes each path under one policy loaded once, then prints a single report. A file that fails
// does not stop the rest. The exit status puts the worst result first: a file that could not be
// probed outranks a stream that was not decoded, and 0 needs neither to have happened.
int ProbeFiles(const Target& target, const std::vector<std::string>& paths, ProbeOutput output, std::ostream& out,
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
    bool everyStream = true;
    // Built once, outside the loop, and asked for each stream of every file.
    const CatalogueCoverage coverage;
    for (const std::string& path : paths) {
        FileProbe file{path, std::nullopt, {}, {}, {}};
        // Only MediaError is handled per file. The streams are then still empty, so the loop below
        // does nothing and the entry is stored with its path and error. Any other exception leaves
        // the function before a report is written.
        try {
            Dravik::Host::MediaProbe probe = Dravik::Host::ProbeMediaFile(path, *policy, registry);
            file.format = std::move(probe.format);
            file.streams = std::move(probe.streams);
        } catch (const MediaError& error) {
            err << "codec-policy: error: " << ForMessage(error.what()) << '\n';
            file.error = FileError{error.kind(), error.what()};
            everyFile = false;
        }
        for (StreamProbe& stream : file.streams) {
            // Only the notes are replaced. The candidates stay as the probe found them, since they
            // are the ones that were really tried. This must come before the coverage note is
            // appended below, because the assignment discards the whole earlier list. The policy
            // is read under policyCodecId, but the decoders are listed under the stream's own
            // codec id.
            if (!stream.codecId.empty() && NotesAnUnlistedName(stream.selection))
                stream.selection.notes =
                    SelectCodersNamingGStreamer(*policy, stream.policyCodecId,
                                                registry.Coders(stream.codecId, Dravik::Host::CoderDirection::Decoder),
                                                false)
                        .notes;
            // A stream without a codec id has no stored policy to apply or to miss.
            const bool applied = stream.codecId.empty() || coverage.Covers(stream.codecId);
            if (!applied)
                stream.selection.notes.push_back(CatalogueCoverage::UncoveredNote(stream.codecId));
            // Pushed for each stream without exception, which keeps the vector as long as
            // file.streams.
            file.storedPolicyApplied.push_back(applied);
            // One undecoded stream turns this false for the whole run. A file holding a decoded
            // video and a font attachment leaves it true, and so does a file without streams.
            everyStream = everyStream && (stream.outcome == StreamOutcome::Decoded || NothingToDecode(stream.outcome));
        }
        files.push_back(std::move(file));
    }
    // Written whole once every file is done, so the output is one document however the files went.
    std::ostringstream report;
    if (output == ProbeOutput::Json)
        PrintJson(target, files, report);
    else if (output == ProbeOutput::FFmpegArgs)
        PrintFFmpegArgs(files, report, err);
    else
        PrintText(files, report);
    out << report.str();
    // With one unreadable file and one undecoded stream elsewhere, the result is EXIT_REFUSED.
    return !everyFile ? EXIT_REFUSED : !everyStream ? EXIT_NOT_DECODED : 0;
}

} // namespace CodecPolicyTool
