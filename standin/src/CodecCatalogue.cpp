#include <Dravik/Conf/StandInCatalogue.h>

#include <utility>

namespace Dravik::Conf {
namespace {

// Built on first use so that callers in other libraries' static initialisers see a complete list.
std::vector<std::string>& Catalogue()
{
    static std::vector<std::string> codecIds = DefaultCodecIds();
    return codecIds;
}

} // namespace

std::vector<std::string> DefaultCodecIds()
{
    return {"aac", "ac3", "av1", "flac", "h264", "hevc", "mp3", "mpeg2video", "opus", "vorbis", "vp8", "vp9"};
}

const std::vector<std::string>& GetAllCodecIds() { return Catalogue(); }

void SetAllCodecIds(std::vector<std::string> codecIds) { Catalogue() = std::move(codecIds); }

} // namespace Dravik::Conf
