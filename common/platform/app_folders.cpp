// SPDX-License-Identifier: MIT
#include "common/platform/app_folders.h"

#include "common/platform/files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

std::string environmentValue(const char* name)
{
    // An unset variable and an empty one both give "".
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// base (absolute only) or home (absolute only) + fallback, then "pavona/";
// empty when neither names a folder.
std::string pavonaFolder(const std::string& base, const std::string& home, const char* fallback)
{
    std::string folder;
    // Relative values are ignored, as the XDG base directory rules require. For example, base ""
    // with home "/home/u" gives "/home/u/.config/pavona/".
    if (!base.empty() && base.front() == '/')
        folder = base;
    else if (!home.empty() && home.front() == '/')
        folder = home + fallback;
    else
        return {};
    // folder is not empty here, because both branches require a leading '/'.
    if (folder.back() != '/')
        folder += '/';
    return folder + "pavona/";
}

} // namespace

std::string homeFromPasswd()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it knows no limit, so 16384 bytes are used instead.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // An error, no entry for the uid, or no home field all give "".
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return {};
    const std::string home = found->pw_dir;
    // "/" stands for no home of its own (system accounts); files are not
    // spread over the root folder.
    return home.size() > 1 && home.front() == '/' ? home : std::string();
}

UserFolders userFoldersFromEnvironment()
{
    std::string home = environmentValue("HOME");
    // Without HOME (a service, env -i): the account's home, as the shell
    // would have set it.
    if (home.empty())
        home = homeFromPasswd();
    return UserFolders{environmentValue("XDG_CONFIG_HOME"), environmentValue("XDG_DATA_HOME"), home};
}

bool folderWritable(const std::string& folder)
{
    // An empty folder means the current directory.
    const std::string path = folder.empty() ? std::string(".") : folder;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // The mode bits are checked as well as access() because access() succeeds for root even on a
    // folder with no write bit.
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0;
}

std::string userConfigFolder(const UserFolders& user)
{
    return pavonaFolder(user.xdgConfigHome, user.home, "/.config");
}

std::string userDataFolder(const UserFolders& user)
{
    return pavonaFolder(user.xdgDataHome, user.home, "/.local/share");
}

bool portableProgramFolder(const std::string& programDir)
{
    // programDir must end in '/'. A writable program folder with no "../lib/pavona" beside it
    // counts as portable.
    return folderWritable(programDir) && !directoryExists(programDir + "../lib/pavona");
}

std::string settingsFilePath(const std::string& programDir, const std::string& fileName, const UserFolders& user)
{
    // A portable program keeps its settings next to itself; otherwise they go in the user's config
    // folder, or "" when there is none.
    if (portableProgramFolder(programDir))
        return programDir + fileName;
    const std::string folder = userConfigFolder(user);
    if (folder.empty())
        return {};
    std::error_code ignored;  // a folder that cannot be made shows when the file is written
    std::filesystem::create_directories(folder, ignored);
    return folder + fileName;
}

std::string canonicalFolder(const std::string& folder)
{
    std::error_code error;
    // weakly_canonical resolves the part that exists. On an error the folder is kept as given.
    std::string canonical = std::filesystem::weakly_canonical(folder, error).string();
    if (error)
        canonical = folder;
    // The result ends in exactly one '/': "/a/b//" gives "/a/b/", and "/" stays "/".
    while (canonical.size() > 1 && canonical.back() == '/')
        canonical.pop_back();
    return canonical == "/" ? canonical : canonical + "/";
}

std::vector<std::string> pluginSearchFolders(const std::string& configured, const std::string& programDir,
                                             const std::string& kind, const UserFolders& user)
{
    std::vector<std::string> folders;
    // Empty and already-listed folders are skipped. Comparing canonical forms keeps the configured
    // folder first and drops a later copy spelled another way.
    const auto add = [&folders](const std::string& given) {
        if (given.empty())
            return;
        const std::string folder = canonicalFolder(given);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    add(configured);
    for (const std::string& folder : installedPluginFolders(programDir, kind, user))
        add(folder);
    return folders;
}

std::vector<std::string> installedPluginFolders(const std::string& programDir, const std::string& kind,
                                                const UserFolders& user)
{
    std::vector<std::string> folders;
    // Both candidates are the program's "../lib/pavona/<kind>/" and
    // "<home>/.local/lib/pavona/<kind>/". The home one is skipped when there is no home.
    const std::string candidates[] = {
        programDir + "../lib/pavona/" + kind + "/",
        user.home.empty() ? std::string() : user.home + "/.local/lib/pavona/" + kind + "/",
    };
    for (const std::string& folder : candidates) {
        // Only folders that exist are returned, each in canonical form.
        if (!folder.empty() && directoryExists(folder))
            folders.push_back(canonicalFolder(folder));
    }
    return folders;
}

} // namespace common
