// SPDX-License-Identifier: MIT
#include "mosk/shell/qt_icons.h"

#include <QPainter>
#include <cmath>
#include <QPainterPath>
#include <QPixmap>

namespace mosk {

namespace {

// Every icon is drawn on a square of this many logical pixels; toolbarIcon makes a pixmap of it at
// scale 1 and scale 2.
constexpr int kSize = 20;

// A blue square with a white label strip at the top and a grey shutter at the bottom; "save" draws
// only this, and "saveUnique" adds a star over its lower right corner.
void drawDisk(QPainter& p)
{
    p.setPen(QPen(QColor(40, 60, 120), 1));
    p.setBrush(QColor(70, 110, 190));
    p.drawRect(3, 3, 14, 14);
    p.setBrush(Qt::white);
    p.drawRect(6, 3, 8, 5);
    p.setBrush(QColor(200, 200, 210));
    p.drawRect(6, 11, 8, 6);
}

// A lens of radius 5.5 centred at (8, 8), with a thick round-capped handle to the lower right.
void drawMagnifier(QPainter& p)
{
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(QColor(220, 235, 250));
    p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
    p.setPen(QPen(QColor(90, 60, 30), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12.5, 12.5), QPointF(17.5, 17.5));
    // This pen is left set on purpose: the zoomIn and zoomOut branches draw their minus and plus
    // signs with it after this function returns.
    p.setPen(QPen(QColor(30, 30, 30), 1.6));
}

// A page outline: a thin grey border around a rectangle filled with the given colour. The "copy"
// icon overlaps two of them, and "paste" puts one over a clipboard.
void drawPage(QPainter& p, QRectF r, QColor fill)
{
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(fill);
    p.drawRect(r);
}

// Draws the picture for one toolbar name in 20 x 20 logical coordinates. A name that matches no
// branch draws nothing, so its icon stays fully transparent.
void paintIcon(QPainter& p, const QString& name)
{
    // Antialiasing is set before any branch runs, so the fractional coordinates such as 2.5 and
    // 12.5 below blend into neighbouring pixels instead of snapping to them.
    p.setRenderHint(QPainter::Antialiasing);
    if (name == "open") {
        p.setPen(QPen(QColor(140, 100, 20), 1));
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(2, 5, 15, 11);
        p.setBrush(QColor(250, 220, 120));
        QPolygonF flap({QPointF(4, 9), QPointF(19, 9), QPointF(16, 16), QPointF(2, 16)});
        p.drawPolygon(flap);
    } else if (name == "save") {
        drawDisk(p);
    } else if (name == "saveUnique") {
        drawDisk(p);
        p.setPen(QPen(QColor(200, 60, 20), 1));
        p.setBrush(QColor(255, 200, 40));
        // Ten points that alternate between an outer radius of 5.0 and an inner radius of 2.2, 36
        // degrees apart, starting straight up. For example, i = 0 gives (14.5, 9.5) and i = 1
        // gives (14.5 + 2.2·cos(-54°), 14.5 + 2.2·sin(-54°)).
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            const double r = (i % 2 == 0) ? 5.0 : 2.2;
            const double a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(14.5 + r * std::cos(a), 14.5 + r * std::sin(a));
        }
        p.drawPolygon(star);
    } else if (name == "twain") {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(QColor(190, 190, 200));
        p.drawRect(2, 9, 16, 7);
        p.setBrush(QColor(120, 200, 240));
        p.drawRect(3, 6, 14, 3);
        p.setPen(QPen(QColor(40, 170, 40), 1.5));
        p.drawLine(4, 13, 16, 13);
    } else if (name == "copy") {
        drawPage(p, QRectF(2.5, 2.5, 10, 12), Qt::white);
        drawPage(p, QRectF(7.5, 5.5, 10, 12), QColor(235, 245, 255));
    } else if (name == "paste") {
        p.setPen(QPen(QColor(110, 80, 40), 1));
        p.setBrush(QColor(200, 150, 80));
        p.drawRect(3, 3, 12, 15);
        drawPage(p, QRectF(8.5, 7.5, 9, 10), Qt::white);
    } else if (name == "zoomIn" || name == "zoomOut" || name == "origSize") {
        drawMagnifier(p);
        if (name == "origSize") {
            QFont f = p.font();
            f.setPixelSize(7);
            f.setBold(true);
            p.setFont(f);
            p.setPen(QColor(20, 20, 20));
            p.drawText(QRectF(2, 3, 12, 10), Qt::AlignCenter, "1:1");
        } else {
            p.drawLine(QPointF(5, 8), QPointF(11, 8));
            if (name == "zoomIn")
                p.drawLine(QPointF(8, 5), QPointF(8, 11));
        }
    } else if (name == "quantize") {
        // A 2 x 2 grid of 7-pixel squares. Column is i % 2 and row is i / 2, so i = 3 is placed at
        // (10.5, 10.5).
        const QColor colours[] = {QColor(220, 40, 40), QColor(40, 170, 60), QColor(40, 80, 220),
                                  QColor(240, 200, 30)};
        p.setPen(QPen(QColor(50, 50, 50), 1));
        for (int i = 0; i < 4; ++i) {
            p.setBrush(colours[i]);
            p.drawRect(QRectF(2.5 + (i % 2) * 8, 2.5 + (i / 2) * 8, 7, 7));
        }
    } else if (name == "gray") {
        // Four 4-pixel-wide bands from x = 2 to x = 18, with grey levels 30, 100, 170 and 240
        // going from dark to light.
        for (int i = 0; i < 4; ++i) {
            const int v = 30 + i * 70;
            p.fillRect(QRectF(2 + i * 4, 3, 4, 14), QColor(v, v, v));
        }
        p.setPen(QPen(QColor(50, 50, 50), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(2, 3, 16, 14));
    } else if (name == "fullColor") {
        // A horizontal gradient from x = 2 to x = 18 with a rainbow of stops; the rectangle
        // painted with it lies inside that span.
        QLinearGradient g(2, 0, 18, 0);
        g.setColorAt(0, Qt::red);
        g.setColorAt(0.33, Qt::yellow);
        g.setColorAt(0.5, Qt::green);
        g.setColorAt(0.75, Qt::blue);
        g.setColorAt(1, Qt::magenta);
        p.setPen(QPen(QColor(50, 50, 50), 1));
        p.setBrush(g);
        p.drawRect(QRectF(2.5, 4.5, 15, 11));
    } else if (name == "resize") {
        drawPage(p, QRectF(2.5, 8.5, 8, 8), QColor(235, 245, 255));
        p.setPen(QPen(QColor(30, 90, 200), 1.6));
        p.drawLine(QPointF(9, 11), QPointF(17, 3));
        p.drawLine(QPointF(12, 3), QPointF(17, 3));
        p.drawLine(QPointF(17, 3), QPointF(17, 8));
    } else if (name == "trim") {
        p.setPen(QPen(QColor(40, 40, 40), 2));
        p.drawLine(QPointF(5, 1), QPointF(5, 15));
        p.drawLine(QPointF(5, 15), QPointF(19, 15));
        p.drawLine(QPointF(1, 5), QPointF(15, 5));
        p.drawLine(QPointF(15, 5), QPointF(15, 19));
    } else if (name == "toolOption") {
        p.setPen(QPen(QColor(70, 70, 80), 1));
        p.setBrush(QColor(150, 155, 170));
        QPainterPath gear;
        // Eight teeth, each a 3.6 x 4 rectangle placed 4.5 to 8.5 pixels above the centre and
        // rotated in 45-degree steps about (10, 10). Each tooth overlaps the radius-6 disc added
        // after the loop.
        for (int i = 0; i < 8; ++i) {
            QTransform t;
            t.translate(10, 10);
            t.rotate(i * 45);
            gear.addPolygon(t.map(QPolygonF(QRectF(-1.8, -8.5, 3.6, 4))));
        }
        gear.addEllipse(QPointF(10, 10), 6, 6);
        // simplified() merges the overlapping teeth and disc into a single outline, so the pen
        // strokes only the outer edge and not the seams between them.
        p.drawPath(gear.simplified());
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(10, 10), 2.5, 2.5);
    } else if (name == "stop") {
        p.setPen(QPen(QColor(120, 0, 0), 1));
        p.setBrush(QColor(210, 30, 30));
        p.drawRoundedRect(QRectF(3.5, 3.5, 13, 13), 2, 2);
    }
}

} // namespace

// Builds the icon from two renderings of the same drawing. The 40 x 40 pixmap has a device pixel
// ratio of 2, so the painter still works in 0..20 logical coordinates and the drawing code never
// needs to know the scale.
QIcon toolbarIcon(const QString& name)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(kSize * scale, kSize * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintIcon(painter, name);
        // Painting is ended before the pixmap is added to the icon, so the icon holds the finished
        // picture.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace mosk
