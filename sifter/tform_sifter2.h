#pragma once
// TForm_Sifter2: the one window of SifterPNG. The file list, the settings of
// every processing step, and the commands that start and stop a run.

#include "common/prompts/prompts.h"
#include "sifter/batch_settings.h"

#include <QImage>
#include <QPointer>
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
class QPushButton;
class QSlider;
class QTabWidget;
class QTableWidget;
class RadioGroup;
class TPBSuperSpin;

namespace common {
class SusieLoader;
}

namespace sifter {

class TSifter2_thread;
class TForm_Sifter2;
struct BatchSnapshot;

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
    // controls hold them, the ZOVIR fixed-16 box, NewFileFolder, the listed
    // paths and where the program lives. Call on the window's thread.
    BatchSnapshot TakeSettingsSnapshot() const;

    const common::SusieLoader& plugIns() const { return *m_plugIns; }
    common::Prompts& prompts() const { return *m_env.prompts; }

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

    SifterEnvironment m_env;
    std::unique_ptr<common::SusieLoader> m_plugIns;
    bool m_shown = false;

    QTableWidget* m_files = nullptr;
    QTabWidget* m_pages = nullptr;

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
