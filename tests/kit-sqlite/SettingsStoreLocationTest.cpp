// Where a user's settings store is by default, and the folders made above it.

#include "support/TempFolder.h"

#include <Dravik/Host/SettingsStoreLocation.h>
#include <Dravik/Host/SqliteSettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace {

using CodecPolicyTest::TempFolder;
using Dravik::Host::CreateSettingsStoreFolders;
using Dravik::Host::DefaultSettingsStorePath;
using Dravik::Host::SettingsStoreError;

// Sets a variable, or unsets it for nullopt, while it lives; puts the old value back after.
class ScopedVariable {
public:
    // Saves the old value before Set changes it, and copies it into a string because the pointer
    // from getenv may not survive the setenv that follows. Only the name's pointer is kept, so the
    // name must outlive the object, as a literal does.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        // A variable that was not set leaves old_ as nullopt, so the destructor unsets it again
        // instead of leaving it empty.
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~ScopedVariable() { Set(old_); }
    // A copy would put the old value back a second time, perhaps after a later change.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const std::optional<std::string>& value)
    {
        // An empty string still sets the variable; only nullopt removes it. The cases below need
        // both states.
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SettingsStoreLocation, FollowsAnAbsoluteXdgConfigHomeElseTheHomeFolder)
{
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    // Copied at once, since a later getpwuid may overwrite the record it points into.
    const std::string accountHome = user->pw_dir;
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string path;
    };
    // A relative or empty XDG_CONFIG_HOME counts as unset, and so does an empty HOME: {"", ""}
    // ends in the account's home just as two unset variables do.
    const Case cases[] = {
        {"/x/config", "/h", "/x/config/codec-policy/settings.db"},
        {"relative/config", "/h", "/h/.config/codec-policy/settings.db"},
        {"", "/h", "/h/.config/codec-policy/settings.db"},
        {std::nullopt, "/h", "/h/.config/codec-policy/settings.db"},
        // Without HOME the account's own home folder, as the password database gives it.
        {std::nullopt, std::nullopt, accountHome + "/.config/codec-policy/settings.db"},
        {"", "", accountHome + "/.config/codec-policy/settings.db"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.xdg.value_or("(unset)") + " " + each.home.value_or("(unset)"));
        // Both variables live for one round, so each case starts from the process's own
        // environment.
        const ScopedVariable xdg("XDG_CONFIG_HOME", each.xdg);
        const ScopedVariable home("HOME", each.home);
        EXPECT_EQ(DefaultSettingsStorePath(), each.path);
    }
}

TEST(SettingsStoreLocation, MakesTheMissingFoldersOwnerOnlyAndNamesTheOneItCannotMake)
{
    const TempFolder folder;
    // Two folders are missing above the file, so one call has to make a parent and then its child.
    const std::string store = folder.File("config/codec-policy/settings.db");
    CreateSettingsStoreFolders(store);
    EXPECT_EQ(CodecPolicyTest::Mode(folder.File("config")), 0700u);
    EXPECT_EQ(CodecPolicyTest::Mode(folder.File("config/codec-policy")), 0700u);
    EXPECT_FALSE(CodecPolicyTest::Exists(store)) << "the store itself is the store's to make";
    EXPECT_NO_THROW(CreateSettingsStoreFolders(store)) << "folders that are there already";

    // A plain file where a parent folder should be makes the creation fail for any user, root
    // included, which a folder without write permission would not.
    CodecPolicyTest::WriteBytes(folder.File("plain"), "");
    try {
        CreateSettingsStoreFolders(folder.File("plain/codec-policy/settings.db"));
        // Records a failure without throwing, so the catch below cannot swallow it.
        ADD_FAILURE() << "a folder under a plain file was made";
    } catch (const SettingsStoreError& error) {
        EXPECT_THAT(error.what(),
                    testing::StartsWith("cannot create the folder " + folder.File("plain/codec-policy") + ": "));
    }
}

} // namespace
