// SPDX-License-Identifier: MIT
#pragma once
// MainWindow: the main window of MOSK, the MDI frame with menus, toolbars, the
// tab strip of documents and the status bar.

#include "common/image/nkdib.h"
#include "common/prompts/prompts.h"
#include "mosk/documents/mosk_host.h"
#include "ops/interpolate.h"
#include "mosk/output/tool_options.h"
#include "mosk/plugins/qt_pixia_menus.h"
#include "mosk/shell/mosk_settings.h"
#include "mosk/shell/recent_files.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QTabBar;
class QToolBar;
class QToolButton;

namespace common {
class SusieLoader;
}

namespace mosk {

class AreaDialog;
class GrayScaleDialog;
class ImageDocument;
class PickerDialog;
class QuantizeDialog;
class ResizeDialog;
class TJob;
class ToolOptionsDialog;

// Where the program lives and how it asks questions; tests supply their own.
struct MoskEnvironment {
    std::string programDir;          // with a trailing '/'
    std::string iniPath;             // normally programDir + "mosk.ini"
    common::Prompts* prompts = nullptr;
    QStringList commandLineFiles;
    // The folder relative command-line names are taken from: the one the
    // program was started in (empty: the program's folder).
    std::string workingDir;
    // Starts a program or opens a file with the desktop (batch optimizer,
    // help file); replaced in tests.
    std::function<void(const std::string&)> launch;
    // The SANE library the scanner commands load; empty: the system's libsane.
    std::string scannerLibrary;
    // Folders of installed plug-ins, looked in after the folders the tool
    // options name (each with a trailing '/').
    std::vector<std::string> installedSpiFolders;
    std::vector<std::string> installedPixiaFolders;
    // The user manual, opened by F1 when PavonaNote.chm is not beside the
    // program: the first of these that exists.
    std::vector<std::string> manualFiles;
};

class MainWindow : public QMainWindow, public MoskHost {
    Q_OBJECT
public:
    explicit MainWindow(MoskEnvironment environment, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Command state.
    void SetDocumentCommandsEnabled(bool enabled);
    void SetMainMenusVisible(bool visible);
    void EnterBusyState() override;
    void JobFinished();
    bool isBusy() const { return m_busy; }
    // A job of any kind exists (from its start command to its end).
    bool jobRunning() const;
    // Progress of the running job: bar position 0..1000 and its percent.
    void ShowJobProgress(int position, int percent) override;

    // Progress from a filter plug-in: 0 clears the status bar, 3 shows
    // lParam as a percentage, 14 shows the text lParam points to.
    void PixiaStatusMessage(quintptr wParam, qintptr lParam);
    // The same, repainted at once (the filter holds the event loop).
    void ShowFilterStatus(std::uintptr_t wParam, std::intptr_t lParam) override;

    // Filter plug-ins (mosk/plugins/qt_pixia_menus.cpp): the two plug-in menus
    // are built once at the first show; the handlers serve their items.
    void LoadPixiaPlugins();
    void RunPixiaFilter(QAction* sender);
    void ShowPixiaFilterOption(QAction* sender);
    const std::vector<TLmPixiaInfo>& pixiaPlugins() const { return m_pixia.plugins(); }

    // Documents.
    ImageDocument* AddDocument(const common::TNkDIB& image, const std::string& baseName,
                               const std::string& extension, const std::string& label, int sourceBitDepth = -1,
                               std::vector<std::uint8_t> alpha = {}) override;
    void SetDocumentCaption(ImageDocument* document, const std::string& label) override;
    void SetDocumentHistory(ImageDocument* document, const std::string& history) override;
    // The tooltip of a document's tab.
    QString tabToolTip(const ImageDocument* document) const;
    ImageDocument* activeDocument() const override;
    std::vector<ImageDocument*> documents() const override;

    // Opening files (the common sequence of every file path): the open
    // dialog reads unknown extensions as bitmaps and its plug-in entries
    // through the plug-ins; the recent list, drops and the command line go
    // to the plug-in loader for unknown extensions.
    enum class RecentUpdate { AddNewest, MoveToNewest };
    enum class ReadVia { OpenDialog, OpenDialogPlugIn, PlugInLoader };
    // A file that cannot be read is added to failures ("name: reason") when
    // given; reportOpenFailures then names them all in one message.
    bool openImageFile(const std::string& path, RecentUpdate update, ReadVia via = ReadVia::PlugInLoader,
                       std::vector<std::string>* failures = nullptr);
    void reportOpenFailures(const std::vector<std::string>& failures);
    // Whether a document is a result not yet saved (made here, pasted or
    // scanned), and the question before closing one: Save (the save dialog),
    // Discard or Cancel; true when it may close.
    static bool isUnsavedResult(const ImageDocument* document);
    bool confirmCloseDocument(ImageDocument* document);
    // The open dialog's filter: the built-in entries and one per plug-in format.
    const std::string& openDialogFilter() const { return m_openFilter; }
    const common::SusieLoader* plugIns() const { return m_plugIns.get(); }

    // Handlers with their designer names.
    void O1Click();
    void N01Click(QAction* sender);
    void ToolButton_pasteClick();
    void ToolButton_TWAINClick();
    void ToolButton_copyClick();
    void ToolButton_FCCopyClick();
    void PopupMenuItem_moveoriginClick();
    void PopupMenuItem_closeClick();
    void MenuItem_HelpFileClick();
    void MenuItem_VerInfClick();
    void Menuitem_OptiPNGClick();
    void MenuItem_ToolOptionClick() override;
    void reduce_cancelClick();
    void ToolButton_stopClick();
    void ToolButton_trimClick();
    void popMenuItem_selectAreaClick();
    void PopmenuItem_propertyClick();
    void PopmenuItem_ColorCountClick();
    void ToolButton_GrayScaleClick();
    void ToolButton_resizeClick();
    void ToolButton_saveClick();
    void MenuItem_KordoClick();
    void menuitem_saveUniqueNameClick();
    void reducecolorClick();
    void Shape_freecolor00MouseDown(int index);
    void ToolButton_largesizeClick();
    void ToolButton_smallsizeClick();
    void ToolButton_origsizeClick();
    void MenuItem_FitInWindowClick();
    // View > background for transparency: a colour, or the checkerboard.
    void MenuItem_BackgroundColourClick();
    void MenuItem_CheckerboardClick();
    void setAlphaBackground(std::int32_t colour);
    // The status line's view part (zoom, pointer, selection).
    QString viewStatusText() const;

    // Settings and lifetime.
    const TLmToolOption& ToolOptions() const override { return m_toolOptions; }
    const RecentFiles& recentFiles() const { return m_recent; }
    QString statusText() const;
    void setStatusText(const QString& text);
    // Writes mosk.ini as the program ends (once).
    void FormDestroy();

    QuantizeDialog* quantizeDialog() const override { return m_quantizeDialog; }
    GrayScaleDialog* grayScaleDialog() const override { return m_grayScaleDialog; }
    PickerDialog* pickerDialog() const override { return m_pickerDialog; }
    ResizeDialog* resizeDialog() const override { return m_resizeDialog; }
    // The spline component of the spline resampler.
    ops::TInterpolate& interpolate() override { return m_interpolate1; }
    ToolOptionsDialog* toolOptionsDialog() const { return m_toolOptionsDialog; }
    AreaDialog* areaDialog() const { return m_areaDialog; }
    QMdiArea* mdiArea() const { return m_mdiArea; }
    // Where a new document of the given frame size goes: one title bar
    // further down and right than the last, back at the top left once the
    // next would show less than its size or half the area.
    QPoint NextDocumentPlace(QSize frameSize);
    QTabBar* tabStrip() const { return m_tabs; }
    QMenu* tabPopupMenu() const { return m_popupTab; }
    common::Prompts& prompts() const override { return *m_env.prompts; }
    const MoskEnvironment& environment() const { return m_env; }

signals:
    void stopRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void createDialogs();
    void buildToolbars(QWidget* panel);
    void buildMenus();
    void buildTabStrip(QWidget* panel);
    void refreshRecentMenu();
    QToolButton* addToolButton(QToolBar* bar, const char* name, const QString& hint, const QString& icon,
                               const QString& statusText, bool enabled, void (MainWindow::*handler)());
    QAction* addMenuItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut,
                         bool enabled, void (MainWindow::*handler)());
    void onDocumentClosed(ImageDocument* document);
    void onSubWindowActivated(QMdiSubWindow* window);
    void TabControl_childrenMouseDown(Qt::MouseButton button, const QPoint& pos);
    int tabIndexOf(const ImageDocument* document) const;
    void reportSettingsWriteFailure(const common::Error& error);
    void startProgram(const std::string& path);
    void startJob(TJob* job, QPointer<TJob>& handle);

    MoskEnvironment m_env;
    std::unique_ptr<common::SusieLoader> m_plugIns;
    std::string m_openFilter;
    TLmToolOption m_toolOptions;
    RecentFiles m_recent;
    bool m_shown = false;
    bool m_destroyed = false;
    bool m_busy = false;
    bool m_closeAfterJob = false;
    bool m_quitting = false;  // the quit question has been answered
    int m_cascade = 0;  // place of the next document in the cascade
    QPointer<TJob> m_quantJob;
    QPointer<TJob> m_grayJob;
    QPointer<TJob> m_resizeJob;
    std::vector<QPointer<TJob>> m_uniqueSaves;  // one-button saves still writing

    QuantizeDialog* m_quantizeDialog = nullptr;
    GrayScaleDialog* m_grayScaleDialog = nullptr;
    PickerDialog* m_pickerDialog = nullptr;
    ToolOptionsDialog* m_toolOptionsDialog = nullptr;
    AreaDialog* m_areaDialog = nullptr;
    ResizeDialog* m_resizeDialog = nullptr;
    ops::TInterpolate m_interpolate1;

    QToolBar* m_toolBarMain = nullptr;
    QToolBar* m_toolBarExecuting = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QTabBar* m_tabs = nullptr;
    QMdiArea* m_mdiArea = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_viewLabel = nullptr;
    QMenu* m_popupTab = nullptr;
    QMenu* m_popupForm1 = nullptr;
    std::array<QAction*, RecentFiles::kCount> m_recentItems{};
    QAction* m_recentSeparator = nullptr;
    std::vector<QAction*> m_mainMenus;  // File, Edit, View, Help
    std::vector<QWidget*> m_documentCommands;
    std::vector<QAction*> m_documentMenuCommands;

    PixiaMenus m_pixia{*this};
};

} // namespace mosk
