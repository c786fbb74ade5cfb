#include "frameworks/CoderNameCheck.h"

#include "frameworks/NameHints.h"
#include "frameworks/ffmpeg/Framework.h"
#include "frameworks/gstreamer/GStreamerFramework.h"
#include "process/Refusal.h"
#include "text/Escaping.h"
#include "text/Shortening.h"

#include <Dravik/Host/CoderClasses.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace CodecPolicyTool {
namespace {

std::string Kind(const Target& target) { return target.encoders ? "encoder" : "decoder"; }

std::string FrameworkName(const Target& target) { return target.gstreamer ? "GStreamer" : "FFmpeg"; }

std::string CodersHint(const Target& target, const std::string& codecId)
{
    return "(`codec-policy " + std::string(target.gstreamer ? "--framework gstreamer " : "") +
           std::string(target.encoders ? "--encoders " : "") + "coders " + ForTerminal(codecId) + "` lists them)";
}

// The names among coderNames, each once, written as classes the kits do not know: no framework needed.
std::vector<std::string> UnknownClasses(const std::vector<std::string>& coderNames)
{
    std::unordered_set<std::string_view> seen;
    std::vector<std::string> unknown;
    for (const std::string& name : coderNames)
        if (Dravik::Host::IsCoderClassName(name) && !Dravik::Host::IsKnownCoderClass(name) && seen.insert(name).second)
            unknown.push_back(name);
    return unknown;
}

// The names among coderNames, each once, that the framework does not list for codecId in the target's direction;
// a class, known or not, is no coder the framework could list.
std::vector<std::string> UnlistedCoders(const Target& target, const std::string& codecId,
                                        const std::vector<std::string>& coderNames)
{
    // With --framework gstreamer the names are GStreamer's elements; the stored policy serves both.
    const std::vector<std::string> listed =
        target.gstreamer ? GStreamerCoderNamesOf(codecId, target.encoders) : CoderNamesOf(codecId, target.encoders);
    // Sets, so that a command line of any length costs the same per name.
    const std::unordered_set<std::string_view> known(listed.begin(), listed.end());
    std::unordered_set<std::string_view> seen;
    std::vector<std::string> unlisted;
    for (const std::string& name : coderNames)
        if (!Dravik::Host::IsCoderClassName(name) && known.count(name) == 0 && seen.insert(name).second)
            unlisted.push_back(name);
    return unlisted;
}

} // namespace

std::vector<std::string> CheckCoderNames(const Target& target, const std::string& codecId,
                                         const std::vector<std::string>& coderNames, bool strict)
{
    std::vector<std::string> unknownClasses = UnknownClasses(coderNames);
    if (strict && !unknownClasses.empty()) {
        std::string names;
        std::string hints;
        for (const std::string& name : unknownClasses) {
            names += (names.empty() ? "" : ", ") + QuotedForMessage(name);
            hints += UnknownClassHint(name, unknownClasses.size() > 1);
        }
        throw Refusal(std::string(unknownClasses.size() == 1 ? "no class of coders is named "
                                                             : "no classes of coders are named ") +
                      names + " (" + ClassList() + "); nothing changed (--strict)" + hints);
    }
    if (!target.checkCoders) {
        if (strict)
            throw Refusal(HasFramework() ? "--strict checks coder names against FFmpeg's codec catalogue, which "
                                           "--codecs replaces; nothing changed"
                                         : "--strict needs FFmpeg's coder registry, and this codec-policy was built "
                                           "without FFmpeg; nothing changed");
        return unknownClasses;
    }
    std::vector<std::string> unlisted = UnlistedCoders(target, codecId, coderNames);
    if (strict && !unlisted.empty()) {
        std::string names;
        std::string hints;
        for (const std::string& name : unlisted) {
            names += (names.empty() ? "" : ", ") + QuotedForMessage(name);
            hints += UnlistedCoderHint(target, codecId, name, unlisted.size() > 1);
        }
        throw Refusal(FrameworkName(target) + " lists no " + Kind(target) + (unlisted.size() == 1 ? " " : "s ") +
                      names + " for " + ForTerminal(codecId) + " " + CodersHint(target, codecId) +
                      "; nothing changed (--strict)" + hints);
    }
    unknownClasses.insert(unknownClasses.end(), unlisted.begin(), unlisted.end());
    return unknownClasses;
}

std::string UnlistedCoderWarning(const Target& target, const std::string& codecId, const std::string& coderName)
{
    if (Dravik::Host::IsCoderClassName(coderName))
        return "no class of coders is named " + QuotedForMessage(coderName) + "; stored anyway (" + ClassList() + ")" +
               UnknownClassHint(coderName, false);
    // One stored policy serves both frameworks: a name of the other one is no typo.
    std::vector<std::string> other;
    try {
        other =
            target.gstreamer ? CoderNamesOf(codecId, target.encoders) : GStreamerCoderNamesOf(codecId, target.encoders);
    } catch (const Refusal&) {
        // The edit is saved already: without the other framework's module the warning only cannot say more.
    }
    if (std::find(other.begin(), other.end(), coderName) != other.end())
        return QuotedForMessage(coderName) + " is a " + (target.gstreamer ? "FFmpeg " : "GStreamer ") + Kind(target) +
               " of " + ForTerminal(codecId) + ", not " + FrameworkName(target) + "'s; stored, and " +
               FrameworkName(target) + " passes it over";
    return FrameworkName(target) + " lists no " + Kind(target) + " " + QuotedForMessage(coderName) + " for " +
           ForTerminal(codecId) + "; stored anyway " + CodersHint(target, codecId) +
           UnlistedCoderHint(target, codecId, coderName, false);
}

} // namespace CodecPolicyTool
