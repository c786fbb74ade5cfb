/*
 * Settles a stream's candidates once, at construction, then keeps the record of those that failed
 * and words the outcome when none serves.
 */
#include "CandidateWalk.h"

namespace Dravik::Host {

// Each initialiser reads members set before it, in declaration order; codecId_ must come first, as
// the parameter is moved from. An empty id skips the variant lookup.
CandidateWalk::CandidateWalk(const char* kind, Proc::IPolicyEx& policy, const FFmpegRegistry& registry,
                             std::string codecId, CoderDirection direction, const StreamProperties& properties)
    : kind_(kind), codecId_(std::move(codecId)),
      policyCodecId_(codecId_.empty() ? std::string() : PolicyCodecIdFor(policy, codecId_, properties)),
      selection_(SelectCoders(ReadPolicyEntry(policy, policyCodecId_), registry.Coders(codecId_, direction)))
{
}

CandidateWalk::CandidateWalk(const char* kind) : kind_(kind) {}

void CandidateWalk::PassOver(std::string name, std::string reason, std::vector<std::string> log)
{
    passedOver_.push_back({std::move(name), std::move(reason), std::move(log)});
}

std::string CandidateWalk::NoCoderText() const
{
    if (!selection_.candidates.empty())
        return "no candidate " + kind_ + " opened";
    return "no candidate " + kind_ + " for " + (codecId_.empty() ? std::string("this codec") : codecId_);
}

} // namespace Dravik::Host
