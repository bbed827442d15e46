// SPDX-License-Identifier: MIT
#pragma once
// Where the programs keep their settings, their log and the plug-ins they
// load. A program whose folder can be written is a portable install and
// keeps everything beside itself. Installed (make install or the package
// put the libraries in ../lib/pavona/) or in a folder it cannot write, it
// uses the user's folders instead:
// $XDG_CONFIG_HOME/pavona/ for settings and $XDG_DATA_HOME/pavona/ for the
// log, and looks for plug-ins beside the install and in the user's home too.

#include <string>
#include <vector>

namespace common {

// The user's folders as the environment names them; empty when unset.
struct UserFolders {
    std::string xdgConfigHome;
    std::string xdgDataHome;
    std::string home;
};

// The values of XDG_CONFIG_HOME, XDG_DATA_HOME and HOME; without HOME, the
// home folder of the process's user in the password database.
UserFolders userFoldersFromEnvironment();

// The home folder the password database gives this process's user; empty
// when there is none or it is "/".
std::string homeFromPasswd();

// True when this process may create files in folder and the folder's mode
// allows writing to someone: a folder made read-only counts as such even for
// the superuser, who could still write into it.
bool folderWritable(const std::string& folder);

// $XDG_CONFIG_HOME/pavona/ (an absolute XDG_CONFIG_HOME only), else
// $HOME/.config/pavona/ (an absolute HOME only); with a trailing '/'. Empty
// when neither is known: nothing is then written for the user.
std::string userConfigFolder(const UserFolders& user);
// $XDG_DATA_HOME/pavona/, else $HOME/.local/share/pavona/; a trailing '/';
// empty as above.
std::string userDataFolder(const UserFolders& user);

// True for a program in programDir (a trailing '/') that keeps its files
// beside itself: the folder can be written and is not an installed bin/
// (no ../lib/pavona/ beside it). Root can write /usr/bin, but files left
// there would outlive the package.
bool portableProgramFolder(const std::string& programDir);

// The settings file fileName of a program in programDir (a trailing '/'):
// beside a portable program, else in userConfigFolder, which is made when
// missing. Empty when the user has no folder for it (no home): the settings
// are then read as defaults and never written.
std::string settingsFilePath(const std::string& programDir, const std::string& fileName, const UserFolders& user);

// The folders of installed plug-ins of a kind ("spi", "pixia"), each with a
// trailing '/': <programDir>/../lib/pavona/<kind>/ (the install's own) and
// $HOME/.local/lib/pavona/<kind>/ (the user's), those that exist.
std::vector<std::string> installedPluginFolders(const std::string& programDir, const std::string& kind,
                                                const UserFolders& user);

// folder with "..", "." and symbolic links resolved as far as it exists,
// ending in one '/'; folder itself (with a '/') when that cannot be done.
std::string canonicalFolder(const std::string& folder);

// Where every program looks for plug-ins of a kind, in this order, each once:
// the configured folder (a setting, or spi/ beside a console tool), then the
// install's own and the user's (installedPluginFolders).
std::vector<std::string> pluginSearchFolders(const std::string& configured, const std::string& programDir,
                                             const std::string& kind, const UserFolders& user);

} // namespace common
