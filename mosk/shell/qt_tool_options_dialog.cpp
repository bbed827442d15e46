// SPDX-License-Identifier: MIT
#include "mosk/shell/qt_tool_options_dialog.h"

#include "common_qt/pb_super_spin.h"
#include "common_qt/radio_group.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mosk {

namespace {

// Sets the Qt object name and hands back the same pointer, so a control can be created, named and
// stored in one expression. The name is read as Latin-1.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* makeLabel(const char* name, const QString& text, QWidget* parent)
{
    return named(new QLabel(text, parent), name);
}

// The checked state given here is only what a fresh dialog shows; setToolOption replaces it with
// the stored option.
QCheckBox* makeCheck(const char* name, const QString& text, bool checked, QWidget* parent)
{
    auto* check = named(new QCheckBox(text, parent), name);
    check->setChecked(checked);
    return check;
}

// Items are laid out in two columns in the order given. The position of an item in that list is
// the integer that itemIndex and setItemIndex exchange with TLmToolOption.
RadioGroup* makeRadio(const char* name, const QString& caption, const QStringList& items, QWidget* parent)
{
    auto* group = named(new RadioGroup(caption, parent), name);
    group->setColumns(2);
    group->setItems(items);
    return group;
}

// Both PNG compression groups share this list, so index 0..3 means the same level for normal and
// one-button saving. The static list is built on the first call and reused afterwards.
const QStringList& pngCompressItems()
{
    static const QStringList items{QStringLiteral("0. no compress"), QStringLiteral("1. fast"),
                                   QStringLiteral("2. default"), QStringLiteral("3. more compressibility")};
    return items;
}

} // namespace

// The three pages are added in a fixed order, image1, image2 and file, so page index 0, 1 or 2 is
// what ActiveTab stores and what setToolOption restores. OK is the only button, and reject does
// nothing, so OK is the only way the dialog closes.
ToolOptionsDialog::ToolOptionsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ToolOptionsDialog"));
    setWindowTitle(QStringLiteral("tool option"));

    m_pages = named(new QTabWidget(this), "PageControl_tooloption");
    m_pages->addTab(buildImagePage(), QStringLiteral("image1"));
    m_pages->addTab(buildImage2Page(), QStringLiteral("image2"));
    m_pages->addTab(buildFilePage(), QStringLiteral("file"));

    auto* ok = named(new QPushButton(QStringLiteral("OK"), this), "Button_OK");
    ok->setDefault(true);
    // OK goes through Button_OKClick, which stores the result and emits the signal before it
    // accepts.
    connect(ok, &QPushButton::clicked, this, [this] { Button_OKClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(ok, 0, Qt::AlignRight);
    // The dialog takes the size its contents need and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget* ToolOptionsDialog::buildImagePage()
{
    auto* page = named(new QWidget, "TabSheet_image");
    auto* grid = new QGridLayout(page);

    // Quality runs from 0 to 100, and a click in the trough moves it by 10.
    m_jpegQuality = named(new QScrollBar(Qt::Horizontal, page), "TrackBar_JPEGQuality");
    m_jpegQuality->setRange(0, 100);
    m_jpegQuality->setPageStep(10);
    m_jpegQuality->setMinimumWidth(200);
    // The label starts at "0", the scroll bar's initial value. From then on it follows
    // valueChanged, so it stays correct only while that connection exists.
    m_jpegQualityLabel = makeLabel("Label_JPEGQuality", QStringLiteral("0"), page);
    // Reserving the width of "0000" keeps the value column from shifting when the number grows
    // from one digit to three, for example from 5 to 100.
    m_jpegQualityLabel->setMinimumWidth(m_jpegQualityLabel->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
    m_jpegQualityLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(m_jpegQuality, &QScrollBar::valueChanged, this, [this] { TrackBar_JPEGQualityChange(); });

    grid->addWidget(makeLabel("Label_savedJpegQuality", QStringLiteral("saved JPEG and JPEG-TIFF Image Quality"), page),
                    0, 0, 1, 4);
    grid->addWidget(makeLabel("Label_compressibility", QStringLiteral("compressibility"), page), 1, 0);
    grid->addWidget(m_jpegQuality, 1, 1);
    grid->addWidget(makeLabel("Label_imagequality", QStringLiteral("image quality"), page), 1, 2);
    grid->addWidget(m_jpegQualityLabel, 1, 3);

    // Levels run from 0 (fast) to 9 (most compression), with one tick and one page step per level.
    m_tiffZipLevel = named(new QSlider(Qt::Horizontal, page), "TrackBar_TIFFZipCompressibility");
    m_tiffZipLevel->setRange(0, 9);
    m_tiffZipLevel->setPageStep(1);
    m_tiffZipLevel->setTickPosition(QSlider::TicksBelow);
    m_tiffZipLevel->setTickInterval(1);
    grid->addWidget(makeLabel("Label1", QStringLiteral("saved ZIP-TIFF Compressibility"), page), 2, 0, 1, 4);
    grid->addWidget(makeLabel("Label2", QStringLiteral("Fast"), page), 3, 0);
    grid->addWidget(m_tiffZipLevel, 3, 1);
    grid->addWidget(makeLabel("Label3", QStringLiteral("Compressibility"), page), 3, 2, 1, 2);

    // The index of the chosen item is stored as TiffCompress: 0 no compression, 1 PackBits, 2 LZW,
    // 3 JPEG, 4 ZIP Deflate. Reordering these strings changes the meaning of values already saved.
    m_tiffCompress = makeRadio("RadioGroup_TiffCompress", QStringLiteral("Saving TIFF Format"),
                               {QStringLiteral("No compression"), QStringLiteral("PackBits"), QStringLiteral("LZW"),
                                QStringLiteral("JPEG"), QStringLiteral("ZIP Deflate")},
                               page);
    grid->addWidget(m_tiffCompress, 4, 0, 1, 4);

    m_interlacePNG = makeCheck("CheckBox_InterlacePNG", QStringLiteral("save an interlace image, using PNG format"),
                               false, page);
    m_interlacePNG1Button = makeCheck("CheckBox_InterlacePNG1button",
                                      QStringLiteral("save an interlace image, using 1button saving PNG format"),
                                      false, page);
    m_interlaceGIF = makeCheck("CheckBox_InterlaceGIF", QStringLiteral("save an interlace image, using GIF format"),
                               false, page);
    m_progressiveJPEG = makeCheck("CheckBox_progressiveJPEG",
                                  QStringLiteral("save a progressive JPEG, using JPEG format"), false, page);
    // This box starts checked, unlike the other four in this group.
    m_askSaveResults = makeCheck("CheckBox_AskSaveResults",
                                 QStringLiteral("ask before closing a result that has not been saved"), true, page);
    // The check boxes take rows 5 to 9, spanning all four columns. The stretch on row 10 absorbs
    // extra height, so the controls stay packed at the top.
    int row = 5;
    for (QCheckBox* check : {m_interlacePNG, m_interlacePNG1Button, m_interlaceGIF, m_progressiveJPEG, m_askSaveResults})
        grid->addWidget(check, row++, 0, 1, 4);
    grid->setRowStretch(row, 1);
    return page;
}

QWidget* ToolOptionsDialog::buildImage2Page()
{
    auto* page = named(new QWidget, "image2");
    auto* grid = new QGridLayout(page);

    // The left column is for normal saving and the right column for one-button saving. Each has
    // its own compression group and filter box.
    m_pngCompress = makeRadio("RadioGroup_PNGCompressibility", QStringLiteral("Saved PNG Compressibility"),
                              pngCompressItems(), page);
    m_pngFilter = makeCheck("CheckBox_PNGFilter", QStringLiteral("use filter, saving PNG file"), true, page);
    m_pngCompress1Button = makeRadio("RadioGroup_1buttonSavedPNGCompressibility",
                                     QStringLiteral("1button Saved PNG Compressibility"), pngCompressItems(), page);
    m_pngFilter1Button = makeCheck("CheckBox_PNGFilter1Button", QStringLiteral("use filter, using 1button saving PNG"),
                                   true, page);
    grid->addWidget(m_pngCompress, 0, 0);
    grid->addWidget(m_pngCompress1Button, 0, 1);
    grid->addWidget(m_pngFilter, 1, 0);
    grid->addWidget(m_pngFilter1Button, 1, 1);

    // Typed values are kept as typed; the saver limits the rate to 0..1.
    m_jpeg2000Rate = named(new TPBSuperSpin(page), "PBSuperSpin_JPEG2000Compressibility");
    m_jpeg2000Rate->setDecimals(2);
    m_jpeg2000Rate->setRange(0.0, 100.0);
    m_jpeg2000Rate->setIncrement(0.01);
    m_jpeg2000Rate->setWrapping(false);
    m_jpeg2000Rate->setRoundTypedValues(false);
    // setToolOption never writes this spin, yet toolOptionFromControls reads it. The rate OK
    // returns is 0.4 on a fresh dialog, or whatever was last typed.
    m_jpeg2000Rate->setValue(0.4);
    auto* jpeg2000 = new QHBoxLayout;
    jpeg2000->addWidget(makeLabel("Label4", QStringLiteral("JPEG2000 Compressibility"), page));
    jpeg2000->addWidget(m_jpeg2000Rate);
    jpeg2000->addStretch();
    grid->addLayout(jpeg2000, 2, 0, 1, 2);

    // Names and texts are paired by index, and the loop below runs over all four pairs.
    const char* const alphaNames[] = {"Label_alphareverse0", "Label_alphareverse1", "Label_alphareverse2",
                                      "Label_alphareverse3"};
    const QString alphaTexts[] = {
        QStringLiteral("Using following formats, regard a pixel with a smaller color-index"),
        QStringLiteral("as a more transparent pixel in an alpha-image."),
        QStringLiteral("(Using unchecked formats, regard a pixel with a larger color-index"),
        QStringLiteral("as a more transparent pixel in an alpha-image. )"),
    };
    auto* alphaText = new QVBoxLayout;
    // Zero spacing makes the four labels read as one paragraph.
    alphaText->setSpacing(0);
    for (int i = 0; i < 4; ++i)
        alphaText->addWidget(makeLabel(alphaNames[i], alphaTexts[i], page));
    grid->addLayout(alphaText, 3, 0, 1, 2);

    m_alphaBlackTransPNG = makeCheck("CheckBox_AlphaBlackTransPNG", QStringLiteral("alphachannel PNG"), true, page);
    m_alphaBlackTransBMP32 = makeCheck("CheckBox_AlphaBlackTransBMP32", QStringLiteral("32-BPP alphachannel BMP"),
                                       false, page);
    grid->addWidget(m_alphaBlackTransPNG, 4, 0, 1, 2);
    grid->addWidget(m_alphaBlackTransBMP32, 5, 0, 1, 2);
    grid->setRowStretch(6, 1);
    return page;
}

// Each path row takes two grid rows: the label at 2*row spans both columns, and the edit and its
// button sit at 2*row+1. Row 3 therefore fills grid rows 6 and 7. The grid must already be
// installed on its page, because the page is found through parentWidget.
QLineEdit* ToolOptionsDialog::addPathRow(QGridLayout* grid, int row, const char* labelName, const QString& labelText,
                              const char* editName, const char* buttonName, void (ToolOptionsDialog::*handler)())
{
    QWidget* page = grid->parentWidget();
    auto* edit = named(new QLineEdit(page), editName);
    edit->setMinimumWidth(320);
    auto* button = named(new QPushButton(QStringLiteral("..."), page), buttonName);
    // The button is four dots wide plus 16 pixels, enough for its "..." caption and frame.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    // The member pointer is captured by value, so each button calls the handler it was given when
    // clicked.
    connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    grid->addWidget(makeLabel(labelName, labelText, page), 2 * row, 0, 1, 2);
    grid->addWidget(edit, 2 * row + 1, 0);
    grid->addWidget(button, 2 * row + 1, 1);
    return edit;
}

QWidget* ToolOptionsDialog::buildFilePage()
{
    auto* page = named(new QWidget, "TabSheet_file");
    auto* grid = new QGridLayout(page);
    m_pixiaPluginDir = addPathRow(grid, 0, "Label_PixiaPluginDir", QStringLiteral("Pixia Plug-in Directory"),
                                  "Edit_PixiaPluginDir", "Button_PixiaPluginDir", &ToolOptionsDialog::Button_PixiaPluginDirClick);
    m_pixiaPluginOptionDir = addPathRow(grid, 1, "Label_PixiaPluginOptionDir",
                                        QStringLiteral("Pixia Plug-in Option Directory"), "Edit_PixiaPluginOptionDir",
                                        "Button_PixiaPluginOptionDir", &ToolOptionsDialog::Button_PixiaPluginOptionDirClick);
    m_sifterPNGPath = addPathRow(grid, 2, "Label_SifterPNGPath",
                                 QStringLiteral("Path of SifterPNG, not existing at the same directory of MOSK."),
                                 "Edit_SifterPNGPath", "Button_SifterPNGPath", &ToolOptionsDialog::Button_SifterPNGPathClick);
    m_spiDirectory = addPathRow(grid, 3, "Label_SpiDirectory", QStringLiteral("Folder of Susie Plug-in"),
                                "Edit_SpiDirectory", "Button_SpiDirectory", &ToolOptionsDialog::Button_SpiDirectoryClick);
    // The four path rows fill grid rows 0 to 7, so row 8 is the first free row and takes the spare
    // height.
    grid->setRowStretch(8, 1);
    return page;
}

// Copies each stored option into its control. Setting the JPEG quality also updates its label
// through valueChanged. The JPEG 2000 spin is left untouched.
void ToolOptionsDialog::setToolOption(const mosk::TLmToolOption& o)
{
    m_jpegQuality->setValue(o.JPEGQuality);
    m_progressiveJPEG->setChecked(o.JPEGProgressive);
    m_interlacePNG->setChecked(o.InterlacePNG);
    m_interlacePNG1Button->setChecked(o.InterlacePNG1Button);
    m_interlaceGIF->setChecked(o.InterlaceGIF);
    m_askSaveResults->setChecked(o.AskSaveResults);
    m_alphaBlackTransPNG->setChecked(o.AlphaBlackTransPNG);
    m_alphaBlackTransBMP32->setChecked(o.AlphaBlackTransBMP32);
    m_pixiaPluginDir->setText(QString::fromStdString(o.PixiaPluginDir));
    m_pixiaPluginOptionDir->setText(QString::fromStdString(o.PixiaPluginOptionDir));
    m_sifterPNGPath->setText(QString::fromStdString(o.SifterPNGPath));
    m_tiffCompress->setItemIndex(o.TiffCompress);
    m_tiffZipLevel->setValue(o.TiffZipLevel);
    m_pngCompress->setItemIndex(o.PNGCompress);
    m_pngCompress1Button->setItemIndex(o.PNGCompress1Button);
    m_pngFilter->setChecked(o.PNGFilter);
    m_pngFilter1Button->setChecked(o.PNGFilter1Button);
    // An index outside the existing pages, such as -1 or 3, leaves the current page showing.
    if (o.ActiveTab >= 0 && o.ActiveTab < m_pages->count())
        m_pages->setCurrentIndex(o.ActiveTab);
    m_spiDirectory->setText(QString::fromStdString(o.SpiDirectory));
}

// Builds a fresh TLmToolOption from what the controls show. Any member not assigned here keeps the
// value TLmToolOption's default construction gives it.
mosk::TLmToolOption ToolOptionsDialog::toolOptionFromControls() const
{
    mosk::TLmToolOption o;
    o.JPEGQuality = m_jpegQuality->value();
    o.JPEGProgressive = m_progressiveJPEG->isChecked();
    o.InterlacePNG = m_interlacePNG->isChecked();
    o.InterlacePNG1Button = m_interlacePNG1Button->isChecked();
    o.InterlaceGIF = m_interlaceGIF->isChecked();
    o.AskSaveResults = m_askSaveResults->isChecked();
    o.AlphaBlackTransPNG = m_alphaBlackTransPNG->isChecked();
    o.AlphaBlackTransBMP32 = m_alphaBlackTransBMP32->isChecked();
    o.PixiaPluginDir = m_pixiaPluginDir->text().toStdString();
    o.PixiaPluginOptionDir = m_pixiaPluginOptionDir->text().toStdString();
    o.SifterPNGPath = m_sifterPNGPath->text().toStdString();
    o.TiffCompress = m_tiffCompress->itemIndex();
    o.TiffZipLevel = m_tiffZipLevel->value();
    o.PNGCompress = m_pngCompress->itemIndex();
    o.PNGCompress1Button = m_pngCompress1Button->itemIndex();
    o.PNGFilter = m_pngFilter->isChecked();
    o.PNGFilter1Button = m_pngFilter1Button->isChecked();
    // Storing the current page lets the next setToolOption reopen the dialog on the same page.
    o.ActiveTab = m_pages->currentIndex();
    o.JPEG2000Rate = m_jpeg2000Rate->value();
    o.SpiDirectory = m_spiDirectory->text().toStdString();
    return o;
}

// With no chooser installed the button does nothing. A cancelled choice (no value) or an empty one
// leaves the edit unchanged. The current text is passed so the chooser can start from it.
void ToolOptionsDialog::chooseFolderInto(QLineEdit* edit)
{
    if (!m_folderChooser)
        return;
    if (const std::optional<QString> folder = m_folderChooser(edit->text()); folder && !folder->isEmpty())
        edit->setText(*folder);
}

void ToolOptionsDialog::TrackBar_JPEGQualityChange()
{
    m_jpegQualityLabel->setText(QString::number(m_jpegQuality->value()));
}

void ToolOptionsDialog::Button_PixiaPluginDirClick()
{
    chooseFolderInto(m_pixiaPluginDir);
}

void ToolOptionsDialog::Button_PixiaPluginOptionDirClick()
{
    chooseFolderInto(m_pixiaPluginOptionDir);
}

void ToolOptionsDialog::Button_SpiDirectoryClick()
{
    chooseFolderInto(m_spiDirectory);
}

// Follows the same rules as chooseFolderInto: no chooser, cancel or an empty answer keep the edit
// as it is. The chooser also receives kSifterPngFilter.
void ToolOptionsDialog::Button_SifterPNGPathClick()
{
    if (!m_fileChooser)
        return;
    const std::optional<QString> file = m_fileChooser(QString::fromLatin1(kSifterPngFilter), m_sifterPNGPath->text());
    if (file && !file->isEmpty())
        m_sifterPNGPath->setText(*file);
}

// The result is stored before the signal is emitted, so a slot that calls result() during
// toolOptionAccepted already sees the new values. accept() closes the dialog last.
void ToolOptionsDialog::Button_OKClick()
{
    m_result = toolOptionFromControls();
    emit toolOptionAccepted(m_result);
    accept();
}

} // namespace mosk
