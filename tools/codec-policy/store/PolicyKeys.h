#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CodecPolicyTool {

// A stored key of either policy, split as the library composes it: prefix, aspect, codec id.
struct PolicyKey {
    bool encoders = false;
    std::string aspect; // "Order", "Disabled" or "Exclusive", the key's section without its '/'
    std::string codecId;
};

// The aspects of a codec's policy, in the order the library stores them.
const std::vector<std::string>& PolicyAspects();

// key split into its parts; none for a key that is not one of either policy's.
std::optional<PolicyKey> ParsePolicyKey(std::string_view key);

// The key that holds aspect of codecId's policy in that direction.
std::string PolicyKeyName(bool encoders, const std::string& aspect, const std::string& codecId);

} // namespace CodecPolicyTool
