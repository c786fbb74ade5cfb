#pragma once

#include <Dravik/Host/CoderSelection.h>

#include <ostream>
#include <string>
#include <vector>

// Pieces of text that the coders and probe commands both print about one
// codec's selection, every name escaped for its output.
namespace CodecPolicyTool {

// "hardware,wrapper", or "-" for a coder with no flag.
std::string FlagsText(const Dravik::Host::CoderInfo& coder);

// "exclusive", "ordered #2", "default", "disabled" or "passed over".
std::string StateText(const Dravik::Host::CoderVerdict& verdict);

// The candidates in the order they are tried, separated by spaces; "none" when
// there are none. An experimental candidate is marked, a pinned one says so.
std::string CandidatesText(const Dravik::Host::CoderSelection& selection);

// The same fields as JSON members, without braces:
// "candidates": [{"name", "experimental"}], "pinned": bool, "notes": [...]
std::string SelectionJsonMembers(const Dravik::Host::CoderSelection& selection);

// "INDENTLABEL @hardware (Disabled): a, b" for each class of coders the policy names, with the
// listed coders it stood for; LABEL is "class" or, where two selections share a report, says whose.
void PrintClassNotes(const Dravik::Host::CoderSelection& selection, const std::string& indent, const std::string& label,
                     std::ostream& out);

// The same as a JSON member, without braces: "classes": [{"aspect", "class", "members"}]
std::string ClassesJsonMember(const Dravik::Host::CoderSelection& selection);

// Whether a note says a stored name is not listed for the codec: one that may be the other framework's.
bool NotesAnUnlistedName(const Dravik::Host::CoderSelection& selection);

// SelectCoders over the stored entry of codecId, FFmpeg's side: a note on a
// name GStreamer lists says it is GStreamer's.
Dravik::Host::CoderSelection SelectCodersNamingGStreamer(Dravik::Proc::IPolicyEx& policy, const std::string& codecId,
                                                         Dravik::Host::CoderList listed, bool encoders);

// A JSON array of strings.
std::string JsonStrings(const std::vector<std::string>& texts);

} // namespace CodecPolicyTool
