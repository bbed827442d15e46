// SPDX-License-Identifier: MIT
#include "sifter/tform_sifter2.h"

#include "sifter/console_run.h"

#include "common/image/png_conversions.h"
#include "common/ini/ini_file.h"
#include "common/platform/app_folders.h"
#include "common/platform/files.h"
#include "common/plugins/susie_loader.h"
#include "common_qt/image_adapter.h"
#include "common_qt/pb_super_spin.h"
#include "common_qt/radio_group.h"
#include "sifter/batch_log.h"
#include "sifter/batch_pipeline.h"
#include "sifter/file_list.h"
#include "sifter/qt_sifter2_thread.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace sifter {

namespace {

// Qt reads the std::string as UTF-8. Settings strings and paths pass through this on their way
// into the widgets.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Sets the object name and hands back the same pointer, so a widget can be made, named and stored
// in one expression. setRunning later finds buttons by these names, so a button's name here and
// its name there must match.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Builds a named check box with its caption and its starting mark, owned by the given parent.
QCheckBox* makeCheck(const char* name, const QString& text, bool checked, QWidget* parent)
{
    auto* check = named(new QCheckBox(text, parent), name);
    check->setChecked(checked);
    return check;
}

// A fixed list: no typing, the value is the item index.
QComboBox* makeCombo(const char* name, const QStringList& items, int index, QWidget* parent)
{
    auto* combo = named(new QComboBox(parent), name);
    combo->setEditable(false);
    combo->addItems(items);
    combo->setCurrentIndex(index);
    return combo;
}

// Range, decimals and step are set before the value, so the starting value is taken against the
// new bounds. Wrapping is off, so stepping past either end stops at the bound.
TPBSuperSpin* makeSpin(const char* name, double min, double max, int decimals, double step, double value,
                       QWidget* parent)
{
    auto* spin = named(new TPBSuperSpin(parent), name);
    spin->setRange(min, max);
    spin->setDecimals(decimals);
    spin->setIncrement(step);
    spin->setWrapping(false);
    spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spin->setValue(value);
    return spin;
}

// Each colour-axis slider runs from 0 to 20, starts in the middle at 10, and has a tick and a page
// step every 2. setBatchSettings clamps stored values to the same 0 to 20 range.
QSlider* makeTrack(const char* name, QWidget* parent)
{
    auto* track = named(new QSlider(Qt::Horizontal, parent), name);
    track->setRange(0, 20);
    track->setTickInterval(2);
    track->setTickPosition(QSlider::TicksBelow);
    track->setPageStep(2);
    track->setValue(10);
    return track;
}

// The object name is optional. Most captions are left unnamed because nothing looks them up.
QLabel* makeLabel(const QString& text, QWidget* parent, const char* name = nullptr)
{
    auto* label = new QLabel(text, parent);
    if (name != nullptr)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The button is only as wide as four dots plus 16 pixels of padding, so every path row keeps its
// edit box as wide as it can be.
QPushButton* makeBrowseButton(const char* name, QWidget* parent)
{
    auto* button = named(new QPushButton(QStringLiteral("..."), parent), name);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    return button;
}

// Shows an item number the list has, or no selection for any other.
void setComboIndex(QComboBox* combo, int index)
{
    // For example, with 4 items an index of 7 or -2 clears the box (-1). batchSettings then reads
    // -1 back, and that is what gets saved.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// Converts the edit box's current text to a std::string for BatchSettings.
std::string text(const QLineEdit* edit) { return edit->text().toStdString(); }

// The files-at-once box holds 1 to 64.
constexpr int kMaxFilesAtOnce = 64;

// What the files-at-once box shows for a stored value: 0 (and anything out
// of range) stands for the number of cores.
int shownFilesAtOnce(int stored)
{
    // The comparison is unsigned, so the box never shows more than 64. For example, if
    // FilesAtOnceFor gives 96, the box shows 64.
    return static_cast<int>(std::min<unsigned>(FilesAtOnceFor(stored), kMaxFilesAtOnce));
}

// Where a row keeps its FileMark.
constexpr int kMarkRole = Qt::UserRole;

// An injected value wins, even an empty one. Otherwise the process environment is read, and an
// unset variable gives an empty string.
std::string environmentValue(const std::optional<std::string>& given, const char* name)
{
    return given ? *given : qgetenv(name).toStdString();
}

// The version box: the program line, the author, and the terms in short.
const char* const kVersionNotice =
    "This program is free software under the MIT licence: it may be used,\n"
    "copied, changed and passed on freely, with its copyright notice.\n"
    "It comes with no warranty of any kind.\n"
    "The licence is in the file LICENSE (installed: /usr/share/doc/pavona/copyright).";


} // namespace

// Turns whatever the clipboard offers into either raw DIB bytes or a QImage. A null QMimeData, or
// one with neither kind of data, gives content with both left empty.
ClipboardContent ClipboardContentOf(const QMimeData* data)
{
    ClipboardContent content;
    if (data == nullptr)
        return content;
    // The BMP form is checked first and, when present, wins over any image the same data also
    // offers.
    const QString dibFormat = QStringLiteral("image/bmp");
    if (data->hasFormat(dibFormat)) {
        const QByteArray bytes = data->data(dibFormat);
        // Offered as a whole BMP file: the DIB follows the 14-byte file header.
        const qsizetype skip = bytes.size() >= 14 && bytes.startsWith("BM") ? 14 : 0;
        // For example, 1000 bytes that start with "BM" leave a 986-byte DIB. Data shorter than 14
        // bytes, or without the "BM" mark, is kept whole.
        content.dib = std::vector<std::uint8_t>(bytes.begin() + skip, bytes.end());
        return content;
    }
    if (data->hasImage()) {
        QImage image = qvariant_cast<QImage>(data->imageData());
        // An image that fails to convert leaves bitmap unset, so the caller sees nothing to save.
        if (!image.isNull())
            content.bitmap = std::move(image);
    }
    return content;
}

// Builds the window top to bottom: the file list, the button row, the tool pages, the progress row
// and the status line. It then unlocks the controls and runs FormCreate. Settings are not read
// here; FormShow reads them on the first show.
TForm_Sifter2::TForm_Sifter2(SifterEnvironment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment)), m_plugIns(std::make_unique<common::SusieLoader>())
{
    setObjectName(QStringLiteral("Form_Sifter2"));
    setWindowTitle(QStringLiteral("SifterPNG"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);

    // A single-column table whose item text in each row is one file path; files() and the run read
    // the list back from it.
    m_files = named(new QTableWidget(0, 1, this), "ListView_files");
    m_files->horizontalHeader()->hide();
    m_files->verticalHeader()->hide();
    m_files->horizontalHeader()->setStretchLastSection(true);
    // Row height is the font height plus 4. The minimum-height sum below uses the same figure.
    m_files->verticalHeader()->setDefaultSectionSize(m_files->fontMetrics().height() + 4);
    m_files->setShowGrid(true);
    m_files->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_files->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_files->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_files->setSortingEnabled(false);
    m_files->setWordWrap(false);
    // Five rows at least, so that the window fits a small screen; it
    // starts larger when there is room.
    m_files->setMinimumHeight(5 * (m_files->fontMetrics().height() + 4) + 6);
    m_files->setMinimumWidth(629);
    // The list takes whatever room the window is given.
    column->addWidget(m_files, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    // Each button's clicked signal calls its handler through a member-function pointer. The name
    // given here is what setRunning uses to lock and unlock the button.
    auto addButton = [this, row](const char* name, const QString& caption, void (TForm_Sifter2::*handler)()) {
        auto* button = named(new QPushButton(caption, this), name);
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        row->addWidget(button);
        return button;
    };
    addButton("Button_addFile", QStringLiteral("Add"), &TForm_Sifter2::Button_addFileClick);
    addButton("Button_fileRemove", QStringLiteral("Remove"), &TForm_Sifter2::Button_fileRemoveClick);
    addButton("Button_makefromClipboard", QStringLiteral("from clipboard"),
              &TForm_Sifter2::Button_makefromClipboardClick);
    row->addSpacing(4);
    row->addWidget(makeLabel(QStringLiteral("Possible to Drug and Drop"), this, "Label3"));
    // The stretch pushes RUN, STOP and the version button to the right-hand end of the row.
    row->addStretch(1);
    addButton("Button_RUN", QStringLiteral("RUN"), &TForm_Sifter2::Button_RUNClick);
    addButton("Button_threadTerminate", QStringLiteral("STOP"), &TForm_Sifter2::Button_threadTerminateClick);
    addButton("Button_VerInfo", QStringLiteral("VERSION info."), &TForm_Sifter2::Button_VerInfoClick);
    column->addLayout(row);

    // The tab order follows the run's step order after the two general pages. The check boxes on
    // the first page list the steps in the same order.
    m_pages = named(new QTabWidget(this), "PageControl1");
    m_pages->addTab(buildGeneralPage(), QStringLiteral("SifterPNG(1)"));
    m_pages->addTab(buildManiacPage(), QStringLiteral("SifterPNG(2)"));
    m_pages->addTab(buildVelaArcPage(), QStringLiteral("VELA_ARC"));
    m_pages->addTab(buildGlintPage(), QStringLiteral("GLINT"));
    m_pages->addTab(buildZovirPage(), QStringLiteral("ZOVIR"));
    m_pages->addTab(buildPngrewritePage(), QStringLiteral("pngrewrite"));
    m_pages->addTab(buildOptipngPage(), QStringLiteral("OptiPNG"));
    m_pages->addTab(buildPngoutPage(), QStringLiteral("PNGOUT"));
    m_pages->addTab(buildKordocPage(), QStringLiteral("KordoC"));
    m_pages->setCurrentIndex(0);
    // Every page's tab in view at once; the window widens to fit them.
    m_pages->setUsesScrollButtons(false);
    m_pages->setMinimumHeight(244);
    column->addWidget(m_pages);

    // The run's progress: counter, file and step, bar, times. The labels
    // keep their widths so that the fixed window never changes size.
    auto* progress = new QHBoxLayout;
    progress->setSpacing(8);
    m_progressCount = named(new QLabel(this), "Label_progressCount");
    // The counter label is wide enough for four-digit counts from the start, so it does not jump
    // as numbers grow.
    m_progressCount->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("9999 of 9999 files done")));
    m_progressFile = named(new QLabel(this), "Label_progressFile");
    // With an ignored horizontal policy a long path cannot widen the window. showProgress elides
    // the text to whatever width the label gets.
    m_progressFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_progressFile->setTextFormat(Qt::PlainText);
    m_progressBar = named(new QProgressBar(this), "ProgressBar_files");
    // A range of 0 to 1 at value 0 shows an empty bar before any run, rather than the busy
    // indicator a 0 to 0 range would give.
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(0);
    m_progressBar->setFixedWidth(160);
    m_progressTime = named(new QLabel(this), "Label_progressTime");
    m_progressTime->setMinimumWidth(
        fontMetrics().horizontalAdvance(QStringLiteral("10:00:00 elapsed, 10:00:00 left")));
    m_progressTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress->addWidget(m_progressCount);
    progress->addWidget(m_progressFile, 1);
    progress->addWidget(m_progressBar);
    progress->addWidget(m_progressTime);
    column->addLayout(progress);
    // Why the controls are locked, while they are.
    m_status = named(new QLabel(this), "Label_status");
    m_status->setTextFormat(Qt::PlainText);
    column->addWidget(m_status);
    // Refreshes the elapsed and remaining times once a second even when no file finishes. BeginRun
    // starts the timer and endProgress stops it.
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(1000);
    connect(m_progressTimer, &QTimer::timeout, this, [this] { showProgress(); });

    // At least as large as the controls need; larger, the list grows.
    column->setSizeConstraint(QLayout::SetMinimumSize);

    // Starts unlocked: the list buttons and RUN on, STOP off, pages enabled, status empty.
    setRunning(false);
    FormCreate();
}

// Defaulted here, where common::SusieLoader is a complete type through its include, so the
// unique_ptr holding the plug-in loader can destroy it.
TForm_Sifter2::~TForm_Sifter2() = default;

// ---------------------------------------------------------------- pages

namespace {

// "label  [edit........] [...]" on one grid row.
QLineEdit* addPathRow(QGridLayout* grid, int row, const QString& labelText, const char* editName,
                      QPushButton* button)
{
    // The grid was made on the page, so its parent widget is the page that the new widgets join.
    QWidget* page = grid->parentWidget();
    auto* edit = named(new QLineEdit(page), editName);
    // Whether the tool is at the path in use: the run checks the same file.
    auto* found = new QLabel(page);
    // The status label is named after its edit with "_found" added, for example
    // "Edit_GLINTPath_found".
    found->setObjectName(QString::fromLatin1(editName) + QStringLiteral("_found"));
    // An empty path counts as not found without asking the file system. Not found is shown in red,
    // and the tooltip names the exact path that was checked.
    const auto showFound = [found](const QString& path) {
        const bool here = !path.isEmpty() && common::fileExists(path.toStdString());
        found->setText(here ? QStringLiteral("found") : QStringLiteral("not found"));
        found->setStyleSheet(here ? QString() : QStringLiteral("color: #b00020"));
        found->setToolTip(QStringLiteral("looked for ") + path);
    };
    // Tied to textChanged, so loading settings or picking a file through the browse button updates
    // the label too.
    QObject::connect(edit, &QLineEdit::textChanged, found, showFound);
    // Run once now, so the label is filled before any text arrives; an empty edit shows "not
    // found".
    showFound(edit->text());
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(makeLabel(labelText, page));
    line->addWidget(edit, 1);
    line->addWidget(button);
    line->addWidget(found);
    // The row spans every column of the grid, so the pages' later controls line up beneath it.
    grid->addLayout(line, row, 0, 1, -1);
    return edit;
}

} // namespace

// The first page holds the step check boxes, log and keep-smaller choices, the priorities, the
// clipboard folder and two notes. Every control stored in a member here is read by batchSettings
// and written by setBatchSettings.
QWidget* TForm_Sifter2::buildGeneralPage()
{
    auto* page = named(new QWidget, "TabSheet_general");
    auto* grid = new QGridLayout(page);

    auto* treat = named(new QGroupBox(QStringLiteral("Execute"), page), "GroupBox_treat");
    auto* steps = new QVBoxLayout(treat);
    steps->setSpacing(2);
    // In the order in which the steps run.
    m_stepVelaArc = makeCheck("CheckBox_VELA_ARC", QStringLiteral("VELA_ARC : resize"), false, treat);
    // ZOVIR, pngrewrite and KordoC start checked. These marks only last until setBatchSettings
    // replaces them with stored values.
    m_stepGlint = makeCheck("CheckBox_GLINT", QStringLiteral("GLINT : gray scale"), false, treat);
    m_stepZovir = makeCheck("CheckBox_ZOVIR", QStringLiteral("ZOVIR : quantize"), true, treat);
    m_stepPngrewrite = makeCheck("CheckBox_pngrewrite", QStringLiteral("pngrewrite : optimize"), true, treat);
    m_stepOptipng = makeCheck("CheckBox_OptiPNG", QStringLiteral("OptiPNG : optimize"), false, treat);
    m_stepPngout = makeCheck("CheckBox_PNGOut", QStringLiteral("PNGOut : optimize"), false, treat);
    m_stepKordoc = makeCheck("CheckBox_KordoC", QStringLiteral("KordoC : chank restructure"), true, treat);
    for (QCheckBox* step : {m_stepVelaArc, m_stepGlint, m_stepZovir, m_stepPngrewrite, m_stepOptipng, m_stepPngout,
                            m_stepKordoc})
        steps->addWidget(step);
    // The step group spans grid rows 0 and 1 of the left column. The log and keep-smaller boxes
    // sit beneath it in rows 2 and 3.
    grid->addWidget(treat, 0, 0, 2, 1);
    m_makeLog = makeCheck("CheckBox_makelog", QStringLiteral("Make a log file."), false, page);
    grid->addWidget(m_makeLog, 2, 0);
    m_keepSmaller = makeCheck("CheckBox_keepSmaller", QStringLiteral("Keep the original when the result is bigger."),
                              true, page);
    m_keepSmaller->setToolTip(QStringLiteral("A PNG whose new file would be bigger gets a copy of itself instead."));
    grid->addWidget(m_keepSmaller, 3, 0, Qt::AlignTop);

    auto* priority = named(new QGroupBox(QStringLiteral("Priority"), page), "GroupBox_priority");
    auto* priorities = new QGridLayout(priority);
    priorities->setVerticalSpacing(2);
    // Button_RUNClick maps this index to the job thread's priority, from 0 (idle) to 3 (normal).
    m_sifterPriority = makeCombo("ComboBox_SifterPNGPriority",
                                 {QStringLiteral("Idle"), QStringLiteral("Low"), QStringLiteral("Little Low"),
                                  QStringLiteral("Normal")},
                                 0, priority);
    m_consolePriority = makeCombo("ComboBox_ConsolePriority9x", {QStringLiteral("Idle"), QStringLiteral("Normal")},
                                  0, priority);
    // Defaults to index 3, the last of the four window modes.
    m_consoleWindow = makeCombo("ComboBox_ConsoleWindow",
                                {QStringLiteral("Hide"), QStringLiteral("Minimum and not Active"),
                                 QStringLiteral("Minimum and Active"), QStringLiteral("Noraml and Active")},
                                3, priority);
    priorities->addWidget(makeLabel(QStringLiteral("SifterPNG priority"), priority), 0, 0);
    priorities->addWidget(m_sifterPriority, 0, 1);
    priorities->addWidget(makeLabel(QStringLiteral("Console tools priority"), priority), 1, 0);
    priorities->addWidget(m_consolePriority, 1, 1);
    priorities->addWidget(makeLabel(QStringLiteral("Console window"), priority), 2, 0);
    priorities->addWidget(m_consoleWindow, 2, 1);
    m_filesAtOnce = named(new QSpinBox(priority), "SpinEdit_filesAtOnce");
    m_filesAtOnce->setRange(1, kMaxFilesAtOnce);
    // Before settings are read the box shows the value that 0 stands for, that is, the core count
    // capped at 64.
    m_filesAtOnce->setValue(shownFilesAtOnce(0));
    m_filesAtOnce->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The tooltip states the capped value. On a machine with more than 64 cores it shows 64.
    m_filesAtOnce->setToolTip(QStringLiteral("How many files are worked on side by side. This machine has %1 cores.")
                                  .arg(shownFilesAtOnce(0)));
    priorities->addWidget(makeLabel(QStringLiteral("Files at once"), priority), 3, 0);
    priorities->addWidget(m_filesAtOnce, 3, 1, Qt::AlignLeft);
    priorities->setColumnStretch(1, 1);
    grid->addWidget(priority, 0, 1);

    auto* clipboard = named(new QGroupBox(QStringLiteral("ClipBoard"), page), "GroupBox_ClipBoard");
    auto* clipboardGrid = new QGridLayout(clipboard);
    clipboardGrid->setVerticalSpacing(2);
    auto* clipboardButton = makeBrowseButton("Button_ClipBoard", clipboard);
    connect(clipboardButton, &QPushButton::clicked, this, [this] { Button_ClipBoardClick(); });
    m_clipboardFolder = named(new QLineEdit(clipboard), "Edit_ClipBoard");
    clipboardGrid->addWidget(makeLabel(QStringLiteral("Directory of Images from Clipboard"), clipboard), 0, 0, 1, 2);
    clipboardGrid->addWidget(m_clipboardFolder, 1, 0);
    clipboardGrid->addWidget(clipboardButton, 1, 1);
    grid->addWidget(clipboard, 1, 1);

    auto* notes = new QVBoxLayout;
    notes->setSpacing(2);
    // The notes wrap, so that they never set the window's least width.
    for (QLabel* note :
         {makeLabel(QStringLiteral("Set up using console applications' path at the other tabs."), page, "Label19"),
          makeLabel(QStringLiteral("KordoC keeps transparency (tRNS); to keep text and colour-space chunks, use "
                                   "--keep-metadata."),
                    page, "Label30")}) {
        note->setWordWrap(true);
        notes->addWidget(note);
    }
    grid->addLayout(notes, 2, 1, 2, 1);
    // Column 1 takes the spare width and row 3 the spare height, so the step group keeps its
    // natural size.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
    return page;
}

// The page holds two linked boxes: the second only takes effect when the first asks for a separate
// folder for new files.
QWidget* TForm_Sifter2::buildManiacPage()
{
    auto* page = named(new QWidget, "SifterPNG_Maniac");
    auto* column = new QVBoxLayout(page);
    m_originalFileNameChange = makeCheck("CheckBox_OriginalFileNameChange",
                                         QStringLiteral("Specify the folder for new files."), false, page);
    m_makeNewFolder = makeCheck("CheckBox_MakeNewFolder", QStringLiteral("Not make new folder automatically."),
                                false, page);
    // Disabled until the first box is checked. Its toggle handler and setBatchSettings both keep
    // the enabled state in step with the first box.
    m_makeNewFolder->setEnabled(false);
    connect(m_originalFileNameChange, &QCheckBox::toggled, this,
            [this] { CheckBox_OriginalFileNameChangeClick(); });
    column->addWidget(m_originalFileNameChange);
    column->addWidget(m_makeNewFolder);
    column->addStretch(1);
    return page;
}

// The resize tool's page: tool path, size mode, width and height, unit, method and how
// transparency is kept. The controls hold only indexes and numbers, which batchSettings copies
// across.
QWidget* TForm_Sifter2::buildVelaArcPage()
{
    auto* page = named(new QWidget, "TabSheet_VELA_ARC");
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(4);
    auto* browse = makeBrowseButton("Button_VELA_ARCPath", page);
    connect(browse, &QPushButton::clicked, this, [this] { Button_VELA_ARCPathClick(); });
    m_velaArcPath = addPathRow(grid, 0, QStringLiteral("path of VELA_ARC"), "Edit_VELA_ARCPath", browse);
    m_velaArcDirect = makeCheck("CheckBox_VELA_ARCDirect",
                                QStringLiteral("Path of VELA_ARC is the system folder or a PATHed folder."), true,
                                page);
    grid->addWidget(m_velaArcDirect, 1, 0, 1, -1);

    m_velaArcMode = makeCombo("ComboBox_VELA_ARCMode",
                              {QStringLiteral("designate width and height"),
                               QStringLiteral("designate only width, and fix aspect"),
                               QStringLiteral("designate only width, and fix height"),
                               QStringLiteral("designate only height, and fix aspect"),
                               QStringLiteral("designate only height, and fix width")},
                              0, page);
    // Width and height are whole numbers from 1 to 100000, starting at 100. What they mean depends
    // on the unit box: pixels, percent or permil.
    m_velaArcWidth = makeSpin("PBSuperSpin_VELA_ARC_width", 1, 100000, 0, 1, 100, page);
    m_velaArcHeight = makeSpin("PBSuperSpin_VELA_ARC_height", 1, 100000, 0, 1, 100, page);
    m_velaArcUnit = makeCombo("ComboBox_VELAARC_UNIT",
                              {QStringLiteral("pixels"), QStringLiteral("percent"), QStringLiteral("permil")}, 0,
                              page);
    // Defaults to index 7 of the ten methods. The stored setting is the index, so the order of
    // these items must not change.
    m_velaArcMethod = makeCombo("ComboBox_VELA_ARCmethod",
                                {QStringLiteral("Nearest Neighbor"), QStringLiteral("Bi-linear"),
                                 QStringLiteral("Bi-cubic"), QStringLiteral("Integral"),
                                 QStringLiteral("Bi-linear\uFF0BIntegral"), QStringLiteral("Spline"),
                                 QStringLiteral("Lanczos3EX"), QStringLiteral("Lanczos3EX2"),
                                 QStringLiteral("Lanczos8"), QStringLiteral("Lanczos16")},
                                7, page);
    m_velaArcProtectTransparent = makeCheck("CheckBox_VELA_ARC_protectTransparent",
                                            QStringLiteral("If possible, protect a transparent color."), true, page);
    // Index 0 means no corner is chosen; indexes 1 to 4 pick a corner pixel.
    m_velaArcTransparentPos = makeCombo("ComboBox_VELA_ARC_TransparentPos",
                                        {QStringLiteral("not designate"), QStringLiteral("Left - Top Pixel in an Image"),
                                         QStringLiteral("Left - Bottom Pixel in an Image"),
                                         QStringLiteral("Right - Top Pixel in an Image"),
                                         QStringLiteral("Right - Bottom Pixel in an Image")},
                                        0, page);

    auto* size = new QGridLayout;
    size->setHorizontalSpacing(6);
    size->setVerticalSpacing(2);
    size->addWidget(makeLabel(QStringLiteral("mode"), page), 0, 0);
    size->addWidget(m_velaArcMode, 0, 1);
    size->addWidget(makeLabel(QStringLiteral("width"), page), 1, 0);
    size->addWidget(m_velaArcWidth, 1, 1);
    size->addWidget(makeLabel(QStringLiteral("height"), page), 2, 0);
    size->addWidget(m_velaArcHeight, 2, 1);
    size->addWidget(makeLabel(QStringLiteral("unit"), page), 3, 0);
    size->addWidget(m_velaArcUnit, 3, 1);
    grid->addLayout(size, 2, 0, Qt::AlignTop);

    auto* method = new QGridLayout;
    method->setHorizontalSpacing(6);
    method->setVerticalSpacing(2);
    method->addWidget(makeLabel(QStringLiteral("method"), page), 0, 0);
    method->addWidget(m_velaArcMethod, 0, 1);
    method->addWidget(m_velaArcProtectTransparent, 1, 0, 1, 2);
    auto* posLabel = makeLabel(QStringLiteral("The transparent color of an untransparent image file"), page);
    method->addWidget(posLabel, 2, 0, 1, 2);
    method->addWidget(m_velaArcTransparentPos, 3, 0, 1, 2);
    method->setColumnStretch(1, 1);
    grid->addLayout(method, 2, 1, Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
    return page;
}

QWidget* TForm_Sifter2::buildGlintPage()
{
    auto* page = named(new QWidget, "GLINT");
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(4);
    auto* browse = makeBrowseButton("Button_GLINTPath", page);
    connect(browse, &QPushButton::clicked, this, [this] { Button_GLINTPathClick(); });
    m_glintPath = addPathRow(grid, 0, QStringLiteral("path of GLINT"), "Edit_GLINTPath", browse);
    m_glintDirect = makeCheck("CheckBox_GLINTDirect",
                              QStringLiteral("Path of GLINT is the system folder or a PATHed folder."), true, page);
    grid->addWidget(m_glintDirect, 1, 0, 1, -1);

    // Eight methods in two columns. The stored setting is the item index, 0 to 7, matching the
    // number at the start of each caption.
    m_glintMethod = named(new RadioGroup(QStringLiteral("method"), page), "RadioGroup_GLINTmethod");
    m_glintMethod->setColumns(2);
    m_glintMethod->setItems({QStringLiteral("0. middle value"), QStringLiteral("1. NTSC Coef. method"),
                             QStringLiteral("2. ITU Coef. method"), QStringLiteral("3. simple mean method"),
                             QStringLiteral("4. Y=R channel method"), QStringLiteral("5. Y=G channel method"),
                             QStringLiteral("6. Y=B channel method"), QStringLiteral("7. median value method")});
    // Starts on method 1. setBatchSettings clamps a stored index to the range -1 to 7.
    m_glintMethod->setItemIndex(1);
    grid->addWidget(m_glintMethod, 2, 0, 1, -1);

    // Gamma runs from 0.01 to 10 with two decimals, stepping by 0.1 and starting at 2.2.
    m_glintGamma = makeSpin("PBSuperSpin_GLINTGamma", 0.01, 10, 2, 0.1, 2.2, page);
    auto* gamma = new QHBoxLayout;
    gamma->setSpacing(6);
    gamma->addWidget(makeLabel(QStringLiteral("gamma value using with ITU Coef. method ( default 2.2 )"), page));
    gamma->addWidget(m_glintGamma);
    gamma->addStretch(1);
    grid->addLayout(gamma, 3, 0, 1, -1);
    grid->setRowStretch(4, 1);
    return page;
}

// The quantizer's page is laid out in three columns under the path row. Every combo here stores
// its index, and the sliders store their 0 to 20 positions.
QWidget* TForm_Sifter2::buildZovirPage()
{
    auto* page = named(new QWidget, "TabSheet_ZOVIR");
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(4);
    auto* browse = makeBrowseButton("Button_MOSKCpath", page);
    connect(browse, &QPushButton::clicked, this, [this] { Button_MOSKCpathClick(); });
    m_zovirPath = addPathRow(grid, 0, QStringLiteral("Path of ZOVIR"), "Edit_MOSKCpath", browse);
    m_zovirDirect = makeCheck("CheckBox_ZOVIRDirect",
                              QStringLiteral("Path of ZOVIR is the system folder or a PATHed folder."), true, page);
    grid->addWidget(m_zovirDirect, 1, 0, 1, -1);

    // Left: palette source and number; middle: transparency and dither;
    // right: the engine and the accuracies.
    auto* left = new QVBoxLayout;
    auto* fileFromBox = named(new QGroupBox(QStringLiteral("Palette Source"), page), "GroupBox_FileFrom");
    auto* fileFromGrid = new QGridLayout(fileFromBox);
    fileFromGrid->setVerticalSpacing(2);
    m_fileFrom = makeCheck("CheckBox_FileFrom", QStringLiteral("Only from Palette BMP"), false, fileFromBox);
    m_fileFromPath = named(new QLineEdit(fileFromBox), "Edit_FileFrom");
    auto* fileFromButton = makeBrowseButton("Button_FileFrom", fileFromBox);
    connect(fileFromButton, &QPushButton::clicked, this, [this] { Button_FileFromClick(); });
    fileFromGrid->addWidget(m_fileFrom, 0, 0, 1, 2);
    fileFromGrid->addWidget(m_fileFromPath, 1, 0);
    fileFromGrid->addWidget(fileFromButton, 1, 1);
    left->addWidget(fileFromBox);

    auto* numberBox = named(new QGroupBox(QStringLiteral("Number of color"), page), "GroupBox3");
    auto* numberGrid = new QGridLayout(numberBox);
    numberGrid->setVerticalSpacing(2);
    // From 0 to 256 colours in whole steps, starting at 256. batchSettings rounds the value before
    // storing it.
    m_paletteNum = makeSpin("PBSuperSpin_paletteNum", 0, 256, 0, 1, 256, numberBox);
    // The only control on this page that is not part of BatchSettings: TakeSettingsSnapshot copies
    // it into the run on its own.
    m_addFix16 = makeCheck("CheckBox_addFix16", QStringLiteral("Add fix 16 colors"), false, numberBox);
    numberGrid->addWidget(makeLabel(QStringLiteral("Number"), numberBox), 0, 0);
    numberGrid->addWidget(m_paletteNum, 0, 1);
    numberGrid->addWidget(m_addFix16, 1, 0, 1, 2);
    m_zovirQuality = named(new QLineEdit(numberBox), "Edit_ZOVIRQuality");
    m_zovirQuality->setPlaceholderText(QStringLiteral("e.g. 65-80; empty: none"));
    // Only the shape is checked here: up to three digits, then an optional dash and up to three
    // more. For example, "65-80", "65-" and "" pass, while "65-80-90" and "a" do not.
    m_zovirQuality->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}(-\\d{0,3})?")), m_zovirQuality));
    m_zovirQuality->setToolTip(QStringLiteral(
        "MIN-MAX, 0 to 100: the fewest colours (up to Number) that reach quality MAX are used.\n"
        "A PNG that cannot reach MIN keeps its own bytes; another file fails. Empty: no quality target."));
    numberGrid->addWidget(makeLabel(QStringLiteral("Quality"), numberBox), 2, 0);
    numberGrid->addWidget(m_zovirQuality, 2, 1);
    left->addWidget(numberBox);
    left->addStretch(1);
    grid->addLayout(left, 2, 0);

    auto* middle = new QVBoxLayout;
    auto* transBox = named(new QGroupBox(QStringLiteral("Transparent Color"), page), "GroupBox1");
    auto* transGrid = new QGridLayout(transBox);
    transGrid->setVerticalSpacing(2);
    m_paletteTrans = makeCheck("CheckBox_PaletteTrans", QStringLiteral("Add Transparent Color as"), false, transBox);
    m_transPosition = makeCombo("ComboBox_TransPosition",
                                {QStringLiteral("Left - Top"), QStringLiteral("Left - Bottom"),
                                 QStringLiteral("Right - Top"), QStringLiteral("Right - Bottom")},
                                0, transBox);
    transGrid->addWidget(m_paletteTrans, 0, 0, 1, 2);
    transGrid->addWidget(m_transPosition, 1, 0);
    transGrid->addWidget(makeLabel(QStringLiteral("Pixel"), transBox), 1, 1);
    middle->addWidget(transBox);

    auto* ditherBox = named(new QGroupBox(QStringLiteral("Dither"), page), "GroupBox2");
    auto* ditherGrid = new QGridLayout(ditherBox);
    ditherGrid->setVerticalSpacing(2);
    m_ditherMode = makeCombo("ComboBox_ditherMode",
                             {QStringLiteral("( none )"), QStringLiteral("gPeanos"), QStringLiteral("error diffusion"),
                              QStringLiteral("mean error"), QStringLiteral("animation-like")},
                             2, ditherBox);
    // Items "0" to "10", so each item's index equals its level. Index 8 is the default.
    QStringList levels;
    for (int level = 0; level <= 10; ++level)
        levels << QString::number(level);
    m_ditherLevel = makeCombo("ComboBox_ditherLV", levels, 8, ditherBox);
    ditherGrid->addWidget(makeLabel(QStringLiteral("Mode"), ditherBox), 0, 0);
    ditherGrid->addWidget(m_ditherMode, 0, 1);
    ditherGrid->addWidget(makeLabel(QStringLiteral("Level"), ditherBox), 1, 0);
    ditherGrid->addWidget(m_ditherLevel, 1, 1);
    middle->addWidget(ditherBox);
    middle->addStretch(1);
    grid->addLayout(middle, 2, 1);

    auto* right = new QVBoxLayout;
    auto* engineBox = named(new QGroupBox(QStringLiteral("Engine"), page), "GroupBox_quantEngine");
    auto* engineGrid = new QGridLayout(engineBox);
    engineGrid->setVerticalSpacing(0);
    m_trackBY = makeTrack("TrackBar_BY", engineBox);
    m_trackRC = makeTrack("TrackBar_RC", engineBox);
    m_trackGM = makeTrack("TrackBar_GM", engineBox);
    engineGrid->addWidget(makeLabel(QStringLiteral("B-Y"), engineBox), 0, 0);
    engineGrid->addWidget(m_trackBY, 0, 1);
    engineGrid->addWidget(makeLabel(QStringLiteral("R-C"), engineBox), 1, 0);
    engineGrid->addWidget(m_trackRC, 1, 1);
    engineGrid->addWidget(makeLabel(QStringLiteral("G-M"), engineBox), 2, 0);
    engineGrid->addWidget(m_trackGM, 2, 1);
    right->addWidget(engineBox);

    auto* accuracy = new QGridLayout;
    accuracy->setHorizontalSpacing(6);
    accuracy->setVerticalSpacing(2);
    // Defaults to index 8, "888". Index 0 is the web palette.
    m_outAccuracy = makeCombo("ComboBox_OUT",
                              {QStringLiteral("Web"), QStringLiteral("332"), QStringLiteral("333"),
                               QStringLiteral("444"), QStringLiteral("555"), QStringLiteral("565"),
                               QStringLiteral("666"), QStringLiteral("777"), QStringLiteral("888")},
                              8, page);
    // Defaults to index 3, "8 bits".
    m_inAccuracy = makeCombo("ComboBox_IN",
                             {QStringLiteral("5 bits"), QStringLiteral("6 bits"), QStringLiteral("7 bits"),
                              QStringLiteral("8 bits")},
                             3, page);
    accuracy->addWidget(makeLabel(QStringLiteral("Output Accuracy"), page), 0, 0);
    accuracy->addWidget(m_outAccuracy, 0, 1);
    accuracy->addWidget(makeLabel(QStringLiteral("Input Accuracy"), page), 1, 0);
    accuracy->addWidget(m_inAccuracy, 1, 1);
    right->addLayout(accuracy);
    right->addStretch(1);
    grid->addLayout(right, 2, 2);
    return page;
}

// The page holds the tool path and a free-text option line, passed through BatchSettings as typed.
QWidget* TForm_Sifter2::buildPngrewritePage()
{
    auto* page = named(new QWidget, "TabSheet_PNGRewrite");
    auto* grid = new QGridLayout(page);
    auto* browse = makeBrowseButton("Button_pngrewritePath", page);
    connect(browse, &QPushButton::clicked, this, [this] { Button_pngrewritePathClick(); });
    m_pngrewritePath = addPathRow(grid, 0, QStringLiteral("Path of pngrewrite"), "Edit_pngrewritePath", browse);
    m_pngrewriteDirect = makeCheck("CheckBox_pngrewriteDirect",
                                   QStringLiteral("Path of pngrewrite is the system folder or a PATHed folder."),
                                   true, page);
    grid->addWidget(m_pngrewriteDirect, 1, 0, 1, -1);
    m_pngrewriteOption = named(new QLineEdit(page), "Edit_pngrewriteOption");
    grid->addWidget(makeLabel(QStringLiteral("option"), page), 2, 0);
    grid->addWidget(m_pngrewriteOption, 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
    return page;
}

// The page holds the tool path, the -o level, three flags and a free-text option line.
QWidget* TForm_Sifter2::buildOptipngPage()
{
    auto* page = named(new QWidget, "TabSheet_OptiPNG");
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(4);
    auto* browse = makeBrowseButton("Button_OptiPNG", page);
    connect(browse, &QPushButton::clicked, this, [this] { Button_OptiPNGClick(); });
    m_optipngPath = addPathRow(grid, 0, QStringLiteral("Path of optipng"), "Edit_OptiPNG", browse);
    m_optipngDirect = makeCheck("CheckBox_OptiPNGDirect",
                                QStringLiteral("Path of optipng is the system folder or a PATHed folder."), true,
                                page);
    grid->addWidget(m_optipngDirect, 1, 0, 1, -1);
    // Index 8 is "nothing"; indexes 0 to 7 equal the -o level.
    m_optipngLevel = makeCombo("ComboBox_optiLV",
                               {QStringLiteral("0 ( fastest )"), QStringLiteral("1"), QStringLiteral("2"),
                                QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                QStringLiteral("7 \uFF08 most compressible \uFF09"), QStringLiteral("nothing")},
                               8, page);
    auto* level = new QHBoxLayout;
    level->setSpacing(6);
    level->addWidget(makeLabel(QStringLiteral("-o option"), page));
    level->addWidget(m_optipngLevel);
    level->addStretch(1);
    grid->addLayout(level, 2, 0, 1, -1);
    m_optipngInterlace = makeCheck("CheckBox_i", QStringLiteral("Interlace PNG"), false, page);
    m_optipngLog = makeCheck("CheckBox_log", QStringLiteral("Make a log file as \"optipng.log\""), false, page);
    m_optipngBackup = makeCheck(
        "CheckBox_k",
        QStringLiteral("Back up the original PNG file. ( SifterPNG back up a file, don't check this option. )"),
        false, page);
    // SifterPNG keeps its own backup; optipng's is never wanted.
    m_optipngBackup->setEnabled(false);
    grid->addWidget(m_optipngInterlace, 3, 0, 1, -1);
    grid->addWidget(m_optipngLog, 4, 0, 1, -1);
    grid->addWidget(m_optipngBackup, 5, 0, 1, -1);
    m_optipngOption = named(new QLineEdit(page), "Edit_OtherOption");
    auto* other = new QHBoxLayout;
    other->setSpacing(6);
    other->addWidget(makeLabel(QStringLiteral("other option"), page));
    other->addWidget(m_optipngOption, 1);
    grid->addLayout(other, 6, 0, 1, -1);
    grid->setRowStretch(7, 1);
    return page;
}

// The option line starts as "/y" until stored settings replace it.
QWidget* TForm_Sifter2::buildPngoutPage()
{
    auto* page = named(new QWidget, "TabSheet_PNGOUT");
    auto* grid = new QGridLayout(page);
    auto* browse = makeBrowseButton("Button_PNGOutpath", page);
    connect(browse, &QPushButton::clicked, this, [this] { Button_PNGOutpathClick(); });
    m_pngoutPath = addPathRow(grid, 0, QStringLiteral("Path of PNGOut"), "Edit_PNGOut", browse);
    m_pngoutDirect = makeCheck("CheckBox_PNGOutDirect",
                               QStringLiteral("Path of PNGOut is the system folder or a PATHed folder."), true, page);
    grid->addWidget(m_pngoutDirect, 1, 0, 1, -1);
    m_pngoutOption = named(new QLineEdit(QStringLiteral("/y"), page), "Edit_PNGOutOption");
    grid->addWidget(makeLabel(QStringLiteral("Option"), page), 2, 0);
    grid->addWidget(m_pngoutOption, 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
    return page;
}

// The page holds only the tool path and the system-folder box.
QWidget* TForm_Sifter2::buildKordocPage()
{
    auto* page = named(new QWidget, "TabSheet_KordoC");
    auto* grid = new QGridLayout(page);
    auto* browse = makeBrowseButton("Button_KordoCpath", page);
    connect(browse, &QPushButton::clicked, this, [this] { Button_KordoCpathClick(); });
    m_kordocPath = addPathRow(grid, 0, QStringLiteral("Path of KordoC"), "Edit_KordoCpath", browse);
    m_kordocDirect = makeCheck("CheckBox_KordoCDirect",
                               QStringLiteral("Path of KordoC is the system folder or a PATHed folder."), true, page);
    grid->addWidget(m_kordocDirect, 1, 0, 1, -1);
    grid->setRowStretch(2, 1);
    return page;
}

// ---------------------------------------------------------------- settings

BatchSettings TForm_Sifter2::batchSettings() const
{
    // Copies every control into a BatchSettings, field by field. SaveBatchSettings,
    // TakeSettingsSnapshot and madeFileFilter all build from this, so a new control must be added
    // here and in setBatchSettings.
    BatchSettings s;
    s.SifterPNGPriority = m_sifterPriority->currentIndex();
    s.ConsolePriority9x = m_consolePriority->currentIndex();
    s.ConsoleWindow = m_consoleWindow->currentIndex();
    s.OriginalFileRename = m_originalFileNameChange->isChecked();
    s.MakeNewFolder = m_makeNewFolder->isChecked();
    s.MakeLog = m_makeLog->isChecked();
    // Before the first show, the widget's size is not yet the window's. The size last read from
    // settings is kept instead, so saving early does not lose it.
    const QSize size = m_shown ? this->size() : m_storedSize;
    s.WindowWidth = size.width();
    s.WindowHeight = size.height();
    s.StepGLINT = m_stepGlint->isChecked();
    s.StepVELAARC = m_stepVelaArc->isChecked();
    s.StepZOVIR = m_stepZovir->isChecked();
    s.StepKordoC = m_stepKordoc->isChecked();
    s.StepOptiPNG = m_stepOptipng->isChecked();
    s.StepPNGOut = m_stepPngout->isChecked();
    s.StepPngrewrite = m_stepPngrewrite->isChecked();
    s.ClipboardFolder = text(m_clipboardFolder);
    // A value the box only stands for (0: the number of cores) is kept as
    // read until the box is changed.
    s.FilesAtOnce = m_filesAtOnce->value() == shownFilesAtOnce(m_storedFilesAtOnce) ? m_storedFilesAtOnce
                                                                                    : m_filesAtOnce->value();
    s.KeepSmaller = m_keepSmaller->isChecked();

    s.GlintPath = text(m_glintPath);
    s.GlintSysFolder = m_glintDirect->isChecked();
    s.GlintMethod = m_glintMethod->itemIndex();
    s.GlintGamma = m_glintGamma->value();

    s.VelaArcPath = text(m_velaArcPath);
    s.VelaArcSysFolder = m_velaArcDirect->isChecked();
    s.VelaArcXYMode = m_velaArcMode->currentIndex();
    s.VelaArcWidth = m_velaArcWidth->value();
    s.VelaArcHeight = m_velaArcHeight->value();
    s.VelaArcXYUnit = m_velaArcUnit->currentIndex();
    s.VelaArcMethod = m_velaArcMethod->currentIndex();
    s.VelaArcProtectTransparent = m_velaArcProtectTransparent->isChecked();
    s.VelaArcTransparentPos = m_velaArcTransparentPos->currentIndex();

    s.ZovirPath = text(m_zovirPath);
    s.ZovirSysFolder = m_zovirDirect->isChecked();
    // The palette number is stored as a whole number, halves away from zero.
    s.ZovirPalNum = static_cast<int>(std::lround(m_paletteNum->value()));
    s.ZovirDitherMode = m_ditherMode->currentIndex();
    s.ZovirDitherLV = m_ditherLevel->currentIndex();
    s.ZovirAddPalTrans = m_paletteTrans->isChecked();
    s.ZovirTransPos = m_transPosition->currentIndex();
    s.ZovirBY = m_trackBY->value();
    s.ZovirRC = m_trackRC->value();
    s.ZovirGM = m_trackGM->value();
    s.ZovirOut = m_outAccuracy->currentIndex();
    s.ZovirIn = m_inAccuracy->currentIndex();
    s.PaletteOnlyFromFile = m_fileFrom->isChecked();
    s.PaletteOnlyFromFilePath = text(m_fileFromPath);
    s.ZovirQuality = text(m_zovirQuality);

    s.KordocPath = text(m_kordocPath);
    s.KordocSysFolder = m_kordocDirect->isChecked();

    s.OptipngPath = text(m_optipngPath);
    s.OptipngSysFolder = m_optipngDirect->isChecked();
    s.OptipngO = m_optipngLevel->currentIndex();
    s.OptipngI = m_optipngInterlace->isChecked();
    s.OptipngK = m_optipngBackup->isChecked();
    s.OptipngLog = m_optipngLog->isChecked();
    s.OptipngOption = text(m_optipngOption);

    s.PngoutPath = text(m_pngoutPath);
    s.PngoutSysFolder = m_pngoutDirect->isChecked();
    s.PngoutOption = text(m_pngoutOption);

    s.PngrewritePath = text(m_pngrewritePath);
    s.PngrewriteSysFolder = m_pngrewriteDirect->isChecked();
    s.PngrewriteOption = text(m_pngrewriteOption);
    return s;
}

// Freezes everything a run needs in one value: the settings, the add-16 flag, the chosen folder,
// the list of files and the environment. A thread can then work from it while the window goes on.
BatchSnapshot TForm_Sifter2::TakeSettingsSnapshot() const
{
    BatchSnapshot snapshot;
    snapshot.settings = batchSettings();
    snapshot.addFix16 = m_addFix16->isChecked();
    snapshot.newFileFolder = NewFileFolder;
    snapshot.files = files();
    snapshot.programDir = m_env.programDir;
    snapshot.pathVariable = m_env.pathVariable;
    // The job count comes from the stored value through FilesAtOnceFor, not from the box, so it is
    // not capped at 64 as the box is.
    snapshot.jobs = FilesAtOnceFor(snapshot.settings.FilesAtOnce);
    snapshot.keepSmaller = snapshot.settings.KeepSmaller;
    // The log location is worked out from the program folder, the XDG data folder and the home
    // folder. An injected value for either of the last two wins over the environment.
    snapshot.logPath =
        DefaultBatchLogPath(m_env.programDir, environmentValue(m_env.xdgDataHome, "XDG_DATA_HOME"),
                            m_env.home ? *m_env.home : common::userFoldersFromEnvironment().home);
    // An empty log path means no log folder was found; the flag says so directly.
    snapshot.noLogFolder = snapshot.logPath.empty();
    return snapshot;
}

// Writes a BatchSettings into the controls. Out-of-range combo indexes clear the box, and slider
// and radio values are clamped.
void TForm_Sifter2::setBatchSettings(const BatchSettings& s)
{
    setComboIndex(m_sifterPriority, s.SifterPNGPriority);
    setComboIndex(m_consolePriority, s.ConsolePriority9x);
    setComboIndex(m_consoleWindow, s.ConsoleWindow);
    m_originalFileNameChange->setChecked(s.OriginalFileRename);
    // The second box keeps its mark as read, even while disabled.
    m_makeNewFolder->setChecked(s.MakeNewFolder);
    m_makeNewFolder->setEnabled(m_originalFileNameChange->isChecked());
    // Both dimensions must be positive; otherwise the size is invalid and fitToScreen falls back
    // to the size hint. For example, 800 × 0 counts as no stored size.
    m_storedSize = s.WindowWidth > 0 && s.WindowHeight > 0 ? QSize(s.WindowWidth, s.WindowHeight) : QSize();
    // Only once shown: showEvent sets m_shown before FormShow loads settings, so the first load
    // already resizes the window.
    if (m_shown)
        fitToScreen();
    m_makeLog->setChecked(s.MakeLog);
    m_stepGlint->setChecked(s.StepGLINT);
    m_stepVelaArc->setChecked(s.StepVELAARC);
    m_stepZovir->setChecked(s.StepZOVIR);
    m_stepKordoc->setChecked(s.StepKordoC);
    m_stepOptipng->setChecked(s.StepOptiPNG);
    m_stepPngout->setChecked(s.StepPNGOut);
    m_stepPngrewrite->setChecked(s.StepPngrewrite);
    m_clipboardFolder->setText(q(s.ClipboardFolder));
    // The raw stored value is kept, so batchSettings can tell an untouched box from a changed one.
    m_storedFilesAtOnce = s.FilesAtOnce;
    m_filesAtOnce->setValue(shownFilesAtOnce(s.FilesAtOnce));
    m_keepSmaller->setChecked(s.KeepSmaller);

    m_glintPath->setText(q(s.GlintPath));
    m_glintDirect->setChecked(s.GlintSysFolder);
    // Below -1 gives -1, above the last item the last one.
    m_glintMethod->setItemIndex(std::clamp(s.GlintMethod, -1, m_glintMethod->count() - 1));
    m_glintGamma->setValue(static_cast<double>(s.GlintGamma));

    m_velaArcPath->setText(q(s.VelaArcPath));
    m_velaArcDirect->setChecked(s.VelaArcSysFolder);
    setComboIndex(m_velaArcMode, s.VelaArcXYMode);
    m_velaArcWidth->setValue(static_cast<double>(s.VelaArcWidth));
    m_velaArcHeight->setValue(static_cast<double>(s.VelaArcHeight));
    setComboIndex(m_velaArcUnit, s.VelaArcXYUnit);
    setComboIndex(m_velaArcMethod, s.VelaArcMethod);
    m_velaArcProtectTransparent->setChecked(s.VelaArcProtectTransparent);
    setComboIndex(m_velaArcTransparentPos, s.VelaArcTransparentPos);

    m_zovirPath->setText(q(s.ZovirPath));
    m_zovirDirect->setChecked(s.ZovirSysFolder);
    m_paletteNum->setValue(s.ZovirPalNum);
    setComboIndex(m_ditherMode, s.ZovirDitherMode);
    setComboIndex(m_ditherLevel, s.ZovirDitherLV);
    m_paletteTrans->setChecked(s.ZovirAddPalTrans);
    setComboIndex(m_transPosition, s.ZovirTransPos);
    // Stored slider values outside the sliders' 0 to 20 range are pulled to the nearest end before
    // they reach the slider.
    m_trackBY->setValue(std::clamp(s.ZovirBY, 0, 20));
    m_trackRC->setValue(std::clamp(s.ZovirRC, 0, 20));
    m_trackGM->setValue(std::clamp(s.ZovirGM, 0, 20));
    setComboIndex(m_outAccuracy, s.ZovirOut);
    setComboIndex(m_inAccuracy, s.ZovirIn);
    m_fileFrom->setChecked(s.PaletteOnlyFromFile);
    m_fileFromPath->setText(q(s.PaletteOnlyFromFilePath));
    m_zovirQuality->setText(q(s.ZovirQuality));
    // Not stored: off at every start.
    m_addFix16->setChecked(false);

    m_kordocPath->setText(q(s.KordocPath));
    m_kordocDirect->setChecked(s.KordocSysFolder);

    m_optipngPath->setText(q(s.OptipngPath));
    m_optipngDirect->setChecked(s.OptipngSysFolder);
    setComboIndex(m_optipngLevel, s.OptipngO);
    m_optipngInterlace->setChecked(s.OptipngI);
    m_optipngBackup->setChecked(s.OptipngK);
    m_optipngLog->setChecked(s.OptipngLog);
    m_optipngOption->setText(q(s.OptipngOption));

    m_pngoutPath->setText(q(s.PngoutPath));
    m_pngoutDirect->setChecked(s.PngoutSysFolder);
    m_pngoutOption->setText(q(s.PngoutOption));

    m_pngrewritePath->setText(q(s.PngrewritePath));
    m_pngrewriteDirect->setChecked(s.PngrewriteSysFolder);
    m_pngrewriteOption->setText(q(s.PngrewriteOption));
}

// Reads the settings file into the controls. A load error is reported, and the document is still
// read, so every missing value falls back to the defaults built from the program folder and PATH.
void TForm_Sifter2::LoadBatchSettings()
{
    const common::IniFile ini(m_env.iniPath);
    // Too large to be settings: the defaults, and the file is left alone.
    if (ini.loadError())
        prompts().notify(ini.loadError()->message);
    setBatchSettings(ReadBatchSettings(ini.document(), DefaultBatchSettings(m_env.programDir, m_env.pathVariable)));
}

// Writes the current controls to the settings file. A failure only shows a message; nothing else
// is undone.
void TForm_Sifter2::SaveBatchSettings()
{
    const common::Result<void> written = WriteBatchSettings(m_env.iniPath, batchSettings());
    // The window closes anyway; the user learns that the settings are lost.
    if (!written) {
        // The message names the file when its path is known.
        const std::string file =
            m_env.iniPath.empty() ? std::string("The settings") : "The settings file " + m_env.iniPath;
        prompts().messageBox("settings attention", file + " cannot be written.\n" + written.error().message,
                             common::PromptButtons::Ok);
    }
}

// ---------------------------------------------------------------- start and end

void TForm_Sifter2::FormCreate()
{
    setAcceptDrops(true);
    NewFileFolder.clear();
}

// FormShow runs only on the first show. Later shows, such as after a minimise, do nothing extra.
void TForm_Sifter2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Sizes the window to its stored size, or to its size hint when none is stored. It keeps the
// window within the screen's free area, and never smaller than its controls need.
void TForm_Sifter2::fitToScreen()
{
    QSize wanted = m_storedSize.isValid() ? m_storedSize : sizeHint();
    if (const QScreen* shownOn = screen()) {
        // Room for the frame the window manager adds.
        const QSize frame = frameGeometry().size() - geometry().size();
        // For example, a free area of 1920 × 1040 with a 2 × 30 frame allows 1918 × 1010, so a
        // stored 2000 × 900 becomes 1918 × 900.
        wanted = wanted.boundedTo(shownOn->availableGeometry().size() - frame.expandedTo(QSize(0, 0)));
    }
    resize(wanted.expandedTo(minimumSizeHint()));
}

// Settings are loaded first, so the filter for made files uses the stored steps. Plug-ins are then
// loaded, and command-line files are appended after any rows already listed.
void TForm_Sifter2::FormShow()
{
    LoadBatchSettings();

    // Import plug-ins only (the loader skips the others); one that claims
    // "*" is loaded but not bound to every file name.
    m_plugIns->setPreviewMode(false);
    m_plugIns->setRefuseCatchAll(true);
    // Each search folder is handed to the loader in turn, starting from the program folder's
    // "spi/".
    for (const std::string& folder : common::pluginSearchFolders(m_env.programDir + "spi/", m_env.programDir, "spi",
                                                                 common::userFoldersFromEnvironment()))
        m_plugIns->loadFolder(folder);

    std::vector<std::string> list = files();
    const std::size_t before = list.size();
    // AddCommandLineFiles appends to the copy, and appendRows turns only the entries past the old
    // length into new rows.
    AddCommandLineFiles(list, m_env.arguments, madeFileFilter());
    appendRows(list, before);
}

// The close always goes ahead after the close query; nothing here can cancel it.
void TForm_Sifter2::closeEvent(QCloseEvent* event)
{
    FormCloseQuery();
    event->accept();
}

void TForm_Sifter2::FormCloseQuery()
{
    // The job is not waited for; the program is ending, so the tools at
    // work are ended too rather than left to finish unwatched.
    if (RunningJob)
        RunningJob->EndTools();
    // Saved on every close, during a run too.
    SaveBatchSettings();
}

// ---------------------------------------------------------------- run and stop

bool TForm_Sifter2::settleNewFileFolder()
{
    // The dialog starts at the folder chosen last time.
    const std::optional<std::string> chosen = prompts().chooseFolder("Specify the folder for new files.", NewFileFolder);
    if (!chosen || !common::directoryExists(*chosen))
        return false;
    if (m_makeNewFolder->isChecked()) {
        NewFileFolder = *chosen;
        return true;
    }
    const common::Result<std::string> made = MakeNewFileFolder(*chosen);
    if (!made)
        return false;
    NewFileFolder = made.value();
    return true;
}

// Starts a run on a new job thread. It does nothing when no step is checked, the list is empty, or
// the folder question is cancelled. The job reports back through queued signals, and its finished
// signal unlocks the window.
void TForm_Sifter2::Button_RUNClick()
{
    // One run at a time: a second job would lose the first one's reference.
    if (RunningJob)
        return;
    const bool anyStep = m_stepVelaArc->isChecked() || m_stepGlint->isChecked() || m_stepZovir->isChecked() ||
                         m_stepPngrewrite->isChecked() || m_stepOptipng->isChecked() || m_stepPngout->isChecked() ||
                         m_stepKordoc->isChecked();
    if (!anyStep || m_files->rowCount() == 0)
        return;
    if (m_originalFileNameChange->isChecked() && !settleNewFileFolder())
        return;

    // Index 0 is idle, 1 lowest, 2 low and 3 normal. A box cleared to -1 by an out-of-range stored
    // value falls into the default branch, shows the error and starts nothing.
    QThread::Priority priority = QThread::NormalPriority;
    switch (m_sifterPriority->currentIndex()) {
    case 0: priority = QThread::IdlePriority; break;
    case 1: priority = QThread::LowestPriority; break;
    case 2: priority = QThread::LowPriority; break;
    case 3: priority = QThread::NormalPriority; break;
    default:
        showError(kPriorityErrorText);
        return;
    }

    // The previous run's marks go before the controls lock, so rows start plain.
    clearMarks();
    setRunning(true);
    // A factory in the environment can supply the job. Otherwise a TSifter2_thread is made with
    // this window as parent.
    TSifter2_thread* job = m_env.makeJob ? m_env.makeJob(*this) : new TSifter2_thread(this);
    // Queued, so the job never waits for the window to show them; they all
    // arrive before the end.
    connect(job, &TSifter2_thread::stepStarted, this, &TForm_Sifter2::showStepStarted, Qt::QueuedConnection);
    connect(job, &TSifter2_thread::fileDone, this, &TForm_Sifter2::showFileDone, Qt::QueuedConnection);
    // endProgress marks the files never reached, then the controls unlock. The unlock happens only
    // if this job is still the one recorded, so a stale job's end cannot unlock another run.
    connect(job, &QThread::finished, this, [this, job] {
        endProgress(job->Terminated());
        if (RunningJob == job) {
            RunningJob.clear();
            setRunning(false);
        }
    });
    // The job deletes itself once finished. A QPointer holding it then reads null.
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    RunningJob = job;
    job->start(priority);
}

// Asks whether to stop, holding the job while the question is open. The job is stopped only on an
// OK that was not caused by the run's own end. The hold is always released afterwards.
void TForm_Sifter2::Button_threadTerminateClick()
{
    if (!RunningJob || m_stopQuestionOpen)
        return;
    // No new file starts while the question is open; the files under way
    // go on with their step.
    const QPointer<TSifter2_thread> job = RunningJob;
    job->Hold(true);
    // The two flags let closeStopQuestion know a question is open, and tell this method afterwards
    // whether the run closed it.
    m_stopQuestionOpen = true;
    m_stopQuestionClosed = false;
    const bool stop = prompts().confirm("stop\uFF1F", "If you select \"OK\", stop after this processing.");
    m_stopQuestionOpen = false;
    // The job may have finished and been deleted while the dialog was open; the local QPointer is
    // then null.
    if (!job)
        return;
    // Closed by the run's end: there is nothing left to stop.
    if (stop && !m_stopQuestionClosed)
        job->Terminate();
    job->Hold(false);
}

// Closes an open stop question at most once. The flag it sets makes Button_threadTerminateClick
// ignore the answer the closing produces.
void TForm_Sifter2::closeStopQuestion()
{
    if (!m_stopQuestionOpen || m_stopQuestionClosed)
        return;
    m_stopQuestionClosed = true;
    prompts().closeOpenMessage();
}

// Locks or unlocks the controls for a run and sets the status line. The buttons are found by the
// object names given in the constructor, and any that are missing are skipped.
void TForm_Sifter2::setRunning(bool running)
{
    for (const char* name : {"Button_addFile", "Button_fileRemove", "Button_makefromClipboard", "Button_RUN"}) {
        if (auto* button = findChild<QPushButton*>(QString::fromLatin1(name)))
            button->setEnabled(!running);
    }
    if (auto* stop = findChild<QPushButton*>(QStringLiteral("Button_threadTerminate")))
        stop->setEnabled(running);
    // The tabs stay to be looked at; their controls wait for the run.
    for (int i = 0; i < m_pages->count(); ++i)
        m_pages->widget(i)->setEnabled(!running);
    m_status->setText(running ? QStringLiteral("A run is under way: the list and the settings are locked until "
                                               "it ends (STOP ends it early).")
                              : QString());
}

// The suffix is worked out from the steps checked right now and captured by value. Each add, drop
// or start builds a fresh filter, so a change of steps takes effect at the next one.
FolderFileFilter TForm_Sifter2::madeFileFilter() const
{
    // As SifterPNG --run lists a folder: not the files a run with the steps
    // now checked made there.
    return [suffix = "_S" + StepLetters(batchSettings())](const std::string& path) {
        return IsMadeFileName(path, suffix);
    };
}

// During a run, refuses any change to the list and says why in the status line. setRunning(false)
// clears that text when the run ends.
bool TForm_Sifter2::listMayChange()
{
    if (!RunningJob)
        return true;
    m_status->setText(QStringLiteral("A run is under way: files can be added or removed when it ends."));
    return false;
}

// Shows the program name and version, the credit line and the licence notice, with a single OK
// button.
void TForm_Sifter2::Button_VerInfoClick()
{
    prompts().messageBox(std::string(),
                         std::string("SifterPNG ") + kSifterVersion + "\n" + "made by the Pavona developers\n\n" + kVersionNotice,
                         common::PromptButtons::Ok);
}

void TForm_Sifter2::showError(const std::string& text)
{
    prompts().messageBox("Error", text, common::PromptButtons::Ok);
}

// ---------------------------------------------------------------- progress

BatchSnapshot TForm_Sifter2::BeginRun()
{
    BatchSnapshot snapshot = TakeSettingsSnapshot();
    clearMarks();
    m_runRows.clear();
    // Run index i is row i at this moment. The stored model index lets rowOfRun find the row
    // later, or report -1 once it is gone.
    for (int row = 0; row < m_files->rowCount(); ++row)
        m_runRows.emplace_back(m_files->model()->index(row, 0));
    m_runClock.start();
    m_progress.Begin(snapshot.files.size(), clockMs());
    m_progressTimer->start();
    showProgress();
    return snapshot;
}

// Milliseconds since BeginRun started the clock, or 0 before any run.
std::uint64_t TForm_Sifter2::clockMs() const
{
    return m_runClock.isValid() ? static_cast<std::uint64_t>(m_runClock.elapsed()) : 0;
}

// Maps a run's file index to a table row, or -1 when the index is out of range or its row no
// longer exists.
int TForm_Sifter2::rowOfRun(std::size_t index) const
{
    if (index >= m_runRows.size() || !m_runRows[index].isValid())
        return -1;
    return m_runRows[index].row();
}

// Records the step that started and marks the file's row as working. Reports arriving outside a
// running progress are ignored.
void TForm_Sifter2::showStepStarted(const BatchStepStart& start)
{
    if (!m_progress.Running())
        return;
    m_progress.StepStarted(start);
    const int row = rowOfRun(start.index);
    const QTableWidgetItem* item = row >= 0 ? m_files->item(row, 0) : nullptr;
    // The working mark is set only on a row with no mark yet, so a file's later steps do not reset
    // it.
    if (item != nullptr && !item->data(kMarkRole).isValid())
        setMark(row, FileMark::Working);
    // The file under way stays in view.
    if (item != nullptr)
        m_files->scrollToItem(item);
    showProgress();
}

// Counts a finished file and marks its row done or failed. A done row's tooltip lists the new
// file, its sizes and which original bytes were kept instead.
void TForm_Sifter2::showFileDone(const BatchFileReport& report)
{
    if (!m_progress.Running())
        return;
    m_progress.FileDone(report, clockMs());
    const int row = rowOfRun(report.index);
    if (row >= 0) {
        if (report.made) {
            // For example: "made out.png (1000 to 800 bytes)". The new size is the file actually
            // written, which may differ from resultSize when bytes were kept.
            QString tip = QStringLiteral("made %1 (%2 to %3 bytes)")
                              .arg(q(report.newFilePath))
                              .arg(report.originalSize)
                              .arg(report.newSize);
            if (report.keptOriginal)
                tip += QStringLiteral("\nThe steps made %1 bytes, not enough less than the original: its bytes "
                                      "were kept.")
                           .arg(report.resultSize);
            if (report.losslessKept)
                tip += QStringLiteral("\nThe steps made %1 bytes, not enough less than a lossless optimisation "
                                      "of the original: that was kept.")
                           .arg(report.resultSize);
            if (report.qualityMissed)
                tip += QStringLiteral("\nZOVIR could not reach the minimum quality: the original's bytes were kept.");
            setMark(row, FileMark::Done, tip);
        } else {
            // A failed row shows the report's reason as its tooltip.
            setMark(row, FileMark::Failed, q(report.reason));
        }
    }
    showProgress();
}

// Ends the progress clock at the current time, without marking rows or stopping the refresh timer.
void TForm_Sifter2::stopProgressClock()
{
    m_progress.End(clockMs());
}

// Ends the progress when the job finishes. Rows of files never taken are marked skipped, and the
// outcome is shown. A job that ended before BeginRun leaves nothing to end.
void TForm_Sifter2::endProgress(bool stopped)
{
    if (!m_progress.Begun())
        return;
    m_progress.End(clockMs());
    m_progressTimer->stop();
    for (const std::size_t index : m_progress.Untaken()) {
        const int row = rowOfRun(index);
        if (row >= 0)
            setMark(row, FileMark::Skipped, QStringLiteral("not done: the run ended before this file"));
    }
    showProgress();
    // All files done shows "finished". Otherwise a run ended by STOP shows "stopped" and any other
    // end shows "ended early".
    const bool whole = m_progress.Done() == m_progress.Files();
    m_progressFile->setText(whole ? QStringLiteral("finished") : stopped ? QStringLiteral("stopped")
                                                                         : QStringLiteral("ended early"));
    // Clears the path tooltip that showProgress has just set.
    m_progressFile->setToolTip(QString());
}

// Redraws the counter, bar, current file and times from the progress counts. It is called from the
// timer and after each report.
void TForm_Sifter2::showProgress()
{
    m_progressCount->setText(q(m_progress.CountText()));
    // The maximum is at least 1, so zero files shows an empty bar rather than Qt's busy indicator.
    m_progressBar->setRange(0, std::max<int>(1, static_cast<int>(m_progress.Files())));
    m_progressBar->setValue(static_cast<int>(m_progress.Done()));
    const QString current = q(m_progress.CurrentText());
    // The text is cut in the middle to the label's width; the full path stays in the tooltip.
    m_progressFile->setText(m_progressFile->fontMetrics().elidedText(current, Qt::ElideMiddle,
                                                                      m_progressFile->width()));
    m_progressFile->setToolTip(q(m_progress.CurrentPath()));
    m_progressTime->setText(q(m_progress.TimeText(clockMs())));
}

// Sets a row's icon, text colour, tooltip and stored mark together. An empty or missing row is
// left alone.
void TForm_Sifter2::setMark(int row, FileMark mark, const QString& tip)
{
    QTableWidgetItem* item = m_files->item(row, 0);
    if (item == nullptr)
        return;
    // SP_CustomBase is used only as "no icon"; no mark maps to it except None.
    QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
    QVariant colour;
    switch (mark) {
    case FileMark::None: break;
    case FileMark::Working: icon = QStyle::SP_MediaPlay; break;
    case FileMark::Done: icon = QStyle::SP_DialogApplyButton; break;
    case FileMark::Failed:
        icon = QStyle::SP_MessageBoxCritical;
        colour = QColor(0xb0, 0x00, 0x20);
        break;
    case FileMark::Skipped:
        icon = QStyle::SP_MediaSkipForward;
        colour = palette().color(QPalette::Disabled, QPalette::Text);
        break;
    }
    // None is stored as an invalid QVariant. clearMarks, showStepStarted and fileMarks all treat
    // that as unmarked.
    item->setData(kMarkRole, mark == FileMark::None ? QVariant() : QVariant(static_cast<int>(mark)));
    item->setIcon(icon == QStyle::SP_CustomBase ? QIcon() : style()->standardIcon(icon));
    // An invalid colour removes any foreground set earlier, giving the default text colour back.
    item->setData(Qt::ForegroundRole, colour);
    item->setToolTip(tip);
}

// Resets only rows that carry a mark, leaving plain rows untouched.
void TForm_Sifter2::clearMarks()
{
    for (int row = 0; row < m_files->rowCount(); ++row) {
        const QTableWidgetItem* item = m_files->item(row, 0);
        if (item != nullptr && item->data(kMarkRole).isValid())
            setMark(row, FileMark::None);
    }
}

// Reads back each row's mark in row order; a row with no item or no mark gives None.
std::vector<FileMark> TForm_Sifter2::fileMarks() const
{
    std::vector<FileMark> marks;
    for (int row = 0; row < m_files->rowCount(); ++row) {
        const QTableWidgetItem* item = m_files->item(row, 0);
        const QVariant mark = item != nullptr ? item->data(kMarkRole) : QVariant();
        marks.push_back(mark.isValid() ? static_cast<FileMark>(mark.toInt()) : FileMark::None);
    }
    return marks;
}

// ---------------------------------------------------------------- path buttons

void TForm_Sifter2::chooseToolPath(const char* fileName, QLineEdit* edit)
{
    common::FileDialogRequest request;
    request.initialPath = fileName;
    if (const auto chosen = prompts().chooseOpenFile(request))
        edit->setText(q(chosen->path));
}

void TForm_Sifter2::Button_VELA_ARCPathClick() { chooseToolPath(kVelaArcFile, m_velaArcPath); }
void TForm_Sifter2::Button_GLINTPathClick() { chooseToolPath(kGlintFile, m_glintPath); }
void TForm_Sifter2::Button_MOSKCpathClick() { chooseToolPath(kZovirFile, m_zovirPath); }
void TForm_Sifter2::Button_pngrewritePathClick() { chooseToolPath(kPngrewriteFile, m_pngrewritePath); }
void TForm_Sifter2::Button_OptiPNGClick() { chooseToolPath(kOptipngFile, m_optipngPath); }
void TForm_Sifter2::Button_PNGOutpathClick() { chooseToolPath(kPngoutFile, m_pngoutPath); }
void TForm_Sifter2::Button_KordoCpathClick() { chooseToolPath(kKordocFile, m_kordocPath); }

void TForm_Sifter2::Button_FileFromClick()
{
    common::FileDialogRequest request;
    // The filter is given as "description|pattern".
    request.filter = "Windows Bitmap File (*.bmp)|*.bmp";
    if (const auto chosen = prompts().chooseOpenFile(request))
        m_fileFromPath->setText(q(chosen->path));
}

// The folder dialog starts at the folder already typed, and a cancel changes nothing.
void TForm_Sifter2::Button_ClipBoardClick()
{
    if (const auto chosen = prompts().chooseFolder("Directory of Images from Clipboard", text(m_clipboardFolder)))
        m_clipboardFolder->setText(q(*chosen));
}

// Unchecking the first box also clears the second. Loading settings, by contrast, keeps the second
// box's mark while it is disabled.
void TForm_Sifter2::CheckBox_OriginalFileNameChangeClick()
{
    const bool on = m_originalFileNameChange->isChecked();
    m_makeNewFolder->setEnabled(on);
    if (!on)
        m_makeNewFolder->setChecked(false);
}

// ---------------------------------------------------------------- file list

std::vector<std::string> TForm_Sifter2::files() const
{
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(m_files->rowCount()));
    for (int row = 0; row < m_files->rowCount(); ++row) {
        const QTableWidgetItem* item = m_files->item(row, 0);
        list.push_back(item != nullptr ? item->text().toStdString() : std::string());
    }
    return list;
}

// Adds a row for each entry from the given index on. For example, a list of 5 with from 3 adds two
// rows, for entries 3 and 4.
void TForm_Sifter2::appendRows(const std::vector<std::string>& list, std::size_t from)
{
    // Marks belong to the last run, so they are cleared only when the list actually grows.
    if (from < list.size())
        clearMarks();
    for (std::size_t i = from; i < list.size(); ++i) {
        const int row = m_files->rowCount();
        m_files->insertRow(row);
        m_files->setItem(row, 0, new QTableWidgetItem(q(list[i])));
    }
}

void TForm_Sifter2::Button_addFileClick()
{
    if (!listMayChange())
        return;
    common::FileDialogRequest request;
    request.filter = "Images|*.bmp;*.jpg;*.jpeg;*.gif;*.png";
    // A cancelled dialog gives no paths, so nothing is added and no marks are cleared.
    const std::vector<std::string> chosen = prompts().chooseOpenFiles(request).paths;
    // The list's one rule, as for drops and the command line: a name
    // already listed is not listed again.
    std::vector<std::string> list = files();
    const std::size_t before = list.size();
    AddDroppedPaths(list, chosen, madeFileFilter());
    appendRows(list, before);
}

// Removes every selected row, then clears the last run's marks if any row went.
void TForm_Sifter2::Button_fileRemoveClick()
{
    if (!listMayChange())
        return;
    const QItemSelectionModel* selection = m_files->selectionModel();
    bool removed = false;
    // Walks from the bottom up, so removing a row does not shift the rows still to be checked.
    for (int row = m_files->rowCount() - 1; row >= 0; --row) {
        if (selection->isRowSelected(row, QModelIndex())) {
            m_files->removeRow(row);
            removed = true;
        }
    }
    if (removed)
        clearMarks();
}

// Adds dropped paths through the same rules as the Add button: duplicates and files made by the
// checked steps are left out.
void TForm_Sifter2::FilesDropped(const std::vector<std::string>& paths)
{
    if (!listMayChange())
        return;
    std::vector<std::string> list = files();
    const std::size_t before = list.size();
    AddDroppedPaths(list, paths, madeFileFilter());
    appendRows(list, before);
}

void TForm_Sifter2::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag is offered only with URLs and only outside a run. Otherwise no drop arrives, and the
    // status line explains why.
    if (event->mimeData()->hasUrls() && listMayChange())
        event->acceptProposedAction();
}

void TForm_Sifter2::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    // Only local files are kept; other URLs are passed over.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    }
    FilesDropped(paths);
    event->acceptProposedAction();
}

// Saves the clipboard's image as a time-stamped PNG in the clipboard folder and lists it. It stops
// with a notice when the folder does not exist, with an error when converting or saving fails, and
// silently when the clipboard holds no image.
void TForm_Sifter2::Button_makefromClipboardClick()
{
    if (!listMayChange())
        return;
    const std::string folder = text(m_clipboardFolder);
    // The user's data folder, the default of an installed program, is made
    // on first use; any other folder must exist.
    const std::string dataFolder = common::userDataFolder(common::userFoldersFromEnvironment());
    // The user data folder ends with "/", so the typed folder gets one added for the comparison.
    // Creation errors are ignored here; the existence check just below reports them.
    if (!dataFolder.empty() && folder + "/" == dataFolder && !common::directoryExists(folder)) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    if (!common::directoryExists(folder)) {
        prompts().notify(kMissingClipboardFolder);
        return;
    }
    // For example, "/tmp/x" and "/tmp/x/" both give "/tmp/x/clipboard"; an empty folder gives
    // "/clipboard".
    const std::string base = folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + "clipboard";
    const std::string name = TimeStampedFileName(base, ".png", m_env.clock());

    // The clipboard is read through the environment's provider. With no provider, the content is
    // empty and the method returns at the final branch.
    const ClipboardContent content = m_env.clipboard ? m_env.clipboard() : ClipboardContent{};
    common::TPNGObject png;
    // Raw DIB bytes take priority over a QImage.
    if (content.dib) {
        common::Result<common::TPNGObject> converted = ClipboardDibToPng(*content.dib);
        if (!converted) {
            showError(converted.error().message);
            return;
        }
        png = std::move(converted.value());
    } else if (content.bitmap) {
        const common::TNkDIB image = commonqt::fromQImage(*content.bitmap);
        const common::Result<void> converted = common::ImageToPng(&image, &png);
        if (!converted) {
            showError(converted.error().message);
            return;
        }
        // The capture writer settings are applied only on the QImage path, not to the converted
        // DIB.
        ApplyCaptureWriterSettings(png);
    } else {
        return;
    }
    const common::Result<void> saved = png.saveToFile(name);
    if (!saved) {
        showError(saved.error().message);
        return;
    }
    // The new file is appended directly, not through AddDroppedPaths, and appending it clears the
    // last run's marks.
    appendRows({name}, 0);
}

} // namespace sifter
