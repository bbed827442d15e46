#pragma once
// The main window's records of the Pixia filter plug-ins: one per subfolder
// of the plug-in folder, each with its two submenus and its plug-ins. The
// handlers live in tform1_pixia.cpp.

#include "mosk/plugins/pixia_filter.h"

#include <cstdint>
#include <string>
#include <vector>

class QAction;
class QMenu;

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

} // namespace mosk
