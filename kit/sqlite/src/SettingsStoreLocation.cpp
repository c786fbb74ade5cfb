/*
 * Works out the default path of the store from the environment, and makes the folders a given path
 * needs, from the top down.
 */
#include <Dravik/Host/SettingsStoreLocation.h>

#include <Dravik/Host/SqliteSettings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Dravik::Host {
namespace {

// An unset variable and an empty one look the same to the callers.
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

} // namespace

std::string DefaultSettingsStorePath()
{
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    std::string config = Environment("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/') {
        std::string home = Environment("HOME");
        if (home.empty()) {
            // The password database is asked only when HOME is unset or empty.
            if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr)
                home = user->pw_dir;
        }
        if (home.empty())
            throw SettingsStoreError("no home folder to keep the settings store in");
        config = home + "/.config";
    }
    return config + "/codec-policy/settings.db";
}

void CreateSettingsStoreFolders(const std::string& path)
{
    // For "/a/b/settings.db" this makes "/a", then "/a/b"; the last part is never made. The search
    // starts at 1 to skip a leading slash.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        // EEXIST is the normal case for upper folders, whose permissions stay as they are.
        if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
            throw SettingsStoreError("cannot create the folder " + folder + ": " + std::strerror(errno));
    }
}

} // namespace Dravik::Host
