// SPDX-License-Identifier: MIT
#include "mosk/documents/qt_area_dialog.h"

#include "common_qt/pb_super_spin.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mosk {

// The title-only hint set leaves the frame without close or other title-bar buttons, so the dialog
// ends through OK or Cancel.
AreaDialog::AreaDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("AreaDialog"));
    setWindowTitle(QStringLiteral("Area"));

    m_left = makeSpin("PBSuperSpin_left");
    m_right = makeSpin("PBSuperSpin_right");
    m_top = makeSpin("PBSuperSpin_top");
    m_bottom = makeSpin("PBSuperSpin_bottom");
    m_width = makeSpin("PBSuperSpin_width");
    m_height = makeSpin("PBSuperSpin_height");
    // The labels read "max : 0" until prepare writes the image's size into them.
    m_originalWidth = new QLabel(QStringLiteral("max : 0"), this);
    m_originalWidth->setObjectName(QStringLiteral("Label_OriginalWidth"));
    m_originalHeight = new QLabel(QStringLiteral("max : 0"), this);
    m_originalHeight->setObjectName(QStringLiteral("Label_OriginalHight"));
    m_fixAspect = new QCheckBox(QStringLiteral("Fix Aspect Rate."), this);
    m_fixAspect->setObjectName(QStringLiteral("CheckBox_fixAspectRate"));
    // Ticked on first use; because the dialog is reused and prepare reads the box, the user's last
    // choice carries over to the next prepare.
    m_fixAspect->setChecked(true);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("Label_message"));
    m_message->setWordWrap(true);
    // The refusal text is red and hidden until Button_OKClick has a reason to show it.
    m_message->setStyleSheet(QStringLiteral("color: #b00000"));
    m_message->hide();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button_OK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Button_cancel"));

    auto* grid = new QGridLayout;
    auto addRow = [&](int row, const QString& nearText, TPBSuperSpin* nearEdge, const QString& farText,
                      TPBSuperSpin* farEdge, const QString& lengthText, TPBSuperSpin* length, QLabel* max) {
        grid->addWidget(new QLabel(nearText, this), row, 0);
        grid->addWidget(nearEdge, row, 1);
        grid->addWidget(new QLabel(farText, this), row, 2);
        grid->addWidget(farEdge, row, 3);
        grid->addWidget(new QLabel(lengthText, this), row, 4);
        grid->addWidget(length, row, 5);
        grid->addWidget(max, row, 6);
    };
    addRow(0, QStringLiteral("left"), m_left, QStringLiteral("right"), m_right, QStringLiteral("width"), m_width,
           m_originalWidth);
    addRow(1, QStringLiteral("top"), m_top, QStringLiteral("bottom"), m_bottom, QStringLiteral("height"), m_height,
           m_originalHeight);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_fixAspect);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_message);
    layout->addLayout(buttons);
    // With a fixed size constraint the dialog always takes its layout's size hint, so showing or
    // hiding m_message grows or shrinks it and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Each editor's change runs through runChange, whose m_updating flag keeps the setValue calls
    // of writeEdits from starting a second change should the spins signal on them.
    connect(m_width, &TPBSuperSpin::valueChanged, this, &AreaDialog::PBSuperSpin_widthChange);
    connect(m_height, &TPBSuperSpin::valueChanged, this, &AreaDialog::PBSuperSpin_heightChange);
    connect(m_left, &TPBSuperSpin::valueChanged, this, &AreaDialog::PBSuperSpin_leftChange);
    connect(m_right, &TPBSuperSpin::valueChanged, this, &AreaDialog::PBSuperSpin_rightChange);
    connect(m_top, &TPBSuperSpin::valueChanged, this, &AreaDialog::PBSuperSpin_topChange);
    connect(m_bottom, &TPBSuperSpin::valueChanged, this, &AreaDialog::PBSuperSpin_bottomChange);
    connect(m_fixAspect, &QCheckBox::toggled, this, &AreaDialog::CheckBox_fixAspectRateClick);
    connect(ok, &QPushButton::clicked, this, &AreaDialog::Button_OKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Spins are children of the dialog, whole numbers only, stepping by 1.
TPBSuperSpin* AreaDialog::makeSpin(const char* name)
{
    auto* spin = new TPBSuperSpin(this);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setDecimals(0);
    spin->setIncrement(1);
    // A typed number counts once it is complete (Enter or leaving the
    // editor); otherwise the 1 of a typed 150 would already move the edges.
    spin->setKeyboardTracking(false);
    return spin;
}

// m_updating stays set for the whole refill so that signals from setRange clamping or setValue do
// not run a change function on half-set values.
void AreaDialog::prepare(int imageWidth, int imageHeight, const mosk::SelectionRect& current, bool hasSelection)
{
    m_updating = true;
    // A refusal shown on the previous use is cleared.
    m_message->hide();
    m_imageWidth = imageWidth;
    m_imageHeight = imageHeight;
    // The box's present state goes into m_state before prepareArea so the fitting sees the aspect
    // choice in effect.
    m_state.fixedAspect = m_fixAspect->isChecked();
    mosk::prepareArea(m_state, imageWidth, imageHeight, current, hasSelection);
    m_originalWidth->setText(QStringLiteral("max : %1").arg(imageWidth));
    m_originalHeight->setText(QStringLiteral("max : %1").arg(imageHeight));
    // Lengths may reach the full size, edges only the last pixel index: for a 640-wide image width
    // runs 0..640, left and right 0..639.
    m_width->setRange(0, imageWidth);
    m_height->setRange(0, imageHeight);
    m_left->setRange(0, imageWidth - 1);
    m_right->setRange(0, imageWidth - 1);
    m_top->setRange(0, imageHeight - 1);
    m_bottom->setRange(0, imageHeight - 1);
    writeEdits();
    m_updating = false;
}

// All six values are read together so the change function sees the new value of the edited spin
// alongside the others.
void AreaDialog::readEdits()
{
    mosk::AreaEdits& e = m_state.edits;
    e.left = m_left->value();
    e.right = m_right->value();
    e.top = m_top->value();
    e.bottom = m_bottom->value();
    e.width = m_width->value();
    e.height = m_height->value();
    m_state.fixedAspect = m_fixAspect->isChecked();
}

void AreaDialog::writeEdits()
{
    const mosk::AreaEdits& e = m_state.edits;
    m_width->setValue(e.width);
    m_height->setValue(e.height);
    m_left->setValue(e.left);
    m_right->setValue(e.right);
    m_top->setValue(e.top);
    m_bottom->setValue(e.bottom);
}

// Re-entry is refused while an update is running; the change then works on m_state and its result
// is written back to every editor.
void AreaDialog::runChange(void (*change)(mosk::AreaState&))
{
    if (m_updating)
        return;
    m_updating = true;
    readEdits();
    change(m_state);
    writeEdits();
    m_updating = false;
}

// Each editor handler differs only in which fitting function runChange applies.
void AreaDialog::PBSuperSpin_widthChange()
{
    runChange(mosk::widthChanged);
}

void AreaDialog::PBSuperSpin_heightChange()
{
    runChange(mosk::heightChanged);
}

void AreaDialog::PBSuperSpin_leftChange()
{
    runChange(mosk::leftChanged);
}

void AreaDialog::PBSuperSpin_rightChange()
{
    runChange(mosk::rightChanged);
}

void AreaDialog::PBSuperSpin_topChange()
{
    runChange(mosk::topChanged);
}

void AreaDialog::PBSuperSpin_bottomChange()
{
    runChange(mosk::bottomChanged);
}

// Unticking only records the state. Ticking reads just width and height from the editors before
// fixAspectTicked; the editors are not rewritten here.
void AreaDialog::CheckBox_fixAspectRateClick()
{
    m_state.fixedAspect = m_fixAspect->isChecked();
    if (!m_state.fixedAspect)
        return;
    m_state.edits.width = m_width->value();
    m_state.edits.height = m_height->value();
    mosk::fixAspectTicked(m_state);
}

// m_selectedArea changes only when OK is accepted, so after a refusal or Cancel selectedArea still
// returns the previous result.
void AreaDialog::Button_OKClick()
{
    readEdits();
    // An area past the image stays in the dialog with the reason, instead of
    // being cut down to something the user did not type.
    const std::string problem = mosk::areaOutsideImage(m_state.edits, m_imageWidth, m_imageHeight);
    if (!problem.empty()) {
        m_message->setText(QString::fromStdString(problem));
        m_message->show();
        return;
    }
    m_message->hide();
    m_selectedArea = mosk::areaSelection(m_state.edits, m_imageWidth, m_imageHeight);
    accept();
}

} // namespace mosk
