/*
 * Builds a codec's coder selection from the stored policy and turns selections into text or JSON
 * fragments. SelectCodersNamingGStreamer does the choosing, and the other functions only read the
 * result, so they can be called in any order. Text pieces escape names for a terminal and JSON
 * pieces for JSON; the JSON ones leave out the outer braces so that a caller can splice them into
 * its own object.
 */
#include "reports/SelectionReport.h"

#include "frameworks/gstreamer/GStreamerFramework.h"
#include "text/Escaping.h"

namespace CodecPolicyTool {

using Dravik::Host::CoderState;

// Recognises the note by its wording, beginning with the quote that closes the coder's name. The
// phrase must stay identical to the one in the selection's notes, or the GStreamer lookup is never
// started.
bool NotesAnUnlistedName(const Dravik::Host::CoderSelection& selection)
{
    for (const std::string& note : selection.notes)
        if (note.find("\": not listed for this codec, ") != std::string::npos)
            return true;
    return false;
}

Dravik::Host::CoderSelection SelectCodersNamingGStreamer(Dravik::Proc::IPolicyEx& policy, const std::string& codecId,
                                                         Dravik::Host::CoderList listed, bool encoders)
{
    const Dravik::Host::CodecPolicyEntry entry = Dravik::Host::ReadPolicyEntry(policy, codecId);
    Dravik::Host::CoderSelection selection = SelectCoders(entry, listed);
    // The stored policy may name GStreamer's elements too; GStreamer starts only when a name is not FFmpeg's.
    if (NotesAnUnlistedName(selection)) {
        const Dravik::Host::OtherFrameworkCoders gstreamer{"GStreamer", "FFmpeg", GStreamerCoderNames(encoders)};
        // The second pass supplies only the notes; candidates, classes and the pinned flag stay
        // those of the first.
        selection.notes = SelectCoders(entry, listed, &gstreamer).notes;
    }
    return selection;
}

std::string FlagsText(const Dravik::Host::CoderInfo& coder)
{
    std::string flags;
    const auto add = [&](bool set, const char* name) {
        if (set)
            flags += (flags.empty() ? "" : ",") + std::string(name);
    };
    // The order of these calls is the order of the flags in the text.
    add(coder.hardware, "hardware");
    add(coder.hybrid, "hybrid");
    add(coder.wrapper, "wrapper");
    add(coder.experimental, "experimental");
    return flags.empty() ? "-" : flags;
}

std::string StateText(const Dravik::Host::CoderVerdict& verdict)
{
    switch (verdict.state) {
    case CoderState::Exclusive:
        return "exclusive";
    case CoderState::Ordered:
        // orderPlace is read only in this state.
        return "ordered #" + std::to_string(verdict.orderPlace);
    case CoderState::Default:
        return "default";
    case CoderState::Disabled:
        return "disabled";
    case CoderState::PassedOver:
        return "passed over";
    }
    return "unknown";
}

std::string CandidatesText(const Dravik::Host::CoderSelection& selection)
{
    std::string text;
    for (const Dravik::Host::Candidate& candidate : selection.candidates)
        text +=
            (text.empty() ? "" : " ") + ForTerminal(candidate.name) + (candidate.experimental ? " (experimental)" : "");
    // Tested before the pinned flag, so a pinned selection without candidates reads "none" and
    // carries no exclusive mark.
    if (text.empty())
        return "none";
    // The mark follows the whole list: a pinned candidate libdav1d gives "libdav1d (exclusive: no
    // fallback)".
    return selection.pinned ? text + " (exclusive: no fallback)" : text;
}

std::string SelectionJsonMembers(const Dravik::Host::CoderSelection& selection)
{
    std::string candidates;
    for (const Dravik::Host::Candidate& candidate : selection.candidates)
        candidates += (candidates.empty() ? "" : ", ") + std::string("{\"name\": ") + ForJson(candidate.name) +
                      ", \"experimental\": " + (candidate.experimental ? "true" : "false") + "}";
    return "\"candidates\": [" + candidates + "], \"pinned\": " + (selection.pinned ? "true" : "false") +
           ", \"notes\": " + JsonStrings(selection.notes);
}

void PrintClassNotes(const Dravik::Host::CoderSelection& selection, const std::string& indent, const std::string& label,
                     std::ostream& out)
{
    // A class that matched no listed coder still gets its line, so a reader sees that the stored
    // class had no effect on this codec.
    for (const Dravik::Host::ClassExpansion& expansion : selection.classes) {
        std::string members;
        for (const std::string& member : expansion.members)
            members += (members.empty() ? "" : ", ") + ForTerminal(member);
        out << indent << label << ' ' << ForTerminal(expansion.className) << " (" << expansion.aspect
            << "): " << (members.empty() ? "none of its coders is listed for this codec" : members) << '\n';
    }
}

std::string ClassesJsonMember(const Dravik::Host::CoderSelection& selection)
{
    std::string classes;
    // Here such a class keeps its object, with an empty members array.
    for (const Dravik::Host::ClassExpansion& expansion : selection.classes)
        classes += (classes.empty() ? "" : ", ") + std::string("{\"aspect\": ") + ForJson(expansion.aspect) +
                   ", \"class\": " + ForJson(expansion.className) + ", \"members\": " + JsonStrings(expansion.members) +
                   "}";
    return "\"classes\": [" + classes + "]";
}

// An empty vector gives "[]", so members built from it are always present as arrays and never
// null.
std::string JsonStrings(const std::vector<std::string>& texts)
{
    std::string array;
    for (const std::string& text : texts)
        array += (array.empty() ? "" : ", ") + ForJson(text);
    return "[" + array + "]";
}

} // namespace CodecPolicyTool
