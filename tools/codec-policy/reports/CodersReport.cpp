// codec-policy coders: what the stored policy makes of each coder the framework lists.

#include "frameworks/ffmpeg/Framework.h"

#include "frameworks/CodecIdCheck.h"
#include "frameworks/gstreamer/GStreamerFramework.h"
#include "reports/CatalogueCoverage.h"
#include "reports/SelectionReport.h"
#include "store/CatalogueScope.h"
#include "store/StoreAccess.h"
#include "text/Columns.h"
#include "text/Escaping.h"
#include "text/Filling.h"
#include "text/Shortening.h"
#include "text/TextWidth.h"

#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/EncoderFormats.h>
#include <Dravik/Host/FFmpegRegistry.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace CodecPolicyTool {
namespace {

using Dravik::Host::CoderDirection;
using Dravik::Host::CoderInfo;
using Dravik::Host::CoderList;
using Dravik::Host::CoderSelection;
using Dravik::Host::CoderVerdict;
using Dravik::Host::DeclaredInputs;

// Columns the lines of an encoder's inputs may take, as the help's.
constexpr std::size_t INPUTS_WIDTH = 80;

// One codec's part of the report. `inputs` is either empty, as for decoders, or runs parallel to
// `listed`: inputs[n] belongs to the nth coder. Both printers index it that way and take an empty
// `inputs` as the sign to leave the inputs out.
struct CodecCoders {
    std::string codecId;
    CoderList listed;
    CoderSelection selection;
    bool storedPolicyApplied = true;                   // the codec is in the catalogue in use
    std::vector<std::optional<DeclaredInputs>> inputs; // encoders: what each of listed takes; none when not found
};

// Adds an element for every encoder, an empty optional when the lookup by name fails. Skipping a
// failed one would shift the later elements against the list they are paired with.
std::vector<std::optional<DeclaredInputs>> InputsOf(CoderList encoders)
{
    std::vector<std::optional<DeclaredInputs>> inputs;
    for (const CoderInfo& encoder : encoders) {
        // FFmpeg wants a terminated C string. The temporary std::string lives until the call
        // returns, which is long enough for the lookup.
        const AVCodec* found = avcodec_find_encoder_by_name(std::string(encoder.name).c_str());
        inputs.push_back(found != nullptr ? std::optional(Dravik::Host::DeclaredInputsOf(*found)) : std::nullopt);
    }
    return inputs;
}

// Puts single spaces between the items: the rates 44100 and 48000 give "44100 48000". Strings are
// escaped for the terminal, and the other item types are numbers, which need no escaping. The
// choice has to be `if constexpr`, since std::to_string does not compile for a string.
template <typename Item> std::string Joined(const std::vector<Item>& items)
{
    std::string text;
    for (const Item& item : items) {
        if (!text.empty())
            text += ' ';
        if constexpr (std::is_same_v<Item, std::string>)
            text += ForTerminal(item);
        else
            text += std::to_string(item);
    }
    return text;
}

// What one encoder takes, a line per kind of input, filled to INPUTS_WIDTH;
// the first line goes after the encoder's name, written at indent.
std::string InputsText(const std::optional<DeclaredInputs>& inputs, std::size_t indent)
{
    // "?" stands for an encoder that was not found, unlike the text further down for one that was
    // found and declares no limits.
    if (!inputs)
        return "?";
    std::vector<std::pair<const char*, std::string>> lines;
    if (!inputs->pixelFormats.empty())
        lines.emplace_back("pixel formats: ", Joined(inputs->pixelFormats));
    if (!inputs->sampleFormats.empty())
        lines.emplace_back("sample formats: ", Joined(inputs->sampleFormats));
    if (!inputs->sampleRates.empty())
        lines.emplace_back("sample rates: ", Joined(inputs->sampleRates) + " Hz");
    if (!inputs->channelLayouts.empty())
        lines.emplace_back("channel layouts: ", Joined(inputs->channelLayouts));
    // Zero means that no frame size is declared, so it gets no line.
    if (inputs->frameSize != 0)
        lines.emplace_back("frame size: ", std::to_string(inputs->frameSize) + " samples");
    if (!inputs->devices.empty())
        lines.emplace_back("devices: ", Joined(inputs->devices));
    if (lines.empty())
        return "any: it declares none";
    std::string text;
    for (const auto& [label, values] : lines) {
        // The first line is not indented because PrintInputs has already written the name and
        // padded it up to `indent`.
        if (!text.empty())
            text += "\n" + std::string(indent, ' ');
        // The column where the values begin, for Filled to work from. With an indent of 13, "pixel
        // formats: " takes 15 columns, so its values start at 28.
        const std::size_t valuesAt = indent + std::string_view(label).size();
        text += label + Filled(values, valuesAt, INPUTS_WIDTH);
    }
    return text;
}

// Works in two passes, since the widest name has to be known before the first line can be padded.
void PrintInputs(const CodecCoders& codec, std::ostream& out)
{
    std::size_t nameWidth = 0;
    std::vector<std::string> names;
    for (const CoderInfo& coder : codec.listed) {
        names.push_back(ForTerminal(coder.name));
        nameWidth = std::max(nameWidth, DisplayWidth(names.back()));
    }
    out << "  inputs:\n";
    // Four leading spaces, the widest name and a gap of two. For names 7 and 10 columns wide this
    // is 16, which leaves 5 and 2 spaces of padding after them. The unsigned subtraction in the
    // loop cannot wrap, because no name is wider than nameWidth.
    const std::size_t indent = 4 + nameWidth + 2;
    for (std::size_t at = 0; at < names.size(); ++at) {
        out << "    " << names[at] << std::string(indent - 4 - DisplayWidth(names[at]), ' ')
            << InputsText(codec.inputs[at], indent) << '\n';
    }
}

// An encoder that was not found becomes null, while one that declares nothing becomes an object
// with empty lists, so a reader can tell the two apart.
void PrintInputsJson(const std::optional<DeclaredInputs>& inputs, std::ostream& out)
{
    if (!inputs) {
        out << "null";
        return;
    }
    const auto strings = [&](const char* name, const std::vector<std::string>& items) {
        out << ForJson(name) << ": [";
        const char* separator = "";
        for (const std::string& item : items) {
            out << separator << ForJson(item);
            separator = ", ";
        }
        out << "]";
    };
    out << "{";
    strings("pixelFormats", inputs->pixelFormats);
    out << ", ";
    strings("sampleFormats", inputs->sampleFormats);
    out << ", \"sampleRates\": [";
    const char* separator = "";
    for (const int rate : inputs->sampleRates) {
        out << separator << rate;
        separator = ", ";
    }
    out << "], ";
    strings("channelLayouts", inputs->channelLayouts);
    // Zero is written as null here, so that it is not read as a real frame size.
    out << ", \"frameSize\": " << (inputs->frameSize != 0 ? std::to_string(inputs->frameSize) : "null") << ", ";
    strings("devices", inputs->devices);
    out << "}";
}

// Searches by name and gives null when the selection has no verdict for the coder, which callers
// show as "?" or "unknown". The pointer leads into `selection` and holds only while that object
// lives and its coders are left unchanged.
const CoderVerdict* VerdictOf(const CoderSelection& selection, std::string_view name)
{
    const auto found = std::find_if(selection.coders.begin(), selection.coders.end(),
                                    [&](const CoderVerdict& verdict) { return verdict.name == name; });
    return found == selection.coders.end() ? nullptr : &*found;
}

void PrintText(const std::vector<CodecCoders>& codecs, const char* kind, std::ostream& out)
{
    // Empty before the first codec and a newline before each later one, which leaves a blank line
    // between codecs and none at the end.
    const char* separator = "";
    for (const CodecCoders& codec : codecs) {
        out << separator << ForTerminal(codec.codecId) << ": ";
        separator = "\n";
        // A codec without coders still gets its candidates, class notes and notes below.
        if (codec.listed.empty()) {
            out << "FFmpeg lists no " << kind << "s\n";
        } else {
            out << codec.listed.size() << ' ' << kind << (codec.listed.size() == 1 ? "" : "s") << '\n';
            std::vector<std::vector<std::string>> rows{{"CODER", "FLAGS", "STATE"}};
            for (const CoderInfo& coder : codec.listed) {
                const CoderVerdict* verdict = VerdictOf(codec.selection, coder.name);
                rows.push_back({ForTerminal(coder.name), FlagsText(coder), verdict ? StateText(*verdict) : "?"});
            }
            PrintColumns(rows, "  ", out);
            if (!codec.inputs.empty())
                PrintInputs(codec, out);
        }
        out << "  candidates: " << CandidatesText(codec.selection) << '\n';
        PrintClassNotes(codec.selection, "  ", "class", out);
        for (const std::string& note : codec.selection.notes)
            out << "  note: " << ForMessage(note) << '\n';
    }
}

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
        for (std::size_t at = 0; at < codec.listed.size(); ++at) {
            // Counted by index instead of a range loop because the same index picks the coder's
            // element in `codec.inputs`.
            const CoderInfo& coder = codec.listed.begin()[at];
            const CoderVerdict* verdict = VerdictOf(codec.selection, coder.name);
            const bool ordered = verdict != nullptr && verdict->state == Dravik::Host::CoderState::Ordered;
            std::string state = verdict ? StateText(*verdict) : "unknown";
            // The place in the order has a JSON member of its own, so the state is reduced to the
            // bare word. `place` is null for every other state.
            if (ordered)
                state = "ordered";
            out << coderSeparator << "      {\"name\": " << ForJson(coder.name)
                << ", \"hardware\": " << (coder.hardware ? "true" : "false")
                << ", \"hybrid\": " << (coder.hybrid ? "true" : "false")
                << ", \"wrapper\": " << (coder.wrapper ? "true" : "false")
                << ", \"experimental\": " << (coder.experimental ? "true" : "false")
                << ", \"state\": " << ForJson(state)
                << ", \"place\": " << (ordered ? std::to_string(verdict->orderPlace) : "null");
            if (!codec.inputs.empty()) {
                out << ", \"inputs\": ";
                PrintInputsJson(codec.inputs[at], out);
            }
            out << "}";
            coderSeparator = ",\n";
        }
        // An empty coder list closes right behind its opening bracket, while a filled one closes
        // on a line of its own.
        out << (codec.listed.empty() ? "], " : "\n    ], ") << SelectionJsonMembers(codec.selection) << ", "
            << ClassesJsonMember(codec.selection) << "}";
    }
    out << (codecs.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

} // namespace

// Goes over the ids first, then loads the stored policy for those the catalogue covers, and last
// makes a selection for each codec in the order asked. Nothing is printed until all selections are
// made, so an exception on the way leaves no half-written report in `out`.
void ShowCoders(const Target& target, const std::vector<std::string>& codecIds, bool json, std::ostream& out)
{
    const Dravik::Host::FFmpegRegistry& registry = Dravik::Host::FFmpegRegistry::Shared();
    const CoderDirection direction = target.encoders ? CoderDirection::Encoder : CoderDirection::Decoder;
    // Copies the catalogue's ids before the CatalogueScope below exists, so both loops get the
    // same answer for a codec whatever happens to the catalogue in between.
    const CatalogueCoverage coverage;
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
        // The braces end the scope as soon as the policy is loaded, before any coder is selected.
        const CatalogueScope only(covered);
        LoadStoredPolicy(target, policy);
    }

    std::vector<CodecCoders> codecs;
    for (const std::string& codecId : codecIds) {
        const CoderList listed = registry.Coders(codecId, direction);
        // The values follow the order of CodecCoders' members. The last one, `inputs`, starts
        // empty and is filled only for encoders.
        CodecCoders codec{codecId,
                          listed,
                          SelectCodersNamingGStreamer(*policy, codecId, listed, target.encoders),
                          coverage.Covers(codecId),
                          {}};
        if (target.encoders)
            codec.inputs = InputsOf(listed);
        // Added to the selection's own notes, so that it is printed along with them and needs no
        // separate path in the printers.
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
