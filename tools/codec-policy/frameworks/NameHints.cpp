/*
 * Builds the closing part of messages about a codec id, coder name or class that was not
 * recognised. A spelling match against the names in use supplies the suggestion, while a coder of
 * the opposite direction and everyday words for a class are handled by exact lookups. The coder
 * and class hints return either an empty string or text that starts with "; ", so a caller can
 * append the result without testing it.
 */
#include "frameworks/NameHints.h"

#include "frameworks/ffmpeg/Framework.h"
#include "frameworks/gstreamer/GStreamerFramework.h"
#include "text/Escaping.h"
#include "text/Shortening.h"
#include "text/Suggestions.h"

#include <Dravik/Conf/CodecCatalogue.h>
#include <Dravik/Host/CoderClasses.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace CodecPolicyTool {

std::string UnknownCodecHint(const std::string& typed)
{
    const std::vector<std::string>& catalogue = Dravik::Conf::GetAllCodecIds();
    return DidYouMean(SuggestCodec(typed, catalogue, CodecLongNames(catalogue)));
}

std::string UnlistedCoderHint(const Target& target, const std::string& codecId, const std::string& coderName,
                              bool nameIt)
{
    // The direction is a parameter because both lists are needed: the opposite one for the exact
    // test, the target's own one for the spelling match.
    const auto namesOf = [&](bool encoders) {
        return target.gstreamer ? GStreamerCoderNamesOf(codecId, encoders) : CoderNamesOf(codecId, encoders);
    };
    const std::vector<std::string> other = namesOf(!target.encoders);
    // Tested before spelling, so that a correct name used in the wrong direction gets advice about
    // --encoders and not a similar-looking name.
    if (std::find(other.begin(), other.end(), coderName) != other.end())
        return "; " + QuotedForMessage(coderName) + " is " + (target.encoders ? "a decoder" : "an encoder") + " of " +
               ForTerminal(codecId) + (target.encoders ? " (leave out --encoders)" : " (use --encoders)");
    const std::optional<std::string> near = Suggest(coderName, namesOf(target.encoders));
    if (!near)
        return {};
    return "; did you mean " + QuotedForMessage(*near) + (nameIt ? " for " + QuotedForMessage(coderName) : "") + "?";
}

std::string UnknownClassHint(const std::string& typed, bool nameIt)
{
    const std::vector<std::string_view>& classes = Dravik::Host::CoderClassNames();
    std::optional<std::string> near = Suggest(typed, std::vector<std::string>(classes.begin(), classes.end()));
    // The table is a fallback only: a class close enough in spelling has already won.
    if (!near) {
        // Words users reach for that are too far from the class's own name for a spelling suggestion.
        static const std::pair<std::string_view, std::string_view> usualWords[] = {
            {"@gpu", "@hardware"},    {"@hw", "@hardware"},    {"@hwaccel", "@hardware"}, {"@device", "@hardware"},
            {"@vaapi", "@hardware"},  {"@cpu", "@software"},   {"@sw", "@software"},      {"@external", "@wrapper"},
            {"@library", "@wrapper"}, {"@builtin", "@native"}, {"@internal", "@native"},  {"@ffmpeg", "@native"},
        };
        // The table's words are lower case, so "@GPU" becomes "@gpu" and yields "@hardware". The
        // cast matters because std::tolower is undefined for a negative char.
        std::string lower;
        for (const char c : typed)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& [word, className] : usualWords)
            if (lower == word)
                near = std::string(className);
    }
    if (!near)
        return {};
    return "; did you mean " + QuotedForMessage(*near) + (nameIt ? " for " + QuotedForMessage(typed) : "") + "?";
}

std::string ClassList()
{
    std::string list = "the classes are ";
    const std::vector<std::string_view>& classes = Dravik::Host::CoderClassNames();
    // With four classes, indexes 1 and 2 are preceded by ", " and index 3 by " and "; index 0 is
    // tested first, so a lone class gets no separator.
    for (std::size_t index = 0; index < classes.size(); ++index)
        list += std::string(index == 0                    ? ""
                            : index + 1 == classes.size() ? " and "
                                                          : ", ") +
                std::string(classes[index]);
    return list;
}

} // namespace CodecPolicyTool
