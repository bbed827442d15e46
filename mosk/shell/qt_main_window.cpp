// SPDX-License-Identifier: MIT
#include "mosk/shell/qt_main_window.h"

#include "common/image/bmp_codec.h"
#include "common/image/count_colors.h"
#include "common/image/image_loader.h"
#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "common/image/rgba_image.h"
#include "common/platform/file_names.h"
#include "common/platform/files.h"
#include "common/plugins/susie_loader.h"
#include "common_qt/image_adapter.h"
#include "mosk/documents/copy_area.h"
#include "mosk/documents/document_caption.h"
#include "mosk/documents/qt_image_document.h"
#include "mosk/documents/qt_picker_dialog.h"
#include "mosk/documents/qt_area_dialog.h"
#include "mosk/documents/qt_property_dialog.h"
#include "ops/kanso_door.h"
#include "ops/picture.h"
#include "mosk/operations/qt_gray_scale_thread.h"
#include "mosk/operations/qt_quant_thread.h"
#include "mosk/operations/qt_resize_thread.h"
#include "mosk/operations/resize_settings.h"
#include "mosk/operations/qt_gray_scale_dialog.h"
#include "mosk/operations/qt_resize_dialog.h"
#include "mosk/operations/qt_quantize_dialog.h"
#include "mosk/output/qt_save_document.h"
#include "mosk/output/qt_unique_png_thread.h"
#include "mosk/output/qt_chunk_dialog.h"
#include "mosk/scanner/qt_scanner.h"
#include "mosk/shell/about_text.h"
#include "mosk/shell/qt_icons.h"
#include "mosk/shell/qt_tool_options_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>

namespace mosk {

namespace {

// Name of a dynamic property set on tool buttons. When the pointer enters a widget that has it,
// eventFilter shows its text in the status bar.
constexpr const char* kStatusHintProperty = "statusHint";

// A path that does not exist is ignored without any message. An executable file is started
// detached with no arguments. Anything else, such as a document or a folder, is handed to the
// desktop's default handler as a local file URL.
void defaultLaunch(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    if (!info.exists())
        return;
    if (info.isFile() && info.isExecutable())
        QProcess::startDetached(file, {});
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

QString q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// The order of construction matters. buildMenus creates the recent-file items and their separator,
// which FormCreate fills through refreshRecentMenu. The dialogs created last are first needed by
// FormShow, which runs on the first show.
MainWindow::MainWindow(MoskEnvironment environment, QWidget* parent)
    : QMainWindow(parent), m_env(std::move(environment)), m_plugIns(std::make_unique<common::SusieLoader>()),
      m_openFilter(common::kOpenDialogFilter)
{
    // A launcher supplied by the environment is kept; only a missing one is replaced with
    // defaultLaunch.
    if (!m_env.launch)
        m_env.launch = defaultLaunch;
    setObjectName("MainWindow");
    setWindowTitle("Pavona");

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolPanel = new QWidget(central);
    toolPanel->setObjectName("Panel_toolbar");
    toolPanel->setFixedHeight(33);
    buildToolbars(toolPanel);
    column->addWidget(toolPanel);

    auto* tabPanel = new QWidget(central);
    tabPanel->setObjectName("Panel_tab");
    tabPanel->setFixedHeight(20);
    // buildTabStrip may raise this panel above the 20 pixels set here if the tab font needs more
    // height.
    buildTabStrip(tabPanel);
    column->addWidget(tabPanel);

    m_mdiArea = new QMdiArea(central);
    m_mdiArea->setObjectName("MDIClient");
    m_mdiArea->setBackground(palette().color(QPalette::Dark));
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Activating a sub-window updates the view label and keeps the tab strip's selection in step
    // with the workspace.
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &MainWindow::onSubWindowActivated);
    // The viewport's Resize events reach eventFilter, which lets each document fit itself to the
    // new size.
    m_mdiArea->viewport()->installEventFilter(this);
    // A stretch of 1 gives the workspace all the height the two fixed panels leave over.
    column->addWidget(m_mdiArea, 1);
    setCentralWidget(central);

    statusBar()->setObjectName("StatusBar1");
    statusBar()->setSizeGripEnabled(true);
    m_statusLabel = new QLabel(statusBar());
    m_statusLabel->setObjectName("StatusBar1_text");
    statusBar()->addWidget(m_statusLabel, 1);
    // The active document's zoom, the pixel under the pointer and the
    // selection's size.
    m_viewLabel = new QLabel(statusBar());
    m_viewLabel->setObjectName("StatusBar1_view");
    statusBar()->addPermanentWidget(m_viewLabel);

    buildMenus();
    FormCreate();
    createDialogs();
}

// Jobs are disconnected from this window before Terminate is called, so their finished handler in
// startJob never runs against a half-destroyed window. They are deleted directly because the event
// loop will not run again to carry out a deleteLater.
MainWindow::~MainWindow()
{
    // A job still running is stopped and waited for; the steps it runs on
    // this thread are served meanwhile, and its end handler no longer
    // reaches this window.
    for (TJob* job : {m_quantJob.data(), m_grayJob.data(), m_resizeJob.data()}) {
        if (job != nullptr) {
            disconnect(job, nullptr, this, nullptr);
            job->Terminate();
            // The job is polled every 10 milliseconds while the event loop is pumped, and there is
            // no time limit: destruction waits as long as the job takes.
            while (!job->wait(10))
                QCoreApplication::processEvents();
            delete job;
        }
    }
    // One-button saves are not stopped: each finishes its file.
    for (const QPointer<TJob>& save : m_uniqueSaves) {
        if (TJob* job = save.data()) {
            disconnect(job, nullptr, this, nullptr);
            while (!job->wait(10))
                QCoreApplication::processEvents();
            delete job;
        }
    }
    // Children outlive this part of the object; their signals must not
    // reach it while the base classes tear them down.
    disconnect(m_mdiArea, nullptr, this, nullptr);
    // documents() can still list the sub-windows at this point, since the workspace is not yet
    // gone.
    for (ImageDocument* document : documents())
        disconnect(document, nullptr, this, nullptr);
}

// ---------------------------------------------------------------- layout

QToolButton* MainWindow::addToolButton(QToolBar* bar, const char* name, const QString& hint, const QString& icon,
                                   const QString& statusText, bool enabled, void (MainWindow::*handler)())
{
    auto* button = new QToolButton(bar);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setIcon(toolbarIcon(icon));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(27, 26);
    button->setAutoRaise(true);
    button->setEnabled(enabled);
    // A button given empty status text gets no property, so hovering over it leaves the status bar
    // as it is.
    if (!statusText.isEmpty())
        button->setProperty(kStatusHintProperty, statusText);
    // The window filters this button's events so that the Enter event can show the status hint.
    button->installEventFilter(this);
    // The handler is a pointer to a member function, called through a lambda that drops the
    // clicked() argument. A null handler gives a button with no click action.
    if (handler != nullptr)
        connect(button, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
    bar->addWidget(button);
    return button;
}

void MainWindow::buildToolbars(QWidget* panel)
{
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);

    m_toolBarMain = new QToolBar(panel);
    m_toolBarMain->setObjectName("ToolBar_main");
    m_toolBarMain->setIconSize(QSize(20, 20));
    m_toolBarMain->setMovable(false);
    auto* bar = m_toolBarMain;
    addToolButton(bar, "ToolButton_open", "Open", "open", "Open", true, &MainWindow::O1Click);
    auto* save = addToolButton(bar, "ToolButton_save", "Save", "save", "Save", false, &MainWindow::ToolButton_saveClick);
    auto* unique = addToolButton(bar, "ToolButton_saveUniquePNG",
                                 "Save as a PNG Image with a automatical unique Filename", "saveUnique",
                                 "save a new PNG Image file with an unique filename", false,
                                 &MainWindow::menuitem_saveUniqueNameClick);
    addToolButton(bar, "ToolButton_TWAIN", "open TWAIN", "twain", "open TWAIN", true, &MainWindow::ToolButton_TWAINClick);
    bar->addSeparator();
    auto* copy = addToolButton(bar, "ToolButton_copy", "Copy", "copy", "Copy", false, &MainWindow::ToolButton_copyClick);
    addToolButton(bar, "ToolButton_paste", "Paste", "paste", "Paste", true, &MainWindow::ToolButton_pasteClick);
    bar->addSeparator();
    auto* zoomIn = addToolButton(bar, "ToolButton_largesize", "Zoom in", "zoomIn", "Zoom in", false,
                                 &MainWindow::ToolButton_largesizeClick);
    auto* zoomOut = addToolButton(bar, "ToolButton_smallsize", "Zoom out", "zoomOut", "Zoom out", false,
                                  &MainWindow::ToolButton_smallsizeClick);
    auto* orig = addToolButton(bar, "ToolButton_origsize", "Original size", "origSize", "Original size", false,
                               &MainWindow::ToolButton_origsizeClick);
    bar->addSeparator();
    auto* quant = addToolButton(bar, "ToolButton_execute", "Quantize", "quantize", "Quantize", false,
                                &MainWindow::reducecolorClick);
    auto* gray = addToolButton(bar, "ToolButton_GrayScale", "Gray-scale", "gray", "Gray-scale", false,
                               &MainWindow::ToolButton_GrayScaleClick);
    auto* fc = addToolButton(bar, "ToolButton_FCCopy", "Fullcolor duplication", "fullColor",
                             "Fullcolor Duplication", false, &MainWindow::ToolButton_FCCopyClick);
    auto* resize = addToolButton(bar, "ToolButton_resize", "resize", "resize", "Resize", false,
                                 &MainWindow::ToolButton_resizeClick);
    auto* trim = addToolButton(bar, "ToolButton_trim", "triming", "trim", "Triming", false,
                               &MainWindow::ToolButton_trimClick);
    bar->addSeparator();
    addToolButton(bar, "ToolButton_ToolOption", "Tool Option", "toolOption", QString(), true,
                  &MainWindow::MenuItem_ToolOptionClick);
    // These buttons are switched on and off together by SetDocumentCommandsEnabled. Open, TWAIN,
    // Paste and Tool Option are left out, so they stay usable with no document open.
    m_documentCommands = {trim, resize, quant, gray, save, copy, zoomIn, orig, zoomOut, fc, unique};

    // This second bar takes the main bar's place while a job runs. EnterBusyState and JobFinished
    // swap the two and toggle its stop button by object name.
    m_toolBarExecuting = new QToolBar(panel);
    m_toolBarExecuting->setObjectName("ToolBar_excuting");
    m_toolBarExecuting->setIconSize(QSize(20, 20));
    m_toolBarExecuting->setMovable(false);
    addToolButton(m_toolBarExecuting, "ToolButton_stop", "Cancel", "stop", "Cancel", false,
                  &MainWindow::ToolButton_stopClick);
    m_progressBar = new QProgressBar(m_toolBarExecuting);
    m_progressBar->setObjectName("ProgressBar1");
    m_progressBar->setFixedWidth(113);
    // ShowJobProgress passes positions in this 0..1000 range. JobFinished resets the bar to 0.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_toolBarExecuting->addWidget(m_progressBar);
    m_toolBarExecuting->hide();

    row->addWidget(m_toolBarMain);
    row->addWidget(m_toolBarExecuting);
    row->addStretch(1);
}

QAction* MainWindow::addMenuItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut,
                             bool enabled, void (MainWindow::*handler)())
{
    auto* action = new QAction(caption, menu);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        // With the window context, a shortcut works anywhere in the main window, even when its
        // menu is closed.
        action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setEnabled(enabled);
    if (handler != nullptr)
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    menu->addAction(action);
    return action;
}

void MainWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    auto makeMenu = [&](const char* name, const QString& caption) {
        QMenu* menu = bar->addMenu(caption);
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(QString(name) + "_action");
        return menu;
    };

    QMenu* file = makeMenu("N1", "File(&F)");
    addMenuItem(file, "O1", "Open(&O)", QKeySequence("Ctrl+O"), true, &MainWindow::O1Click);
    auto* a1 = addMenuItem(file, "A1", "Save as a new file(&A)", QKeySequence("Ctrl+S"), false,
                           &MainWindow::ToolButton_saveClick);
    auto* uniqueItem = addMenuItem(file, "menuitem_saveUniqueName", "Save as an auto-unique-name PNG(&U)",
                                   QKeySequence("Ctrl+Alt+S"), false, &MainWindow::menuitem_saveUniqueNameClick);
    file->addSeparator()->setObjectName("N5");
    addMenuItem(file, "MENUITEM_OPENTWAIN", "OPEN TWAIN (&T)", QKeySequence("Ctrl+Alt+T"), true,
                &MainWindow::ToolButton_TWAINClick);
    m_recentSeparator = file->addSeparator();
    m_recentSeparator->setObjectName("N3");
    m_recentSeparator->setVisible(false);
    // There are RecentFiles::kCount placeholder items, named "N01", "N11" and so on. Each stays
    // hidden until refreshRecentMenu finds an entry for it. The item passes itself to N01Click,
    // which reads the file name back from its caption.
    for (int k = 0; k < RecentFiles::kCount; ++k) {
        auto* item = new QAction(QStringLiteral("%1 ").arg(k), file);
        item->setObjectName(QStringLiteral("N%1").arg(k) + "1");
        item->setVisible(false);
        connect(item, &QAction::triggered, this, [this, item] { N01Click(item); });
        file->addAction(item);
        m_recentItems[k] = item;
    }
    file->addSeparator()->setObjectName("N2");
    // The item is created without a handler and then connected to close() through its object name,
    // so quitting from the menu goes through closeEvent.
    addMenuItem(file, "x1", "end(&x)", QKeySequence(), true, nullptr);
    connect(findChild<QAction*>("x1"), &QAction::triggered, this, &QWidget::close);

    QMenu* edit = makeMenu("E1", QStringLiteral("Edit（&E）"));
    auto* quant = addMenuItem(edit, "reducecolor", QStringLiteral("Quantize（&R）"), QKeySequence("Ctrl+R"), false,
                              &MainWindow::reducecolorClick);
    auto* gray = addMenuItem(edit, "menuitem_grayscale", "Gray-scale(&G)", QKeySequence("Ctrl+G"), false,
                             &MainWindow::ToolButton_GrayScaleClick);
    auto* full = addMenuItem(edit, "menuitem_Fullcolor", "Fullcolor Duplication(&F)", QKeySequence("Ctrl+F"), false,
                             &MainWindow::ToolButton_FCCopyClick);
    addMenuItem(edit, "reduce_cancel", "stop(&L)", QKeySequence("Ctrl+E"), false, &MainWindow::ToolButton_stopClick);
    edit->addSeparator()->setObjectName("N4");
    auto* copy = addMenuItem(edit, "imagecopy", "Copy(&C)", QKeySequence("Ctrl+C"), false,
                             &MainWindow::ToolButton_copyClick);
    addMenuItem(edit, "imagepaste", "Paste(&P)", QKeySequence("Ctrl+V"), true, &MainWindow::ToolButton_pasteClick);

    QMenu* view = makeMenu("MainMenu_VIEW", "View(&V)");
    auto* zoomIn = addMenuItem(view, "MenuItem_ZOOMIN", "Zoom-in( &I )", QKeySequence("Ctrl+Alt+I"), false,
                               &MainWindow::ToolButton_largesizeClick);
    auto* zoomOut = addMenuItem(view, "MenuItem_ZoomOut", "Zoom-out( &O )", QKeySequence("Ctrl+Alt+O"), false,
                                &MainWindow::ToolButton_smallsizeClick);
    auto* orig = addMenuItem(view, "MenuItem_OriginSize", "Original Size(&A)", QKeySequence("Ctrl+Alt+K"), false,
                             &MainWindow::ToolButton_origsizeClick);
    auto* fit = addMenuItem(view, "MenuItem_FitInWindow", "Fit in window(&W)", QKeySequence("Ctrl+Alt+W"), false,
                            &MainWindow::MenuItem_FitInWindowClick);
    view->addSeparator()->setObjectName("N_background");
    addMenuItem(view, "MenuItem_BackgroundColour", "Background colour for transparency(&B)...", QKeySequence(), true,
                &MainWindow::MenuItem_BackgroundColourClick);
    addMenuItem(view, "MenuItem_Checkerboard", "Checkerboard background(&C)", QKeySequence(), true,
                &MainWindow::MenuItem_CheckerboardClick);
    // The usual keys beside the original ones: Ctrl++ (and Ctrl+=), Ctrl+-,
    // Ctrl+0.
    zoomIn->setShortcuts({QKeySequence("Ctrl+Alt+I"), QKeySequence(Qt::CTRL | Qt::Key_Plus),
                          QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    zoomOut->setShortcuts({QKeySequence("Ctrl+Alt+O"), QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    orig->setShortcuts({QKeySequence("Ctrl+Alt+K"), QKeySequence(Qt::CTRL | Qt::Key_0)});

    // These two menus start empty. LoadPixiaPlugins finds them by these object names and fills
    // them.
    makeMenu("mainmenu_plugin", "Pixia-Plugin(&P)");
    makeMenu("mainmenu_pixiaPluginOp", "Pixia-Plugin option(&Q)");

    QMenu* tools = makeMenu("Mainmenu_Tools", "Tools(&T)");
    addMenuItem(tools, "MenuItem_Kordo", "&Kordo", QKeySequence(), true, &MainWindow::MenuItem_KordoClick);
    addMenuItem(tools, "Menuitem_OptiPNG", "&SifterPNG", QKeySequence(), true, &MainWindow::Menuitem_OptiPNGClick);

    QMenu* help = makeMenu("Mainmenu_Help", "Help(&H)");
    addMenuItem(help, "MenuItem_HelpFile", "Open a Help-file (&O)", QKeySequence("F1"), true,
                &MainWindow::MenuItem_HelpFileClick);
    addMenuItem(help, "MenuItem_ToolOption", "Tool Option (&T)", QKeySequence("Ctrl+T"), true,
                &MainWindow::MenuItem_ToolOptionClick);
    help->addSeparator()->setObjectName("N6_separator");
    addMenuItem(help, "MenuItem_VerInf", "About this program(&A)", QKeySequence(), true,
                &MainWindow::MenuItem_VerInfClick);

    // These menus are hidden while a job runs. The Tools menu and the two filter menus are not in
    // this list.
    m_mainMenus = {file->menuAction(), edit->menuAction(), view->menuAction(), help->menuAction()};
    // The menu counterparts of m_documentCommands, switched together with them.
    m_documentMenuCommands = {quant, gray, a1, copy, zoomOut, zoomIn, orig, fit, full, uniqueItem};

    // The documents' context menu, shared by the tabs and the documents.
    m_popupTab = new QMenu(this);
    m_popupTab->setObjectName("PopupMenu_tab");
    addMenuItem(m_popupTab, "PopupMenuItem_copy", "&Copy", QKeySequence(), true, &MainWindow::ToolButton_copyClick);
    addMenuItem(m_popupTab, "PopupMenuItem_moveorigin", "&Move the origin", QKeySequence(), true,
                &MainWindow::PopupMenuItem_moveoriginClick);
    addMenuItem(m_popupTab, "PopupMenuItem_save", "&Save as a new file", QKeySequence(), true,
                &MainWindow::ToolButton_saveClick);
    addMenuItem(m_popupTab, "popMenuItem_selectArea", "Select &Area", QKeySequence(), true,
                &MainWindow::popMenuItem_selectAreaClick);
    addMenuItem(m_popupTab, "PopmenuItem_ColorCount", "Count Color (&W)", QKeySequence("Ctrl+P"), true,
                &MainWindow::PopmenuItem_ColorCountClick);
    addMenuItem(m_popupTab, "PopmenuItem_property", "&Property", QKeySequence(), true,
                &MainWindow::PopmenuItem_propertyClick);
    addMenuItem(m_popupTab, "PopupMenuItem_close", "C&lose", QKeySequence("Ctrl+W"), true,
                &MainWindow::PopupMenuItem_closeClick);
    addActions(m_popupTab->actions());  // their shortcuts act anywhere in the window

    m_popupForm1 = new QMenu(this);
    m_popupForm1->setObjectName("PopupMenu_form1");
    addMenuItem(m_popupForm1, "PopupMenuItem_paste", "&Paste", QKeySequence(), true, &MainWindow::ToolButton_pasteClick);
    // A right click on the empty workspace shows the paste menu. exec() blocks until the menu
    // closes.
    m_mdiArea->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_mdiArea, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_popupForm1->exec(m_mdiArea->mapToGlobal(pos)); });
}

void MainWindow::buildTabStrip(QWidget* panel)
{
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabBar(panel);
    m_tabs->setObjectName("TabControl_children");
    m_tabs->setDocumentMode(true);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setElideMode(Qt::ElideNone);
    // The window filters this tab bar's events, and eventFilter takes over every mouse press on
    // it.
    m_tabs->installEventFilter(this);
    row->addWidget(m_tabs);
    row->addStretch(1);
    // The strip is 20 pixels high unless the font needs more: the style
    // draws inactive tabs lower, and a lower line of their captions (an
    // underscore, g, p, y) would be cut off.
    {
        // The blocker keeps the temporary tabs from sending currentChanged. Two tabs are added so
        // that one of them is drawn as inactive when the size hint is measured.
        const QSignalBlocker blocker(m_tabs);
        m_tabs->addTab(QStringLiteral("Xgpy_"));
        m_tabs->addTab(QStringLiteral("Xgpy_"));
        // Whichever is larger is kept: the height already set on the panel or the height the tabs
        // need.
        panel->setFixedHeight(std::max(panel->height(), m_tabs->sizeHint().height()));
        m_tabs->removeTab(1);
        m_tabs->removeTab(0);
    }
}

void MainWindow::createDialogs()
{
    m_quantizeDialog = new QuantizeDialog(this);
    m_grayScaleDialog = new GrayScaleDialog(this);
    m_pickerDialog = new PickerDialog(this);
    m_toolOptionsDialog = new ToolOptionsDialog(this);
    m_areaDialog = new AreaDialog(this);
    m_resizeDialog = new ResizeDialog(this);
    // The choosers translate between QString and std::string. A cancelled prompt becomes
    // std::nullopt in every case.
    m_toolOptionsDialog->setFolderChooser([this](const QString& current) -> std::optional<QString> {
        auto folder = prompts().chooseFolder("", current.toStdString());
        if (!folder)
            return std::nullopt;
        return q(*folder);
    });
    m_toolOptionsDialog->setFileChooser([this](const QString& filter, const QString& current) -> std::optional<QString> {
        common::FileDialogRequest request;
        request.filter = filter.toStdString();
        request.initialPath = current.toStdString();
        auto file = prompts().chooseOpenFile(request);
        if (!file)
            return std::nullopt;
        return q(file->path);
    });
    m_pickerDialog->setColourDialog([this](std::uint32_t initial) { return prompts().pickColour(initial); });
    // With no active document there is no image to pick from, so the resize dialog gets no colour.
    m_resizeDialog->setColourPicker([this]() -> std::optional<std::uint32_t> {
        ImageDocument* document = activeDocument();
        if (document == nullptr)
            return std::nullopt;
        m_pickerDialog->LoadPickerImage(document->image());
        if (m_pickerDialog->exec() != QDialog::Accepted)
            return std::nullopt;
        return m_pickerDialog->color();
    });
    m_quantizeDialog->setPaletteFileChooser([this]() -> std::optional<std::string> {
        common::FileDialogRequest request;
        // The filter is written as "description|pattern".
        request.filter = "Windows Bitmap File (*.bmp)|*.bmp";
        auto file = prompts().chooseOpenFile(request);
        if (!file)
            return std::nullopt;
        return file->path;
    });
    m_quantizeDialog->setNotify([this](const std::string& text) { prompts().notify(text); });
    // A swatch click passes the swatch's index, and Shape_freecolor00MouseDown stores the picked
    // colour at that index.
    connect(m_quantizeDialog, &QuantizeDialog::freeColorSwatchClicked, this, &MainWindow::Shape_freecolor00MouseDown);
    connect(m_toolOptionsDialog, &ToolOptionsDialog::toolOptionAccepted, this,
            [this](const TLmToolOption& options) {
                // The background is chosen from the View menu, not the dialog.
                const std::int32_t background = m_toolOptions.AlphaBackground;
                // The folders are compared before m_toolOptions is overwritten. After the
                // assignment, the old value would be lost.
                const bool pixiaMoved = options.PixiaPluginDir != m_toolOptions.PixiaPluginDir;
                m_toolOptions = options;
                m_toolOptions.AlphaBackground = background;
                // A new filter folder takes effect at once, no restart.
                if (pixiaMoved) {
                    LoadPixiaPlugins();
                    statusBar()->showMessage(
                        QStringLiteral("Pixia filters: %1 loaded from %2 and the installed folders")
                            .arg(m_pixia.PluginCount())
                            .arg(q(m_toolOptions.PixiaPluginDir)),
                        8000);
                }
            });
}

// ---------------------------------------------------------------- start and end

void MainWindow::FormCreate()
{
    // Dropped files are accepted by dragEnterEvent and opened by dropEvent.
    setAcceptDrops(true);
    common::IniFile ini(m_env.iniPath);
    // The window's current size is the default for any side the file does not give.
    ViewSetting view = readViewSetting(ini, width(), height());
    // With no primary screen, the frame is used exactly as it was read.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableVirtualGeometry();
        view = FitViewToDesktop(view, {desktop.left(), desktop.top(), desktop.width(), desktop.height()});
    }
    setGeometry(view.left, view.top, view.width, view.height);
    // The maximized state is added after setGeometry, so normalGeometry() keeps the restored
    // frame. FormDestroy writes that frame back.
    if (view.zoomed)
        setWindowState(windowState() | Qt::WindowMaximized);
    m_recent = RecentFiles::read(ini);
    refreshRecentMenu();
    // Changing the current folder does not affect command-line names: FormShow resolves them
    // against workingDir or programDir explicitly.
    QDir::setCurrent(q(m_env.programDir));
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // FormShow runs on the first show only, not every time the window is shown again after being
    // minimized or hidden.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void MainWindow::FormShow()
{
    // The settings file is read again here, separately from FormCreate's reading.
    common::IniFile ini(m_env.iniPath);
    // Too large to be settings: the defaults, and the file is left alone.
    if (ini.loadError())
        prompts().notify(ini.loadError()->message);
    m_quantizeDialog->setSettings(readQuantSettings(ini));

    const ToolOptionDefaults defaults = toolOptionDefaults(m_env.programDir, common::userFoldersFromEnvironment());
    TLmToolOption read = readToolOption(ini, defaults);
    // The filters' own option folder of an installed program is the user's:
    // made on first start, so that filters can keep their options.
    if (read.PixiaPluginOptionDir == defaults.pixiaOptionDir && !defaults.pixiaOptionDir.empty() &&
        !common::directoryExists(defaults.pixiaOptionDir)) {
        std::error_code ignored;
        std::filesystem::create_directories(defaults.pixiaOptionDir, ignored);
    }
    // A configured loader folder that does not exist falls back to "spi/" inside the program
    // folder. The fallback is used without checking that it exists.
    if (!common::directoryExists(read.SpiDirectory))
        read.SpiDirectory = m_env.programDir + "spi/";
    m_toolOptionsDialog->setToolOption(read);
    // Values with a control range come back as the controls hold them.
    const TLmToolOption shown = m_toolOptionsDialog->toolOptionFromControls();
    m_toolOptions = read;
    m_toolOptions.TiffCompress = shown.TiffCompress;
    m_toolOptions.TiffZipLevel = shown.TiffZipLevel;
    m_toolOptions.PNGCompress = shown.PNGCompress;
    m_toolOptions.PNGCompress1Button = shown.PNGCompress1Button;
    m_toolOptions.ActiveTab = shown.ActiveTab;
    // This rate is always reset to 0, whatever the file held.
    m_toolOptions.JPEG2000Rate = 0;

    m_resizeDialog->setMethodIndex(readResizeMethod(ini));

    std::string spiFolder = m_toolOptions.SpiDirectory;
    // A trailing slash is added so that loadFolder always gets a folder path. An empty setting is
    // left empty.
    if (!spiFolder.empty() && spiFolder.back() != '/')
        spiFolder += '/';
    int spiPlugins = m_plugIns->loadFolder(spiFolder);
    for (const std::string& folder : m_env.installedSpiFolders)
        spiPlugins += m_plugIns->loadFolder(folder);
    // Plug-in entries are added to the dialog filter only when at least one plug-in loaded. They
    // follow the built-in entries, which is how O1Click tells the two kinds apart by index.
    if (spiPlugins > 0)
        m_openFilter = std::string(common::kOpenDialogFilter) + m_plugIns->dialogFilterEntries();
    LoadPixiaPlugins();

    // Relative names are the starting folder's, as with every program.
    const QDir base(q(m_env.workingDir.empty() ? m_env.programDir : m_env.workingDir));
    std::vector<std::string> failures;
    for (const QString& argument : m_env.commandLineFiles) {
        // An absolute argument ignores base. Only relative names are resolved against it.
        const QFileInfo info(base, argument);
        if (info.isFile())
            openImageFile(info.absoluteFilePath().toStdString(), RecentUpdate::AddNewest, ReadVia::PlugInLoader,
                          &failures);
        else
            failures.push_back(argument.toStdString() + ": " + (info.exists() ? "not a file" : "no such file"));
    }
    // Files opened here are added to the recent list; failures are reported but not added.
    reportOpenFailures(failures);
}

// True for documents made in the program, pasted from the clipboard or scanned. A document opened
// from a file carries its file name as its label, so it never counts as unsaved.
bool MainWindow::isUnsavedResult(const ImageDocument* document)
{
    const std::string& label = document->label();
    return label == kLabelFromHere || label == kLabelFromClipboard || label == kLabelFromTwain;
}

bool MainWindow::confirmCloseDocument(ImageDocument* document)
{
    // With the option off, or for a document that came from a file, the document closes without a
    // question.
    if (!m_toolOptions.AskSaveResults || !isUnsavedResult(document))
        return true;
    const std::string what = "\"" + document->label() + "\" (" + std::to_string(document->image().width()) + " x " +
                             std::to_string(document->image().height()) + ")";
    switch (prompts().messageBox("Pavona", what + " has not been saved. Save it before closing?",
                                 common::PromptButtons::YesNoCancel)) {
    case common::PromptAnswer::No:
        return true;
    case common::PromptAnswer::Yes:
        // After a successful save the label names the file, so isUnsavedResult turns false. A
        // cancelled or failed save leaves it true, and the document stays open.
        SaveDocumentAs(*this, document);
        // Saved, the caption names the file; a cancelled save keeps it open.
        return !isUnsavedResult(document);
    // Cancel, or any other answer, keeps both the document and the window open.
    default:
        return false;
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A running job is asked to stop first; the window closes when it ends.
    if (jobRunning()) {
        // The handler that startJob attached to the job sees this flag and calls close() again
        // once no job is running.
        m_closeAfterJob = true;
        ToolButton_stopClick();
        event->ignore();
        return;
    }
    // Results not saved are offered for saving, each once.
    if (!m_quitting) {
        // The first document whose question is cancelled stops the whole close. Documents saved
        // before that point stay saved.
        for (ImageDocument* document : documents())
            if (!confirmCloseDocument(document)) {
                event->ignore();
                return;
            }
        // From here on, each document's close guard passes without asking again while the base
        // class closes the sub-windows.
        m_quitting = true;
    }
    FormDestroy();
    event->accept();
}

void MainWindow::reportSettingsWriteFailure(const common::Error& error)
{
    // An empty settings path gets a generic name in the message instead of a file name.
    const std::string file = m_env.iniPath.empty() ? std::string("The settings") : "The settings file " + m_env.iniPath;
    prompts().messageBox("settings attention", file + " cannot be written.\n" + error.message,
                         common::PromptButtons::Ok);
}

void MainWindow::FormDestroy()
{
    // The guard makes sure the settings are written only once, however many times this is called.
    if (m_destroyed)
        return;
    m_destroyed = true;

    // The dialogs write first, in the reverse order of their creation.
    if (auto written = writeResizeMethod(m_env.iniPath, m_resizeDialog->methodIndex()); !written)
        reportSettingsWriteFailure(written.error());
    {
        common::IniFile ini(m_env.iniPath);
        if (auto written = writeQuantSettings(ini, m_quantizeDialog->settings()); !written)
            reportSettingsWriteFailure(written.error());
    }

    common::IniFile ini(m_env.iniPath);
    ViewSetting view;
    view.zoomed = isMaximized();
    // When the window is maximized, the restored frame is saved instead of the screen-filling one,
    // so the next start can restore both states.
    const QRect bounds = view.zoomed ? normalGeometry() : geometry();
    view.left = bounds.left();
    view.top = bounds.top();
    view.width = bounds.width();
    view.height = bounds.height();
    // The writes are chained: the first failure skips the rest, and only that one error is
    // reported.
    common::Result<void> written = writeToolOptionPaths(ini, m_toolOptions);
    if (written)
        written = writeViewSetting(ini, view);
    if (written)
        written = writeToolOptionValues(ini, m_toolOptions);
    if (written)
        written = m_recent.write(ini);
    if (!written)
        reportSettingsWriteFailure(written.error());
}

// ---------------------------------------------------------------- command state

void MainWindow::SetDocumentCommandsEnabled(bool enabled)
{
    // These lists do not include the stop button or the menu's stop item; those follow the busy
    // state instead.
    for (QWidget* w : m_documentCommands)
        w->setEnabled(enabled);
    for (QAction* a : m_documentMenuCommands)
        a->setEnabled(enabled);
}

void MainWindow::SetMainMenusVisible(bool visible)
{
    for (QAction* menu : m_mainMenus)
        menu->setVisible(visible);
}

void MainWindow::EnterBusyState()
{
    // While m_busy is set, the open, quantize, gray-scale, resize and full-colour commands do
    // nothing.
    m_busy = true;
    findChild<QToolButton*>("ToolButton_stop")->setEnabled(true);
    findChild<QAction*>("reduce_cancel")->setEnabled(true);
    m_toolBarExecuting->show();
    m_toolBarMain->hide();
    SetMainMenusVisible(false);
}

void MainWindow::JobFinished()
{
    // Called from each job's finished handler, whether the job completed or was stopped. It undoes
    // EnterBusyState step by step.
    setStatusText("100 %");
    m_progressBar->setValue(0);
    findChild<QToolButton*>("ToolButton_stop")->setEnabled(false);
    findChild<QAction*>("reduce_cancel")->setEnabled(false);
    m_toolBarMain->show();
    m_toolBarExecuting->hide();
    SetMainMenusVisible(true);
    m_busy = false;
}

void MainWindow::reduce_cancelClick()
{
    ToolButton_stopClick();
}

void MainWindow::ToolButton_stopClick()
{
    // Every running job is asked to stop; this does not wait for any of them. stopRequested is
    // then sent to whatever is connected to it.
    for (TJob* job : {m_quantJob.data(), m_grayJob.data(), m_resizeJob.data()})
        if (job != nullptr)
            job->Terminate();
    emit stopRequested();
}

bool MainWindow::jobRunning() const
{
    // A handle becomes null when its job is deleted or when startJob's handler clears it, so a job
    // counts as running until its finished signal has been handled.
    return !m_quantJob.isNull() || !m_grayJob.isNull() || !m_resizeJob.isNull();
}

void MainWindow::ShowJobProgress(int position, int percent)
{
    m_progressBar->setValue(position);
    // repaint() draws the bar at once instead of waiting for the next pass of the event loop.
    m_progressBar->repaint();
    setStatusText(" " + QString::number(percent) + " %");
}

void MainWindow::startJob(TJob* job, QPointer<TJob>& handle)
{
    // handle is a member QPointer that the handler captures by reference. It stays valid for as
    // long as this window exists.
    handle = job;
    // The end-of-job handler runs on this thread once the work has returned,
    // however it returned; the job object goes after it.
    connect(job, &QThread::finished, this, [this, job, &handle] {
        // The handle is cleared only if it still points to this job.
        if (handle == job)
            handle = nullptr;
        JobFinished();
        job->deleteLater();
        if (m_closeAfterJob && !jobRunning())
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    job->start();
}

void MainWindow::reducecolorClick()
{
    // Only one of the three jobs can run at a time, and none runs without an active document.
    if (jobRunning() || m_busy || activeDocument() == nullptr)
        return;
    startJob(new TQuantThread(*this, this), m_quantJob);
}

void MainWindow::Shape_freecolor00MouseDown(int index)
{
    ImageDocument* document = activeDocument();
    if (document == nullptr)
        return;
    // The picker dialog is shown with the active image; a cancelled pick leaves the swatch
    // unchanged.
    m_pickerDialog->LoadPickerImage(document->image());
    if (m_pickerDialog->exec() == QDialog::Accepted)
        m_quantizeDialog->setFreeColor(index, m_pickerDialog->color());
}

void MainWindow::ToolButton_resizeClick()
{
    ImageDocument* document = activeDocument();
    if (jobRunning() || m_busy || document == nullptr)
        return;
    // The angle proposed is the slope of the selection's diagonal.
    const SelectionRect sel = document->GetSelection();
    long double degrees = 0;
    // A selection 4 pixels or less on either side proposes 0 degrees. Otherwise the result is the
    // absolute slope in 0..90 degrees: for example, left 0, right 100, top 0, bottom 50 gives
    // atan(0.5), which is about 26.57 degrees.
    if (!sel.isNone() && std::abs(sel.right - sel.left) > 4 && std::abs(sel.bottom - sel.top) > 4)
        degrees = std::atan(std::fabs(static_cast<long double>(sel.top - sel.bottom) / (sel.right - sel.left))) *
                  180 / std::numbers::pi_v<long double>;
    m_resizeDialog->proposeRotation(degrees);
    // The rotation is proposed before the job is created, so the job starts with that angle
    // already in the resize dialog.
    startJob(new TLmResizeThread(*this, this), m_resizeJob);
}

void MainWindow::MenuItem_KordoClick()
{
    // A fresh dialog each time: nothing is kept from one use to the next.
    ChunkDialog dialog(prompts(), this);
    dialog.exec();
}

void MainWindow::ToolButton_saveClick()
{
    // A null active document is passed through to SaveDocumentAs as it is.
    SaveDocumentAs(*this, activeDocument());
}

void MainWindow::menuitem_saveUniqueNameClick()
{
    if (activeDocument() == nullptr)
        return;
    // Finished saves have already deleted themselves and left null pointers, which are pruned
    // here. These saves are not limited by jobRunning, so several can run at once and alongside
    // the other jobs.
    std::erase_if(m_uniqueSaves, [](const QPointer<TJob>& job) { return job.isNull(); });
    auto* job = new TLmUniquePNGThread(*this, this);
    m_uniqueSaves.emplace_back(job);
    // The job deletes itself when it ends. Its QPointer in m_uniqueSaves then turns null, which is
    // what the destructor and the pruning above rely on.
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->start();
}

void MainWindow::ToolButton_GrayScaleClick()
{
    // One job at a time: the commands do nothing while one runs.
    if (jobRunning() || m_busy || activeDocument() == nullptr)
        return;
    startJob(new TGrayScaleThread(*this, this), m_grayJob);
}

QString MainWindow::statusText() const
{
    return m_statusLabel->text();
}

void MainWindow::setStatusText(const QString& text)
{
    m_statusLabel->setText(text);
}

void MainWindow::PixiaStatusMessage(quintptr wParam, qintptr lParam)
{
    // Code 0 clears the status, code 3 shows lParam as a percentage, and code 14 shows lParam as a
    // pointer to a UTF-8 C string, or clears the status when it is 0. Any other code is ignored.
    switch (wParam) {
    case 0:
        setStatusText(QString());
        break;
    case 3:
        setStatusText(QString::number(lParam) + "%");
        break;
    case 14:
        if (lParam != 0)
            setStatusText(QString::fromUtf8(reinterpret_cast<const char*>(lParam)));
        else
            setStatusText(QString());
        break;
    default:
        break;
    }
}

void MainWindow::ShowFilterStatus(std::uintptr_t wParam, std::intptr_t lParam)
{
    PixiaStatusMessage(quintptr(wParam), qintptr(lParam));
    // The status bar is repainted at once so that the text appears even before control returns to
    // the event loop.
    statusBar()->repaint();
}

void MainWindow::LoadPixiaPlugins()
{
    // The two menus are found by the object names given in buildMenus, so this must not run before
    // buildMenus.
    m_pixia.Load(findChild<QMenu*>("mainmenu_plugin"), findChild<QMenu*>("mainmenu_pixiaPluginOp"), this,
                 m_env.installedPixiaFolders);
}

void MainWindow::RunPixiaFilter(QAction* sender)
{
    m_pixia.RunFilter(sender);
}

void MainWindow::ShowPixiaFilterOption(QAction* sender)
{
    m_pixia.ShowOption(sender);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A workspace that grows or shrinks lets documents larger than it take
    // what room there is.
    if (m_mdiArea != nullptr && watched == m_mdiArea->viewport() && event->type() == QEvent::Resize)
        for (ImageDocument* document : documents())
            document->fitToWorkspace();
    // Any filtered widget that has the hint property shows it when the pointer enters. Returning
    // to the usual processing below lets the event go on as normal.
    if (event->type() == QEvent::Enter) {
        const QVariant hint = watched->property(kStatusHintProperty);
        if (hint.isValid())
            setStatusText(hint.toString());
    }
    if (watched == m_tabs && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        TabControl_childrenMouseDown(mouse->button(), mouse->position().toPoint());
        // The press is consumed, so QTabBar never selects the tab on its own.
        // TabControl_childrenMouseDown does the activation instead.
        return true;
    }
    // Double clicks on the tabs are swallowed as well.
    if (watched == m_tabs && event->type() == QEvent::MouseButtonDblClick)
        return true;
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- documents

ImageDocument* MainWindow::AddDocument(const common::TNkDIB& image, const std::string& baseName,
                                       const std::string& extension, const std::string& label, int sourceBitDepth,
                                       std::vector<std::uint8_t> alpha)
{
    auto* document = new ImageDocument();
    document->setContextMenu(m_popupTab);
    // The tab starts with no caption; SetDocumentCaption fills it in below. Its data holds the
    // document pointer as an integer, which tabIndexOf compares against.
    const int tab = m_tabs->addTab(QString());
    m_tabs->setTabData(tab, QVariant::fromValue(reinterpret_cast<quintptr>(document)));
    connect(document, &ImageDocument::documentClosed, this, &MainWindow::onDocumentClosed);
    // The view text is shown only for the active document, so a document in the background cannot
    // overwrite the label.
    connect(document, &ImageDocument::viewInfoChanged, this, [this, document](const QString& text) {
        if (document == activeDocument())
            m_viewLabel->setText(text);
    });
    // While the window is quitting, closeEvent has already asked about every document, so the
    // guard lets the document close without asking again.
    document->setCloseGuard([this, document] { return m_quitting || confirmCloseDocument(document); });
    connect(document, &ImageDocument::mainCaptionRequested, this, &QWidget::setWindowTitle);

    document->setNames(baseName, extension);
    document->setSourceBitDepth(sourceBitDepth);
    document->setImage(image, std::move(alpha));
    document->imageView()->setBackground(m_toolOptions.AlphaBackground);
    m_mdiArea->addSubWindow(document);
    // The document is shown at its original size before it is placed, so NextDocumentPlace sees
    // its real frame size.
    document->ShowOriginalSize();
    document->move(NextDocumentPlace(document->size()));
    SetDocumentCaption(document, label);
    // Documents made in the program come from an active source in the commands below, so this call
    // does not switch the commands on for them.
    if (label != kLabelFromHere)
        SetDocumentCommandsEnabled(true);
    document->show();
    // Activation leads to onSubWindowActivated, which selects the new tab.
    m_mdiArea->setActiveSubWindow(document);
    return document;
}

QPoint MainWindow::NextDocumentPlace(QSize frameSize)
{
    const QSize area = m_mdiArea->viewport()->size();
    // Each step down the cascade is one title bar plus both frame borders, applied along the
    // diagonal.
    const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    // A frame counts as fitting if the clamped frame stays inside the area. Each side is clamped
    // to half the area first, so a large frame does not force every document back to the origin.
    const auto fits = [&](int place) {
        return place + std::min(frameSize.width(), area.width() / 2) <= area.width() &&
               place + std::min(frameSize.height(), area.height() / 2) <= area.height();
    };
    // The first place, at 0, is never checked. For example, with an 800 x 600 area, a 30-pixel
    // step and a 500 x 400 frame, the clamped size is 400 x 300. Cascade 10 gives 300 + 300 = 600
    // and fits; cascade 11 gives 630, which is more than 600, so it resets to (0, 0).
    if (m_cascade > 0 && !fits(m_cascade * step))
        m_cascade = 0;
    const int place = m_cascade * step;
    ++m_cascade;
    return QPoint(place, place);
}

void MainWindow::SetDocumentCaption(ImageDocument* document, const std::string& label)
{
    document->setLabel(label);
    const int tab = tabIndexOf(document);
    if (tab >= 0) {
        // The tab copies the document's window title, read after setLabel, and uses the history as
        // its tooltip.
        m_tabs->setTabText(tab, document->windowTitle());
        m_tabs->setTabToolTip(tab, QString::fromStdString(document->history()));
    }
}

void MainWindow::SetDocumentHistory(ImageDocument* document, const std::string& history)
{
    document->setHistory(history);
    const int tab = tabIndexOf(document);
    if (tab >= 0)
        m_tabs->setTabToolTip(tab, QString::fromStdString(document->history()));
}

QString MainWindow::tabToolTip(const ImageDocument* document) const
{
    const int tab = tabIndexOf(document);
    return tab >= 0 ? m_tabs->tabToolTip(tab) : QString();
}

// A linear search over the tabs, comparing the stored pointers. It returns -1 for a document that
// has no tab.
int MainWindow::tabIndexOf(const ImageDocument* document) const
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->tabData(i).value<quintptr>() == reinterpret_cast<quintptr>(document))
            return i;
    return -1;
}

ImageDocument* MainWindow::activeDocument() const
{
    // The result is null when no sub-window is active or the active one is not an ImageDocument.
    return qobject_cast<ImageDocument*>(m_mdiArea->activeSubWindow());
}

std::vector<ImageDocument*> MainWindow::documents() const
{
    std::vector<ImageDocument*> out;
    for (QMdiSubWindow* window : m_mdiArea->subWindowList(QMdiArea::CreationOrder))
        if (auto* document = qobject_cast<ImageDocument*>(window))
            out.push_back(document);
    return out;
}

void MainWindow::onDocumentClosed(ImageDocument* document)
{
    // The selection text of a document that is gone does not stay.
    setWindowTitle("Pavona");
    const int tab = tabIndexOf(document);
    if (tab >= 0)
        m_tabs->removeTab(tab);
    // The closing document is left out of the count whether or not it is still listed, so the
    // commands go off exactly when it was the last document.
    int others = 0;
    for (ImageDocument* d : documents())
        if (d != document)
            ++others;
    if (others == 0)
        SetDocumentCommandsEnabled(false);
}

void MainWindow::onSubWindowActivated(QMdiSubWindow* window)
{
    auto* document = qobject_cast<ImageDocument*>(window);
    // A null window, meaning the workspace lost activation, clears the view label.
    m_viewLabel->setText(document != nullptr ? document->viewInfo() : QString());
    setWindowTitle("Pavona");
    if (document == nullptr)
        return;
    const int tab = tabIndexOf(document);
    if (tab >= 0 && m_tabs->currentIndex() != tab) {
        // The blocker keeps the tab change from sending currentChanged back into the workspace.
        const QSignalBlocker blocker(m_tabs);
        m_tabs->setCurrentIndex(tab);
    }
}

void MainWindow::TabControl_childrenMouseDown(Qt::MouseButton button, const QPoint& pos)
{
    const int tab = m_tabs->tabAt(pos);
    // Only left and right presses on a tab do anything; the middle button and presses between tabs
    // are ignored.
    if (tab < 0 || (button != Qt::LeftButton && button != Qt::RightButton))
        return;
    auto* document = reinterpret_cast<ImageDocument*>(m_tabs->tabData(tab).value<quintptr>());
    m_mdiArea->setActiveSubWindow(document);
    {
        const QSignalBlocker blocker(m_tabs);
        m_tabs->setCurrentIndex(tab);
    }
    if (button == Qt::RightButton)
        m_popupTab->popup(m_tabs->mapToGlobal(pos));
}

void MainWindow::ToolButton_FCCopyClick()
{
    if (m_busy)
        return;
    ImageDocument* source = activeDocument();
    if (source == nullptr)
        return;
    // The copy's base name gets an "f" added, and its alpha is copied from the source. A bit depth
    // of -1 means the source bit depth is not carried over.
    ImageDocument* copy = AddDocument(source->image().toFullColor(), source->baseName() + "f", source->extension(),
                                      kLabelFromHere, -1, source->alpha());
    SetDocumentHistory(copy, source->history() + ", full colour");
}

void MainWindow::ToolButton_largesizeClick()
{
    if (ImageDocument* document = activeDocument())
        document->ZoomIn();
}

void MainWindow::ToolButton_smallsizeClick()
{
    if (ImageDocument* document = activeDocument())
        document->ZoomOut();
}

QString MainWindow::viewStatusText() const
{
    return m_viewLabel->text();
}

void MainWindow::MenuItem_FitInWindowClick()
{
    if (ImageDocument* document = activeDocument()) {
        document->ZoomToFit(m_mdiArea->viewport()->size());
        // After fitting, the document is moved to the workspace's top-left corner.
        document->move(0, 0);
    }
}

void MainWindow::MenuItem_BackgroundColourClick()
{
    // A negative background means checkerboard, and in that case the picker starts from white.
    const std::uint32_t start =
        m_toolOptions.AlphaBackground < 0 ? 0xFFFFFFu : std::uint32_t(m_toolOptions.AlphaBackground);
    if (const std::optional<std::uint32_t> chosen = prompts().pickColour(start))
        setAlphaBackground(std::int32_t(*chosen & 0xFFFFFFu));
}

void MainWindow::MenuItem_CheckerboardClick()
{
    setAlphaBackground(-1);
}

void MainWindow::setAlphaBackground(std::int32_t colour)
{
    // Every negative value is stored as -1. The value is applied to each open document, and it
    // survives a Tool Option accept because that handler keeps AlphaBackground.
    m_toolOptions.AlphaBackground = colour < 0 ? -1 : colour;
    for (ImageDocument* document : documents())
        document->imageView()->setBackground(m_toolOptions.AlphaBackground);
}

void MainWindow::ToolButton_origsizeClick()
{
    if (ImageDocument* document = activeDocument())
        document->ShowOriginalSize();
}

void MainWindow::ToolButton_trimClick()
{
    ImageDocument* source = activeDocument();
    // Without a selection, trimming does nothing.
    if (source == nullptr || source->GetSelection().isNone())
        return;
    const TrimResult trimmed = trimSelection(source->image(), source->GetSelection(), source->baseName());
    std::vector<std::uint8_t> alpha = CopyAlphaArea(source->alpha(), source->image().width(),
                                                    source->image().height(), source->GetSelection());
    const std::string extension = source->extension();
    // The selection is cleared only after both the image and the alpha have been cut from it,
    // since both calls read it.
    source->ClearSelection();
    ImageDocument* part = AddDocument(trimmed.image, trimmed.baseName, extension, kLabelFromHere, -1, std::move(alpha));
    SetDocumentHistory(part, source->history() + ", trimmed to " + std::to_string(trimmed.image.width()) + " x " +
                                 std::to_string(trimmed.image.height()));
}

void MainWindow::popMenuItem_selectAreaClick()
{
    ImageDocument* document = activeDocument();
    if (document == nullptr)
        return;
    const SelectionRect current = document->GetSelection();
    // The last argument tells the dialog whether a selection already exists.
    m_areaDialog->prepare(document->image().width(), document->image().height(), current, !current.isNone());
    if (m_areaDialog->exec() != QDialog::Accepted)
        return;
    document->setSelection(m_areaDialog->selectedArea());
}

void MainWindow::PopmenuItem_propertyClick()
{
    ImageDocument* document = activeDocument();
    if (document == nullptr)
        return;
    // A new dialog is created each time and destroyed when this returns.
    PropertyDialog dialog(this);
    dialog.setNotify([this](const std::string& text) { prompts().notify(text); });
    dialog.LoadPictureProperties(document->picture());
    dialog.exec();
}

void MainWindow::PopmenuItem_ColorCountClick()
{
    ImageDocument* document = activeDocument();
    if (document == nullptr)
        return;
    // With alpha a colour is a colour and its alpha.
    const int count = document->hasAlpha() ? common::CountRgbaColors(ops::PictureToRgba(document->picture()))
                                           : common::CountColors(&document->image());
    prompts().notify(common::colorCountText(count));
}

void MainWindow::PopupMenuItem_moveoriginClick()
{
    if (ImageDocument* document = activeDocument())
        document->move(0, 0);
}

void MainWindow::PopupMenuItem_closeClick()
{
    if (ImageDocument* document = activeDocument())
        document->close();
}

void MainWindow::ToolButton_copyClick()
{
    ImageDocument* document = activeDocument();
    if (document == nullptr)
        return;
    // setMimeData hands this object to the clipboard.
    auto* data = new QMimeData;
    if (document->hasAlpha()) {
        // With alpha: a PNG that keeps it (read first by a paste here and by
        // most programs), and the picture with alpha.
        const ops::Picture picture = document->picture();
        data->setImageData(commonqt::toQImage(ops::PictureToRgba(picture)));
        // If the PNG conversion or its encoding fails, the clipboard holds only the image data.
        if (auto png = ops::PictureToPng(picture))
            if (auto bytes = png->saveToBytes())
                data->setData("image/png",
                              QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())));
    } else {
        data->setImageData(commonqt::toQImage(document->image()));
        const std::vector<std::uint8_t> bmp = common::writeBmp(document->image());
        data->setData("image/bmp", QByteArray(reinterpret_cast<const char*>(bmp.data()), qsizetype(bmp.size())));
    }
    QApplication::clipboard()->setMimeData(data);
    // After a copy from here, paste is enabled in case it was disabled.
    findChild<QToolButton*>("ToolButton_paste")->setEnabled(true);
    findChild<QAction*>("imagepaste")->setEnabled(true);
}

void MainWindow::ToolButton_TWAINClick()
{
    ScannerRequest request;
    request.parent = this;
    request.prompts = m_env.prompts;
    request.library = m_env.scannerLibrary;
    // This callback lets the scanner code switch the TWAIN button and menu item off and back on
    // while it works.
    request.setScannerCommandsEnabled = [this](bool enabled) {
        findChild<QToolButton*>("ToolButton_TWAIN")->setEnabled(enabled);
        findChild<QAction*>("MENUITEM_OPENTWAIN")->setEnabled(enabled);
    };
    const std::optional<common::TNkDIB> image = acquireScannedImage(request);
    // A cancelled or failed scan adds no document.
    if (!image)
        return;
    AddDocument(*image, std::string(), std::string(), kLabelFromTwain);
    SetDocumentCommandsEnabled(true);
}

void MainWindow::ToolButton_pasteClick()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (data == nullptr)
        return;
    common::TNkDIB image;
    std::vector<std::uint8_t> alpha;
    bool have = false;
    // The formats are tried in order, PNG, then BMP, then any image, and each only if the earlier
    // ones produced nothing.
    if (data->hasFormat("image/png")) {
        // A PNG keeps its transparency.
        const QByteArray bytes = data->data("image/png");
        common::TPNGObject png;
        const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                 std::size_t(bytes.size()));
        if (png.loadFromBytes(span)) {
            if (auto rgba = common::PngToRgba(png))
                alpha = ops::AlphaPlane(*rgba);
            have = bool(common::PngToImage(std::move(png), &image));
            // The alpha is dropped if the PNG's pixels could not be read, so a later BMP or image
            // result never gets a stale alpha plane.
            if (!have)
                alpha.clear();
        }
    }
    if (!have && data->hasFormat("image/bmp")) {
        const QByteArray bytes = data->data("image/bmp");
        const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                 std::size_t(bytes.size()));
        // Data starting with "BM" is read as a file with its header; anything else is read as a
        // bare DIB.
        auto read = bytes.startsWith("BM") ? common::readBmp(span) : common::readDib(span);
        if (read) {
            image = std::move(read).value();
            have = true;
        }
    }
    if (!have && data->hasImage()) {
        const QImage pasted = qvariant_cast<QImage>(data->imageData());
        if (pasted.hasAlphaChannel()) {
            const ops::Picture picture = ops::PictureFromRgba(commonqt::rgbaFromQImage(pasted));
            image = picture.image;
            alpha = picture.alpha;
        } else {
            image = commonqt::fromQImage(pasted);
        }
        // An empty conversion counts as nothing to paste.
        have = !image.empty();
    }
    if (!have)
        return;
    AddDocument(image, std::string(), std::string(), kLabelFromClipboard, -1, std::move(alpha));
    SetDocumentCommandsEnabled(true);
}

// ---------------------------------------------------------------- opening files

void MainWindow::reportOpenFailures(const std::vector<std::string>& failures)
{
    if (failures.empty())
        return;
    // The heading switches between singular and plural, and every failure goes into one box.
    std::string text = failures.size() == 1 ? "This file could not be opened:" : "These files could not be opened:";
    for (const std::string& failure : failures)
        text += "\n" + failure;
    prompts().messageBox("Open", text, common::PromptButtons::Ok);
}

bool MainWindow::openImageFile(const std::string& path, RecentUpdate update, ReadVia via,
                               std::vector<std::string>* failures)
{
    common::TNkDIB image;
    int sourceBitDepth = -1;
    std::vector<std::uint8_t> alpha;
    std::optional<std::string> failure;
    const std::string extension = common::lowerExtension(path);
    // The extension is lower-cased, so ".PNG" also matches. When the user picked a plug-in filter
    // in the open dialog, these five types skip the transparency-aware reader and go to the
    // plug-ins.
    if (via != ReadVia::OpenDialogPlugIn &&
        (extension == ".png" || extension == ".tif" || extension == ".tiff" || extension == ".gif" ||
         extension == ".bmp")) {
        // A PNG, TIFF, GIF or 32-bit BMP is read with its transparency.
        common::Result<common::PictureFile> picture = common::LoadPictureFile(path, m_plugIns.get());
        if (picture) {
            image = std::move(picture->image);
            alpha = ops::AlphaPlane(picture->rgba);
            sourceBitDepth = picture->sourceBitDepth;
        } else {
            failure = picture.error().message;
        }
    } else {
        // A plug-in filter reads with plug-ins only. The built-in dialog entries fall back to the
        // bitmap reader. Command-line, dropped and recent files fall back to the plug-ins.
        auto loaded = via == ReadVia::OpenDialogPlugIn ? common::LoadWithPlugIns(path, m_plugIns.get())
                      : via == ReadVia::OpenDialog
                          ? common::LoadImageFile(path, common::FallbackReader::Bitmap, m_plugIns.get())
                          : common::LoadImageFile(path, common::FallbackReader::PlugIns, m_plugIns.get());
        if (loaded) {
            image = std::move(loaded->image);
            sourceBitDepth = loaded->sourceBitDepth;
            // JPEG 2000's opacity and a plug-in's 32-bit alpha.
            alpha = std::move(loaded->alpha);
        } else {
            failure = loaded.error().message;
        }
    }
    if (failure) {
        if (failures != nullptr)
            failures->push_back(common::fileNameOnly(path) + ": " + *failure);
        return false;
    }
    std::string baseName;
    std::string nameExtension;
    common::splitBaseName(path, baseName, nameExtension);
    AddDocument(image, baseName, nameExtension, common::fileNameOnly(path), sourceBitDepth, std::move(alpha));
    // A new file is added to the recent list, while a file reopened from that list is moved to the
    // top.
    if (update == RecentUpdate::AddNewest)
        m_recent.addNewest(path);
    else
        m_recent.moveToNewest(path);
    refreshRecentMenu();
    return true;
}

void MainWindow::refreshRecentMenu()
{
    for (int k = 0; k < RecentFiles::kCount; ++k) {
        m_recentItems[k]->setText(q(m_recent.menuCaption(k)));
        // Item k shows entry kCount - 1 - k, so the item order is the reverse of the entry order.
        // Items are only ever shown here, never hidden again.
        if (!m_recent.entry(RecentFiles::kCount - 1 - k).empty())
            m_recentItems[k]->setVisible(true);
    }
    if (!m_recent.newest().empty())
        m_recentSeparator->setVisible(true);
}

void MainWindow::O1Click()
{
    if (m_busy)
        return;
    common::FileDialogRequest request;
    request.title = "Open";
    request.filter = m_openFilter;
    // Preview mode is on only while the dialog is open.
    m_plugIns->setPreviewMode(true);
    const common::FileDialogResults chosen = prompts().chooseOpenFiles(request);
    m_plugIns->setPreviewMode(false);
    // An index past the built-in entries means one of the plug-in entries that FormShow appended.
    const ReadVia via =
        chosen.filterIndex > common::kBuiltInFilterEntries ? ReadVia::OpenDialogPlugIn : ReadVia::OpenDialog;
    std::vector<std::string> failures;
    for (const std::string& path : chosen.paths)
        openImageFile(path, RecentUpdate::AddNewest, via, &failures);
    reportOpenFailures(failures);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    std::vector<std::string> failures;
    for (const QUrl& url : event->mimeData()->urls()) {
        // URLs that are not local files, and folders, are skipped without a message. The drop is
        // still accepted.
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isFile())
            openImageFile(info.absoluteFilePath().toStdString(), RecentUpdate::AddNewest, ReadVia::PlugInLoader,
                          &failures);
    }
    event->acceptProposedAction();
    reportOpenFailures(failures);
}

void MainWindow::N01Click(QAction* sender)
{
    if (sender == nullptr)
        return;
    const auto name = RecentFiles::fileNameFromCaption(sender->text().toStdString());
    // A caption that yields no name, or a file that no longer exists, is ignored without a
    // message.
    if (!name || !common::fileExists(*name))
        return;
    std::vector<std::string> failures;
    openImageFile(*name, RecentUpdate::MoveToNewest, ReadVia::PlugInLoader, &failures);
    reportOpenFailures(failures);
}

// ---------------------------------------------------------------- help, about, tools

void MainWindow::startProgram(const std::string& path)
{
    m_env.launch(path);
}

void MainWindow::MenuItem_HelpFileClick()
{
    // The help file beside the program wins. The manual files are tried next, in their listed
    // order.
    const std::string help = m_env.programDir + "PavonaNote.chm";
    if (common::fileExists(help)) {
        startProgram(help);
        return;
    }
    for (const std::string& manual : m_env.manualFiles)
        if (common::fileExists(manual)) {
            startProgram(manual);
            return;
        }
    prompts().messageBox("Help", "No user manual was found (PavonaNote.chm beside the program, or README.md).",
                         common::PromptButtons::Ok);
}

void MainWindow::MenuItem_VerInfClick()
{
    const ops::engine::EngineInfo info = ops::engine::engineInfo();
    prompts().messageBox("version info.", aboutText(info.name, info.version), common::PromptButtons::Ok);
}

void MainWindow::Menuitem_OptiPNGClick()
{
    QCoreApplication::processEvents();
    const std::string beside = m_env.programDir + "SifterPNG";
    // A copy of the tool beside the program is preferred over the configured path. With
    // defaultLaunch, a path that does not exist does nothing.
    startProgram(common::fileExists(beside) ? beside : m_toolOptions.SifterPNGPath);
}

void MainWindow::MenuItem_ToolOptionClick()
{
    // The dialog is modal, and accepted options reach m_toolOptions only through the
    // toolOptionAccepted connection made in createDialogs.
    m_toolOptionsDialog->exec();
}

} // namespace mosk
