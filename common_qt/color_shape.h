// SPDX-License-Identifier: MIT
#pragma once
// A small colour swatch: a filled rectangle with a dark frame. The colour is
// held as 0x00BBGGRR (red in the low byte); only the low 24 bits are painted.

#include <QWidget>
#include <cstdint>

class ColorShape : public QWidget {
    Q_OBJECT
public:
    explicit ColorShape(QWidget* parent = nullptr);

    void setBrushColor(std::uint32_t color);
    std::uint32_t brushColor() const { return m_color; }

    static QColor toQColor(std::uint32_t color);
    static std::uint32_t fromQColor(const QColor& color);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::uint32_t m_color = 0xFFFFFF;
    bool m_pressed = false;
};
