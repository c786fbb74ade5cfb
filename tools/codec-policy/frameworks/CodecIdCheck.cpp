#include "frameworks/CodecIdCheck.h"

#include "frameworks/NameHints.h"
#include "process/Refusal.h"
#include "text/Shortening.h"

#include <Dravik/Conf/CodecCatalogue.h>

#include <algorithm>
#include <vector>

namespace CodecPolicyTool {

void RequireKnownCodec(const std::string& codecId)
{
    const std::vector<std::string>& catalogue = Dravik::Conf::GetAllCodecIds();
    if (std::find(catalogue.begin(), catalogue.end(), codecId) == catalogue.end())
        throw Refusal("unknown codec id " + QuotedForMessage(codecId) + UnknownCodecHint(codecId) +
                      " (`codec-policy codecs` lists the known ones)");
}

} // namespace CodecPolicyTool
