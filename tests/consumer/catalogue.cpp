// The host's codec catalogue: the library imports this function and the
// host process defines it.

#include <string>
#include <vector>

namespace Dravik::Conf {

const std::vector<std::string>& GetAllCodecIds();

const std::vector<std::string>& GetAllCodecIds()
{
    static const std::vector<std::string> codecIds{"h264", "opus"};
    return codecIds;
}

} // namespace Dravik::Conf
