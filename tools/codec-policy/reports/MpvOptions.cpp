#include "reports/MpvOptions.h"

#include <Dravik/Host/CodecVariants.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <string_view>

namespace CodecPolicyTool {
namespace {

using Dravik::Host::Candidate;
using Dravik::Host::CoderInfo;
using Dravik::Host::CoderState;
using Dravik::Host::CoderVerdict;

// The registry names a hardware path "<decoder>+<device type>"; no decoder of FFmpeg's has a '+' in its name.
bool IsHardwarePath(std::string_view name) { return name.find('+') != std::string_view::npos; }

// mpv's name for decoding on a path's device, copying each frame back to memory as the kit does, so that it
// works with any of mpv's video outputs.
std::string MpvHardwareApi(std::string_view path)
{
    const std::string_view device = path.substr(path.find('+') + 1);
    // mpv calls FFmpeg's own decoders on CUDA "nvdec"; "cuda" is its name for the cuvid wrappers.
    return std::string(device == "cuda" ? "nvdec" : device) + "-copy";
}

std::string Joined(const std::vector<std::string>& names, const char* separator)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : separator) + name;
    return text;
}

bool Contains(const std::vector<std::string>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

const CoderVerdict* VerdictOf(const MpvCodecPolicy& codec, std::string_view name)
{
    const auto found = std::find_if(codec.selection.coders.begin(), codec.selection.coders.end(),
                                    [&](const CoderVerdict& verdict) { return verdict.name == name; });
    return found == codec.selection.coders.end() ? nullptr : &*found;
}

// Whether the policy itself put the coder among the candidates, not FFmpeg's order after the ordered ones.
bool PlacedByPolicy(const MpvCodecPolicy& codec, std::string_view name)
{
    const CoderVerdict* verdict = VerdictOf(codec, name);
    return verdict != nullptr && (verdict->state == CoderState::Ordered || verdict->state == CoderState::Exclusive);
}

// The hardware APIs of the paths the candidates begin with, before their first decoder: the ones mpv can try.
std::vector<std::string> LeadingApis(const MpvCodecPolicy& codec)
{
    std::vector<std::string> apis;
    for (const Candidate& candidate : codec.selection.candidates) {
        if (!IsHardwarePath(candidate.name))
            break;
        apis.push_back(MpvHardwareApi(candidate.name));
    }
    return apis;
}

// The API most codecs put first; of those as many, the one a codec earlier in the list does.
std::string ChosenApi(const std::vector<const MpvCodecPolicy*>& video)
{
    std::vector<std::string> firsts;
    std::map<std::string, std::size_t> votes;
    for (const MpvCodecPolicy* codec : video) {
        const std::vector<std::string> apis = LeadingApis(*codec);
        if (apis.empty())
            continue;
        if (votes[apis.front()]++ == 0)
            firsts.push_back(apis.front());
    }
    std::string chosen;
    for (const std::string& api : firsts)
        if (chosen.empty() || votes[api] > votes[chosen])
            chosen = api;
    return chosen;
}

void Note(std::vector<std::string>& notes, const MpvCodecPolicy& codec, const std::string& text)
{
    notes.push_back(codec.codecId + ": " + text);
}

// Each hardware path the policy placed that the options leave out, and why; whether the codec gets chosen's API.
bool TranslateHardwarePaths(const MpvCodecPolicy& codec, const std::string& chosen, std::vector<std::string>& notes)
{
    const std::vector<std::string> leading = LeadingApis(codec);
    const bool usesChosen = !chosen.empty() && Contains(leading, chosen);
    bool chosenTaken = false;
    std::string firstDecoder;
    for (const Candidate& candidate : codec.selection.candidates) {
        if (!IsHardwarePath(candidate.name)) {
            if (firstDecoder.empty())
                firstDecoder = candidate.name;
            continue;
        }
        const std::string api = MpvHardwareApi(candidate.name);
        const bool taken = firstDecoder.empty() && api == chosen && !chosenTaken;
        chosenTaken = chosenTaken || taken;
        if (taken || !PlacedByPolicy(codec, candidate.name))
            continue;
        if (!firstDecoder.empty())
            Note(notes, codec,
                 candidate.name + ", after " + firstDecoder +
                     ", is left out: mpv tries hardware decoding only before all of a codec's decoders");
        else if (usesChosen)
            Note(notes, codec,
                 candidate.name + " is left out: mpv tries one hardware API, " + chosen + ", then the decoders");
        else
            Note(notes, codec,
                 candidate.name + " is left out: mpv takes one hardware API for every codec, here " + chosen);
    }
    return usesChosen;
}

// The fewest of wanted's first names that, listed before mpv's own order of the rest, make mpv try wanted in
// its order and keptOut only after all of them; the names it tries that are neither do not matter.
std::vector<std::string> ShortestListing(const std::vector<std::string>& wanted,
                                         const std::vector<std::string>& keptOut,
                                         const std::vector<std::string>& mpvOrder)
{
    for (std::size_t count = 0; count < wanted.size(); ++count) {
        std::vector<std::string> tried(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(count));
        for (const std::string& name : mpvOrder)
            if (!Contains(tried, name))
                tried.push_back(name);
        std::vector<std::string> matter;
        std::copy_if(tried.begin(), tried.end(), std::back_inserter(matter),
                     [&](const std::string& name) { return Contains(wanted, name) || Contains(keptOut, name); });
        if (matter.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), matter.begin()))
            return {wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(count)};
    }
    return wanted;
}

// The codec's decoders in the policy's order on list, as few as mpv's own order of the rest leaves to list.
void TranslateDecoders(const MpvCodecPolicy& codec, std::vector<std::string>& list, std::vector<std::string>& notes)
{
    std::vector<std::string> wanted;
    for (const Candidate& candidate : codec.selection.candidates) {
        if (IsHardwarePath(candidate.name))
            continue;
        wanted.push_back(candidate.name);
        // The kit allows experimental decoding for that decoder alone; mpv's option would allow it for all.
        if (candidate.experimental)
            Note(notes, codec,
                 candidate.name + " is experimental: mpv opens it only with " +
                     (codec.kind == MpvMediaKind::Video ? "vd" : "ad") +
                     "-lavc-o=strict=-2, which allows it to every decoder and which the options leave out");
    }
    std::vector<std::string> mpvOrder;
    std::vector<std::string> keptOut;
    for (const CoderInfo& coder : codec.listed) {
        const std::string name(coder.name);
        if (IsHardwarePath(name) || Contains(mpvOrder, name))
            continue;
        mpvOrder.push_back(name);
        const CoderVerdict* verdict = VerdictOf(codec, name);
        if (verdict != nullptr && (verdict->state == CoderState::Disabled ||
                                   (verdict->state == CoderState::PassedOver && codec.selection.pinned)))
            keptOut.push_back(name);
    }
    for (const std::string& name : ShortestListing(wanted, keptOut, mpvOrder))
        if (!Contains(list, name))
            list.push_back(name);
    if (!keptOut.empty())
        Note(notes, codec,
             "mpv still opens " + Joined(keptOut, " ") +
                 " after the decoders listed before fail to open: its lists cannot leave a decoder out");
}

} // namespace

MpvOptions MpvOptionsOf(const std::vector<MpvCodecPolicy>& codecs)
{
    MpvOptions options;
    // Each codec's notes apart, so that they come out in the codecs' order.
    std::vector<std::vector<std::string>> notes(codecs.size());
    std::vector<std::size_t> exported;
    for (std::size_t at = 0; at < codecs.size(); ++at) {
        const MpvCodecPolicy& codec = codecs[at];
        if (Dravik::Host::IsVariantId(codec.codecId)) {
            const std::string base(Dravik::Host::BaseCodecId(codec.codecId));
            Note(notes[at], codec,
                 "not exported: mpv keeps one decoder list for every " + base +
                     " stream, whatever its bit depth or chroma sampling, so such streams get " + base + "'s");
            continue;
        }
        if (codec.kind == MpvMediaKind::Other) {
            Note(notes[at], codec, "not exported: no option of mpv's chooses its decoders");
            continue;
        }
        if (codec.listed.empty()) {
            Note(notes[at], codec, "not exported: FFmpeg lists no decoder of it");
            continue;
        }
        for (const std::string& note : codec.selection.notes)
            Note(notes[at], codec, note);
        for (const Dravik::Host::ClassExpansion& expansion : codec.selection.classes)
            Note(notes[at], codec,
                 expansion.aspect + " names " + expansion.className +
                     ": mpv has no classes, so the options name its members on this machine: " +
                     (expansion.members.empty() ? "none" : Joined(expansion.members, " ")));
        exported.push_back(at);
    }
    std::vector<const MpvCodecPolicy*> video;
    for (const std::size_t at : exported)
        if (codecs[at].kind == MpvMediaKind::Video)
            video.push_back(&codecs[at]);
    const std::string chosen = ChosenApi(video);
    for (const std::size_t at : exported) {
        const MpvCodecPolicy& codec = codecs[at];
        const bool isVideo = codec.kind == MpvMediaKind::Video;
        if (isVideo && TranslateHardwarePaths(codec, chosen, notes[at]))
            options.hwdecCodecs.push_back(codec.codecId);
        TranslateDecoders(codec, isVideo ? options.videoDecoders : options.audioDecoders, notes[at]);
    }
    if (!options.hwdecCodecs.empty())
        options.hwdec = chosen;
    for (const std::vector<std::string>& codecNotes : notes)
        options.notes.insert(options.notes.end(), codecNotes.begin(), codecNotes.end());
    return options;
}

std::vector<std::string> MpvConfigLines(const MpvOptions& options)
{
    std::vector<std::string> lines{"vd=" + Joined(options.videoDecoders, ","),
                                   "ad=" + Joined(options.audioDecoders, ","), "hwdec=" + options.hwdec};
    if (!options.hwdecCodecs.empty())
        lines.push_back("hwdec-codecs=" + Joined(options.hwdecCodecs, ","));
    return lines;
}

std::vector<std::string> MpvArguments(const MpvOptions& options)
{
    std::vector<std::string> arguments = MpvConfigLines(options);
    for (std::string& argument : arguments)
        argument.insert(0, "--");
    return arguments;
}

} // namespace CodecPolicyTool
