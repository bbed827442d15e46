// SPDX-License-Identifier: MIT
#include "mosk/documents/qt_property_dialog.h"

#include "common/image/count_colors.h"
#include "common_qt/color_shape.h"

#include <optional>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace mosk {

namespace {

// Distance from one cell's start to the next: 16 pixels of cell plus a 1-pixel line, 17.
constexpr int kPitch = PaletteGrid::kCellSize + 1;

template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

PaletteGrid::PaletteGrid(QWidget* parent) : QWidget(parent)
{
    // 16 * 17 + 1 = 273 pixels each way; the extra pixel is the line that closes the right and
    // bottom edges.
    setFixedSize(kCells * kPitch + 1, kCells * kPitch + 1);
    setFocusPolicy(Qt::StrongFocus);
}

QRect PaletteGrid::cellRect(int column, int row) const
{
    // Each cell starts after the 1-pixel outer line: column 2, row 1 gives a 16 x 16 square at x =
    // 35, y = 18.
    return QRect(1 + column * kPitch, 1 + row * kPitch, kCellSize, kCellSize);
}

void PaletteGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The Mid-coloured background shows through the 1-pixel gaps as the grid lines, and fills
    // every cell when no cell painter is set.
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    for (int row = 0; row < kCells; ++row)
        for (int column = 0; column < kCells; ++column)
            if (m_painter)
                m_painter(painter, column, row, cellRect(column, row));
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // The rectangle is moved out by one pixel at the top and left. A 1-pixel pen covers width + 1
    // pixels, so the dotted outline runs over the grid lines around the cell and not over its
    // colour.
    painter.drawRect(cellRect(m_column, m_row).adjusted(-1, -1, 0, 0));
}

void PaletteGrid::mousePressEvent(QMouseEvent* event)
{
    // The press is accepted even when nothing is selected, so it never passes on to the dialog.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Removing the outer line makes cell starts multiples of 17: a press at (35, 18) becomes (34,
    // 17), which is column 2, row 1. A press on the line after a cell maps to that cell.
    const QPoint at = event->position().toPoint() - QPoint(1, 1);
    if (at.x() < 0 || at.y() < 0)
        return;
    const int column = at.x() / kPitch;
    const int row = at.y() / kPitch;
    if (column >= kCells || row >= kCells)
        return;
    m_column = column;
    m_row = row;
    update();
    // The signal is sent only for a left press that lands on a cell.
    emit cellSelected(column, row);
}

PropertyDialog::PropertyDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("PropertyDialog"));
    setWindowTitle(QStringLiteral("Property"));

    m_size = named(new QLabel(this), "Label_size");
    m_bpp = named(new QLabel(this), "Label_bpp");
    m_paletteCountLabel = named(new QLabel(this), "Label_paletteCount");
    m_colors = named(new QLabel(this), "Label_colors");
    m_grid = named(new PaletteGrid(this), "DrawGrid1");
    auto* count = named(new QPushButton(QStringLiteral("count color"), this), "Button_ColCount");
    auto* ok = named(new QPushButton(QStringLiteral("OK"), this), "Button_OK");
    ok->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(count);
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_size);
    layout->addWidget(m_bpp);
    layout->addWidget(m_paletteCountLabel);
    layout->addWidget(m_colors);
    layout->addWidget(m_grid, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);
    // The dialog takes the layout's size hint and cannot be resized by the user; it resizes itself
    // when label texts change width, or when the colour label is hidden or shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The grid asks the dialog to paint each cell, so the colours come from m_gridColors at paint
    // time.
    m_grid->setCellPainter([this](QPainter& painter, int column, int row, const QRect& cell) {
        DrawGrid1DrawCell(painter, column, row, cell);
    });
    connect(m_grid, &PaletteGrid::cellSelected, this, &PropertyDialog::DrawGrid1SelectCell);
    connect(count, &QPushButton::clicked, this, &PropertyDialog::Button_ColCountClick);
    connect(ok, &QPushButton::clicked, this, &PropertyDialog::Button_OKClick);

    // Loads the default empty image so the labels have text before the first real load; the call
    // copies m_image onto itself.
    LoadImageProperties(m_image);
}

QString PropertyDialog::colorText(std::uint32_t color)
{
    // Swaps the low and high colour bytes, turning 0x00BBGGRR into 0x00RRGGBB: 0x00123456 gives
    // 0x563412, shown as "563412".
    const std::uint32_t rgb = (color & 0xFFu) << 16 | (color & 0xFF00u) | (color >> 16 & 0xFFu);
    return QStringLiteral("%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper();
}

void PropertyDialog::LoadPictureProperties(const ops::Picture& picture)
{
    // The per-pixel alpha is kept for the colour count. Entry alphas are kept only when the
    // picture has alpha and EntryAlpha returns a value; otherwise the empty vector makes alphaText
    // return nothing.
    m_alpha = picture.alpha;
    const std::optional<std::vector<std::uint8_t>> entries = ops::EntryAlpha(picture);
    m_entryAlpha = picture.hasAlpha() && entries ? *entries : std::vector<std::uint8_t>();
    LoadImageProperties(picture.image);
}

void PropertyDialog::LoadImageProperties(const common::TNkDIB& image)
{
    // A copy is skipped when the constructor passes m_image itself.
    if (&image != &m_image)
        m_image = image;
    const std::vector<std::uint32_t>& palette = image.palette();
    // The grid is cleared to black first, so cells beyond a short palette paint black. A palette
    // of more than 256 entries is cut to the grid, while m_paletteCount keeps its full size.
    m_gridColors.fill(0);
    for (std::size_t i = 0; i < palette.size() && i < m_gridColors.size(); ++i)
        m_gridColors[i] = palette[i];
    m_paletteCount = static_cast<int>(palette.size());

    m_size->setText(QStringLiteral("width x height : %1 x %2").arg(image.width()).arg(image.height()));
    // A full-colour image has no palette, so the entry label is hidden rather than left showing an
    // old colour.
    if (m_paletteCount != 0) {
        m_paletteCountLabel->setText(QStringLiteral("palette size : %1").arg(m_paletteCount));
        m_colors->setText(QStringLiteral("palette RGB-color[0] : ") + colorText(m_gridColors[0]) + alphaText(0));
        m_colors->setVisible(true);
    } else {
        m_paletteCountLabel->setText(QStringLiteral("palette size : 0 (fullcolor)"));
        m_colors->setVisible(false);
    }
    m_bpp->setText(QStringLiteral("bit per pixel : %1").arg(image.bitCount()));
    // Repaints the grid, whose cell painter reads the new m_gridColors.
    m_grid->update();
}

void PropertyDialog::DrawGrid1DrawCell(QPainter& painter, int column, int row, const QRect& cell)
{
    // Cell index is column + 16 * row: column 3, row 2 is palette entry 35.
    painter.fillRect(cell, ColorShape::toQColor(m_gridColors[std::size_t(column + 16 * row)]));
}

QString PropertyDialog::alphaText(int entry) const
{
    // Any entry outside m_entryAlpha gives an empty string, and so does every entry when the
    // picture has no entry alpha.
    if (entry < 0 || std::size_t(entry) >= m_entryAlpha.size())
        return QString();
    return QStringLiteral("  alpha %1").arg(m_entryAlpha[std::size_t(entry)]);
}

void PropertyDialog::DrawGrid1SelectCell(int column, int row)
{
    const int i = column + 16 * row;
    // A click on a cell beyond the palette leaves the label at its previous text.
    if (i < m_paletteCount)
        m_colors->setText(QStringLiteral("palette RGB-color[%1] : ").arg(i) + colorText(m_gridColors[std::size_t(i)]) +
                          alphaText(i));
}

void PropertyDialog::Button_ColCountClick()
{
    // Nothing is counted without a notify callback. With per-pixel alpha, the image and alpha are
    // combined and RGBA colours are counted; otherwise only the image's colours are counted.
    if (m_notify)
        m_notify(common::colorCountText(m_alpha.empty() ? common::CountColors(&m_image)
                                                        : common::CountRgbaColors(ops::PictureToRgba({m_image, m_alpha}))));
}

void PropertyDialog::Button_OKClick()
{
    // Closes the dialog with the Accepted result.
    accept();
}

} // namespace mosk
