// SPDX-License-Identifier: MIT
#include "mosk/plugins/qt_pixia_menus.h"

#include "mosk/documents/document_caption.h"
#include "mosk/documents/mosk_host.h"
#include "mosk/documents/qt_image_document.h"
#include "mosk/output/tool_options.h"
#include "mosk/plugins/pixia_host.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <system_error>

namespace mosk {

namespace {

// The send_message callback handed to plug-ins through the PixiaHostWindow, whose context is the
// MoskHost set by hostWindow(). Only PIXIA_WM_USER messages are passed on, with the plug-in's two
// arguments, to ShowFilterStatus; every message answers 0, shown or not.
intptr_t sendToMainWindow(PixiaHostWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    auto* host = static_cast<MoskHost*>(window->context);
    if (host == nullptr || message != PIXIA_WM_USER)
        return 0;
    host->ShowFilterStatus(wParam, lParam);
    return 0;
}

// An empty string becomes "/", so a caller that means "no folder" must leave it out before
// calling, as Load does for the tool option.
std::string withSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

PixiaMenus::PixiaMenus(MoskHost& host) : m_host(host)
{
}

// Filled again on each call so size, context and callback are set before every plug-in call; the
// pointer points into this object and is valid only while the PixiaMenus lives.
PixiaHostWindow* PixiaMenus::hostWindow()
{
    m_window.size = sizeof(PixiaHostWindow);
    m_window.context = &m_host;
    m_window.send_message = sendToMainWindow;
    return &m_window;
}

void PixiaMenus::Load(QMenu* filterRoot, QMenu* optionRoot, QObject* receiver,
                      const std::vector<std::string>& moreFolders)
{
    // Each earlier submenu is deleted, and with it the actions it made through addAction. The
    // FilterItem and OptionItem pointers then dangle, so the records are cleared right after.
    for (TLmPixiaInfo& info : m_plugins) {
        delete info.FilterMenu;
        delete info.OptionMenu;
    }
    m_plugins.clear();
    // An empty setting names no folder (not the root folder).
    std::vector<std::string> folders;
    if (const std::string& own = m_host.ToolOptions().PixiaPluginDir; !own.empty())
        folders.push_back(withSlash(own));
    for (const std::string& more : moreFolders)
        folders.push_back(withSlash(more));
    // Shared across all folders, so a shared object reached through two folders, or through a
    // link, appears once. The first folder to list it wins, which puts the tool option folder
    // ahead of moreFolders.
    std::set<std::string> loaded;  // canonical plug-in paths, each taken once
    for (const std::string& folder : folders)
        for (const std::string& name : pixiaSubfolders(folder))
            LoadSubfolder(folder, name, filterRoot, optionRoot, receiver, loaded);
}

// Sums over all submenus; a subfolder whose files all failed to load keeps its record and adds 0.
std::size_t PixiaMenus::PluginCount() const
{
    std::size_t count = 0;
    for (const TLmPixiaInfo& info : m_plugins)
        count += info.Plugins.size();
    return count;
}

void PixiaMenus::LoadSubfolder(const std::string& folder, const std::string& name, QMenu* filterRoot,
                               QMenu* optionRoot, QObject* receiver, std::set<std::string>& loaded)
{
    // A subfolder name already met reuses that record, so equal names in two folders fill one pair
    // of submenus. After push_back the iterator is taken again from the end, because push_back may
    // have moved the vector's elements.
    auto known = std::find_if(m_plugins.begin(), m_plugins.end(),
                              [&](const TLmPixiaInfo& info) { return info.FolderName == name; });
    if (known == m_plugins.end()) {
        TLmPixiaInfo info;
        info.FolderName = name;
        info.FilterMenu = filterRoot->addMenu(QString::fromStdString(name));
        info.OptionMenu = optionRoot->addMenu(QString::fromStdString(name));
        m_plugins.push_back(std::move(info));
        known = std::prev(m_plugins.end());
    }
    TLmPixiaInfo& info = *known;
    for (const std::string& path : pixiaPluginFiles(folder + name)) {
        std::error_code error;
        // weakly_canonical resolves links and ".." as far as the path exists; when it fails, the
        // raw path is the key. The key goes into loaded before the query, so a file that does not
        // load is not tried again from a later folder.
        const std::string canonical = std::filesystem::weakly_canonical(path, error).string();
        if (!loaded.insert(error ? path : canonical).second)
            continue;
        const std::optional<PixiaPluginReport> report = queryPixiaPlugin(path, hostWindow());
        if (!report)
            continue;
        TLmPixiaPluginInfo plugin;
        plugin.DllPath = path;
        plugin.Title = report->title;
        plugin.Version = report->version;
        plugin.HasOption = report->hasOption;
        const QString caption = QString::fromStdString(plugin.Title);
        plugin.FilterItem = info.FilterMenu->addAction(caption);
        // The lambda captures the action pointer, not the record, because the vectors holding the
        // records can reallocate; RunFilter finds the record again by that pointer. receiver is
        // the connection's context, so the connection ends when receiver is destroyed.
        QObject::connect(plugin.FilterItem, &QAction::triggered, receiver,
                         [this, item = plugin.FilterItem] { RunFilter(item); });
        plugin.OptionItem = info.OptionMenu->addAction(caption);
        // Every filter gets an option item, but it can be clicked only when FilterGetTitle
        // reported an option dialog.
        plugin.OptionItem->setEnabled(plugin.HasOption);
        QObject::connect(plugin.OptionItem, &QAction::triggered, receiver,
                         [this, item = plugin.OptionItem] { ShowOption(item); });
        info.Plugins.push_back(std::move(plugin));
    }
}

void PixiaMenus::RunFilter(QAction* sender)
{
    ImageDocument* document = m_host.activeDocument();
    if (document == nullptr)
        return;
    const SelectionRect selection = document->GetSelection();
    // Corners are put in order, so a selection dragged from (30,40) to (10,5) becomes left 10, top
    // 5, right 30, bottom 40; a selection with a negative left or right becomes the whole image.
    const PixiaArea area = normalizedPixiaArea({selection.left, selection.top, selection.right, selection.bottom});

    const TLmPixiaPluginInfo* plugin = nullptr;
    for (const TLmPixiaInfo& folder : m_plugins)
        for (const TLmPixiaPluginInfo& candidate : folder.Plugins)
            if (candidate.FilterItem == sender)
                plugin = &candidate;
    if (plugin == nullptr)
        return;

    // Copies, so the call holds no references into m_plugins while the plug-in runs.
    const std::string path = plugin->DllPath;
    const std::int32_t version = plugin->Version;
    std::optional<common::TNkDIB> result = runPixiaFilter(path, version, document->image(), area,
                                                          m_host.ToolOptions().PixiaPluginOptionDir, hostWindow());
    // Filters see colour only: the picture keeps its alpha as it was when
    // the filter gives back the same size.
    std::vector<std::uint8_t> alpha;
    // The alpha is carried over only when the size is unchanged; otherwise an empty vector goes to
    // AddDocument.
    if (result && result->width() == document->image().width() && result->height() == document->image().height())
        alpha = document->alpha();
    if (result) {
        ImageDocument* made =
            m_host.AddDocument(*result, std::string(), std::string(), kLabelFromHere, -1, std::move(alpha));
        // The new document's history is the source's with the file name added, e.g. "..., filtered
        // by blur.so".
        m_host.SetDocumentHistory(made, document->history() + ", filtered by " +
                                            std::filesystem::path(path).filename().string());
    }
}

void PixiaMenus::ShowOption(QAction* sender)
{
    for (const TLmPixiaInfo& folder : m_plugins)
        for (const TLmPixiaPluginInfo& plugin : folder.Plugins)
            if (plugin.OptionItem == sender) {
                // Only the first item that matches is used, and whether the dialog was shown is
                // not reported.
                showPixiaFilterOption(plugin.DllPath, m_host.ToolOptions().PixiaPluginOptionDir, hostWindow());
                return;
            }
}

} // namespace mosk
