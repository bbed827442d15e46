// SPDX-License-Identifier: MIT
#pragma once
// TSelShape: the selection frame, a rectangle the user can move and resize
// with the mouse. Geometry is in view pixels of its parent; with a device
// pixel ratio above 1 the view pixels are device pixels.

#include "mosk/documents/view_geometry.h"

#include <QWidget>

namespace mosk {

class TSelShape : public QWidget {
    Q_OBJECT
public:
    explicit TSelShape(QWidget* parent = nullptr);

    std::int32_t SizeSense = 5;
    FrameLimits limits;  // MinWidth, MinHeight, MinTop, MinLeft, MaxBottom, MaxRight, SelOption

    // The frame in view pixels.
    const ViewRect& frame() const { return m_frame; }
    void setFrame(const ViewRect& frame);
    // View pixels per logical pixel of the widget.
    void setViewScale(double scale);
    int zone() const { return m_zone; }
    bool dragging() const { return m_dragging; }

signals:
    // Sent before the frame handles a mouse-move, with the frame as it is.
    void frameMouseMove();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ViewPoint toView(const QPointF& local) const;
    void applyGeometry();

    ViewRect m_frame;
    ViewPoint m_offset{0, 0};  // of the frame inside the widget, in view pixels
    ViewPoint m_anchor;
    int m_zone = 0;
    bool m_dragging = false;
    double m_scale = 1.0;
};

} // namespace mosk
