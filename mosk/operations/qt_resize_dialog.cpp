// SPDX-License-Identifier: MIT
#include "mosk/operations/qt_resize_dialog.h"

#include "ops/resize_size.h"

#include "common_qt/color_shape.h"
#include "common_qt/pb_super_spin.h"
#include "common_qt/radio_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mosk {

namespace {

// Returns the same widget it was given, so a control can be created, given its object name and
// stored in one expression.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

// The constructor builds the size grid, the method list, the colour row, the rotation row and the
// button row, in that order from top to bottom. It then connects the handlers.
ResizeDialog::ResizeDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ResizeDialog"));
    setWindowTitle(QStringLiteral("resize"));

    m_width = named(new TPBSuperSpin(this), "PBSuperSpin_width");
    m_height = named(new TPBSuperSpin(this), "PBSuperSpin_height");
    for (TPBSuperSpin* spin : {m_width, m_height}) {
        // The same range of 1 to 32767 with no decimals holds in every unit. In % or ‰ it limits
        // the shown number, not the pixel count.
        spin->setRange(1, 32767);
        spin->setDecimals(0);
    }
    m_unit = named(new QComboBox(this), "ComboBox_unit");
    // The item order is the unit index: 0 is pixels, 1 is percent and 2 is per mille. FormShow's
    // switch and the ResizeSide conversions read it.
    m_unit->addItems({QStringLiteral("pixels"), QStringLiteral("%"), QStringLiteral("\u2030")});
    m_unit->setCurrentIndex(0);
    m_sourceWidthLabel = named(new QLabel(this), "Label_width");
    m_sourceHeightLabel = named(new QLabel(this), "Label_height");
    m_sourceAspectLabel = named(new QLabel(this), "Label_OrigAspectRate");

    auto* size = new QGridLayout;
    size->addWidget(new QLabel(QStringLiteral("original size"), this), 0, 1, Qt::AlignCenter);
    size->addWidget(new QLabel(QStringLiteral("width :"), this), 1, 0, Qt::AlignRight);
    size->addWidget(m_sourceWidthLabel, 1, 1);
    size->addWidget(m_width, 1, 2);
    size->addWidget(new QLabel(QStringLiteral("height :"), this), 2, 0, Qt::AlignRight);
    size->addWidget(m_sourceHeightLabel, 2, 1);
    size->addWidget(m_height, 2, 2);
    size->addWidget(m_unit, 1, 3, 2, 1, Qt::AlignVCenter);
    size->addWidget(new QLabel(QStringLiteral("original aspect rate"), this), 3, 0, Qt::AlignRight);
    size->addWidget(m_sourceAspectLabel, 3, 1);
    m_aspectLabel = named(new QLabel(QStringLiteral("aspect rate"), this), "Label_AspectRate");
    size->addWidget(m_aspectLabel, 3, 2);
    m_fixAspect = named(new QCheckBox(QStringLiteral("fix aspect rate"), this), "CheckBox_fixAspectRate");
    m_fixAspect->setChecked(true);
    size->addWidget(m_fixAspect, 4, 2, 1, 2);
    size->setColumnMinimumWidth(1, 90);
    size->setHorizontalSpacing(10);

    m_method = named(new QComboBox(this), "ComboBox_method");
    m_method->addItems({QStringLiteral("nearest neighbor"), QStringLiteral("bi-linear"), QStringLiteral("bi-cubic"),
                        QStringLiteral("integral"), QStringLiteral("bi-linear + integral"), QStringLiteral("spline"),
                        QStringLiteral("Lanczos3EX"), QStringLiteral("Lanczos3EX2"), QStringLiteral("Lanczos8"),
                        QStringLiteral("Lanczos16")});
    // Index 7 is the eighth item in the list above. It allows both the transparent colour and
    // rotation in ComboBox_methodChange.
    m_method->setCurrentIndex(7);

    auto* backColor = new QHBoxLayout;
    m_specifyColour =
        named(new QCheckBox(QStringLiteral("specify transparent color"), this), "CheckBox_specifybackcolor");
    backColor->addWidget(m_specifyColour);
    backColor->addStretch();
    auto* select = named(new QPushButton(QStringLiteral("select"), this), "Button_selectColor");
    backColor->addWidget(select);
    m_colour = named(new ColorShape(this), "Shape_SelectedColor");
    backColor->addWidget(m_colour);

    m_angle = named(new TPBSuperSpin(this), "PBSuperSpin_Rotation");
    m_angle->setDecimals(1);
    m_angle->setRange(0.0, 360.0);
    m_direction = named(new RadioGroup(QStringLiteral("Direction"), this), "RadioGroup_Rotation");
    m_direction->setColumns(2);
    m_direction->setItems({QStringLiteral("Left"), QStringLiteral("Right")});
    m_direction->setItemIndex(1);
    m_rotation = named(new QCheckBox(QStringLiteral("Rotation"), this), "CheckBox_Rotation");
    auto* rotation = new QHBoxLayout;
    rotation->addWidget(m_rotation);
    rotation->addWidget(m_angle);
    rotation->addWidget(new QLabel(QStringLiteral("( degrees )"), this));
    rotation->addWidget(m_direction);

    auto* ok = named(new QPushButton(QStringLiteral("OK"), this), "Button_OK");
    ok->setDefault(true);
    auto* cancel = named(new QPushButton(QStringLiteral("cancel"), this), "Button_cancel");
    connect(ok, &QPushButton::clicked, this, &ResizeDialog::Button_OKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    m_benchmark = named(new QCheckBox(QStringLiteral("Benchmark"), this), "CheckBox_benchmark");
    bottom->addWidget(m_benchmark);
    bottom->addStretch();
    bottom->addWidget(ok);
    bottom->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(size);
    layout->addWidget(m_method);
    layout->addLayout(backColor);
    layout->addLayout(rotation);
    layout->addLayout(bottom);
    // SetFixedSize makes the dialog take its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_method, &QComboBox::currentIndexChanged, this, &ResizeDialog::ComboBox_methodChange);
    connect(m_width, &TPBSuperSpin::valueChanged, this, &ResizeDialog::PBSuperSpin_widthChange);
    connect(m_height, &TPBSuperSpin::valueChanged, this, &ResizeDialog::PBSuperSpin_heightChange);
    connect(m_unit, &QComboBox::currentIndexChanged, this, &ResizeDialog::ComboBox_unitChange);
    connect(select, &QPushButton::clicked, this, &ResizeDialog::Button_SelectColorClick);
    // The method's currentIndexChanged connection is made after setCurrentIndex(7). That change
    // never reached the handler, so it is called here to set the colour and rotation boxes for
    // index 7.
    ComboBox_methodChange();
}

void ResizeDialog::setMethodIndex(int index)
{
    // For example, an index of 10 with ten items selects nothing rather than clamping to the last
    // item.
    m_method->setCurrentIndex(index >= 0 && index < m_method->count() ? index : -1);
}

int ResizeDialog::methodIndex() const
{
    return m_method->currentIndex();
}

namespace {

QString decimalText(long double v)
{
    return QString::number(double(v), 'g', 10);
}

} // namespace

void ResizeDialog::setSourceSize(int width, int height)
{
    // The stored sizes are at least 1, so FormShow's ratio never divides by zero. The labels still
    // show the values as given, so a width of 0 shows as 0 while 1 is kept.
    m_sourceWidth = std::max(width, 1);
    m_sourceHeight = std::max(height, 1);
    m_sourceWidthLabel->setText(QString::number(width));
    m_sourceHeightLabel->setText(QString::number(height));
}

void ResizeDialog::proposeRotation(long double degrees)
{
    // The box keeps one decimal; the value is what it shows.
    m_angle->setValue(std::round(double(degrees) * 10.0) / 10.0);
    // This checks the box even when the current method forbids rotation. When the dialog is shown,
    // FormShow re-runs ComboBox_methodChange, which unchecks it again in that case.
    m_rotation->setChecked(true);
}

int ResizeDialog::toPixels(double value, int source) const
{
    return ops::ResizeSideToPixels(ops::ResizeSide{value, m_unit->currentIndex()}, source);
}

double ResizeDialog::fromPixels(int pixels, int source) const
{
    return ops::ResizeSideFromPixels(pixels, m_unit->currentIndex(), source);
}

void ResizeDialog::showAspectRate()
{
    // The ratio is shown with 10 significant digits, so 1920 / 1080 shows as 1.777777778.
    m_aspectLabel->setText(decimalText(m_ratio));
}

void ResizeDialog::showEvent(QShowEvent* event)
{
    // FormShow runs before the base showEvent, so every opening resets the values before the
    // dialog is drawn.
    FormShow();
    QDialog::showEvent(event);
}

void ResizeDialog::FormShow()
{
    // Each showing resets the targets to the source size, the ratio to the source ratio and the
    // colour box to unchecked. The unit, the method, fixed aspect and rotation keep their state.
    m_specifyColour->setChecked(false);
    m_targetWidth = m_sourceWidth;
    m_targetHeight = m_sourceHeight;
    // For example, a 640 x 480 source gives 1.333333333.
    m_ratio = static_cast<long double>(m_sourceWidth) / m_sourceHeight;
    m_sourceAspectLabel->setText(decimalText(m_ratio));
    showAspectRate();
    ComboBox_methodChange();
    // The targets are set above; the boxes only show them.
    m_inWidth = m_inHeight = true;
    // The boxes show the whole source in the current unit: 100 in percent, 1000 in per mille, or
    // the pixel size.
    switch (m_unit->currentIndex()) {
    case 1:
        m_width->setValue(100);
        m_height->setValue(100);
        break;
    case 2:
        m_width->setValue(1000);
        m_height->setValue(1000);
        break;
    default:
        m_width->setValue(m_sourceWidth);
        m_height->setValue(m_sourceHeight);
        break;
    }
    // Both flags are cleared so that later edits by the user reach the handlers again.
    m_inWidth = m_inHeight = false;
}

void ResizeDialog::ComboBox_methodChange()
{
    const int index = m_method->currentIndex();
    // Colour is allowed for methods 1, 2, 3 and 6 onward. Rotation is allowed for 0, 1, 2, 6 and
    // 7. So method 4 disables both, and method 8 allows colour but not rotation. A box is
    // unchecked before it is disabled, so OK never reads a tick the user cannot clear.
    const bool colourAllowed = index == 1 || index == 2 || index == 3 || index >= 6;
    const bool rotationAllowed = index == 0 || index == 1 || index == 2 || index == 6 || index == 7;
    if (!colourAllowed)
        m_specifyColour->setChecked(false);
    m_specifyColour->setEnabled(colourAllowed);
    if (!rotationAllowed)
        m_rotation->setChecked(false);
    m_rotation->setEnabled(rotationAllowed);
}

void ResizeDialog::PBSuperSpin_widthChange()
{
    // Setting m_inWidth makes the height update below return from the height handler. The
    // m_inHeight check does the same when the height handler moves this box, so the two never feed
    // back into each other.
    if (m_inHeight)
        return;
    m_inWidth = true;
    m_targetWidth = toPixels(m_width->value(), m_sourceWidth);
    if (m_fixAspect->isChecked()) {
        // With a fixed aspect, the height follows from the new width and the kept ratio. It is
        // then shown in the current unit against the source height.
        m_targetHeight = ops::ResizeFollowingSide(m_targetWidth, m_ratio, true);
        m_height->setValue(fromPixels(m_targetHeight, m_sourceHeight));
    } else {
        // With a free aspect, the ratio is recomputed from both pixel targets. For example, 800
        // and 600 give 1.333333333.
        m_ratio = static_cast<long double>(m_targetWidth) / m_targetHeight;
        showAspectRate();
    }
    m_inWidth = false;
}

void ResizeDialog::PBSuperSpin_heightChange()
{
    // A shown height of 0 is ignored, leaving both targets and the ratio unchanged.
    if (m_inWidth || m_height->value() == 0)
        return;
    m_inHeight = true;
    m_targetHeight = toPixels(m_height->value(), m_sourceHeight);
    if (m_fixAspect->isChecked()) {
        m_targetWidth = ops::ResizeFollowingSide(m_targetHeight, m_ratio, false);
        m_width->setValue(fromPixels(m_targetWidth, m_sourceWidth));
    } else {
        m_ratio = static_cast<long double>(m_targetWidth) / m_targetHeight;
        showAspectRate();
    }
    m_inHeight = false;
}

void ResizeDialog::ComboBox_unitChange()
{
    // Only the shown values change; the pixel targets stay as they are.
    m_inWidth = m_inHeight = true;
    // Both flags are set, so neither handler turns the new shown values back into pixels. That
    // conversion's rounding could otherwise shift the targets.
    m_width->setValue(fromPixels(m_targetWidth, m_sourceWidth));
    m_height->setValue(fromPixels(m_targetHeight, m_sourceHeight));
    m_inWidth = m_inHeight = false;
}

void ResizeDialog::Button_SelectColorClick()
{
    // With no picker wired, or when the picker returns nothing, the swatch keeps its colour.
    if (!m_picker)
        return;
    if (const std::optional<std::uint32_t> picked = m_picker())
        m_colour->setBrushColor(*picked);
}

void ResizeDialog::Button_OKClick()
{
    // The method list is in the methods' order; with none chosen the area
    // average is used.
    m_options.resize.method =
        ops::resampleMethodOf(m_method->currentIndex()).value_or(ops::ResampleMethod::AreaAverage);
    m_options.resize.targetWidth = m_targetWidth;
    m_options.resize.targetHeight = m_targetHeight;
    // The colour is cleared first, so a colour from an earlier OK does not carry over when the box
    // is unchecked.
    m_options.resize.keptColour.reset();
    if (m_specifyColour->isChecked())
        m_options.resize.keptColour = ops::rgbOfImageColour(m_colour->brushColor());
    // The angle and direction are stored even when rotation is unchecked. Direction item 1 is
    // Right.
    m_options.rotate = m_rotation->isChecked();
    m_options.angle = m_angle->value();
    m_options.right = m_direction->itemIndex() == 1;
    m_benchmarkChosen = m_benchmark->isChecked();
    // accept() comes after the record is filled, so a caller that reads options() and benchmark()
    // once the dialog closes sees this OK's values.
    accept();
}

} // namespace mosk
