// SPDX-License-Identifier: MIT
#include "mosk/operations/qt_gray_scale_dialog.h"

#include "common_qt/radio_group.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace mosk {

// Builds every control as a child of the dialog without keeping member pointers, so Button_OKClick
// has to find the engine, priority and gamma controls again by the object names set here. Renaming
// any of them here must be matched there.
GrayScaleDialog::GrayScaleDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GrayScaleDialog"));
    setWindowTitle(QStringLiteral("0"));

    auto* engine = new RadioGroup(QStringLiteral("Engine"), this);
    engine->setObjectName(QStringLiteral("RadioGroup_engine"));
    // The item order matters: Button_OKClick casts the chosen index straight to ops::GrayMethod,
    // so item 2 has to stay the ITU method, item 7 the median method, and so on.
    engine->setItems({QStringLiteral("0. middle value"), QStringLiteral("1. NTSC Coef. method"),
                      QStringLiteral("2. ITU Coef. method"), QStringLiteral("3. simple mean method"),
                      QStringLiteral("4. Y=R channel method"), QStringLiteral("5. Y=G channel method"),
                      QStringLiteral("6. Y=B channel method"), QStringLiteral("7. median value method")});
    // Starts on item 1, the NTSC method, which is also the method Button_OKClick falls back to.
    engine->setItemIndex(1);

    auto* gammaLabel = new QLabel(QStringLiteral("Gamma value with 2. ITU Coef. method"), this);
    gammaLabel->setObjectName(QStringLiteral("Label_gamma"));
    auto* gamma = new QDoubleSpinBox(this);
    gamma->setObjectName(QStringLiteral("PBSuperSpin_gamma"));
    gamma->setDecimals(6);
    // Gamma is held between 0.1 and 5.0 and starts at 2.2. It goes into the request whatever
    // engine is chosen, even though its label names only the ITU method.
    gamma->setRange(0.1, 5.0);
    gamma->setSingleStep(0.1);
    gamma->setValue(2.2);

    auto* priority = new RadioGroup(QStringLiteral("Thread priority"), this);
    priority->setObjectName(QStringLiteral("RadioGroup_priority"));
    priority->setItems({QStringLiteral("idle"), QStringLiteral("low"), QStringLiteral("a little low"),
                        QStringLiteral("normal"), QStringLiteral("a little high")});
    // Index 3 is "normal", the same as the default of m_priority.
    priority->setItemIndex(3);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button_OK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Button_cancel"));
    connect(ok, &QPushButton::clicked, this, &GrayScaleDialog::Button_OKClick);
    connect(cancel, &QPushButton::clicked, this, &GrayScaleDialog::Button_cancelClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* grid = new QGridLayout(this);
    // The engine list spans rows 0–2 of column 0. Priority, the gamma label and the gamma box
    // stack beside it in column 1, and the button row spans both columns in row 3.
    grid->addWidget(engine, 0, 0, 3, 1);
    grid->addWidget(priority, 0, 1);
    grid->addWidget(gammaLabel, 1, 1, Qt::AlignBottom);
    grid->addWidget(gamma, 2, 1, Qt::AlignTop);
    grid->addLayout(buttons, 3, 0, 1, 2);
    // With a fixed size, the dialog takes its layout's size hint and the user cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

void GrayScaleDialog::Button_OKClick()
{
    const int method = findChild<RadioGroup*>(QStringLiteral("RadioGroup_engine"))->itemIndex();
    const int priority = findChild<RadioGroup*>(QStringLiteral("RadioGroup_priority"))->itemIndex();
    // The engines are listed in the methods' order; none chosen converts as NTSC.
    m_request.method = (method >= 0 && method < ops::kGrayMethodCount) ? ops::GrayMethod(method)
                                                                       : ops::GrayMethod::Ntsc;
    m_request.gamma = findChild<QDoubleSpinBox*>(QStringLiteral("PBSuperSpin_gamma"))->value();
    // Indexes 0..4 are the five priority items; any other value, for example -1 with nothing
    // selected, becomes 3 (normal).
    m_priority = (priority >= 0 && priority <= 4) ? priority : 3;
    // accept() makes exec() return Accepted, which TJob::showDialog reads as OK. The job then
    // reads request() and priority() afterwards.
    accept();
}

void GrayScaleDialog::Button_cancelClick()
{
    // m_request and m_priority keep what the last OK stored.
    reject();
}

} // namespace mosk
