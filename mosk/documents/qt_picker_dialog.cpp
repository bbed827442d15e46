// SPDX-License-Identifier: MIT
#include "mosk/documents/qt_picker_dialog.h"

#include "common_qt/color_shape.h"
#include "common_qt/image_adapter.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

namespace mosk {

namespace {

// Height asked for the top panel of labels and buttons when the splitter is first sized; the
// scroll box is given the rest of the fixed 440-pixel height, 440 - 49 = 391.
constexpr int kTopAreaHeight = 49;

// Sets a widget's object name and returns the same pointer, so a widget can be created, named and
// stored in one expression.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

PickerImage::PickerImage(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::CrossCursor);
    // The widget stays at zero size until an image arrives, so an empty dialog shows no picture
    // area inside the scroll box.
    setFixedSize(0, 0);
}

void PickerImage::setImage(const QImage& image)
{
    m_image = image;
    // Fixing the widget to the image's size stops the scroll area from stretching it, so widget
    // coordinates equal image pixel coordinates and the image scrolls at 1:1.
    setFixedSize(image.size());
    update();
}

void PickerImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

void PickerImage::mousePressEvent(QMouseEvent* event)
{
    // The position is in widget coordinates, which are image pixels because the widget has the
    // image's exact size.
    emit mousePressed(event->button(), event->position().toPoint());
    event->accept();
}

void PickerImage::mouseMoveEvent(QMouseEvent* event)
{
    // buttons() holds every button down during the move, so the dialog can test for a left-button
    // drag.
    emit mouseMoved(event->buttons(), event->position().toPoint());
    event->accept();
}

PickerDialog::PickerDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PickerDialog"));
    setWindowTitle(QStringLiteral("select transparent color"));

    auto* top = new QWidget(this);
    auto* position = named(new QLabel(QStringLiteral("click transparent color pixel"), top), "Label_position");
    m_tcx = named(new QLabel(QStringLiteral("x : 0"), top), "Label_tcx");
    m_tcy = named(new QLabel(QStringLiteral("y : 0"), top), "Label_tcy");
    auto* selected = named(new QLabel(QStringLiteral("transparent color"), top), "Label_selectedcolor");
    m_color = named(new ColorShape(top), "Shape_color");
    auto* colourButton = named(new QPushButton(QStringLiteral("color dialog"), top), "Button_colorDialog");
    auto* ok = named(new QPushButton(QStringLiteral("OK"), top), "Button_OK");
    // The default button is the one Enter presses.
    ok->setDefault(true);
    auto* cancel = named(new QPushButton(QStringLiteral("Cancel"), top), "Button_cancel");

    auto* topLayout = new QGridLayout(top);
    topLayout->setContentsMargins(6, 2, 6, 2);
    topLayout->setVerticalSpacing(0);
    topLayout->addWidget(position, 0, 0, 1, 2);
    topLayout->addWidget(m_tcx, 1, 0);
    topLayout->addWidget(m_tcy, 1, 1);
    topLayout->addWidget(selected, 0, 2);
    topLayout->addWidget(m_color, 1, 2);
    // Only the empty column 3 stretches, so the labels and swatch stay at the left and the three
    // buttons, each spanning both rows, stay at the right.
    topLayout->setColumnStretch(3, 1);
    topLayout->addWidget(colourButton, 0, 4, 2, 1);
    topLayout->addWidget(ok, 0, 5, 2, 1);
    topLayout->addWidget(cancel, 0, 6, 2, 1);

    m_scrollBox = named(new QScrollArea(this), "ScrollBox1");
    m_scrollBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Created without a parent; setWidget on the next line makes the scroll area its owner.
    m_image = named(new PickerImage, "Image_dib");
    m_scrollBox->setWidget(m_image);

    auto* splitter = named(new QSplitter(Qt::Vertical, this), "Splitter1");
    splitter->addWidget(top);
    splitter->addWidget(m_scrollBox);
    // Neither pane can be dragged down to nothing with the splitter handle.
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    // The size is fixed before the next line so that height() there already returns 440.
    setFixedSize(560, 440);
    splitter->setSizes({kTopAreaHeight, height() - kTopAreaHeight});

    connect(m_image, &PickerImage::mousePressed, this, &PickerDialog::Image_dibMouseDown);
    connect(m_image, &PickerImage::mouseMoved, this, &PickerDialog::Image_dibMouseMove);
    connect(colourButton, &QPushButton::clicked, this, &PickerDialog::Button_colorDialogClick);
    connect(ok, &QPushButton::clicked, this, &PickerDialog::Button_OKClick);
    connect(cancel, &QPushButton::clicked, this, &PickerDialog::Button_cancelClick);
}

void PickerDialog::LoadPickerImage(const common::TNkDIB& image)
{
    // The picture shown, and every colour later read from a press, comes from this converted copy;
    // only the initial colour below is read from the original image.
    m_image->setImage(commonqt::toQImage(image.toFullColor()));
    // Scrolling back to the top-left keeps a reused dialog from showing a new image at the
    // previous image's scroll position.
    m_scrollBox->horizontalScrollBar()->setValue(0);
    m_scrollBox->verticalScrollBar()->setValue(0);
    m_picked = QPoint(0, 0);
    m_dragOrigin = QPoint(0, 0);
    showPosition();
    setColor(image.empty() ? 0u : image.colorAt(0, 0));
}

std::uint32_t PickerDialog::color() const
{
    // The swatch is the only store of the chosen colour; setColor and color() both go through it.
    return m_color->brushColor();
}

void PickerDialog::setColor(std::uint32_t color)
{
    m_color->setBrushColor(color);
}

void PickerDialog::showPosition()
{
    m_tcx->setText(QStringLiteral("x : %1").arg(m_picked.x()));
    m_tcy->setText(QStringLiteral("y : %1").arg(m_picked.y()));
}

void PickerDialog::Image_dibMouseDown(Qt::MouseButton, QPoint position)
{
    const QImage& shown = m_image->image();
    // Any mouse button picks. A position outside the image is ignored, and with an empty image
    // every position is outside.
    if (!shown.valid(position))
        return;
    // The pressed pixel becomes the fixed reference for panning until the next press.
    m_dragOrigin = position;
    m_picked = position;
    showPosition();
    setColor(ColorShape::fromQColor(shown.pixelColor(position)));
}

// Pans by scrolling, so that the grabbed pixel follows the mouse as far as
// the image reaches; the picture never leaves the box.
void PickerDialog::Image_dibMouseMove(Qt::MouseButtons buttons, QPoint position)
{
    if (!(buttons & Qt::LeftButton))
        return;
    // Press at (100, 50) and move to (110, 50): moved is (10, 0), the horizontal scroll drops by
    // 10 and the image shifts right by 10, so the grabbed pixel is again under the pointer at
    // image x 100. Scroll bars clamp to their range, which stops panning at the image edges.
    const QPoint moved = position - m_dragOrigin;
    QScrollBar* horizontal = m_scrollBox->horizontalScrollBar();
    QScrollBar* vertical = m_scrollBox->verticalScrollBar();
    horizontal->setValue(horizontal->value() - moved.x());
    vertical->setValue(vertical->value() - moved.y());
}

void PickerDialog::Button_colorDialogClick()
{
    // Without a colour-dialog callback the button does nothing.
    if (!m_colourDialog)
        return;
    // The callback is given the current swatch colour. The top byte of its result is cleared, so
    // 0xFF123456 becomes 0x00123456.
    if (const std::optional<std::uint32_t> chosen = m_colourDialog(color()))
        setColor(*chosen & 0x00FFFFFFu);
}

void PickerDialog::Button_OKClick()
{
    // Closes the dialog with the Accepted result; the caller then reads color() and
    // pickedPosition().
    accept();
}

void PickerDialog::Button_cancelClick()
{
    // Closes the dialog with the Rejected result.
    reject();
}

} // namespace mosk
