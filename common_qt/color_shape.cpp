// SPDX-License-Identifier: MIT
#include "common_qt/color_shape.h"

#include <QMouseEvent>
#include <QPainter>

ColorShape::ColorShape(QWidget* parent) : QWidget(parent)
{
    // The swatch always stays 25 by 17 pixels, whatever the layout offers.
    setFixedSize(25, 17);
}

void ColorShape::setBrushColor(std::uint32_t color)
{
    // Setting the same colour again does not repaint.
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QColor ColorShape::toQColor(std::uint32_t color)
{
    // The high byte is ignored: 0x000080FF gives red 255, green 128, blue 0.
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

std::uint32_t ColorShape::fromQColor(const QColor& color)
{
    return static_cast<std::uint32_t>(color.red()) | static_cast<std::uint32_t>(color.green()) << 8 |
           static_cast<std::uint32_t>(color.blue()) << 16;
}

void ColorShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(m_color));
    painter.setPen(QColor(64, 64, 64));
    // Shrinking by one keeps the frame's right and bottom edges inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ColorShape::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ColorShape::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press and a left release inside the swatch; releasing outside cancels
    // it. The flag is cleared before the signal is emitted.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        emit clicked();
}
