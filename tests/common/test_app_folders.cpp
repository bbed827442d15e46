// SPDX-License-Identifier: MIT
// Where settings, the log and plug-ins live: beside a program whose folder
// can be written, else in the user's XDG folders; installed plug-in folders.

#include "common/ini/ini_file.h"
#include "common/platform/app_folders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(AppFolders, SettingsStayBesideAWritableProgramElseGoToTheUsersConfigFolder)
{
    testsupport::TempDir dir;
    const std::string program = dir.file("portable/");
    const std::string installed = dir.file("usr/bin/");
    fs::create_directories(program);
    fs::create_directories(installed);
    fs::permissions(installed, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const common::UserFolders user{dir.file("config"), dir.file("data"), dir.file("home")};

    EXPECT_EQ(common::settingsFilePath(program, "mosk.ini", user), program + "mosk.ini");
    // Read-only counts even for the superuser, who could write there anyway.
    EXPECT_FALSE(common::folderWritable(installed));
    EXPECT_EQ(common::settingsFilePath(installed, "mosk.ini", user), dir.file("config") + "/pavona/mosk.ini");
    EXPECT_TRUE(fs::is_directory(dir.file("config/pavona"))) << "made for the first write";
    EXPECT_FALSE(common::folderWritable(dir.file("missing/")));
    fs::permissions(installed, fs::perms::owner_write, fs::perm_options::add);

    // Writable, but an installed bin/ (the libraries in ../lib/pavona/): not
    // portable, so nothing is left behind in a package's folder.
    fs::create_directories(dir.file("usr/lib/pavona"));
    EXPECT_TRUE(common::folderWritable(installed));
    EXPECT_EQ(common::settingsFilePath(installed, "mosk.ini", user), dir.file("config") + "/pavona/mosk.ini");
}

TEST(AppFolders, UserFoldersFollowXdgWithHomeFallbacks)
{
    const struct {
        common::UserFolders user;
        const char* config;
        const char* data;
    } cases[] = {
        {{"/x/config", "/x/data", "/home/u"}, "/x/config/pavona/", "/x/data/pavona/"},
        {{"", "", "/home/u"}, "/home/u/.config/pavona/", "/home/u/.local/share/pavona/"},
        // Relative XDG values are to be ignored.
        {{"rel/config", "rel/data", "/home/u"}, "/home/u/.config/pavona/", "/home/u/.local/share/pavona/"},
        {{"/x/config/", "/x/data/", "/home/u"}, "/x/config/pavona/", "/x/data/pavona/"},
        // No home to fall back on: no folder, never "/.config/pavona/".
        {{"", "", ""}, "", ""},
        {{"", "", "relative"}, "", ""},
        {{"/x/config", "", ""}, "/x/config/pavona/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        EXPECT_EQ(common::userConfigFolder(c.user), c.config);
        EXPECT_EQ(common::userDataFolder(c.user), c.data);
    }
}

// HOME unset: the account's home from the password database; with none,
// settings have no file and are never written to the root folder.
TEST(AppFolders, WithoutHomeThePasswdHomeOrNoSettingsFile)
{
    testsupport::TempDir dir;
    const std::string installed = dir.file("usr/bin/");
    fs::create_directories(installed);
    fs::create_directories(dir.file("usr/lib/pavona"));
    EXPECT_EQ(common::settingsFilePath(installed, "mosk.ini", common::UserFolders{}), "");
    // Settings without a file are refused with the reason, not written to
    // the current folder.
    common::IniFile none("");
    const common::Result<void> written = none.writeString("main", "key", "1");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, common::kNoSettingsFolder);

    const char* saved = std::getenv("HOME");
    const std::string savedHome = saved != nullptr ? saved : "";
    ::unsetenv("HOME");
    const common::UserFolders user = common::userFoldersFromEnvironment();
    if (saved != nullptr)
        ::setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(user.home, common::homeFromPasswd());
    const struct passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const std::string expected = entry->pw_dir != nullptr && std::string(entry->pw_dir).size() > 1 ? entry->pw_dir : "";
    EXPECT_EQ(common::homeFromPasswd(), expected);
}

TEST(AppFolders, InstalledPluginFoldersAreTheInstallsAndTheUsersThatExist)
{
    testsupport::TempDir dir;
    fs::create_directories(dir.file("usr/bin"));
    fs::create_directories(dir.file("usr/lib/pavona/spi"));
    fs::create_directories(dir.file("home/.local/lib/pavona/pixia"));
    const common::UserFolders user{"", "", dir.file("home")};
    const std::string program = dir.file("usr/bin/");
    const std::string root = fs::canonical(dir.path()).string();

    EXPECT_EQ(common::installedPluginFolders(program, "spi", user),
              std::vector<std::string>{root + "/usr/lib/pavona/spi/"});
    EXPECT_EQ(common::installedPluginFolders(program, "pixia", user),
              std::vector<std::string>{root + "/home/.local/lib/pavona/pixia/"});
    EXPECT_TRUE(common::installedPluginFolders(program, "other", user).empty());

    // Every program's order: the configured folder first, then those; a
    // folder named twice is searched once.
    fs::create_directories(dir.file("mine"));
    EXPECT_EQ(common::pluginSearchFolders(dir.file("mine"), program, "spi", user),
              (std::vector<std::string>{root + "/mine/", root + "/usr/lib/pavona/spi/"}));
    EXPECT_EQ(common::pluginSearchFolders(dir.file("usr/bin/../lib/pavona/spi/"), program, "spi", user),
              std::vector<std::string>{root + "/usr/lib/pavona/spi/"});
}

} // namespace
