#include "reports/CatalogueCoverage.h"

#include <Dravik/Conf/CodecCatalogue.h>

namespace CodecPolicyTool {

CatalogueCoverage::CatalogueCoverage()
    : codecIds_(Dravik::Conf::GetAllCodecIds().begin(), Dravik::Conf::GetAllCodecIds().end())
{
}

std::string CatalogueCoverage::UncoveredNote(const std::string& codecId)
{
    // The note is escaped where it is printed, as every note is.
    return codecId + " is not in the codec catalogue in use, so its stored policy is not applied";
}

} // namespace CodecPolicyTool
