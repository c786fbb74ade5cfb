#pragma once

#include "Workload.h"

#include <Dravik/App/ISettingsManager.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <boost/intrusive_ptr.hpp>

#include <vector>

// The host calls that loading and saving cannot avoid, in the library's order
// and with the library's arguments, but with every key, entry list and text
// made before timing starts. No implementation can do less.
namespace CodecPolicyBench::Floor {

void Load(const boost::intrusive_ptr<Dravik::Proc::IPolicyEx>& policy, const Dravik::App::ISettingsManager& settings,
          const std::vector<PreparedCodec>& prepared);

// `texts` picks which of the prepared texts the policy's getters correspond to.
void Save(const boost::intrusive_ptr<Dravik::Proc::IPolicyEx>& policy, Dravik::App::ISettingsManager& settings,
          const std::vector<PreparedCodec>& prepared, int texts);

} // namespace CodecPolicyBench::Floor
