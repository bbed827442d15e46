/*
 * Builds the transparent colour dialog: a colour swatch beside OK, which is the default button and
 * accepts, and Cancel, which rejects. color and setColor pass the value straight to and from the
 * swatch's brush colour, with nothing stored in the dialog itself.
 */
#include "mosk/documents/tform4.h"

#include "common_qt/color_shape.h"

#include <QHBoxLayout>
#include <QPushButton>

TForm4::TForm4(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm4"));
    setWindowTitle(QStringLiteral("select transparent color"));

    m_color = new ColorShape(this);
    m_color->setObjectName(QStringLiteral("Shape_color"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button_OK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Button_cancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_color);
    layout->addStretch();
    layout->addWidget(ok);
    layout->addWidget(cancel);
    // SetFixedSize makes the dialog's size follow the layout's size hint, so the user cannot
    // resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

std::uint32_t TForm4::color() const
{
    return m_color->brushColor();
}

void TForm4::setColor(std::uint32_t color)
{
    m_color->setBrushColor(color);
}
