/*
 * Builds the resize dialog's controls in code: a size grid with unit choice and aspect checkbox,
 * the method list, a transparent-colour row, a rotation row, and benchmark, OK and cancel buttons.
 * Everything sits in a vertical layout of fixed size. Each control gets an object name through
 * named. Only the method combo box is kept as a member, and it is what setMethodIndex and
 * methodIndex read and write. The other controls are reachable only through the widget tree. OK
 * and cancel just accept or reject the dialog.
 */
#include "mosk/operations/tform5.h"

#include "common_qt/color_shape.h"
#include "common_qt/radio_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Sets the object name and returns the same pointer, so creating, naming and placing a control fit
// in one expression.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

TForm5::TForm5(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm5"));
    setWindowTitle(QStringLiteral("resize"));

    auto* width = named(new QSpinBox(this), "PBSuperSpin_width");
    auto* height = named(new QSpinBox(this), "PBSuperSpin_height");
    // Each spin box accepts 1..32767.
    for (QSpinBox* spin : {width, height})
        spin->setRange(1, 32767);
    auto* unit = named(new QComboBox(this), "ComboBox_unit");
    // The third unit is the per-mille sign.
    unit->addItems({QStringLiteral("pixels"), QStringLiteral("%"), QStringLiteral("\u2030")});
    unit->setCurrentIndex(0);

    // Column 0 holds the captions and column 1 holds empty labels under the "original size"
    // heading. Column 2 holds the spin boxes, and the unit list spans rows 1 and 2 in column 3.
    auto* size = new QGridLayout;
    size->addWidget(new QLabel(QStringLiteral("original size"), this), 0, 1, Qt::AlignCenter);
    size->addWidget(new QLabel(QStringLiteral("width :"), this), 1, 0, Qt::AlignRight);
    size->addWidget(new QLabel(this), 1, 1);
    size->addWidget(width, 1, 2);
    size->addWidget(new QLabel(QStringLiteral("height :"), this), 2, 0, Qt::AlignRight);
    size->addWidget(new QLabel(this), 2, 1);
    size->addWidget(height, 2, 2);
    size->addWidget(unit, 1, 3, 2, 1, Qt::AlignVCenter);
    size->addWidget(new QLabel(QStringLiteral("original aspect rate"), this), 3, 0, Qt::AlignRight);
    size->addWidget(new QLabel(this), 3, 1);
    size->addWidget(named(new QLabel(QStringLiteral("aspect rate"), this), "Label_AspectRate"), 3, 2);
    auto* fixAspect = named(new QCheckBox(QStringLiteral("fix aspect rate"), this), "CheckBox_fixAspectRate");
    fixAspect->setChecked(true);
    size->addWidget(fixAspect, 4, 2, 1, 2);
    size->setColumnMinimumWidth(1, 90);
    size->setHorizontalSpacing(10);

    m_method = named(new QComboBox(this), "ComboBox_method");
    // The list order gives the method indices 0..9 used by ResizeRequest. Items 6..9 are the ones
    // EngineMethodCode sends to the engine.
    m_method->addItems({QStringLiteral("nearest neighbor"), QStringLiteral("bi-linear"), QStringLiteral("bi-cubic"),
                        QStringLiteral("integral"), QStringLiteral("bi-linear + integral"), QStringLiteral("spline"),
                        QStringLiteral("Lanczos3EX"), QStringLiteral("Lanczos3EX2"), QStringLiteral("Lanczos8"),
                        QStringLiteral("Lanczos16")});
    // Index 7 matches the default of readResizeMethod and of ResizeOptions.
    m_method->setCurrentIndex(7);

    auto* backColor = new QHBoxLayout;
    backColor->addWidget(named(new QCheckBox(QStringLiteral("specify transparent color"), this),
                               "CheckBox_specifybackcolor"));
    backColor->addStretch();
    backColor->addWidget(named(new QPushButton(QStringLiteral("select"), this), "Button_selectColor"));
    backColor->addWidget(named(new ColorShape(this), "Shape_SelectedColor"));

    auto* angle = named(new QDoubleSpinBox(this), "PBSuperSpin_Rotation");
    angle->setDecimals(1);
    // The range is 0..360 with one decimal. ChooseResizePath treats only whole multiples of 90 as
    // quarter turns.
    angle->setRange(0.0, 360.0);
    auto* direction = named(new RadioGroup(QStringLiteral("Direction"), this), "RadioGroup_Rotation");
    direction->setColumns(2);
    direction->setItems({QStringLiteral("Left"), QStringLiteral("Right")});
    // Index 1 is "Right", which matches the default direction of 1 in ResizeOptions.
    direction->setItemIndex(1);
    auto* rotation = new QHBoxLayout;
    rotation->addWidget(named(new QCheckBox(QStringLiteral("Rotation"), this), "CheckBox_Rotation"));
    rotation->addWidget(angle);
    rotation->addWidget(new QLabel(QStringLiteral("( degrees )"), this));
    rotation->addWidget(direction);

    auto* ok = named(new QPushButton(QStringLiteral("OK"), this), "Button_OK");
    ok->setDefault(true);
    auto* cancel = named(new QPushButton(QStringLiteral("cancel"), this), "Button_cancel");
    // OK only accepts the dialog; nothing here reads the controls on accept.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(named(new QCheckBox(QStringLiteral("Benchmark"), this), "CheckBox_benchmark"));
    bottom->addStretch();
    bottom->addWidget(ok);
    bottom->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(size);
    layout->addWidget(m_method);
    layout->addLayout(backColor);
    layout->addLayout(rotation);
    layout->addLayout(bottom);
    // SetFixedSize holds the dialog at its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TForm5::setMethodIndex(int index)
{
    // Any index outside the list clears the selection, and methodIndex then returns -1.
    m_method->setCurrentIndex(index >= 0 && index < m_method->count() ? index : -1);
}

int TForm5::methodIndex() const
{
    return m_method->currentIndex();
}
