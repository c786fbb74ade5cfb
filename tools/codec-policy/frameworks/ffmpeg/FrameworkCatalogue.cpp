// The framework's part of the tool in a build with FFmpeg: its registry is the catalogue.

#include "frameworks/ffmpeg/Framework.h"

#include "text/Escaping.h"
#include "text/TextWidth.h"

#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/FFmpegRegistry.h>

#include <algorithm>
#include <unordered_set>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace CodecPolicyTool {

using Dravik::Host::CoderDirection;
using Dravik::Host::CoderInfo;
using Dravik::Host::FFmpegRegistry;

bool HasFramework() { return true; }

// Hands the registry's catalogue to the library as its codec ids. ListCodecsWithCoders takes its
// rows from GetAllCodecIds and asks the registry only for the counts.
void UseFrameworkCatalogue() { Dravik::Conf::SetAllCodecIds(Dravik::Host::CatalogueOf(FFmpegRegistry::Shared())); }

// The pairs come in the order of FFmpeg's descriptors, not of codecIds, and an id that FFmpeg does
// not know or has no long name for gets no pair. Match them by their first member, never by
// position; an id given twice still yields one pair.
std::vector<std::pair<std::string, std::string>> CodecLongNames(const std::vector<std::string>& codecIds)
{
    // One pass over FFmpeg's descriptors, however long a catalogue of the caller's own is.
    const std::unordered_set<std::string> wanted(codecIds.begin(), codecIds.end());
    std::vector<std::pair<std::string, std::string>> named;
    for (const AVCodecDescriptor* descriptor = avcodec_descriptor_next(nullptr); descriptor != nullptr;
         descriptor = avcodec_descriptor_next(descriptor))
        if (descriptor->name != nullptr && descriptor->long_name != nullptr && wanted.count(descriptor->name) != 0)
            named.emplace_back(descriptor->name, descriptor->long_name);
    return named;
}

std::vector<std::string> CoderNamesOf(const std::string& codecId, bool encoders)
{
    std::vector<std::string> names;
    for (const CoderInfo& coder :
         FFmpegRegistry::Shared().Coders(codecId, encoders ? CoderDirection::Encoder : CoderDirection::Decoder))
        names.emplace_back(coder.name);
    return names;
}

// The union over every codec id of the registry: a coder listed under several codecs is kept once.
// std::less<> lets a caller look a name up by string_view without building a string.
std::set<std::string, std::less<>> FFmpegCoderNames(bool encoders)
{
    const FFmpegRegistry& registry = FFmpegRegistry::Shared();
    std::set<std::string, std::less<>> names;
    for (const std::string_view codecId : registry.CodecIds())
        for (const CoderInfo& coder :
             registry.Coders(codecId, encoders ? CoderDirection::Encoder : CoderDirection::Decoder))
            names.emplace(coder.name);
    return names;
}

void ListCodecsWithCoders(std::ostream& out)
{
    const FFmpegRegistry& registry = FFmpegRegistry::Shared();
    const std::vector<std::string>& codecIds = Dravik::Conf::GetAllCodecIds();
    // A first pass finds the widest id, starting from the heading so that the column is never
    // narrower than it. It measures the ForTerminal text because that is what gets printed: with
    // raw ids, the unsigned subtractions below could wrap around.
    std::size_t width = DisplayWidth("CODEC");
    for (const std::string& codecId : codecIds)
        width = std::max(width, DisplayWidth(ForTerminal(codecId)));
    const auto pad = [](std::size_t count) { return std::string(count, ' '); };
    out << "CODEC" << pad(width - DisplayWidth("CODEC") + 2) << "DECODERS  ENCODERS\n";
    for (const std::string& codecId : codecIds) {
        // Counts become text first so that they can be aligned right under headings of eight
        // characters: 12 decoders print as six spaces and two digits.
        const std::string decoders = std::to_string(registry.Coders(codecId, CoderDirection::Decoder).size());
        const std::string encoders = std::to_string(registry.Coders(codecId, CoderDirection::Encoder).size());
        const std::string shown = ForTerminal(codecId);
        out << shown << pad(width - DisplayWidth(shown) + 2) << pad(8 - decoders.size()) << decoders << "  "
            << pad(8 - encoders.size()) << encoders << '\n';
    }
}

} // namespace CodecPolicyTool
