// The framework's part of the tool in a build with FFmpeg: its registry is the catalogue.

#include "Framework.h"

#include "Escaping.h"
#include "TextWidth.h"

#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/FFmpegRegistry.h>

#include <algorithm>

namespace CodecPolicyTool {

using Dravik::Host::CoderDirection;
using Dravik::Host::CoderInfo;
using Dravik::Host::FFmpegRegistry;

bool HasFramework() { return true; }

// Replaces the process-wide catalogue, so it has to run before anything that reads GetAllCodecIds,
// such as the check for known codec ids.
void UseFrameworkCatalogue() { Dravik::Conf::SetAllCodecIds(Dravik::Host::CatalogueOf(FFmpegRegistry::Shared())); }

// Compares names exactly with the registry's coders for the target's direction, so a decoder name
// is unlisted when the target is the encoder policy, unless an encoder shares it.
std::vector<std::string> UnlistedCoders(const Target& target, const std::string& codecId,
                                        const std::vector<std::string>& coderNames)
{
    const Dravik::Host::CoderList listed =
        FFmpegRegistry::Shared().Coders(codecId, target.encoders ? CoderDirection::Encoder : CoderDirection::Decoder);
    std::vector<std::string> unlisted;
    for (const std::string& name : coderNames) {
        const bool known =
            std::any_of(listed.begin(), listed.end(), [&](const CoderInfo& coder) { return coder.name == name; });
        // A name given twice is reported once, in the order of first appearance: x, y, x with only
        // y listed gives just x.
        if (!known && std::find(unlisted.begin(), unlisted.end(), name) == unlisted.end())
            unlisted.push_back(name);
    }
    return unlisted;
}

void ListCodecsWithCoders(std::ostream& out)
{
    const FFmpegRegistry& registry = FFmpegRegistry::Shared();
    const std::vector<std::string>& codecIds = Dravik::Conf::GetAllCodecIds();
    // Starting from the heading keeps the subtraction below from wrapping when every id is shorter
    // than "CODEC". Widths are measured on the escaped text, since that is what gets printed.
    std::size_t width = DisplayWidth("CODEC");
    for (const std::string& codecId : codecIds)
        width = std::max(width, DisplayWidth(ForTerminal(codecId)));
    const auto pad = [](std::size_t count) { return std::string(count, ' '); };
    out << "CODEC" << pad(width - DisplayWidth("CODEC") + 2) << "DECODERS  ENCODERS\n";
    for (const std::string& codecId : codecIds) {
        // Counts are right-aligned under headings of eight letters: a count of 12 gets six spaces
        // before it. The unsigned subtraction holds for up to eight digits.
        const std::string decoders = std::to_string(registry.Coders(codecId, CoderDirection::Decoder).size());
        const std::string encoders = std::to_string(registry.Coders(codecId, CoderDirection::Encoder).size());
        const std::string shown = ForTerminal(codecId);
        out << shown << pad(width - DisplayWidth(shown) + 2) << pad(8 - decoders.size()) << decoders << "  "
            << pad(8 - encoders.size()) << encoders << '\n';
    }
}

} // namespace CodecPolicyTool
