/*
 * Turns coder descriptions and selection results into the text and JSON fragments that reports are
 * assembled from. Names are escaped here, so callers insert the results as they are. Nothing is
 * written to a stream; each function returns a string.
 */
#include "SelectionReport.h"

#include "Escaping.h"

namespace CodecPolicyTool {

using Dravik::Host::CoderState;

std::string FlagsText(const Dravik::Host::CoderInfo& coder)
{
    std::string flags;
    // Adds the comma only once something is there, so hardware and experimental together give
    // "hardware,experimental".
    const auto add = [&](bool set, const char* name) {
        if (set)
            flags += (flags.empty() ? "" : ",") + std::string(name);
    };
    add(coder.hardware, "hardware");
    add(coder.hybrid, "hybrid");
    add(coder.wrapper, "wrapper");
    add(coder.experimental, "experimental");
    return flags.empty() ? "-" : flags;
}

std::string StateText(const Dravik::Host::CoderVerdict& verdict)
{
    // There is no default case, so a compiler can warn when a new state is not handled here.
    switch (verdict.state) {
    case CoderState::Exclusive:
        return "exclusive";
    case CoderState::Ordered:
        // orderPlace is used for this state alone and printed unchanged, so place 2 shows as
        // "ordered #2".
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
    // Checked before pinned: a pinned selection without candidates reads "none", with no remark
    // about fallback.
    if (text.empty())
        return "none";
    return selection.pinned ? text + " (exclusive: no fallback)" : text;
}

// Returns bare members without the surrounding braces, so the caller can put them into an object
// of its own, after a comma if other members come first.
std::string SelectionJsonMembers(const Dravik::Host::CoderSelection& selection)
{
    std::string candidates;
    for (const Dravik::Host::Candidate& candidate : selection.candidates)
        candidates += (candidates.empty() ? "" : ", ") + std::string("{\"name\": ") + ForJson(candidate.name) +
                      ", \"experimental\": " + (candidate.experimental ? "true" : "false") + "}";
    return "\"candidates\": [" + candidates + "], \"pinned\": " + (selection.pinned ? "true" : "false") +
           ", \"notes\": " + JsonStrings(selection.notes);
}

std::string JsonStrings(const std::vector<std::string>& texts)
{
    std::string array;
    for (const std::string& text : texts)
        array += (array.empty() ? "" : ", ") + ForJson(text);
    return "[" + array + "]";
}

} // namespace CodecPolicyTool
