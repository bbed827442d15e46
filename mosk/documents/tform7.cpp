#include "mosk/documents/tform7.h"

#include <QHBoxLayout>
#include <QPushButton>

// Builds the Area dialog, which holds only OK (the default button, accepting) and Cancel
// (rejecting). The leading stretch pushes both buttons to the right, and the layout fixes the
// dialog's size to its contents.
TForm7::TForm7(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm7"));
    setWindowTitle(QStringLiteral("Area"));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button_OK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Button_cancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QHBoxLayout(this);
    layout->addStretch();
    layout->addWidget(ok);
    layout->addWidget(cancel);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
