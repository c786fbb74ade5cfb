#pragma once

#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <boost/intrusive_ptr.hpp>

namespace CodecPolicyBench {

// The default policy of one direction over FFmpeg's coders, as a host that
// stored nothing has it; the codec catalogue is FFmpeg's while it lives.
class DefaultPolicy {
public:
    explicit DefaultPolicy(Dravik::Host::CoderDirection direction);
    DefaultPolicy(const DefaultPolicy&) = delete;
    DefaultPolicy& operator=(const DefaultPolicy&) = delete;
    ~DefaultPolicy();

    Dravik::Proc::IPolicyEx& Policy() const { return *policy_; }

private:
    boost::intrusive_ptr<Dravik::Host::CodecPolicy> policy_;
};

} // namespace CodecPolicyBench
