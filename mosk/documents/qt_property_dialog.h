// SPDX-License-Identifier: MIT
#pragma once
// The Property dialog: size, bit depth and palette of an image, the palette
// as a 16 x 16 grid of colour cells, and a button that counts the colours.

#include "common/image/nkdib.h"
#include "ops/picture.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace mosk {

// A grid of 16 x 16 cells of 16 x 16 pixels with 1-pixel lines between them;
// the owner paints each cell. A left click selects a cell.
class PaletteGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCells = 16;
    static constexpr int kCellSize = 16;

    using CellPainter = std::function<void(QPainter& painter, int column, int row, const QRect& cell)>;

    explicit PaletteGrid(QWidget* parent = nullptr);
    void setCellPainter(CellPainter painter) { m_painter = std::move(painter); }
    QRect cellRect(int column, int row) const;
    int selectedColumn() const { return m_column; }
    int selectedRow() const { return m_row; }

signals:
    void cellSelected(int column, int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CellPainter m_painter;
    int m_column = 0;
    int m_row = 0;
};

class PropertyDialog : public QDialog {
    Q_OBJECT
public:
    explicit PropertyDialog(QWidget* parent = nullptr);

    // Shows the properties of image and keeps a copy of it for the colour
    // count.
    void LoadImageProperties(const common::TNkDIB& image);
    // The same for a picture with alpha: each palette entry's alpha shows
    // beside its colour (when the alpha follows the palette), and the
    // colour count counts colour with alpha.
    void LoadPictureProperties(const ops::Picture& picture);

    // Shows a plain message (the colour count); the program wires it to its
    // prompts.
    void setNotify(std::function<void(const std::string&)> notify) { m_notify = std::move(notify); }

    // Palette entry i (0x00BBGGRR), black beyond the palette.
    const std::array<std::uint32_t, 256>& gridColors() const { return m_gridColors; }
    int paletteCount() const { return m_paletteCount; }

    // Six upper-case hex digits red, green, blue: 0x000000FF gives "FF0000".
    static QString colorText(std::uint32_t color);

private:
    void DrawGrid1DrawCell(QPainter& painter, int column, int row, const QRect& cell);
    void DrawGrid1SelectCell(int column, int row);
    void Button_ColCountClick();
    // "  alpha a" for a palette entry of a picture with alpha, else nothing.
    QString alphaText(int entry) const;
    void Button_OKClick();

    QLabel* m_size = nullptr;
    QLabel* m_bpp = nullptr;
    QLabel* m_paletteCountLabel = nullptr;
    QLabel* m_colors = nullptr;
    PaletteGrid* m_grid = nullptr;
    std::array<std::uint32_t, 256> m_gridColors{};
    int m_paletteCount = 0;
    common::TNkDIB m_image;
    std::vector<std::uint8_t> m_alpha;            // the picture's, one a pixel; empty when opaque
    std::vector<std::uint8_t> m_entryAlpha;       // each palette entry's, when the alpha follows it
    std::function<void(const std::string&)> m_notify;
};

} // namespace mosk
