#include "frameworks/NameHints.h"

#include "frameworks/ffmpeg/Framework.h"
#include "frameworks/gstreamer/GStreamerFramework.h"
#include "text/Escaping.h"
#include "text/Shortening.h"
#include "text/Suggestions.h"

#include <Dravik/Conf/CodecCatalogue.h>

#include <algorithm>

namespace CodecPolicyTool {

std::string UnknownCodecHint(const std::string& typed)
{
    const std::vector<std::string>& catalogue = Dravik::Conf::GetAllCodecIds();
    return DidYouMean(SuggestCodec(typed, catalogue, CodecLongNames(catalogue)));
}

std::string UnlistedCoderHint(const Target& target, const std::string& codecId, const std::string& coderName,
                              bool nameIt)
{
    const auto namesOf = [&](bool encoders) {
        return target.gstreamer ? GStreamerCoderNamesOf(codecId, encoders) : CoderNamesOf(codecId, encoders);
    };
    const std::vector<std::string> other = namesOf(!target.encoders);
    if (std::find(other.begin(), other.end(), coderName) != other.end())
        return "; " + QuotedForMessage(coderName) + " is " + (target.encoders ? "a decoder" : "an encoder") + " of " +
               ForTerminal(codecId) + (target.encoders ? " (leave out --encoders)" : " (use --encoders)");
    const std::optional<std::string> near = Suggest(coderName, namesOf(target.encoders));
    if (!near)
        return {};
    return "; did you mean " + QuotedForMessage(*near) + (nameIt ? " for " + QuotedForMessage(coderName) : "") + "?";
}

} // namespace CodecPolicyTool
