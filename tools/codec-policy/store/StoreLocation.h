#pragma once

#include <string>

namespace CodecPolicyTool {

// $XDG_CONFIG_HOME/codec-policy/settings.db, else ~/.config/codec-policy/settings.db.
// Throws Refusal when neither folder can be found.
std::string DefaultStorePath();

// Makes the folders above path that are missing, owner-only, as a configuration folder should be.
void CreateParentFolders(const std::string& path);

} // namespace CodecPolicyTool
