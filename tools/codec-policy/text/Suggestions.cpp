/*
 * Guesses which known name a mistyped word stands for, from candidate lists that the caller passes
 * in. Suggest and SuggestCodec try the surest evidence first and stop at the first hit: an exact
 * match gives no suggestion, then comes equality without case, then, for codecs, a word of a long
 * name, and last the smallest edit distance. DidYouMean turns the result into the tail of a
 * message. The functions keep no state between calls.
 */
#include "text/Suggestions.h"

#include "text/Shortening.h"

#include <algorithm>
#include <cctype>

namespace CodecPolicyTool {
namespace {

// The cast matters: std::tolower is undefined for most negative values, which a plain char above
// 0x7f can become.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool SameWithoutCase(std::string_view a, std::string_view b)
{
    // Sizes first: std::equal reads b as far as a reaches.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string Normalised(std::string_view word)
{
    std::string kept;
    for (const char c : word)
        if (std::isalnum(static_cast<unsigned char>(c)))
            kept += Lower(c);
    return kept;
}

std::optional<std::string> SuggestSameWithoutCase(std::string_view typed, const std::vector<std::string>& candidates)
{
    for (const std::string& candidate : candidates)
        if (SameWithoutCase(typed, candidate))
            return candidate;
    return std::nullopt;
}

std::optional<std::string> SuggestNearest(std::string_view typed, const std::vector<std::string>& candidates)
{
    const std::size_t limit = EditLimit(typed.size());
    const std::string* nearest = nullptr;
    // EditDistance answers limit + 1 for anything too far, so starting there with a strict
    // comparison rejects those and keeps the first of equally near candidates. For a word under
    // three bytes limit is 0, so no candidate with a differing letter is suggested.
    std::size_t nearestDistance = limit + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = EditDistance(typed, candidate, limit);
        if (distance < nearestDistance) {
            nearest = &candidate;
            nearestDistance = distance;
        }
    }
    if (nearest == nullptr)
        return std::nullopt;
    return *nearest;
}

} // namespace

std::size_t EditDistance(std::string_view a, std::string_view b, std::size_t limit)
{
    // Lengths further apart than limit need more edits than that; this keeps a huge argument cheap.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit)
        return limit + 1;
    // Three rows of the usual table are enough: row[j] is the distance between the first i bytes
    // of a and the first j of b, and a swap looks back two rows.
    const std::size_t columns = b.size() + 1;
    std::vector<std::size_t> beforeLast(columns);
    std::vector<std::size_t> last(columns);
    std::vector<std::size_t> row(columns);
    for (std::size_t j = 0; j < columns; ++j)
        last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        std::size_t best = row[0];
        for (std::size_t j = 1; j < columns; ++j) {
            const bool same = Lower(a[i - 1]) == Lower(b[j - 1]);
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
                row[j] = std::min(row[j], beforeLast[j - 2] + 1);
            best = std::min(best, row[j]);
        }
        // Later rows cannot get back under limit: a swap in the next row starts from the row
        // before this one, whose values are at least best - 1, and costs one edit itself.
        if (best > limit)
            return limit + 1;
        std::swap(beforeLast, last);
        // After both swaps last holds the row just filled, and row the oldest one, to be
        // overwritten.
        std::swap(last, row);
    }
    return std::min(last[b.size()], limit + 1);
}

std::size_t EditLimit(std::size_t length)
{
    // One slip in a short word, more in a longer one; a word of two letters is too short to guess from.
    if (length < 3)
        return 0;
    if (length <= 5)
        return 1;
    return length <= 9 ? 2 : 3;
}

std::optional<std::string> Suggest(std::string_view typed, const std::vector<std::string>& candidates)
{
    if (std::find(candidates.begin(), candidates.end(), typed) != candidates.end())
        return std::nullopt;
    if (std::optional<std::string> same = SuggestSameWithoutCase(typed, candidates))
        return same;
    return SuggestNearest(typed, candidates);
}

std::optional<std::string> SuggestCodec(std::string_view typed, const std::vector<std::string>& codecIds,
                                        const std::vector<std::pair<std::string, std::string>>& namedIds)
{
    if (std::find(codecIds.begin(), codecIds.end(), typed) != codecIds.end())
        return std::nullopt;
    if (std::optional<std::string> same = SuggestSameWithoutCase(typed, codecIds))
        return same;
    // Before the nearest id: "h265" is one edit from "h264", yet its long name says it is hevc.
    if (std::optional<std::string> named = SuggestByLongName(typed, namedIds))
        return named;
    return SuggestNearest(typed, codecIds);
}

std::vector<std::string> LongNameWords(std::string_view longName)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    // " / " and commas separate as a space does, once the slash is dropped with the other punctuation.
    for (std::size_t at = 0; at <= longName.size(); ++at) {
        // The round at longName.size() ends the last word, which need not have a separator after
        // it.
        if (at < longName.size() && longName[at] != ' ' && longName[at] != ',')
            continue;
        std::string word = Normalised(longName.substr(start, at - start));
        if (!word.empty())
            words.push_back(std::move(word));
        start = at + 1;
    }
    return words;
}

std::optional<std::string> SuggestByLongName(std::string_view typed,
                                             const std::vector<std::pair<std::string, std::string>>& namedIds)
{
    const std::string wanted = Normalised(typed);
    if (wanted.empty())
        return std::nullopt;
    std::optional<std::string> found;
    for (const auto& [id, longName] : namedIds) {
        const std::vector<std::string> words = LongNameWords(longName);
        // An id listed twice with the same word is no second codec, hence the comparison with
        // found.
        if (std::find(words.begin(), words.end(), wanted) == words.end() || id == found)
            continue;
        // A word that several codecs share ("video", "mpeg4") names none of them.
        if (found)
            return std::nullopt;
        found = id;
    }
    return found;
}

std::string DidYouMean(const std::optional<std::string>& suggestion)
{
    return suggestion ? "; did you mean " + QuotedForMessage(*suggestion) + "?" : std::string();
}

} // namespace CodecPolicyTool
