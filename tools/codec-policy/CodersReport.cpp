// codec-policy coders: what the stored policy makes of each coder the framework lists.

#include "Framework.h"

#include "CatalogueCoverage.h"
#include "CatalogueScope.h"
#include "Columns.h"
#include "Commands.h"
#include "Escaping.h"
#include "GStreamerFramework.h"
#include "SelectionReport.h"
#include "StoreAccess.h"

#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/FFmpegRegistry.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace CodecPolicyTool {
namespace {

using Dravik::Host::CoderDirection;
using Dravik::Host::CoderInfo;
using Dravik::Host::CoderList;
using Dravik::Host::CoderSelection;
using Dravik::Host::CoderVerdict;

// One codec's share of the report. The selection is computed from the same list that is kept in
// listed, and the two are matched by coder name, not by position.
struct CodecCoders {
    std::string codecId;
    CoderList listed;
    CoderSelection selection;
    bool storedPolicyApplied = true; // the codec is in the catalogue in use
};

// Returns a pointer into the selection, valid only while that selection lives unchanged, or null
// when it holds no verdict of that name. Callers must handle null: the text report prints "?" and
// the JSON one "unknown".
const CoderVerdict* VerdictOf(const CoderSelection& selection, std::string_view name)
{
    const auto found = std::find_if(selection.coders.begin(), selection.coders.end(),
                                    [&](const CoderVerdict& verdict) { return verdict.name == name; });
    return found == selection.coders.end() ? nullptr : &*found;
}

void PrintText(const std::vector<CodecCoders>& codecs, const char* kind, std::ostream& out)
{
    const char* separator = "";
    for (const CodecCoders& codec : codecs) {
        // The separator is empty for the first codec and a line break afterwards, so blank lines
        // stand between codecs but not before the first.
        out << separator << ForTerminal(codec.codecId) << ": ";
        separator = "\n";
        if (codec.listed.empty()) {
            out << "FFmpeg lists no " << kind << "s\n";
        } else {
            // The kind arrives in the singular and gets its "s" here: "1 decoder", but "2
            // decoders".
            out << codec.listed.size() << ' ' << kind << (codec.listed.size() == 1 ? "" : "s") << '\n';
            std::vector<std::vector<std::string>> rows{{"CODER", "FLAGS", "STATE"}};
            for (const CoderInfo& coder : codec.listed) {
                const CoderVerdict* verdict = VerdictOf(codec.selection, coder.name);
                rows.push_back({ForTerminal(coder.name), FlagsText(coder), verdict ? StateText(*verdict) : "?"});
            }
            PrintColumns(rows, "  ", out);
        }
        // Candidates and notes are printed even for a codec without listed coders, since a note
        // may be what explains the gap.
        out << "  candidates: " << CandidatesText(codec.selection) << '\n';
        for (const std::string& note : codec.selection.notes)
            out << "  note: " << ForTerminalText(note) << '\n';
    }
}

// The document is written piece by piece, so its validity rests on two things: text values go
// through ForJson, and each separator starts as a bare line break and gains its comma only after
// the first item.
void PrintJson(const Target& target, const std::vector<CodecCoders>& codecs, std::ostream& out)
{
    out << "{\n  \"store\": " << ForJson(target.storePath) << ",\n  \"prefix\": " << ForJson(target.prefix)
        << ",\n  \"codecs\": [";
    const char* separator = "\n";
    for (const CodecCoders& codec : codecs) {
        out << separator << "    {\"codec\": " << ForJson(codec.codecId)
            << ", \"storedPolicyApplied\": " << (codec.storedPolicyApplied ? "true" : "false") << ", \"coders\": [";
        separator = ",\n";
        const char* coderSeparator = "\n";
        for (const CoderInfo& coder : codec.listed) {
            const CoderVerdict* verdict = VerdictOf(codec.selection, coder.name);
            // This is true only with a verdict at hand, which is what allows orderPlace to be read
            // further down without another null check.
            const bool ordered = verdict != nullptr && verdict->state == Dravik::Host::CoderState::Ordered;
            std::string state = verdict ? StateText(*verdict) : "unknown";
            // The bare word replaces the state's text here, because the position is given as a
            // number of its own in "place". Coders in other states have null there.
            if (ordered)
                state = "ordered";
            out << coderSeparator << "      {\"name\": " << ForJson(coder.name)
                << ", \"hardware\": " << (coder.hardware ? "true" : "false")
                << ", \"hybrid\": " << (coder.hybrid ? "true" : "false")
                << ", \"wrapper\": " << (coder.wrapper ? "true" : "false")
                << ", \"experimental\": " << (coder.experimental ? "true" : "false")
                << ", \"state\": " << ForJson(state)
                << ", \"place\": " << (ordered ? std::to_string(verdict->orderPlace) : "null") << "}";
            coderSeparator = ",\n";
        }
        // A codec without coders closes its array at once as "[]"; otherwise the bracket goes on a
        // line of its own.
        out << (codec.listed.empty() ? "], " : "\n    ], ") << SelectionJsonMembers(codec.selection) << "}";
    }
    out << (codecs.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

} // namespace

void ShowCoders(const Target& target, const std::vector<std::string>& codecIds, bool json, std::ostream& out)
{
    const Dravik::Host::FFmpegRegistry& registry = Dravik::Host::FFmpegRegistry::Shared();
    // The same direction is used to register the coders and to list them below, so verdicts and
    // listed coders speak of one kind.
    const CoderDirection direction = target.encoders ? CoderDirection::Encoder : CoderDirection::Decoder;
    const CatalogueCoverage coverage;
    // Three cases follow: an id in the catalogue gets its stored policy, one that only FFmpeg
    // knows is kept but not added here, and any other goes to RequireKnownCodec before the store
    // is read.
    std::vector<std::string> covered;
    for (const std::string& codecId : codecIds) {
        // A codec FFmpeg knows is shown even when the catalogue in use leaves it out, with its defaults.
        if (coverage.Covers(codecId))
            covered.push_back(codecId);
        else if (!registry.Knows(codecId))
            RequireKnownCodec(codecId);
    }
    const auto policy = Dravik::Host::CodecPolicy::Create();
    Dravik::Host::RegisterCoders(*policy, registry, direction);
    {
        // The braces end this object's life as soon as the stored policy is loaded, so the
        // selections below are made without it. Its list leaves out the ids the catalogue does not
        // cover.
        const CatalogueScope only(covered);
        LoadStoredPolicy(target, policy);
    }

    std::vector<CodecCoders> codecs;
    // The loop runs over the ids as typed, not over the covered ones, so the report keeps the
    // user's order and shows an id twice if it was given twice.
    for (const std::string& codecId : codecIds) {
        const CoderList listed = registry.Coders(codecId, direction);
        CodecCoders codec{codecId, listed, SelectCodersNamingGStreamer(*policy, codecId, listed, target.encoders),
                          coverage.Covers(codecId)};
        // The note joins those the selection already has, so the text report prints it as one more
        // note line without a case of its own.
        if (!codec.storedPolicyApplied)
            codec.selection.notes.push_back(CatalogueCoverage::UncoveredNote(codecId));
        codecs.push_back(std::move(codec));
    }
    if (json)
        PrintJson(target, codecs, out);
    else
        PrintText(codecs, target.encoders ? "encoder" : "decoder", out);
}

} // namespace CodecPolicyTool
