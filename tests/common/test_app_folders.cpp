// Where settings, the log and plug-ins live: beside a program whose folder
// can be written, else in the user's XDG folders; installed plug-in folders.

#include "common/platform/app_folders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        EXPECT_EQ(common::userConfigFolder(c.user), c.config);
        EXPECT_EQ(common::userDataFolder(c.user), c.data);
    }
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
}

} // namespace
