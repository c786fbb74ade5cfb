#pragma once

#include <Dravik/App/ISettingsManager.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <boost/intrusive_ptr.hpp>

#include <string>

// Loading and saving as a host developer would write them by hand from the
// contract: keys by string concatenation, name lists with boost::algorithm's
// split over is_any_of and join. The yardstick the library must beat.
namespace CodecPolicyBench::Peer {

void Load(const boost::intrusive_ptr<Dravik::Proc::IPolicyEx>& policy, const std::string& prefix,
          const Dravik::App::ISettingsManager& settings);

void Save(const boost::intrusive_ptr<Dravik::Proc::IPolicyEx>& policy, const std::string& prefix,
          Dravik::App::ISettingsManager& settings);

// A key as Load and Save make it.
std::string Key(const std::string& prefix, const std::string& section, const std::string& codecId);

} // namespace CodecPolicyBench::Peer
