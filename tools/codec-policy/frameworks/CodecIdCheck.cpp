#include "frameworks/CodecIdCheck.h"

#include "frameworks/NameHints.h"
#include "process/Refusal.h"
#include "text/Shortening.h"

#include <Dravik/Conf/CodecCatalogue.h>
#include <Dravik/Host/CodecVariants.h>

#include <algorithm>
#include <vector>

namespace CodecPolicyTool {

void RequireKnownCodec(const std::string& codecId)
{
    const std::vector<std::string>& catalogue = Dravik::Conf::GetAllCodecIds();
    if (std::find(catalogue.begin(), catalogue.end(), codecId) != catalogue.end())
        return;
    // A variant of a codec the catalogue holds: the codec is right, its coders leave no choice to tell streams apart.
    const std::string base(Dravik::Host::BaseCodecId(codecId));
    if (base.size() != codecId.size() && std::find(catalogue.begin(), catalogue.end(), base) != catalogue.end())
        throw Refusal("unknown codec id " + QuotedForMessage(codecId) + ": the catalogue lists " +
                      QuotedForMessage(base) + " but no variants of it (`codec-policy codecs` lists the known ones)");
    throw Refusal("unknown codec id " + QuotedForMessage(codecId) + UnknownCodecHint(codecId) +
                  " (`codec-policy codecs` lists the known ones)");
}

} // namespace CodecPolicyTool
