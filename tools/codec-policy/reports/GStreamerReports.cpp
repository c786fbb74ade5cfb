// codecs, coders, probe and export --gst-ranks on GStreamer's elements (--framework gstreamer).

#include "frameworks/gstreamer/GStreamerFramework.h"

#include "frameworks/CodecIdCheck.h"
#include "frameworks/ffmpeg/Framework.h"
#include "process/ExitStatus.h"
#include "process/Refusal.h"
#include "reports/CatalogueCoverage.h"
#include "reports/SelectionReport.h"
#include "store/CatalogueScope.h"
#include "store/StoreAccess.h"
#include "text/Columns.h"
#include "text/Escaping.h"
#include "text/Shortening.h"
#include "text/TextWidth.h"

#include <Dravik/Conf/CodecCatalogue.h>
#include <Dravik/Host/CoderClasses.h>
#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/GStreamerProbe.h>
#include <Dravik/Host/GStreamerRegistry.h>
#include <Dravik/Host/PolicyRanks.h>

#include <gst/gst.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace CodecPolicyTool {
namespace {

using Dravik::Host::CoderDirection;
using Dravik::Host::CoderInfo;
using Dravik::Host::CoderList;
using Dravik::Host::CoderSelection;
using Dravik::Host::CoderVerdict;
using Dravik::Host::GStreamerRegistry;
using Dravik::Host::PluggedStream;

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer by defining this macro, while Clang answers through
// __has_feature, so each compiler gets its own branch and both end in the one macro that the
// session's destructor tests.
#define CODEC_POLICY_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an #if of its own because a preprocessor that lacks __has_feature could
// not parse the call, even behind a defined() in the same condition.
#define CODEC_POLICY_LEAK_CHECKED 1
#endif
#endif

// GStreamer for the rest of the process. Torn down at exit only where LeakSanitizer checks the exit: elsewhere the
// process's end frees it at no cost, as gst-discoverer-1.0 leaves it.
class GStreamerSession {
public:
    GStreamerSession()
    {
        GError* error = nullptr;
        // The null argument pointers mean that GStreamer sees none of the tool's command line.
        // Unlike gst_init, which ends the process when it fails, gst_init_check returns FALSE and
        // may set error, so the failure can become an exception.
        if (gst_init_check(nullptr, nullptr, &error) == FALSE) {
            // The text is copied before g_clear_error frees the error that owns it. The error
            // pointer may still be null after a failure, hence the fallback words.
            const std::string message = error != nullptr ? error->message : "unknown error";
            g_clear_error(&error);
            throw std::runtime_error("GStreamer did not start: " + message);
        }
    }
    ~GStreamerSession()
    {
#ifdef CODEC_POLICY_LEAK_CHECKED
        // GStreamer cannot be used again in this process after gst_deinit, so this may run only
        // when nothing else holds its objects. The order of the statics in Registry() sees to that
        // for the registry.
        gst_deinit();
#endif
    }
    // A copy would run the destructor a second time, and with it a second gst_deinit in a
    // leak-checked build.
    GStreamerSession(const GStreamerSession&) = delete;
    GStreamerSession& operator=(const GStreamerSession&) = delete;
};

// The one way to GStreamer in the code here: the first call starts it and reads the registry,
// later calls return the same object. A failed start throws out of that first call, and since the
// static then counts as not initialised, the next call tries again.
const GStreamerRegistry& Registry()
{
    // The session must stay declared before the registry. Statics are built in this order and
    // destroyed in reverse, so the registry is created after GStreamer has started and is gone
    // before the session's destructor runs.
    static const GStreamerSession session;
    static const GStreamerRegistry registry;
    return registry;
}

CoderDirection DirectionOf(const Target& target)
{
    return target.encoders ? CoderDirection::Encoder : CoderDirection::Decoder;
}

// Whether the stored policy of codecIds names a coder that GStreamer does not list for its codec: only such a
// name gets a note that may say it is FFmpeg's.
bool NamesAnUnlistedElement(Dravik::Proc::IPolicyEx& policy, const std::vector<std::string>& codecIds, bool encoders)
{
    // The search stops at the first codec with such a name, so the elements of the codecs after it
    // are not read.
    for (const std::string& codecId : codecIds) {
        const Dravik::Host::CodecPolicyEntry entry = Dravik::Host::ReadPolicyEntry(policy, codecId);
        // Only a codec whose policy names someone needs its elements read.
        if (entry.order.empty() && entry.disabled.empty() && entry.exclusive.empty())
            continue;
        const CoderList listed =
            Registry().Coders(codecId, encoders ? CoderDirection::Encoder : CoderDirection::Decoder);
        // A class stands for listed elements; it is no element's name.
        const auto unlisted = [&](const std::string& name) {
            // For a codec without any listed element none_of is true of the empty list, so every
            // name in its policy that is not a class counts as unlisted.
            return !Dravik::Host::IsCoderClassName(name) &&
                   std::none_of(listed.begin(), listed.end(),
                                [&](const CoderInfo& coder) { return coder.name == name; });
        };
        // All three places where a policy can name a coder are looked at. An empty exclusive means
        // that none is set, and it is tested first because an empty string would itself be
        // compared with the element names.
        if (std::any_of(entry.order.begin(), entry.order.end(), unlisted) ||
            std::any_of(entry.disabled.begin(), entry.disabled.end(), unlisted) ||
            (!entry.exclusive.empty() && unlisted(entry.exclusive)))
            return true;
    }
    return false;
}

// FFmpeg's coder names of the catalogue's codecs, for the notes on a name that is FFmpeg's. FFmpeg's module is
// loaded only when the policy of codecIds names a coder GStreamer does not list, so that GStreamer's commands
// start without FFmpeg.
Dravik::Host::OtherFrameworkCoders FFmpegCoders(const Target& target, Dravik::Proc::IPolicyEx& policy,
                                                const std::vector<std::string>& codecIds, bool encoders)
{
    // Starts with the two framework names and an empty set of coder names, and is returned like
    // that when FFmpeg is not needed, so callers can pass its address on in either case.
    Dravik::Host::OtherFrameworkCoders ffmpeg{"FFmpeg", "GStreamer", {}};
    // The order of the tests matters for cost: without FFmpeg in the build the policy is not
    // searched at all, and FFmpeg's names are asked for only once an unlisted name has turned up.
    if (!HasFramework() || !NamesAnUnlistedElement(policy, codecIds, encoders))
        return ffmpeg;
    // Without a catalogue of the user's own, the catalogue is FFmpeg's, whichever codec ids the command read.
    if (target.checkCoders)
        ffmpeg.names = FFmpegCoderNames(encoders);
    else
        for (const std::string& codecId : Dravik::Conf::GetAllCodecIds())
            for (std::string& name : CoderNamesOf(codecId, encoders))
                ffmpeg.names.insert(std::move(name));
    return ffmpeg;
}

// The stored policy of the codecs asked for, each read only if the catalogue in use holds it.
boost::intrusive_ptr<Dravik::Host::CodecPolicy> LoadPolicy(const Target& target,
                                                           const std::vector<std::string>& codecIds)
{
    // Coverage is settled first, codec by codec. A codec left out here stays out of the scope
    // below, and ShowGStreamerCoders makes the same test again to tell the user so.
    const CatalogueCoverage coverage;
    std::vector<std::string> covered;
    for (const std::string& codecId : codecIds)
        if (coverage.Covers(codecId))
            covered.push_back(codecId);
    const auto policy = Dravik::Host::CodecPolicy::Create();
    // The scope needs a name although nothing refers to it again: it then lives until the function
    // returns and is still there while LoadStoredPolicy runs. An unnamed temporary would be
    // destroyed before that call.
    const CatalogueScope only(covered);
    LoadStoredPolicy(target, policy);
    return policy;
}

// Returns a pointer into selection.coders, valid only while that vector lives unchanged, or null
// when no verdict bears the name. Callers print "unknown" or "?" for null.
const CoderVerdict* VerdictOf(const CoderSelection& selection, std::string_view name)
{
    const auto found = std::find_if(selection.coders.begin(), selection.coders.end(),
                                    [&](const CoderVerdict& verdict) { return verdict.name == name; });
    return found == selection.coders.end() ? nullptr : &*found;
}

std::string CandidateNames(const CoderSelection& selection)
{
    std::string names;
    for (const Dravik::Host::Candidate& candidate : selection.candidates)
        names += (names.empty() ? "" : " ") + candidate.name;
    return names;
}

// Why a stream was not decoded, in the report's words; empty for a decoded one.
std::string NotDecodedReason(const PluggedStream& stream)
{
    // The tests below run from the earliest obstacle to the latest, and the first that holds gives
    // the reason. Moving one changes the report: a stream with no candidates also has none tried
    // or offered, and would get a later, less exact answer.
    if (!stream.decoder.empty())
        return "";
    if (stream.codecId.empty())
        return "no decoder: GStreamer has none for these caps, which the caps table does not know";
    if (stream.selection.candidates.empty())
        return "no candidate: every decoder is disabled, or experimental and not named";
    // The kit's words for a decoder that stayed in the pipeline and then failed on what it was given.
    if (!stream.failed.empty() && stream.failed.back().reason.rfind("failed on the stream's data", 0) == 0)
        return "its decoder failed on the stream's data: " + ForTerminal(stream.failed.back().name);
    // Comes after the data failure above, which is the more telling reason when a decoder had been
    // plugged and then broke on the stream.
    if (!stream.tried.empty())
        return "every candidate failed";
    // Reached only when there were candidates but none was tried. Nothing offered means that the
    // caps suited none of them, so their names are listed for comparison.
    if (stream.offered.empty())
        return "no candidate takes these caps, even after a parser: " + CandidateNames(stream.selection);
    return "not decoded";
}

// The text report's line for a stream. The JSON report calls NotDecodedReason itself, since it
// keeps decoder and reason in separate members.
std::string StreamOutcome(const PluggedStream& stream)
{
    return stream.decoder.empty() ? NotDecodedReason(stream) : "decoded by " + ForTerminal(stream.decoder);
}

} // namespace

bool HasGStreamer() { return true; }

// Nothing to check here, because GStreamer is compiled in. A GStreamer that is present but does
// not start shows up later, as the exception from Registry().
void RequireGStreamer() {}

void ListGStreamerCodecs(std::ostream& out)
{
    const GStreamerRegistry& registry = Registry();
    std::vector<std::vector<std::string>> rows{{"CODEC", "DECODERS", "ENCODERS"}};
    for (const std::string& codecId : registry.CodecIds())
        rows.push_back({ForTerminal(codecId), std::to_string(registry.Coders(codecId, CoderDirection::Decoder).size()),
                        std::to_string(registry.Coders(codecId, CoderDirection::Encoder).size())});
    PrintColumns(rows, "", out);
    for (const auto& [direction, kind] :
         {std::pair{CoderDirection::Decoder, "decoders"}, std::pair{CoderDirection::Encoder, "encoders"}}) {
        // Each direction is reported by itself, and one without unknown media types gets no
        // heading at all.
        const auto& unknown = registry.UnknownMediaTypes(direction);
        if (unknown.empty())
            continue;
        out << "\nmedia types of " << kind << " that the caps table does not know (" << unknown.size() << "):\n";
        for (const Dravik::Host::UnknownMediaType& type : unknown) {
            std::string elements;
            for (const std::string& element : type.elements)
                elements += (elements.empty() ? "" : " ") + ForTerminal(element);
            out << "  " << ForTerminal(type.mediaType) << ": " << elements << '\n';
        }
    }
}

// Collects the whole report in a string stream and writes it to out in one go at the end, so an
// exception midway leaves no half-written JSON or table behind.
void ShowGStreamerCoders(const Target& target, const std::vector<std::string>& codecIds, bool json, std::ostream& out)
{
    const GStreamerRegistry& registry = Registry();
    const CatalogueCoverage coverage;
    // A codec id passes if either the catalogue or GStreamer's registry knows it. Only an id that
    // neither has goes to RequireKnownCodec, and this happens before any policy is loaded.
    for (const std::string& codecId : codecIds)
        if (!coverage.Covers(codecId) && !registry.Knows(codecId))
            RequireKnownCodec(codecId);
    const auto policy = LoadPolicy(target, codecIds);
    const Dravik::Host::OtherFrameworkCoders ffmpeg = FFmpegCoders(target, *policy, codecIds, target.encoders);
    const char* kind = target.encoders ? "encoder" : "decoder";
    std::ostringstream report;
    if (json)
        report << "{\n  \"framework\": \"gstreamer\",\n  \"store\": " << ForJson(target.storePath)
               << ",\n  \"prefix\": " << ForJson(target.prefix) << ",\n  \"codecs\": [";
    // The separator is printed before each entry and replaced after the first. JSON goes from a
    // line break to a comma with a line break, text from nothing to a blank line between codecs,
    // so no entry needs to know whether it is the last.
    const char* separator = json ? "\n" : "";
    for (const std::string& codecId : codecIds) {
        const CoderList listed = registry.Coders(codecId, DirectionOf(target));
        // Not const, because the note on an uncovered codec is added below. That note has to go in
        // before either format prints the selection's notes.
        CoderSelection selection = SelectCoders(Dravik::Host::ReadPolicyEntry(*policy, codecId), listed, &ffmpeg);
        const bool applied = coverage.Covers(codecId);
        if (!applied)
            selection.notes.push_back(CatalogueCoverage::UncoveredNote(codecId));
        if (json) {
            report << separator << "    {\"codec\": " << ForJson(codecId)
                   << ", \"storedPolicyApplied\": " << (applied ? "true" : "false") << ", \"coders\": [";
            const char* coderSeparator = "";
            for (const CoderInfo& coder : listed) {
                const CoderVerdict* verdict = VerdictOf(selection, coder.name);
                report << coderSeparator << "{\"name\": " << ForJson(coder.name)
                       << ", \"rank\": " << registry.Rank(coder.name)
                       << ", \"hardware\": " << (coder.hardware ? "true" : "false")
                       << ", \"wrapper\": " << (coder.wrapper ? "true" : "false")
                       << ", \"experimental\": " << (coder.experimental ? "true" : "false")
                       << ", \"state\": " << ForJson(verdict ? StateText(*verdict) : "unknown") << "}";
                coderSeparator = ", ";
            }
            report << "], " << SelectionJsonMembers(selection) << ", " << ClassesJsonMember(selection) << "}";
            separator = ",\n";
            continue;
        }
        report << separator << ForTerminal(codecId) << ": ";
        separator = "\n";
        if (listed.empty()) {
            report << "GStreamer lists no " << kind << "s\n";
        } else {
            report << listed.size() << ' ' << kind << (listed.size() == 1 ? "" : "s") << '\n';
            std::vector<std::vector<std::string>> rows{{"ELEMENT", "RANK", "FLAGS", "STATE"}};
            for (const CoderInfo& coder : listed) {
                const CoderVerdict* verdict = VerdictOf(selection, coder.name);
                rows.push_back({ForTerminal(coder.name), std::to_string(registry.Rank(coder.name)), FlagsText(coder),
                                verdict ? StateText(*verdict) : "?"});
            }
            PrintColumns(rows, "  ", report);
        }
        report << "  candidates: " << CandidatesText(selection) << '\n';
        PrintClassNotes(selection, "  ", "class", report);
        for (const std::string& note : selection.notes)
            report << "  note: " << ForMessage(note) << '\n';
    }
    // With no codecs the bracket closes on the line that opened it, as "codecs": []. Otherwise a
    // line break comes first, since an entry ends without one.
    if (json)
        report << (codecIds.empty() ? "]\n}\n" : "\n  ]\n}\n");
    out << report.str();
}

int ProbeWithGStreamer(const Target& asked, const std::vector<std::string>& paths, bool json, std::ostream& out,
                       std::ostream& err)
{
    const Target target = WithStoredCatalogue(asked);
    const GStreamerRegistry& registry = Registry();
    NoteMissingStore(target, err);
    const auto policy = LoadPolicy(target, Dravik::Conf::GetAllCodecIds());
    const Dravik::Host::OtherFrameworkCoders ffmpeg =
        FFmpegCoders(target, *policy, Dravik::Conf::GetAllCodecIds(), false);
    // Both flags start true and can only turn false, so one bad file or stream among many decides
    // the exit status whatever comes after it. A file without streams changes neither.
    bool everyFile = true;
    bool everyStream = true;
    std::ostringstream report;
    if (json)
        report << "{\n  \"framework\": \"gstreamer\",\n  \"store\": " << ForJson(target.storePath)
               << ",\n  \"prefix\": " << ForJson(target.prefix) << ",\n  \"files\": [";
    const char* separator = json ? "\n" : "";
    for (const std::string& path : paths) {
        // With an error code passed in, the filesystem calls return false on failure instead of
        // throwing, and the remaining paths still get probed.
        std::error_code failed;
        if (path == "-" || !std::filesystem::is_regular_file(path, failed)) {
            const std::string why = path == "-" ? "standard input is not taken with --framework gstreamer"
                                    : !std::filesystem::exists(path, failed) ? "cannot open: no such file"
                                                                             : "not a regular file";
            // Errors go to err at once, while the report waits until the end. In the text format
            // this is the only mention of such a file, and JSON gets an entry besides.
            err << "codec-policy: error: " << ForMessage(path + ": " + why) << '\n';
            everyFile = false;
            // In the JSON as every file is, with the kind FFmpeg's side gives it.
            if (json) {
                report << separator << "    {\"file\": " << ForJson(path)
                       << ", \"error\": {\"kind\": \"unreadable\", \"message\": " << ForJson(path + ": " + why)
                       << "}, \"streams\": [], \"messages\": []}";
                separator = ",\n";
            }
            continue;
        }
        // GStreamer probes URIs, not paths. This call makes a relative path absolute against the
        // current directory, escapes it and returns a string that the caller must release with
        // g_free.
        gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
        const Dravik::Host::GStreamerProbe probe = Dravik::Host::ProbeUri(uri, policy.get(), registry, &ffmpeg);
        g_free(uri);
        // A file GStreamer could not read is refused, as on FFmpeg; whether it prerolled says nothing more.
        if (!probe.refusedAs.empty()) {
            err << "codec-policy: error: " << ForMessage(path + ": " + probe.refusal) << '\n';
            everyFile = false;
            if (json) {
                report << separator << "    {\"file\": " << ForJson(path)
                       << ", \"error\": {\"kind\": " << ForJson(probe.refusedAs)
                       << ", \"message\": " << ForJson(path + ": " + probe.refusal)
                       << "}, \"streams\": [], \"messages\": " << JsonStrings(probe.messages) << "}";
                separator = ",\n";
            }
            continue;
        }
        for (const PluggedStream& stream : probe.streams)
            everyStream = everyStream && !stream.decoder.empty();
        if (json) {
            report << separator << "    {\"file\": " << ForJson(path) << ", \"error\": null"
                   << ", \"prerolled\": " << (probe.prerolled ? "true" : "false") << ", \"streams\": [";
            const char* streamSeparator = "";
            for (const PluggedStream& stream : probe.streams) {
                // The std::string around the opening brace is required: the separator and the
                // brace would otherwise both be plain character pointers, which + cannot join.
                std::string failedList;
                for (const Dravik::Host::FailedDecoder& decoder : stream.failed)
                    failedList += (failedList.empty() ? "" : ", ") + std::string("{\"name\": ") +
                                  ForJson(decoder.name) + ", \"reason\": " + ForJson(decoder.reason) +
                                  ", \"messages\": " + JsonStrings(decoder.messages) + "}";
                // Exactly one of decoder and reason is null: a decoded stream has a decoder and no
                // reason, any other stream the reverse.
                report << streamSeparator << "{\"caps\": " << ForJson(stream.caps)
                       << ", \"codec\": " << (stream.codecId.empty() ? "null" : ForJson(stream.codecId))
                       << ", \"policy\": " << (stream.policyCodecId.empty() ? "null" : ForJson(stream.policyCodecId))
                       << ", \"decoder\": " << (stream.decoder.empty() ? "null" : ForJson(stream.decoder))
                       << ", \"reason\": " << (stream.decoder.empty() ? ForJson(NotDecodedReason(stream)) : "null")
                       << ", \"tried\": " << JsonStrings(stream.tried) << ", \"passedOver\": [" << failedList << "], "
                       << SelectionJsonMembers(stream.selection) << ", " << ClassesJsonMember(stream.selection) << "}";
                streamSeparator = ", ";
            }
            report << "], \"messages\": " << JsonStrings(probe.messages) << "}";
            separator = ",\n";
            continue;
        }
        report << separator << ForTerminal(path) << '\n';
        separator = "\n";
        if (probe.streams.empty())
            report << "  no streams\n";
        for (const PluggedStream& stream : probe.streams) {
            // Caps begin with the media type, and fields follow after a comma: "video/x-h264,
            // profile=high" gives "video/x-h264". Without a comma find returns npos and substr
            // keeps the whole string.
            const std::string mediaType = stream.caps.substr(0, stream.caps.find(','));
            report << "  stream (" << ForTerminal(mediaType) << ", "
                   << (stream.codecId.empty() ? "caps the table does not know" : ForTerminal(stream.codecId))
                   << "): " << StreamOutcome(stream) << '\n';
            // The full caps are printed only for a stream that was not decoded, where they help to
            // see why no decoder took it.
            if (stream.decoder.empty())
                report << "    caps: " << ForTerminalText(stream.caps) << '\n';
            // Skips the candidates, classes and notes below, which describe a policy's selection.
            // JSON still writes those members for such a stream.
            if (stream.codecId.empty()) {
                report << "    GStreamer's own choice: no stored policy applies\n";
                continue;
            }
            // Said only where a variant's policy applied: the codec's own goes without saying.
            if (!stream.policyCodecId.empty())
                report << "    policy: " << ForTerminal(stream.policyCodecId) << '\n';
            report << "    candidates: " << CandidatesText(stream.selection) << '\n';
            PrintClassNotes(stream.selection, "    ", "class", report);
            for (const Dravik::Host::FailedDecoder& decoder : stream.failed) {
                report << "    passed over " << ForTerminal(decoder.name) << ": " << ForMessage(decoder.reason) << '\n';
                for (const std::string& message : decoder.messages)
                    report << "      gstreamer: " << ForMessage(message) << '\n';
            }
            for (const std::string& note : stream.selection.notes)
                report << "    note: " << ForMessage(note) << '\n';
        }
        for (const std::string& message : probe.messages)
            report << "  gstreamer: " << ForMessage(message) << '\n';
    }
    // The separator is still a lone line break only if no file added an entry, so it serves as the
    // test for an empty list. The string_view compares the characters; comparing the two pointers
    // would not be reliable for literals.
    if (json)
        report << (std::string_view(separator) == "\n" ? "]\n}\n" : "\n  ]\n}\n");
    out << report.str();
    // A refused file outranks an undecoded stream: with one unreadable file and one undecoded
    // stream the status is EXIT_REFUSED. Zero needs every file read and every stream decoded.
    return !everyFile ? EXIT_REFUSED : !everyStream ? EXIT_NOT_DECODED : 0;
}

// Only the rank string goes to out, as a single line that can be captured by itself. The notes
// follow on err.
void PrintGStreamerRanks(const Target& asked, std::ostream& out, std::ostream& err)
{
    const Target target = WithStoredCatalogue(asked);
    const GStreamerRegistry& registry = Registry();
    NoteMissingStore(target, err);
    const auto policy = LoadPolicy(target, Dravik::Conf::GetAllCodecIds());
    // The false asks for decoders, so the names held ready for the notes are FFmpeg's decoders and
    // not its encoders.
    const Dravik::Host::OtherFrameworkCoders ffmpeg =
        FFmpegCoders(target, *policy, Dravik::Conf::GetAllCodecIds(), false);
    const Dravik::Host::PolicyRanks ranks = Dravik::Host::RanksOfPolicy(*policy, registry, &ffmpeg);
    out << ForTerminal(Dravik::Host::RankString(ranks)) << '\n';
    for (const std::string& note : ranks.notes)
        err << "codec-policy: note: " << ForMessage(note) << '\n';
}

std::set<std::string, std::less<>> GStreamerCoderNames(bool encoders)
{
    return Dravik::Host::CoderNames(Registry(), encoders ? CoderDirection::Encoder : CoderDirection::Decoder);
}

} // namespace CodecPolicyTool

namespace CodecPolicyTool {

// Returns one codec's element names in the registry's order, without removing duplicates. Each is
// copied into a string of its own, so the result does not depend on the coder list.
std::vector<std::string> GStreamerCoderNamesOf(const std::string& codecId, bool encoders)
{
    std::vector<std::string> names;
    for (const CoderInfo& coder :
         Registry().Coders(codecId, encoders ? CoderDirection::Encoder : CoderDirection::Decoder))
        names.emplace_back(coder.name);
    return names;
}

} // namespace CodecPolicyTool
