// SPDX-License-Identifier: MIT
#include "mosk/documents/qt_sel_shape.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mosk {

TSelShape::TSelShape(QWidget* parent) : QWidget(parent)
{
    setObjectName("SelShape_elected");
    // Tracking delivers moves with no button down, so the cursor can change shape over the edges
    // before a press.
    setMouseTracking(true);
    // Only the frame lines are painted, so the image under the widget shows through.
    setAttribute(Qt::WA_TranslucentBackground);
    limits.minWidth = 1;
    limits.minHeight = 1;
}

void TSelShape::setFrame(const ViewRect& frame)
{
    m_frame = frame;
    applyGeometry();
}

void TSelShape::setViewScale(double scale)
{
    // A non-positive scale becomes 1, which keeps the divisions in applyGeometry and paintEvent
    // away from zero or negative values.
    m_scale = scale > 0 ? scale : 1.0;
    applyGeometry();
}

void TSelShape::applyGeometry()
{
    // A widget sits on whole logical pixels, the frame on view (device)
    // pixels: the widget covers the frame rounded outwards and the frame is
    // drawn at its offset inside.
    const int left = int(std::floor(m_frame.left / m_scale));
    const int top = int(std::floor(m_frame.top / m_scale));
    const int right = int(std::ceil((m_frame.left + m_frame.width) / m_scale));
    const int bottom = int(std::ceil((m_frame.top + m_frame.height) / m_scale));
    // At scale 2 with frame left 5, left = floor(2.5) = 2, which lies at view pixel 4, so the
    // offset is 1 and the frame is drawn one view pixel inside the widget.
    m_offset = ViewPoint{m_frame.left - std::int32_t(std::lround(left * m_scale)),
                         m_frame.top - std::int32_t(std::lround(top * m_scale))};
    setGeometry(left, top, right - left, bottom - top);
    update();
}

ViewPoint TSelShape::toView(const QPointF& local) const
{
    // Converts logical widget coordinates to view pixels, then subtracts the offset so the result
    // is relative to the frame's top-left.
    return ViewPoint{std::int32_t(std::floor(local.x() * m_scale)) - m_offset.x,
                     std::int32_t(std::floor(local.y() * m_scale)) - m_offset.y};
}

void TSelShape::paintEvent(QPaintEvent*)
{
    // A frame of zero width or height draws nothing, for example right after a press before any
    // drag.
    if (m_frame.width <= 0 || m_frame.height <= 0)
        return;
    // A light line under a dark dashed one stays visible on any image.
    QPainter painter(this);
    painter.scale(1 / m_scale, 1 / m_scale);  // view pixels
    // With a 1-pixel pen, drawRect covers one pixel more than the rectangle's width, so width - 1
    // keeps the outline inside the frame's view pixels.
    const QRect r(m_offset.x, m_offset.y, m_frame.width - 1, m_frame.height - 1);
    painter.setPen(QPen(QColor(192, 192, 192), 1));
    painter.drawRect(r);
    QPen dashes(Qt::black, 1, Qt::CustomDashLine);
    dashes.setDashPattern({3, 3});
    painter.setPen(dashes);
    painter.drawRect(r);
}

void TSelShape::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Ignored presses go on to the parent view, which handles them itself, for example a right
        // click that clears the selection.
        event->ignore();
        return;
    }
    m_dragging = true;
    // The anchor is in frame-relative view pixels and stays fixed for the whole drag.
    m_anchor = toView(event->position());
}

void TSelShape::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

void TSelShape::mouseMoveEvent(QMouseEvent* event)
{
    // Sent on every move, with or without a drag, before the frame changes.
    emit frameMouseMove();
    const ViewPoint p = toView(event->position());
    if (!m_dragging) {
        // The zone is recomputed only while not dragging, so the edge or corner grabbed at the
        // press stays in use for the whole drag.
        m_zone = frameZone(p.x, p.y, m_frame.width, m_frame.height, SizeSense);
    }
    m_zone = restrictZone(m_zone, limits.selOption);
    static const Qt::CursorShape kCursors[] = {Qt::ArrowCursor,    Qt::SizeVerCursor,  Qt::SizeVerCursor,
                                               Qt::SizeHorCursor,  Qt::SizeHorCursor,  Qt::SizeBDiagCursor,
                                               Qt::SizeFDiagCursor, Qt::SizeFDiagCursor, Qt::SizeBDiagCursor};
    // The zone indexes this nine-entry table, so after restrictZone it must be within 0 to 8.
    setCursor(kCursors[m_zone]);
    if (!m_dragging)
        return;
    if (QWidget* parent = parentWidget()) {
        // The parent's size is converted to view pixels so dragFrame's limits share the frame's
        // units.
        limits.parentWidth = std::int32_t(std::lround(parent->width() * m_scale));
        limits.parentHeight = std::int32_t(std::lround(parent->height() * m_scale));
        // The pointer cannot be confined here; it is pulled back into the
        // parent's client area instead, so the frame stays under it.
        const QRect area(parent->mapToGlobal(QPoint(0, 0)), parent->size());
        const QPoint global = event->globalPosition().toPoint();
        if (!area.contains(global))
            QCursor::setPos(std::clamp(global.x(), area.left(), area.right()),
                            std::clamp(global.y(), area.top(), area.bottom()));
    }
    const bool keepAspect = event->modifiers() & Qt::ControlModifier;
    // The offset from the anchor and the zone drive dragFrame, which changes m_frame in place;
    // applyGeometry then moves and repaints the widget.
    dragFrame(m_frame, m_anchor, m_zone, p.x - m_anchor.x, p.y - m_anchor.y, keepAspect, limits);
    applyGeometry();
}

} // namespace mosk
