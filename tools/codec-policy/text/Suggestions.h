#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// "Did you mean" for a mistyped command, codec id or coder name. Pure text
// work: whatever the framework knows is passed in, so it works in any build.
namespace CodecPolicyTool {

// The optimal-string-alignment distance between a and b, compared without
// case: insertions, deletions, substitutions and swaps of two neighbours.
// Stops counting past limit and returns limit + 1 then.
std::size_t EditDistance(std::string_view a, std::string_view b, std::size_t limit);

// The most edits a typed word of length bytes may be away from a suggestion.
std::size_t EditLimit(std::size_t length);

// The candidate the user most likely meant by typed: one that differs only in
// case, else the nearest within EditLimit (the first of equally near ones).
// None when typed is itself a candidate or nothing is near enough.
std::optional<std::string> Suggest(std::string_view typed, const std::vector<std::string>& candidates);

// The words of a codec's long name ("H.265 / HEVC" -> "h265", "hevc"): split at
// " / ", commas and spaces, lower case, with only letters and digits kept.
std::vector<std::string> LongNameWords(std::string_view longName);

// The one id whose long name has a word equal to typed (compared as
// LongNameWords compares); none when no id or more than one id has it.
// namedIds holds each id with its long name.
std::optional<std::string> SuggestByLongName(std::string_view typed,
                                             const std::vector<std::pair<std::string, std::string>>& namedIds);

// The codec id the user most likely meant by typed: one that differs only in
// case, else the one id whose long name has typed as a word ("h265" -> "hevc"),
// else the nearest id within EditLimit. namedIds as for SuggestByLongName.
std::optional<std::string> SuggestCodec(std::string_view typed, const std::vector<std::string>& codecIds,
                                        const std::vector<std::pair<std::string, std::string>>& namedIds);

// `; did you mean "NAME"?` with the name escaped and shortened for a message, or "" for none.
std::string DidYouMean(const std::optional<std::string>& suggestion);

} // namespace CodecPolicyTool
