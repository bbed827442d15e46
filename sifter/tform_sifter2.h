// SPDX-License-Identifier: MIT
#pragma once
// TForm_Sifter2: the one window of SifterPNG. The file list, the settings of
// every processing step, and the commands that start and stop a run.

#include "common/prompts/prompts.h"
#include "sifter/batch_progress.h"
#include "sifter/batch_settings.h"
#include "sifter/file_list.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;
class RadioGroup;
class TPBSuperSpin;

namespace common {
class SusieLoader;
}

namespace sifter {

class TSifter2_thread;
class TForm_Sifter2;
struct BatchSnapshot;
struct BatchFileReport;
struct BatchStepStart;

// What the clipboard offers: a device-independent bitmap ("image/bmp" data:
// header, colour table, pixels), or else any other picture.
struct ClipboardContent {
    std::optional<std::vector<std::uint8_t>> dib;
    std::optional<QImage> bitmap;
};

// What the window takes from clipboard data: "image/bmp" bytes as the DIB
// (a leading BMP file header dropped), else any image Qt can read from it.
ClipboardContent ClipboardContentOf(const QMimeData* data);

// Where the program lives and what it takes from the system; tests supply
// their own.
struct SifterEnvironment {
    std::string programDir;   // with a trailing '/'
    std::string iniPath;      // normally programDir + kSettingsFileName
    common::Prompts* prompts = nullptr;
    std::vector<std::string> arguments;  // the command line without the program
    std::string pathVariable;            // the PATH value, for the tool defaults
    std::function<ClipboardContent()> clipboard;
    std::function<std::tm()> clock;      // local time, for capture names
    // Creates the job of a run (not started); empty: the batch job.
    std::function<TSifter2_thread*(TForm_Sifter2&)> makeJob;
    // $XDG_DATA_HOME and $HOME, for where the log goes; unset: read from the
    // process environment when a run starts.
    std::optional<std::string> xdgDataHome;
    std::optional<std::string> home;
};

// How a row of the file list shows what the last run did with its file.
enum class FileMark {
    None,      // no run has reached it since the list last changed
    Working,   // its steps have begun
    Done,      // its new file was made (tooltip: the new file)
    Failed,    // tooltip: the reason
    Skipped,   // the run ended before it was done with
};

class TForm_Sifter2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm_Sifter2(SifterEnvironment environment, QWidget* parent = nullptr);
    ~TForm_Sifter2() override;

    // The folder for new files settled by the last RUN; empty at creation.
    std::string NewFileFolder;
    // The job started by the last RUN; cleared when it ends.
    QPointer<TSifter2_thread> RunningJob;

    // The listed paths, top to bottom.
    std::vector<std::string> files() const;

    // Settings as the controls hold them, and the reverse (out-of-range
    // values shown as the controls allow).
    BatchSettings batchSettings() const;
    void setBatchSettings(const BatchSettings& settings);

    // What a run takes from the window when it starts: the settings as the
    // controls hold them (files at once and keep-smaller included), the ZOVIR
    // fixed-16 box, NewFileFolder, the listed paths, where the program lives
    // and where the log goes. Call on the window's thread.
    BatchSnapshot TakeSettingsSnapshot() const;
    // The snapshot of a run that starts now: the progress begins at its
    // first file and the rows' marks follow its reports. Called by the job
    // on the window's thread.
    BatchSnapshot BeginRun();

    // The mark of each row, top to bottom.
    std::vector<FileMark> fileMarks() const;

    const common::SusieLoader& plugIns() const { return *m_plugIns; }
    common::Prompts& prompts() const { return *m_env.prompts; }
    // The run's clock stops: its end box is about to open.
    void stopProgressClock();
    // The run's own message is about to show: a stop question still open
    // is closed, unanswered.
    void closeStopQuestion();

    // Handlers with their designer names.
    void FormCreate();
    void FormShow();
    void FormCloseQuery();
    void LoadBatchSettings();
    void SaveBatchSettings();
    void Button_RUNClick();
    void Button_threadTerminateClick();
    void Button_VerInfoClick();
    void Button_addFileClick();
    void Button_fileRemoveClick();
    void Button_makefromClipboardClick();
    void Button_VELA_ARCPathClick();
    void Button_GLINTPathClick();
    void Button_MOSKCpathClick();
    void Button_pngrewritePathClick();
    void Button_OptiPNGClick();
    void Button_PNGOutpathClick();
    void Button_KordoCpathClick();
    void Button_FileFromClick();
    void Button_ClipBoardClick();
    void CheckBox_OriginalFileNameChangeClick();
    // Dropped files and folders (AddDroppedPaths).
    void FilesDropped(const std::vector<std::string>& paths);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildGeneralPage();
    QWidget* buildManiacPage();
    QWidget* buildVelaArcPage();
    QWidget* buildGlintPage();
    QWidget* buildZovirPage();
    QWidget* buildPngrewritePage();
    QWidget* buildOptipngPage();
    QWidget* buildPngoutPage();
    QWidget* buildKordocPage();

    // Appends rows for list[from..].
    void appendRows(const std::vector<std::string>& list, std::size_t from);
    void chooseToolPath(const char* fileName, QLineEdit* edit);
    void showError(const std::string& text);
    // Settles NewFileFolder; false when the run must not start.
    bool settleNewFileFolder();
    // Locks (running) or unlocks the list's commands, drops and every
    // settings page; the status line says why.
    void setRunning(bool running);
    // False, with the reason in the status line, while a run is under way.
    bool listMayChange();
    // The files a folder gives that stay off the list: the new files of a
    // run with the steps now checked.
    FolderFileFilter madeFileFilter() const;
    // Takes the stored size, or the size the controls ask for, within the
    // screen's free area (never below the controls' minimum).
    void fitToScreen();

    // The run's reports, on the window's thread.
    void showStepStarted(const BatchStepStart& start);
    void showFileDone(const BatchFileReport& report);
    // The job ended (stopped: on request): rows never done with are marked
    // skipped.
    void endProgress(bool stopped);
    void showProgress();
    std::uint64_t clockMs() const;
    void setMark(int row, FileMark mark, const QString& tip = QString());
    void clearMarks();
    // The row of the run's file index, or -1 when it has left the list.
    int rowOfRun(std::size_t index) const;

    SifterEnvironment m_env;
    std::unique_ptr<common::SusieLoader> m_plugIns;
    bool m_shown = false;
    bool m_stopQuestionOpen = false;
    bool m_stopQuestionClosed = false;
    QLabel* m_status = nullptr;
    // The size stored with the settings, kept until the window shows.
    QSize m_storedSize;

    QTableWidget* m_files = nullptr;
    QTabWidget* m_pages = nullptr;

    // The run's progress; the rows it took, followed through list changes.
    BatchProgress m_progress;
    QElapsedTimer m_runClock;
    std::vector<QPersistentModelIndex> m_runRows;
    QLabel* m_progressCount = nullptr;
    QLabel* m_progressFile = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressTime = nullptr;
    QTimer* m_progressTimer = nullptr;

    // SifterPNG(1)
    QCheckBox* m_stepVelaArc = nullptr;
    QCheckBox* m_stepGlint = nullptr;
    QCheckBox* m_stepZovir = nullptr;
    QCheckBox* m_stepPngrewrite = nullptr;
    QCheckBox* m_stepOptipng = nullptr;
    QCheckBox* m_stepPngout = nullptr;
    QCheckBox* m_stepKordoc = nullptr;
    QCheckBox* m_makeLog = nullptr;
    QComboBox* m_sifterPriority = nullptr;
    QComboBox* m_consolePriority = nullptr;
    QComboBox* m_consoleWindow = nullptr;
    QLineEdit* m_clipboardFolder = nullptr;
    QSpinBox* m_filesAtOnce = nullptr;
    int m_storedFilesAtOnce = 0;   // as last read: kept while the box shows what it stands for
    QCheckBox* m_keepSmaller = nullptr;
    // SifterPNG(2)
    QCheckBox* m_originalFileNameChange = nullptr;
    QCheckBox* m_makeNewFolder = nullptr;
    // VELA_ARC
    QLineEdit* m_velaArcPath = nullptr;
    QCheckBox* m_velaArcDirect = nullptr;
    QComboBox* m_velaArcMode = nullptr;
    TPBSuperSpin* m_velaArcWidth = nullptr;
    TPBSuperSpin* m_velaArcHeight = nullptr;
    QComboBox* m_velaArcUnit = nullptr;
    QComboBox* m_velaArcMethod = nullptr;
    QCheckBox* m_velaArcProtectTransparent = nullptr;
    QComboBox* m_velaArcTransparentPos = nullptr;
    // GLINT
    QLineEdit* m_glintPath = nullptr;
    QCheckBox* m_glintDirect = nullptr;
    RadioGroup* m_glintMethod = nullptr;
    TPBSuperSpin* m_glintGamma = nullptr;
    // ZOVIR
    QLineEdit* m_zovirPath = nullptr;
    QCheckBox* m_zovirDirect = nullptr;
    QCheckBox* m_fileFrom = nullptr;
    QLineEdit* m_zovirQuality = nullptr;
    QLineEdit* m_fileFromPath = nullptr;
    TPBSuperSpin* m_paletteNum = nullptr;
    QCheckBox* m_addFix16 = nullptr;
    QCheckBox* m_paletteTrans = nullptr;
    QComboBox* m_transPosition = nullptr;
    QComboBox* m_ditherMode = nullptr;
    QComboBox* m_ditherLevel = nullptr;
    QSlider* m_trackBY = nullptr;
    QSlider* m_trackRC = nullptr;
    QSlider* m_trackGM = nullptr;
    QComboBox* m_outAccuracy = nullptr;
    QComboBox* m_inAccuracy = nullptr;
    // pngrewrite
    QLineEdit* m_pngrewritePath = nullptr;
    QCheckBox* m_pngrewriteDirect = nullptr;
    QLineEdit* m_pngrewriteOption = nullptr;
    // OptiPNG
    QLineEdit* m_optipngPath = nullptr;
    QCheckBox* m_optipngDirect = nullptr;
    QComboBox* m_optipngLevel = nullptr;
    QCheckBox* m_optipngInterlace = nullptr;
    QCheckBox* m_optipngLog = nullptr;
    QCheckBox* m_optipngBackup = nullptr;
    QLineEdit* m_optipngOption = nullptr;
    // PNGOUT
    QLineEdit* m_pngoutPath = nullptr;
    QCheckBox* m_pngoutDirect = nullptr;
    QLineEdit* m_pngoutOption = nullptr;
    // KordoC
    QLineEdit* m_kordocPath = nullptr;
    QCheckBox* m_kordocDirect = nullptr;
};

} // namespace sifter
