/*
 * Points the shared codec catalogue at FFmpeg's coders and fills the policy from the same
 * registry; destruction restores the default list, whatever was set before, so lifetimes must not
 * overlap.
 */
#include "DefaultPolicy.h"

#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/FFmpegRegistry.h>

namespace CodecPolicyBench {

DefaultPolicy::DefaultPolicy(Dravik::Host::CoderDirection direction) : policy_(Dravik::Host::CodecPolicy::Create())
{
    using Dravik::Host::FFmpegRegistry;
    Dravik::Conf::SetAllCodecIds(Dravik::Host::CatalogueOf(FFmpegRegistry::Shared()));
    Dravik::Host::RegisterCoders(*policy_, FFmpegRegistry::Shared(), direction);
}

DefaultPolicy::~DefaultPolicy() { Dravik::Conf::SetAllCodecIds(Dravik::Conf::DefaultCodecIds()); }

} // namespace CodecPolicyBench
