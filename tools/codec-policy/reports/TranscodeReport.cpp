// codec-policy transcode: the checks before any work, both policies loaded, the work run and its report.

#include "frameworks/ffmpeg/Framework.h"

#include "frameworks/ffmpeg/OutputCodecs.h"
#include "process/Interruption.h"
#include "process/Refusal.h"
#include "reports/CatalogueCoverage.h"
#include "reports/CoderLines.h"
#include "reports/SelectionReport.h"
#include "store/StoreAccess.h"
#include "text/Escaping.h"
#include "text/ProgressLine.h"
#include "text/Shortening.h"
#include "text/Suggestions.h"

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Host/EncoderFormats.h>
#include <Dravik/Host/FFmpegDecoderOpener.h>
#include <Dravik/Host/FFmpegEncoderOpener.h>
#include <Dravik/Host/FFmpegProbe.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/MediaInput.h>
#include <Dravik/Host/OutputFile.h>
#include <Dravik/Host/PolicyTranscoder.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace CodecPolicyTool {
namespace {

using Dravik::Host::CoderDirection;
using Dravik::Host::DecoderSwitch;
using Dravik::Host::DecodingRecord;
using Dravik::Host::EncodingRecord;
using Dravik::Host::PassedOverCoder;
using Dravik::Host::StreamFate;
using Dravik::Host::StreamRecord;
using Dravik::Host::TranscodeRecord;

// Walks every codec id of the registry and gathers the names of its coders for one direction.
// Nothing removes duplicates, so a coder that the registry lists under two codec ids would appear
// twice.
std::vector<std::string> CoderNames(const Dravik::Host::FFmpegRegistry& registry, CoderDirection direction)
{
    std::vector<std::string> names;
    for (const std::string_view codecId : registry.CodecIds())
        for (const Dravik::Host::CoderInfo& coder : registry.Coders(codecId, direction))
            names.emplace_back(coder.name);
    return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The coder --simulate-failure names, and whether it is a decoder: "decoder:" or "encoder:" before the name
// says which; without it the name must be only one of the two.
struct FailingCoder {
    std::string name;
    bool decoder = false;
};

// Finds the named coder in this FFmpeg before any file is touched, and throws Refusal when the
// name is unknown or fits both sides. The name goes back without its prefix, and Run uses the
// decoder flag to choose which of the two openers it wraps.
FailingCoder FailingCoderOf(const TranscodeRequest& request, const Dravik::Host::FFmpegRegistry& registry)
{
    const std::vector<std::string> decoders = CoderNames(registry, CoderDirection::Decoder);
    const std::vector<std::string> encoders = CoderNames(registry, CoderDirection::Encoder);
    const std::string& given = request.failingCoder;
    const std::size_t colon = given.find(':');
    // For "decoder:h264" the side is "decoder" and the name after the colon is "h264". Without a
    // colon the side is empty and the whole text is looked up in both lists.
    const std::string side = colon == std::string::npos ? std::string() : given.substr(0, colon);
    // Any other text before a colon is not taken as a side: it stays part of the name and is
    // looked up whole below.
    if (side == "decoder" || side == "encoder") {
        const FailingCoder coder{given.substr(colon + 1), side == "decoder"};
        const std::vector<std::string>& names = coder.decoder ? decoders : encoders;
        // With a side given, only that side's list counts, for the check as well as for the
        // suggestion. A name that exists only as a decoder is refused after "encoder:".
        if (!Has(names, coder.name))
            throw Refusal("--simulate-failure: this FFmpeg has no " + side + " " + QuotedForMessage(coder.name) +
                          DidYouMean(Suggest(coder.name, names)));
        return coder;
    }
    const bool decoder = Has(decoders, given);
    const bool encoder = Has(encoders, given);
    if (decoder && encoder)
        throw Refusal("--simulate-failure: " + QuotedForMessage(given) +
                      " is both a decoder and an encoder; give decoder:" + given + ":N or encoder:" + given + ":N");
    if (!decoder && !encoder) {
        // No side was given, so the suggestion may come from either list.
        std::vector<std::string> names = decoders;
        names.insert(names.end(), encoders.begin(), encoders.end());
        throw Refusal("--simulate-failure: this FFmpeg has no decoder or encoder " + QuotedForMessage(given) +
                      DidYouMean(Suggest(given, names)));
    }
    // Exactly one of the two flags is true here, so decoder alone tells the side.
    return {given, decoder};
}

// Chooses the format from the output's name alone, without opening a file. The reference is to
// FFmpeg's own static description of the format, so Run can keep its address in the output
// settings and nobody frees it.
const AVOutputFormat& OutputFormatOf(const std::string& path)
{
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (format == nullptr)
        throw Refusal(QuotedForMessage(path) +
                      ": FFmpeg has no output format for that name; its extension chooses one, such as .mkv or .mp4");
    // A format with AVFMT_NOFILE does its own file handling, so there would be no single output
    // file for the path checks and the overwrite rule to apply to.
    if ((format->flags & AVFMT_NOFILE) != 0)
        throw Refusal(QuotedForMessage(path) + ": the " + FormatNameOf(*format) +
                      " format writes files of its own, not one output file");
    return *format;
}

// The output's name and folder, before any work: not the input, not taken unless it may be replaced.
void CheckOutputPath(const TranscodeRequest& request)
{
    const std::string& path = request.output;
    const std::string folder = Dravik::Host::FolderOf(path);
    struct stat folderStatus {};
    // stat follows symbolic links, so a link to a folder passes as that folder.
    if (::stat(folder.c_str(), &folderStatus) != 0)
        throw Refusal(QuotedForMessage(path) + ": its folder " + QuotedForMessage(folder) +
                      " cannot be used: " + std::strerror(errno));
    if (!S_ISDIR(folderStatus.st_mode))
        throw Refusal(QuotedForMessage(path) + ": " + QuotedForMessage(folder) + " is not a folder");
    struct stat outStatus {};
    // A name that stat cannot find is taken as free, and the remaining checks, which compare or
    // replace an existing file, do not apply.
    if (::stat(path.c_str(), &outStatus) != 0)
        return;
    struct stat inStatus {};
    // Equal text catches the same name. Equal device and inode numbers catch the same file under
    // another spelling, a hard link or a symbolic link. "-" is not looked up as a file. This
    // stands before the overwrite check, so --overwrite cannot turn the input into its own output.
    if (path == request.input || (request.input != "-" && ::stat(request.input.c_str(), &inStatus) == 0 &&
                                  inStatus.st_dev == outStatus.st_dev && inStatus.st_ino == outStatus.st_ino))
        throw Refusal(QuotedForMessage(path) + " is the input itself; give the output another name");
    // Also before the overwrite check: a folder is refused even with --overwrite.
    if (S_ISDIR(outStatus.st_mode))
        throw Refusal(QuotedForMessage(path) + " is a folder; give the output a file name");
    if (!request.overwrite)
        throw Refusal(QuotedForMessage(path) + " exists; --overwrite replaces it");
}

// Sees only the streams known when it is called. One that shows up later with its packets is not
// counted, which is why CodecFor hands a refusal on instead of dropping it.
bool HasStreamOf(const AVFormatContext& format, AVMediaType type)
{
    for (unsigned index = 0; index < format.nb_streams; ++index)
        if (format.streams[index]->codecpar->codec_type == type)
            return true;
    return false;
}

// The codec a media type's streams become: the one given, else the format's default.
OutputCodec CodecFor(AVMediaType type, const std::string& given, const char* option, const AVOutputFormat& format,
                     const AVFormatContext& input, const Dravik::Host::FFmpegRegistry& registry)
{
    // Run has already put a given name through GivenOutputCodec, so it is taken as it is, with no
    // refusal beside it.
    if (!given.empty())
        return {given, {}};
    std::string refusal;
    // A missing default comes back as text in refusal, not as an exception, so that the lines
    // below can decide whether it matters for this input.
    OutputCodec codec = DefaultOutputCodec(type, option, format, registry, refusal);
    if (refusal.empty())
        return codec;
    // The lack of a codec stops the work only if the input has a stream that needs one. An input
    // with audio alone can go to a format without a default video codec: the video entry then just
    // carries the refusal.
    if (HasStreamOf(input, type))
        throw Refusal(refusal);
    return {{}, refusal}; // for a stream of that type that shows up with its packets
}

// These words are the values of "fate" in the JSON report, so changing one changes what its
// readers see. The switch has no default, which lets a compiler warn about a new fate without a
// case; the last return serves a value outside the enumeration.
const char* FateText(StreamFate fate)
{
    switch (fate) {
    case StreamFate::Transcoded:
        return "transcoded";
    case StreamFate::Copied:
        return "copied";
    case StreamFate::LeftOut:
        return "left out";
    case StreamFate::Failed:
        return "failed";
    }
    return "left out";
}

// Puts the separator before each name once there is text: "a" and "b" with ", then " become "a,
// then b", and an empty list gives an empty string. Names are escaped one by one, the separator is
// not.
std::string Joined(const std::vector<std::string>& names, const char* between)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : between) + ForTerminal(name);
    return text;
}

// Whose policies chose the coders: the codec's own or one of its variants'.
void PrintPolicies(const StreamRecord& stream, std::ostream& out)
{
    // Each half appears only if that side ran and its policy's codec id is known. With both, the
    // line reads like "h264 to decode, hevc to encode"; with neither, no line is printed.
    std::string policies;
    if (stream.decoded && !stream.decoding.policyCodecId.empty())
        policies = ForTerminal(stream.decoding.policyCodecId) + " to decode";
    if (stream.encoded && !stream.encoding.policyCodecId.empty())
        policies += (policies.empty() ? "" : ", ") + ForTerminal(stream.encoding.policyCodecId) + " to encode";
    if (!policies.empty())
        out << "    policy: " << policies << '\n';
}

// PrintText calls this for transcoded and failed streams. A failed one may have got no decoder or
// no encoder, so the first lines must make sense with empty names and zero counts.
void PrintCoders(const StreamRecord& stream, std::ostream& out)
{
    const DecodingRecord& decoding = stream.decoding;
    const EncodingRecord& encoding = stream.encoding;
    // Decoders keep the order of the record, so a stream that changed from one to another reads
    // "a, then b".
    out << "    decoded by " << (decoding.decoders.empty() ? "none" : Joined(decoding.decoders, ", then "))
        << "; encoded by " << (encoding.encoder.empty() ? "none" : ForTerminal(encoding.encoder)) << '\n';
    out << "    frames: " << decoding.frames << " decoded, " << encoding.framesIn
        << " encoded; packets: " << encoding.packetsOut << '\n';
    PrintPolicies(stream, out);
    if (stream.decoded) {
        out << "    decoders: " << CandidatesText(decoding.selection) << '\n';
        PrintPassedOver("decoder passed over", decoding.passedOver, out);
        PrintSwitches("decoder switch", decoding.switches, out);
    }
    if (stream.encoded) {
        out << "    encoders: " << CandidatesText(encoding.selection) << '\n';
        PrintPassedOver("encoder passed over", encoding.passedOver, out);
        // The input format is shown only when an encoder is named, the same test that EncodingJson
        // makes for its "input" member.
        if (!encoding.encoder.empty())
            out << "    encoder input: " << ForTerminal(Dravik::Host::FormatText(encoding.input.format))
                << (encoding.converts ? ", converted from " + ForTerminal(Dravik::Host::FormatText(encoding.source))
                                      : std::string(", as decoded"))
                << '\n';
        if (!encoding.unusedOptions.empty())
            out << "    options not taken: " << Joined(encoding.unusedOptions, ", ") << '\n';
    }
    // The class notes and the plain notes of both selections stand after the two blocks and do not
    // depend on decoded or encoded. Those added by NoteUncovered come out here too.
    PrintClassNotes(decoding.selection, "    ", "decoder class", out);
    PrintClassNotes(encoding.selection, "    ", "encoder class", out);
    for (const std::string& note : decoding.selection.notes)
        out << "    note: " << ForMessage(note) << '\n';
    for (const std::string& note : encoding.selection.notes)
        out << "    note: " << ForMessage(note) << '\n';
}

// Writes one block for each stream and then a closing line on the output file. Whether the file
// was written comes from the record, while the error is the one Run picked, so that this report
// and the message on the error stream agree.
void PrintText(const TranscodeRequest& request, const TranscodeRecord& result, const std::string& format,
               const std::string& error, std::ostream& out)
{
    out << ForTerminal(request.input) << " to " << ForTerminal(request.output) << " (" << ForTerminal(format) << ")\n";
    for (const StreamRecord& stream : result.streams) {
        out << "  stream " << stream.index << " (" << ForTerminal(stream.mediaType) << ", "
            << (stream.codecId.empty() ? "no codec id" : ForTerminal(stream.codecId)) << "): ";
        switch (stream.fate) {
        case StreamFate::Transcoded:
            out << "to " << ForTerminal(stream.outputCodec);
            break;
        case StreamFate::Copied:
            out << "copied";
            break;
        case StreamFate::LeftOut:
            out << "left out: " << ForMessage(stream.note) << '\n';
            // Goes on to the next stream, not just out of the switch: a stream left out has no
            // output stream and no coder lines.
            continue;
        case StreamFate::Failed:
            out << "failed, to " << ForTerminal(stream.outputCodec);
            break;
        }
        // A negative number means the stream has no output stream. The line break is printed in
        // both cases, since the cases that reach this point leave the line open.
        out << (stream.output >= 0 ? ", output stream " + std::to_string(stream.output) : std::string()) << '\n';
        if (stream.fate != StreamFate::Copied)
            PrintCoders(stream, out);
        // The reason comes after the coder lines, so that the coders tried are read first, and the
        // encoder's own log follows it.
        if (stream.fate == StreamFate::Failed) {
            out << "    failed: " << ForMessage(stream.note) << '\n';
            PrintLog(stream.encoding.failureLog, out);
        }
    }
    if (result.written)
        out << "written: " << ForTerminal(request.output) << '\n';
    else
        out << "not written: " << ForMessage(error) << '\n';
}

// Turns an empty string into a JSON null, for members that may have no value. ForJson supplies the
// quotes itself, so null stays unquoted.
std::string JsonText(const std::string& text) { return text.empty() ? "null" : ForJson(text); }

// Builds a whole JSON array, "[]" when no coder was passed over. The std::string in the sum is
// needed because two character pointers cannot be added.
std::string PassedOverJson(const std::vector<PassedOverCoder>& passedOver)
{
    std::string json;
    for (const PassedOverCoder& coder : passedOver)
        json += (json.empty() ? "" : ", ") + std::string("{\"name\": ") + ForJson(coder.name) +
                ", \"reason\": " + ForJson(coder.reason) + ", \"log\": " + JsonStrings(coder.log) + "}";
    return "[" + json + "]";
}

// Gives null for a stream that was not decoded, so a reader can tell that from a decoding with
// zero frames.
std::string DecodingJson(const StreamRecord& stream)
{
    if (!stream.decoded)
        return "null";
    const DecodingRecord& decoding = stream.decoding;
    std::string switches;
    // A switch with no decoder to go to has null as "to". A packet without a timestamp gets null
    // as "pts"; otherwise FFmpeg's marker for it would be printed as -9223372036854775808 and look
    // like a real time.
    for (const DecoderSwitch& each : decoding.switches)
        switches += (switches.empty() ? "" : ", ") + std::string("{\"from\": ") + ForJson(each.from) +
                    ", \"to\": " + JsonText(each.to) + ", \"packet\": " + std::to_string(each.packet) +
                    ", \"pts\": " + (each.pts == AV_NOPTS_VALUE ? "null" : std::to_string(each.pts)) +
                    ", \"reason\": " + ForJson(each.reason) + ", \"log\": " + JsonStrings(each.log) +
                    ", \"framesLost\": " + std::to_string(each.framesLost) + "}";
    // SelectionJsonMembers and ClassesJsonMember give bare members without braces, so they are
    // spliced into this object and need the commas written around them here.
    return "{\"codec\": " + JsonText(decoding.codecId) + ", \"policy\": " + JsonText(decoding.policyCodecId) +
           ", \"decoders\": " + JsonStrings(decoding.decoders) + ", \"frames\": " + std::to_string(decoding.frames) +
           ", \"failure\": " + JsonText(decoding.failure) + ", \"switches\": [" + switches +
           "], \"passedOver\": " + PassedOverJson(decoding.passedOver) + ", " +
           SelectionJsonMembers(decoding.selection) + ", " + ClassesJsonMember(decoding.selection) + "}";
}

std::string EncodingJson(const StreamRecord& stream)
{
    if (!stream.encoded)
        return "null";
    const EncodingRecord& encoding = stream.encoding;
    // An empty encoder name means that none was opened. "encoder" and "input" are then null, while
    // the source format and the passed over coders are still reported.
    const bool opened = !encoding.encoder.empty();
    return "{\"codec\": " + JsonText(encoding.codecId) + ", \"policy\": " + JsonText(encoding.policyCodecId) +
           ", \"encoder\": " + JsonText(encoding.encoder) +
           ", \"source\": " + ForJson(Dravik::Host::FormatText(encoding.source)) +
           ", \"input\": " + (opened ? ForJson(Dravik::Host::FormatText(encoding.input.format)) : "null") +
           ", \"converts\": " + (encoding.converts ? "true" : "false") +
           ", \"unusedOptions\": " + JsonStrings(encoding.unusedOptions) +
           ", \"framesIn\": " + std::to_string(encoding.framesIn) +
           ", \"packetsOut\": " + std::to_string(encoding.packetsOut) + ", \"failure\": " + JsonText(encoding.failure) +
           ", \"failureLog\": " + JsonStrings(encoding.failureLog) +
           ", \"passedOver\": " + PassedOverJson(encoding.passedOver) + ", " +
           SelectionJsonMembers(encoding.selection) + ", " + ClassesJsonMember(encoding.selection) + "}";
}

// Writes the report as a single JSON object, also when the transcode failed: "written" is then
// false and "error" holds the text. The strings go through ForJson or JsonText, so that quotes and
// control characters in a path cannot break the document.
void PrintJson(const Target& target, const TranscodeRequest& request, const TranscodeRecord& result,
               const std::string& format, const std::string& error, std::ostream& out)
{
    out << "{\n  \"store\": " << ForJson(target.storePath) << ",\n  \"input\": " << ForJson(request.input)
        << ",\n  \"output\": " << ForJson(request.output) << ",\n  \"format\": " << ForJson(format)
        << ",\n  \"written\": " << (result.written ? "true" : "false") << ",\n  \"error\": " << JsonText(error)
        << ",\n  \"streams\": [";
    // The first stream is preceded by a line break alone and the later ones by a comma too, which
    // leaves no comma after the last.
    const char* separator = "\n";
    for (const StreamRecord& stream : result.streams) {
        out << separator << "    {\"index\": " << stream.index << ", \"type\": " << ForJson(stream.mediaType)
            << ", \"codec\": " << JsonText(stream.codecId) << ", \"fate\": " << ForJson(FateText(stream.fate))
            << ", \"output\": " << (stream.output >= 0 ? std::to_string(stream.output) : "null")
            << ", \"outputCodec\": " << JsonText(stream.outputCodec) << ", \"note\": " << JsonText(stream.note)
            << ", \"encoderTag\": " << JsonText(stream.encoderTag) << ",\n     \"decoding\": " << DecodingJson(stream)
            << ",\n     \"encoding\": " << EncodingJson(stream) << "}";
        separator = ",\n";
    }
    // Without streams the array closes on the line where it opened, as "[]".
    out << (result.streams.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

// The transcode a signal stops; set while it runs.
std::atomic<Dravik::Host::PolicyTranscoder*> running{nullptr};

// Handed to the InterruptionCatcher in Run. The pointer is loaded once, so the test and the call
// see the same transcoder; when none is running it does nothing.
void InterruptRunning()
{
    if (Dravik::Host::PolicyTranscoder* const transcoder = running.load())
        transcoder->Interrupt();
}

// A policy of one direction, loaded from the store as an application on the FFmpeg kit loads it.
boost::intrusive_ptr<Dravik::Host::CodecPolicy> LoadPolicy(const Target& target, CoderDirection direction,
                                                           const Dravik::Host::FFmpegRegistry& registry)
{
    // Works on a copy, so the caller's target keeps its own direction and prefix and can serve for
    // the second policy as well.
    Target side = target;
    side.encoders = direction == CoderDirection::Encoder;
    side.prefix = side.encoders ? Dravik::App::CodecPolicyController::PREFIX_ENCODER
                                : Dravik::App::CodecPolicyController::PREFIX_DECODER;
    const auto policy = Dravik::Host::CodecPolicy::Create();
    // The coders of this FFmpeg are registered first, so the stored values are loaded onto a
    // policy that already has them.
    Dravik::Host::RegisterCoders(*policy, registry, direction);
    LoadStoredPolicy(side, policy);
    return policy;
}

// Notes, in each selection, the codecs whose stored policy the catalogue in use leaves out.
void NoteUncovered(TranscodeRecord& result)
{
    const CatalogueCoverage coverage;
    // Takes the selection by reference, because the note must end up in the record that is
    // printed. A side that did not run or has no codec id gets no note.
    const auto note = [&](bool made, const std::string& codecId, Dravik::Host::CoderSelection& selection) {
        if (made && !codecId.empty() && !coverage.Covers(codecId))
            selection.notes.push_back(CatalogueCoverage::UncoveredNote(codecId));
    };
    for (StreamRecord& stream : result.streams) {
        note(stream.decoded, stream.decoding.codecId, stream.decoding.selection);
        note(stream.encoded, stream.encoding.codecId, stream.encoding.selection);
    }
}

// Takes a request from its checks to the report. Names, output path and input are checked first
// and refused by exception; then the policies are loaded, the transcoder runs, and its record is
// printed and turned into an outcome. After the run a failure is no longer an exception here but
// fields of that record.
TranscodeOutcome Run(const Target& target, const TranscodeRequest& request, std::ostream& out, std::ostream& err)
{
    // FFmpeg's own log would interleave with the report; each coder's lines are in it.
    av_log_set_level(AV_LOG_QUIET);
    const Dravik::Host::FFmpegRegistry& registry = Dravik::Host::FFmpegRegistry::Shared();
    // Without --simulate-failure the name stays empty and decoder false, which leaves both openers
    // below as they are.
    const FailingCoder failing = request.failingCoder.empty() ? FailingCoder{} : FailingCoderOf(request, registry);
    if (failing.decoder && request.failAtFrame == 0)
        throw Refusal("--simulate-failure: the decoder " + QuotedForMessage(failing.name) +
                      " fails at a packet, numbered from 1; 0 is only for an encoder's opening");
    const AVOutputFormat& format = OutputFormatOf(request.output);
    // Empty means the option was not given, and CodecFor then looks for the format's default.
    const std::string video = request.videoCodec.empty() ? std::string()
                                                         : GivenOutputCodec(request.videoCodec, AVMEDIA_TYPE_VIDEO,
                                                                            "--video", format, registry);
    const std::string audio = request.audioCodec.empty() ? std::string()
                                                         : GivenOutputCodec(request.audioCodec, AVMEDIA_TYPE_AUDIO,
                                                                            "--audio", format, registry);
    // Done before the input is opened, so an unusable output name is refused without probing the
    // input.
    CheckOutputPath(request);
    std::unique_ptr<Dravik::Host::MediaInput> input;
    try {
        // Only a MediaError becomes a Refusal; another exception passes through unchanged.
        input = std::make_unique<Dravik::Host::MediaInput>(request.input);
    } catch (const Dravik::Host::MediaError& error) {
        throw Refusal(error.what());
    }
    // Some inputs announce their streams only as packets arrive, so no streams at this point is
    // final only for the others.
    if (input->Context().nb_streams == 0 && !input->StreamsArriveWithPackets())
        throw Refusal(request.input + ": no streams found");

    Dravik::Host::TranscodeOutput output;
    output.path = request.output;
    output.format = &format;
    output.overwrite = request.overwrite;
    output.video = CodecFor(AVMEDIA_TYPE_VIDEO, video, "--video", format, input->Context(), registry);
    output.audio = CodecFor(AVMEDIA_TYPE_AUDIO, audio, "--audio", format, input->Context(), registry);
    NoteMissingStore(target, err);
    const auto decoderPolicy = LoadPolicy(target, CoderDirection::Decoder, registry);
    const auto encoderPolicy = LoadPolicy(target, CoderDirection::Encoder, registry);
    Dravik::Host::PolicyTranscoderSettings settings;
    settings.inputName = request.input;
    // At most one of the two openers is wrapped: a failing decoder leaves the encoder's opener
    // plain, and the other way round.
    settings.openDecoder =
        failing.name.empty() || !failing.decoder
            ? Dravik::Host::DecoderOpener(Dravik::Host::OpenFFmpegDecoder)
            : Dravik::Host::WithSimulatedFailure(Dravik::Host::OpenFFmpegDecoder, failing.name, request.failAtFrame);
    settings.openEncoder = failing.name.empty() || failing.decoder
                               ? Dravik::Host::EncoderOpener(Dravik::Host::OpenFFmpegEncoder)
                               : Dravik::Host::WithSimulatedEncoderFailure(Dravik::Host::OpenFFmpegEncoder,
                                                                           failing.name, request.failAtFrame);
    ProgressLine progress(request.progress, err, request.input);
    // The callback holds progress by reference. That works because progress is declared before the
    // transcoder and so is destroyed after it.
    settings.progress = [&progress](const Dravik::Host::TranscodeProgress& at) { progress.Update(at.frames); };

    Dravik::Host::PolicyTranscoder transcoder(*input, output, *decoderPolicy, *encoderPolicy, registry,
                                              std::move(settings));
    // The pointer is set before the catcher exists, so a signal it catches from its first moment
    // on finds the transcoder. The catcher is declared last and so destroyed first, before the
    // transcoder it may reach.
    running.store(&transcoder);
    InterruptionCatcher catcher(InterruptRunning);
    TranscodeRecord result = transcoder.Run();
    running.store(nullptr);
    // Takes the progress line away before anything else is written to the same stream.
    progress.Clear();
    input.reset();
    if (result.interrupted) {
        // Nothing of the output is left: end as the signal would have ended the tool.
        err << "codec-policy: error: " << ForMessage("interrupted; " + request.output + " was not written") << '\n';
        // A process that a signal ends does not flush its streams, so the message must be out
        // before the next call.
        err.flush();
        catcher.EndByCaughtSignal();
    }
    // Must come before printing, since both reports read the notes from the record.
    NoteUncovered(result);
    // A failed stream outranks a read error, and that a write error. If a record holds both a
    // failure and a write error, the failure is reported, and the outcome below follows the same
    // order.
    const std::string error = !result.failure.empty()     ? result.failure
                              : !result.readError.empty() ? result.readError
                                                          : result.writeError;
    const std::string formatName = FormatNameOf(format);
    if (request.json)
        PrintJson(target, request, result, formatName, error, out);
    else
        PrintText(request, result, formatName, error, out);
    // A signal that came once the whole file was in place came too late to stop the transcode: it succeeded.
    if (result.written)
        return TranscodeOutcome::Written;
    // The message goes to the error stream as well as into the report, so it is seen when the
    // report is sent elsewhere.
    err << "codec-policy: error: " << ForMessage(error + "; " + request.output + " was not written") << '\n';
    if (!result.failure.empty())
        return TranscodeOutcome::StreamFailed;
    // No stream failed if this is reached, so a read error decides between the last two outcomes.
    return result.readError.empty() ? TranscodeOutcome::WriteFailed : TranscodeOutcome::InputFailed;
}

} // namespace

// The entry point to the functions above. The report goes to out; progress and error messages go
// to err. An outcome comes back only for a transcode that was started.
TranscodeOutcome TranscodeFile(const Target& target, const TranscodeRequest& request, std::ostream& out,
                               std::ostream& err)
{
    // Turned down before any work, it throws: the dispatcher writes the document that says why.
    return Run(target, request, out, err);
}

} // namespace CodecPolicyTool
