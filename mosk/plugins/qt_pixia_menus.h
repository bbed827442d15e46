// SPDX-License-Identifier: MIT
#pragma once
// The Pixia filter commands of the main window: the two plug-in menus (one
// submenu per subfolder of the plug-in folder), running a filter into a new
// document, the option dialogs, and the progress messages the filters send
// while they run. They reach the window through MoskHost only.

#include "mosk/plugins/pixia_filter.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QObject;

namespace mosk {

struct TLmPixiaPluginInfo {
    std::string Title;
    std::string DllPath;               // the shared object's full path
    QAction* FilterItem = nullptr;     // under the folder's FilterMenu
    QAction* OptionItem = nullptr;     // under the folder's OptionMenu
    std::int32_t Version = 0;          // 0 and 10 are served
    bool HasOption = false;
};

struct TLmPixiaInfo {
    std::string FolderName;
    QMenu* FilterMenu = nullptr;  // under "Pixia-Plugin(&P)"
    QMenu* OptionMenu = nullptr;  // under "Pixia-Plugin option(&Q)"
    std::vector<TLmPixiaPluginInfo> Plugins;
};

class MoskHost;

class PixiaMenus {
public:
    explicit PixiaMenus(MoskHost& host);

    // Builds the submenus under filterRoot ("Pixia-Plugin(&P)") and
    // optionRoot ("Pixia-Plugin option(&Q)") from the folder of the tool
    // options, then from moreFolders (installed plug-ins): a subfolder name
    // met again adds to the submenu of that name. receiver owns the menu
    // connections. Called again (a new folder), it first removes the
    // submenus it made before.
    void Load(QMenu* filterRoot, QMenu* optionRoot, QObject* receiver,
              const std::vector<std::string>& moreFolders = {});
    // How many filters the menus hold.
    std::size_t PluginCount() const;
    // The filter of the item on the active document (its selection when
    // shown), into a new document "from here".
    void RunFilter(QAction* sender);
    // The option dialog of the item's filter.
    void ShowOption(QAction* sender);

    const std::vector<TLmPixiaInfo>& plugins() const { return m_plugins; }

private:
    PixiaHostWindow* hostWindow();
    // The plug-ins of folder + name into the submenu name (made when new);
    // a plug-in whose path is in loaded is skipped.
    void LoadSubfolder(const std::string& folder, const std::string& name, QMenu* filterRoot, QMenu* optionRoot,
                       QObject* receiver, std::set<std::string>& loaded);

    MoskHost& m_host;
    std::vector<TLmPixiaInfo> m_plugins;
    PixiaHostWindow m_window{};
};

} // namespace mosk
