#pragma once

#include <string>

// Where a user's settings store lives when no path is given, so that every
// program of the project (the tool, the GStreamer tracer) finds the same one.
namespace Dravik::Host {

// $XDG_CONFIG_HOME/codec-policy/settings.db, else ~/.config/codec-policy/settings.db, the home folder from $HOME or
// the password database. Throws SettingsStoreError when neither folder can be found.
std::string DefaultSettingsStorePath();

// Makes the folders above path that are missing, owner-only, as a configuration folder should be.
// Throws SettingsStoreError naming the folder that could not be made, and why.
void CreateSettingsStoreFolders(const std::string& path);

} // namespace Dravik::Host
