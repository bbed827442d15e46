// The main window's Pixia filter commands: the two plug-in menus, running a
// filter into a new document, the option dialogs and the progress messages
// the filters send while they run.

#include "mosk/documents/document_caption.h"
#include "mosk/documents/tform2.h"
#include "mosk/plugins/pixia_host.h"
#include "mosk/shell/tform1.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>

namespace mosk {

namespace {

// The same callback for the main window: the context is the TForm1 set by pixiaHostWindow(), and
// only PIXIA_WM_USER messages reach PixiaStatusMessage.
intptr_t sendToMainWindow(PixiaHostWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    auto* form = static_cast<TForm1*>(window->context);
    if (form == nullptr || message != PIXIA_WM_USER)
        return 0;
    form->PixiaStatusMessage(wParam, lParam);
    // The filter holds the event loop; show the text now.
    form->statusBar()->repaint();
    return 0;
}

} // namespace

// Filled again on each call; the pointer points into the window and is handed to each plug-in
// call.
PixiaHostWindow* TForm1::pixiaHostWindow()
{
    m_pixiaWindow.size = sizeof(PixiaHostWindow);
    m_pixiaWindow.context = this;
    m_pixiaWindow.send_message = sendToMainWindow;
    return &m_pixiaWindow;
}

// Both root menus are found by their object names. Every subfolder gets its record and two
// submenus, even when none of its files loads.
void TForm1::LoadPixiaPlugins()
{
    auto* filterRoot = findChild<QMenu*>("mainmenu_plugin");
    auto* optionRoot = findChild<QMenu*>("mainmenu_pixiaPluginOp");
    std::string folder = m_toolOptions.PixiaPluginDir;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    PixiaPlugins.clear();

    for (const std::string& name : pixiaSubfolders(folder)) {
        TLmPixiaInfo info;
        info.FolderName = name;
        info.FilterMenu = filterRoot->addMenu(QString::fromStdString(name));
        info.OptionMenu = optionRoot->addMenu(QString::fromStdString(name));
        for (const std::string& path : pixiaPluginFiles(folder + name)) {
            // A file that does not load, or lacks FilterGetTitle or FilterProc, is left out
            // without a message.
            const std::optional<PixiaPluginReport> report = queryPixiaPlugin(path, pixiaHostWindow());
            if (!report)
                continue;
            TLmPixiaPluginInfo plugin;
            plugin.DllPath = path;
            plugin.Title = report->title;
            plugin.Version = report->version;
            plugin.HasOption = report->hasOption;
            const QString caption = QString::fromStdString(plugin.Title);
            plugin.FilterItem = info.FilterMenu->addAction(caption);
            // The action pointer, not the record, is captured, because the records are moved into
            // vectors that can reallocate; the handlers find the record again by that pointer.
            connect(plugin.FilterItem, &QAction::triggered, this,
                    [this, item = plugin.FilterItem] { RunPixiaFilter(item); });
            plugin.OptionItem = info.OptionMenu->addAction(caption);
            plugin.OptionItem->setEnabled(plugin.HasOption);
            connect(plugin.OptionItem, &QAction::triggered, this,
                    [this, item = plugin.OptionItem] { ShowPixiaFilterOption(item); });
            info.Plugins.push_back(std::move(plugin));
        }
        PixiaPlugins.push_back(std::move(info));
    }
}

void TForm1::RunPixiaFilter(QAction* sender)
{
    TForm2* document = activeDocument();
    if (document == nullptr)
        return;
    const SelectionRect selection = document->GetSelection();
    // Corners are put in order, and a selection with a negative left or right means the whole
    // image.
    const PixiaArea area = normalizedPixiaArea({selection.left, selection.top, selection.right, selection.bottom});

    const TLmPixiaPluginInfo* plugin = nullptr;
    for (const TLmPixiaInfo& folder : PixiaPlugins)
        for (const TLmPixiaPluginInfo& candidate : folder.Plugins)
            if (candidate.FilterItem == sender)
                plugin = &candidate;
    if (plugin == nullptr)
        return;

    // Copied, so the call holds no references into PixiaPlugins while the plug-in runs.
    const std::string path = plugin->DllPath;
    const std::int32_t version = plugin->Version;
    std::optional<common::TNkDIB> result =
        runPixiaFilter(path, version, document->image(), area, m_toolOptions.PixiaPluginOptionDir, pixiaHostWindow());
    // The result becomes a new document labelled "from here"; no alpha is passed along with it.
    if (result)
        AddDocument(*result, std::string(), std::string(), kLabelFromHere);
}

void TForm1::ShowPixiaFilterOption(QAction* sender)
{
    for (const TLmPixiaInfo& folder : PixiaPlugins)
        for (const TLmPixiaPluginInfo& plugin : folder.Plugins)
            if (plugin.OptionItem == sender) {
                // Only the first item that matches is used, and the result of the call is not
                // checked.
                showPixiaFilterOption(plugin.DllPath, m_toolOptions.PixiaPluginOptionDir, pixiaHostWindow());
                return;
            }
}

} // namespace mosk
