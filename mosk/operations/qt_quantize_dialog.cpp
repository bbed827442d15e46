// SPDX-License-Identifier: MIT
#include "mosk/operations/qt_quantize_dialog.h"

#include "mosk/operations/quant_options.h"

#include "common_qt/color_shape.h"
#include "common_qt/radio_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mosk {

namespace {

// One fixed palette colour. name serves both as the object-name suffix and, upper-cased, as the
// check box text; rgb is the same colour as a number.
struct FixedColor {
    const char* name;    // hex of 0x00RRGGBB
    std::uint32_t rgb;
};

// The table order sets each fixed check's grid position and its m_fixedChecks index, not its
// settings key. The names mix cases ("c0c0c0" beside "0000FF"), and object names keep that case.
constexpr std::array<FixedColor, 16> kFixedColors{{
    {"000000", 0x000000}, {"000080", 0x000080}, {"008000", 0x008000}, {"008080", 0x008080},
    {"800000", 0x800000}, {"800080", 0x800080}, {"808000", 0x808000}, {"808080", 0x808080},
    {"c0c0c0", 0xC0C0C0}, {"0000FF", 0x0000FF}, {"00FF00", 0x00FF00}, {"00FFFF", 0x00FFFF},
    {"FF0000", 0xFF0000}, {"FF00FF", 0xFF00FF}, {"FFFF00", 0xFFFF00}, {"FFFFFF", 0xFFFFFF},
}};

// Swaps the red and blue bytes and keeps green: 0x800000 becomes 0x000080, and 0x008080 becomes
// 0x808000.
std::uint32_t rgbToBgr(std::uint32_t rgb)
{
    return (rgb & 0x00FF00) | (rgb >> 16 & 0xFF) | (rgb & 0xFF) << 16;
}

// Page step and tick interval are both 1, so a click on the groove moves one unit and each value
// has a tick.
QSlider* makeSlider(const char* name, int minimum, int maximum, int value, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    return slider;
}

QComboBox* makeCombo(const char* name, const QStringList& items, int index, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->addItems(items);
    combo->setCurrentIndex(index);
    return combo;
}

QCheckBox* makeCheck(const QString& name, const QString& text, bool checked, QWidget* parent)
{
    auto* check = new QCheckBox(text, parent);
    check->setObjectName(name);
    check->setChecked(checked);
    return check;
}

// The object name given here is what settings code and findChild look the group up by.
RadioGroup* makeRadio(const char* name, const QString& caption, const QStringList& items, int index,
                      QWidget* parent)
{
    auto* group = new RadioGroup(caption, parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setItems(items);
    group->setItemIndex(index);
    return group;
}

// A check box with a swatch beside it.
QWidget* colorCell(QCheckBox* check, ColorShape* shape, QWidget* parent)
{
    // Zero margins and 2-pixel spacing keep the swatch tight against its check box; the trailing
    // stretch keeps both at the left of the grid cell.
    auto* cell = new QWidget(parent);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(check);
    row->addWidget(shape);
    row->addStretch();
    // Both widgets end up as children of the cell, so deleting the cell deletes them too.
    check->setParent(cell);
    shape->setParent(cell);
    return cell;
}

} // namespace

// The pages must be built first: the connect on m_fromFile and the findChild loop below both need
// what buildMainPage creates.
QuantizeDialog::QuantizeDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("QuantizeDialog"));
    setWindowTitle(QStringLiteral("Quantize Option"));

    m_pages = new QTabWidget(this);
    m_pages->addTab(buildMainPage(), QStringLiteral("Main"));
    m_pages->addTab(buildEnginePage(), QStringLiteral("Engine"));
    m_pages->addTab(buildTransparentPage(), QStringLiteral("Transparent"));
    m_pages->addTab(buildThreadPage(), QStringLiteral("Thread"));

    m_benchMark = makeCheck(QStringLiteral("CheckBox_BenchMark"), QStringLiteral("BenchMark"), false, this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button_OK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Button_Cancel"));
    connect(ok, &QPushButton::clicked, this, &QuantizeDialog::Button_OKClick);
    connect(cancel, &QPushButton::clicked, this, &QuantizeDialog::Button2Click);
    // Choosing the palette-file item runs the file chooser at once through
    // RadioGroup_FromFileClick.
    connect(m_fromFile, &RadioGroup::itemIndexChanged, this, &QuantizeDialog::RadioGroup_FromFileClick);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_benchMark);
    bottom->addStretch();
    bottom->addWidget(ok);
    bottom->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addLayout(bottom);
    // With a fixed size, the dialog follows its size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // m_fixedByKey is indexed in the settings' key order given by kFixedColorControls and is
    // filled by object name. A name with no matching check leaves a null entry, which setSettings
    // skips and settings() reads as unchecked.
    for (int i = 0; i < kColorCount; ++i) {
        const auto name = QString::fromLatin1(mosk::QuantDialogSettings::kFixedColorControls[static_cast<std::size_t>(i)]);
        m_fixedByKey[static_cast<std::size_t>(i)] = findChild<QCheckBox*>(name);
    }
}

QWidget* QuantizeDialog::buildMainPage()
{
    // The page has no parent until addTab reparents it into m_pages.
    auto* page = new QWidget;

    m_fromFile = makeRadio("RadioGroup_FromFile", QStringLiteral("Palette Source"),
                           {QStringLiteral("Config only from the palette image file"), QStringLiteral("Config as follows")},
                           1, page);

    m_colorRadio = makeRadio("RadioGroup_static1", QStringLiteral("Palette"),
                             {QStringLiteral("8bits\uFF08256\uFF09"), QStringLiteral("4bits\uFF0816\uFF09"),
                              QStringLiteral("1bit\uFF082\uFF09"), QStringLiteral("other\uFF082-256\uFF09")},
                             0, page);
    // The count box beside the palette radio accepts 2..256 and starts at 64.
    m_colorNum = new QSpinBox(page);
    m_colorNum->setObjectName(QStringLiteral("SpinEdit_ColorNum"));
    m_colorNum->setRange(2, 256);
    m_colorNum->setValue(64);
    auto* paletteRow = new QHBoxLayout;
    paletteRow->addWidget(m_colorRadio, 1);
    paletteRow->addWidget(m_colorNum, 0, Qt::AlignBottom);

    m_fix210 = makeCheck(QStringLiteral("CheckBox_fix210"), QStringLiteral("add fixed 210"), false, page);

    auto* dither = new QGroupBox(QStringLiteral("Dither"), page);
    m_ditherMode = makeCombo("ComboBox_DitherMode",
                             {QStringLiteral("none"), QStringLiteral("gPeanos"), QStringLiteral("error diffusion"),
                              QStringLiteral("mean error"), QStringLiteral("animation-like")},
                             0, dither);
    // The dither level runs 0..10 and starts at 8; the label reads from light to heavy.
    m_ditherLevel = makeSlider("TrackBar_DitherLV", 0, 10, 8, dither);
    auto* ditherGrid = new QGridLayout(dither);
    ditherGrid->addWidget(m_ditherMode, 0, 0, 1, 2);
    ditherGrid->addWidget(new QLabel(QStringLiteral("light-heavy"), dither), 1, 0);
    ditherGrid->addWidget(m_ditherLevel, 1, 1);

    auto* left = new QVBoxLayout;
    left->addWidget(m_fromFile);
    left->addLayout(paletteRow);
    left->addWidget(m_fix210);
    left->addWidget(dither);
    left->addStretch();

    auto* fixedBox = new QGroupBox(QStringLiteral("fixed color"), page);
    m_addFix16 = makeCheck(QStringLiteral("CheckBox_addFix16"), QStringLiteral("add following colors"), false, fixedBox);
    auto* fixedGrid = new QGridLayout(fixedBox);
    fixedGrid->setVerticalSpacing(2);
    fixedGrid->addWidget(m_addFix16, 0, 0, 1, 4);
    // Each fixed check is named "CheckBox_" plus the table's name and starts checked. It goes to
    // row 1 + i/4, column i%4; e.g. i = 6 lands in row 2, column 2. Row 0 stays free for
    // m_addFix16, and row 5 for the All ON/OFF buttons.
    for (int i = 0; i < kColorCount; ++i) {
        const FixedColor& color = kFixedColors[static_cast<std::size_t>(i)];
        const QString hex = QString::fromLatin1(color.name);
        auto* check = makeCheck(QStringLiteral("CheckBox_") + hex, hex.toUpper(), true, fixedBox);
        auto* shape = new ColorShape(fixedBox);
        shape->setObjectName(QStringLiteral("Shape_") + hex);
        // The swatch is given the colour with red and blue swapped by rgbToBgr.
        shape->setBrushColor(rgbToBgr(color.rgb));
        m_fixedChecks[static_cast<std::size_t>(i)] = check;
        fixedGrid->addWidget(colorCell(check, shape, fixedBox), 1 + i / 4, i % 4);
    }
    auto* allOn = new QPushButton(QStringLiteral("All ON"), fixedBox);
    allOn->setObjectName(QStringLiteral("Button_AllOn"));
    auto* allOff = new QPushButton(QStringLiteral("All OFF"), fixedBox);
    allOff->setObjectName(QStringLiteral("Button_AllOff"));
    // All ON and All OFF walk m_fixedChecks, so they reach every fixed check whether or not its
    // key lookup found it.
    connect(allOn, &QPushButton::clicked, this, [this] { Button_AllOnClick(); });
    connect(allOff, &QPushButton::clicked, this, [this] { Button_AllOffClick(); });
    auto* switches = new QHBoxLayout;
    switches->addStretch();
    switches->addWidget(allOn);
    switches->addWidget(allOff);
    fixedGrid->addLayout(switches, 5, 0, 1, 4);

    auto* freeBox = new QGroupBox(QStringLiteral("free color"), page);
    m_addFreeColor = makeCheck(QStringLiteral("CheckBox_addfreecolor"), QStringLiteral("add following free colors"),
                               false, freeBox);
    auto* freeGrid = new QGridLayout(freeBox);
    freeGrid->setVerticalSpacing(2);
    freeGrid->addWidget(m_addFreeColor, 0, 0, 1, 4);
    // Free slots start unchecked and have no text. Their names are padded to two digits, e.g. slot
    // 3 is "CheckBox_freecolor03" and "Shape_freecolor03".
    for (int i = 0; i < kColorCount; ++i) {
        const QString number = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        auto* check = makeCheck(QStringLiteral("CheckBox_freecolor") + number, QString(), false, freeBox);
        auto* shape = new ColorShape(freeBox);
        shape->setObjectName(QStringLiteral("Shape_freecolor") + number);
        shape->setCursor(Qt::PointingHandCursor);
        // The dialog does not pick a colour itself: a swatch click only emits the slot index, and
        // the chosen colour comes back through setFreeColor.
        connect(shape, &ColorShape::clicked, this, [this, i] { emit freeColorSwatchClicked(i); });
        m_freeChecks[static_cast<std::size_t>(i)] = check;
        m_freeShapes[static_cast<std::size_t>(i)] = shape;
        freeGrid->addWidget(colorCell(check, shape, freeBox), 1 + i / 4, i % 4);
    }

    auto* right = new QVBoxLayout;
    right->addWidget(fixedBox);
    right->addWidget(freeBox);
    right->addStretch();

    auto* layout = new QHBoxLayout(page);
    layout->addLayout(left);
    layout->addLayout(right);
    return page;
}

QWidget* QuantizeDialog::buildEnginePage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);

    // Each Weight ties a slider's name and end labels to the member that keeps it, so the loop
    // below fills all four weight members.
    struct Weight {
        const char* name;
        const char* leftText;
        const char* rightText;
        QSlider** slider;
    };
    const Weight weights[] = {
        {"TrackBar_wb", "white", "black", &m_weightWB},
        {"TrackBar_yb", "blue", "yellow", &m_weightYB},
        {"TrackBar_cr", "red", "cyan", &m_weightCR},
        {"TrackBar_gm", "green", "magenta", &m_weightGM},
    };
    int row = 0;
    for (const Weight& weight : weights) {
        *weight.slider = makeSlider(weight.name, 0, 20, 10, page);
        auto* leftLabel = new QLabel(QString::fromLatin1(weight.leftText), page);
        leftLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(leftLabel, row, 0);
        grid->addWidget(*weight.slider, row, 1, 1, 2);
        grid->addWidget(new QLabel(QString::fromLatin1(weight.rightText), page), row, 3);
        ++row;
    }
    // The white–black slider is shown but disabled. settings() and setSettings do not touch it,
    // although Button_resetClick still sets it to 10.
    m_weightWB->setEnabled(false);
    grid->setColumnMinimumWidth(1, 120);

    // Index 8 ("888") here and index 3 ("8 bits") for the in level are the same values
    // Button_resetClick restores.
    m_outLevel = makeCombo("ComboBox_out",
                           {QStringLiteral("Web"), QStringLiteral("332"), QStringLiteral("333"), QStringLiteral("444"),
                            QStringLiteral("555"), QStringLiteral("565"), QStringLiteral("666"), QStringLiteral("777"),
                            QStringLiteral("888")},
                           8, page);
    m_inLevel = makeCombo("ComboBox_in",
                          {QStringLiteral("5 bits"), QStringLiteral("6 bits"), QStringLiteral("7 bits"),
                           QStringLiteral("8 bits")},
                          3, page);
    auto* reset = new QPushButton(QStringLiteral("reset"), page);
    reset->setObjectName(QStringLiteral("Button_reset"));
    connect(reset, &QPushButton::clicked, this, [this] { Button_resetClick(); });

    grid->addWidget(new QLabel(QStringLiteral("out level"), page), row, 0, Qt::AlignRight);
    grid->addWidget(m_outLevel, row, 1);
    // The reset button spans the out-level and in-level rows in columns 2–3, pinned to the bottom
    // right.
    grid->addWidget(reset, row, 2, 2, 2, Qt::AlignRight | Qt::AlignBottom);
    ++row;
    grid->addWidget(new QLabel(QStringLiteral("in level"), page), row, 0, Qt::AlignRight);
    grid->addWidget(m_inLevel, row, 1);
    // The stretch below the last row pushes the controls to the top of the tab.
    grid->setRowStretch(row + 1, 1);
    return page;
}

QWidget* QuantizeDialog::buildTransparentPage()
{
    auto* page = new QWidget;
    m_transPixel = makeCheck(QStringLiteral("CheckBox_alpha"),
                             QStringLiteral("Add a transparent color to a new palette"), false, page);
    // Picks which corner the transparent colour comes from, in the order Left-Top, Left-Bottom,
    // Right-Top, Right-Bottom; it starts at Left-Top.
    m_transRadio = makeRadio("RadioGroup_alpha", QStringLiteral("transparent color position"),
                             {QStringLiteral("Left-Top"), QStringLiteral("Left-Bottom"), QStringLiteral("Right-Top"),
                              QStringLiteral("Right-Bottom")},
                             0, page);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_transPixel);
    layout->addWidget(m_transRadio, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

QWidget* QuantizeDialog::buildThreadPage()
{
    auto* page = new QWidget;
    // Index 3 is "normal"; the order 0 idle .. 4 a little high is the one the job maps to a thread
    // priority.
    m_priority = makeRadio("RadioGroup_priority", QStringLiteral("Thread Priority"),
                           {QStringLiteral("idle"), QStringLiteral("low"), QStringLiteral("a little low"),
                            QStringLiteral("normal"), QStringLiteral("a little high")},
                           3, page);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_priority, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

// Values go straight to the widgets. QSpinBox and QSlider clamp an out-of-range value to their
// range.
void QuantizeDialog::setSettings(const mosk::QuantDialogSettings& s)
{
    m_benchMark->setChecked(s.BenchMark);
    m_colorRadio->setItemIndex(s.ColorRadio);
    m_fix210->setChecked(s.Fix210);
    m_colorNum->setValue(s.ColorNum);
    m_ditherMode->setCurrentIndex(s.DitherMode);
    m_ditherLevel->setValue(s.DitherLevel);
    m_addFix16->setChecked(s.AddFix16);
    // Null entries left by the key lookup in the constructor are skipped.
    for (std::size_t i = 0; i < m_fixedByKey.size(); ++i)
        if (m_fixedByKey[i])
            m_fixedByKey[i]->setChecked(s.FixedColors[i]);
    m_addFreeColor->setChecked(s.AddFreeColor);
    // Free checks and swatches are all created in buildMainPage, so no null check is needed.
    for (std::size_t i = 0; i < m_freeChecks.size(); ++i) {
        m_freeChecks[i]->setChecked(s.FreeColorChecks[i]);
        m_freeShapes[i]->setBrushColor(s.FreeColors[i]);
    }
    m_weightYB->setValue(s.WeightYB);
    m_weightCR->setValue(s.WeightCR);
    m_weightGM->setValue(s.WeightGM);
    m_outLevel->setCurrentIndex(s.OutLevel);
    m_inLevel->setCurrentIndex(s.InLevel);
    m_transPixel->setChecked(s.TransPixel);
    m_transRadio->setItemIndex(s.TransRadio);
    m_priority->setItemIndex(s.Priority);
}

// Mirrors setSettings. The disabled white–black weight and the palette-source choice are not part
// of the saved settings.
mosk::QuantDialogSettings QuantizeDialog::settings() const
{
    mosk::QuantDialogSettings s;
    s.BenchMark = m_benchMark->isChecked();
    s.ColorRadio = m_colorRadio->itemIndex();
    s.Fix210 = m_fix210->isChecked();
    s.ColorNum = m_colorNum->value();
    s.DitherMode = m_ditherMode->currentIndex();
    s.DitherLevel = m_ditherLevel->value();
    s.AddFix16 = m_addFix16->isChecked();
    // A key whose check was not found is saved as false.
    for (std::size_t i = 0; i < m_fixedByKey.size(); ++i)
        s.FixedColors[i] = m_fixedByKey[i] && m_fixedByKey[i]->isChecked();
    s.AddFreeColor = m_addFreeColor->isChecked();
    for (std::size_t i = 0; i < m_freeChecks.size(); ++i) {
        s.FreeColorChecks[i] = m_freeChecks[i]->isChecked();
        s.FreeColors[i] = m_freeShapes[i]->brushColor();
    }
    s.WeightYB = m_weightYB->value();
    s.WeightCR = m_weightCR->value();
    s.WeightGM = m_weightGM->value();
    s.OutLevel = m_outLevel->currentIndex();
    s.InLevel = m_inLevel->currentIndex();
    s.TransPixel = m_transPixel->isChecked();
    s.TransRadio = m_transRadio->itemIndex();
    s.Priority = m_priority->itemIndex();
    return s;
}

void QuantizeDialog::Button_AllOnClick()
{
    for (QCheckBox* check : m_fixedChecks)
        check->setChecked(true);
}

void QuantizeDialog::Button_AllOffClick()
{
    for (QCheckBox* check : m_fixedChecks)
        check->setChecked(false);
}

void QuantizeDialog::Button_resetClick()
{
    // Restores the construction defaults: every weight to 10, out level to "888" and in level to
    // "8 bits".
    for (QSlider* slider : {m_weightWB, m_weightYB, m_weightCR, m_weightGM})
        slider->setValue(10);
    m_outLevel->setCurrentIndex(8);
    m_inLevel->setCurrentIndex(3);
}

void QuantizeDialog::Button_OKClick()
{
    // The palette loaded from a file is passed along with a flag that is true only while the first
    // palette-source item is selected.
    const mosk::QuantDialogSettings chosen = settings();
    m_request = mosk::quantizeRequestFromDialog(chosen, m_fromFile->itemIndex() == 0, m_paletteFile);
    // Kept so the job can read priority() and benchmark() after exec() returns.
    m_chosenPriority = chosen.Priority;
    m_chosenBenchmark = chosen.BenchMark;
    accept();
}

void QuantizeDialog::Button2Click()
{
    // Rejecting leaves the last accepted request, priority and benchmark flag in place.
    reject();
}

void QuantizeDialog::RadioGroup_FromFileClick(int index)
{
    // Only the palette-file item loads anything; switching back to "Config as follows" keeps
    // m_paletteFile as it is.
    if (index != 0)
        return;
    // A cancelled dialog or a file that does not qualify goes back to
    // "Config as follows" and keeps the list as it was.
    std::optional<std::string> path = m_paletteFileChooser ? m_paletteFileChooser() : std::nullopt;
    if (!path) {
        // If setItemIndex calls this handler again with index 1, the first check returns at once.
        m_fromFile->setItemIndex(1);
        return;
    }
    common::Result<std::vector<ops::Rgb>> palette = ops::loadPaletteFile(*path);
    if (palette) {
        // The earlier palette is replaced only when loading succeeds.
        m_paletteFile = std::move(*palette);
        return;
    }
    m_fromFile->setItemIndex(1);
    // The error text reaches the user only when a notifier has been set.
    if (m_notify)
        m_notify(palette.error().message);
}

void QuantizeDialog::setFreeColor(int index, std::uint32_t colour)
{
    // An index outside the slots is ignored. The colour goes to the swatch unchanged, in the same
    // form settings() later reads back with brushColor().
    if (index >= 0 && index < kColorCount)
        m_freeShapes[std::size_t(index)]->setBrushColor(colour);
}

} // namespace mosk
