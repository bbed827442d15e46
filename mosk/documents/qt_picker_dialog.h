// SPDX-License-Identifier: MIT
#pragma once
// The transparent colour picker: shows an image at 1:1 and lets the user
// pick one colour by clicking a pixel or through the colour dialog. Created
// once and reused; every caller loads its image first.

#include "common/image/nkdib.h"

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>

class ColorShape;
class QLabel;
class QScrollArea;

namespace mosk {

// The picture inside the picker: the image at 1:1 with a cross-hair cursor;
// reports presses and drags in image pixels.
class PickerImage : public QWidget {
    Q_OBJECT
public:
    explicit PickerImage(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

signals:
    void mousePressed(Qt::MouseButton button, QPoint position);
    void mouseMoved(Qt::MouseButtons buttons, QPoint position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage m_image;
};

class PickerDialog : public QDialog {
    Q_OBJECT
public:
    // Given the current colour, the chosen one; nothing when cancelled.
    // Colour values 0x00BBGGRR.
    using ColourDialog = std::function<std::optional<std::uint32_t>(std::uint32_t)>;

    explicit PickerDialog(QWidget* parent = nullptr);

    // Shows a 24-bit copy of image at the top-left of the scroll box, resets
    // the picked position to (0, 0) and chooses the top-left pixel's colour
    // (black for an empty image).
    void LoadPickerImage(const common::TNkDIB& image);

    // The chosen colour, 0x00BBGGRR: the swatch's colour.
    std::uint32_t color() const;
    void setColor(std::uint32_t color);

    void setColourDialog(ColourDialog dialog) { m_colourDialog = std::move(dialog); }

    // The last picked pixel.
    QPoint pickedPosition() const { return m_picked; }

private:
    void Image_dibMouseDown(Qt::MouseButton button, QPoint position);
    void Image_dibMouseMove(Qt::MouseButtons buttons, QPoint position);
    void Button_colorDialogClick();
    void Button_OKClick();
    void Button_cancelClick();
    void showPosition();

    ColorShape* m_color = nullptr;
    QLabel* m_tcx = nullptr;
    QLabel* m_tcy = nullptr;
    QScrollArea* m_scrollBox = nullptr;
    PickerImage* m_image = nullptr;
    QPoint m_picked;
    QPoint m_dragOrigin;
    ColourDialog m_colourDialog;
};

} // namespace mosk
