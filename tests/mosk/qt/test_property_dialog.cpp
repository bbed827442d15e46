// SPDX-License-Identifier: MIT
// The Property dialog: texts for full-colour and indexed images, the palette
// grid and its cell selection, and the colour count button.

#include "mosk/documents/qt_property_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using mosk::PropertyDialog;
using mosk::PaletteGrid;

namespace {

using common::TNkDIB;

// Looks a control up by object name among all descendants and throws with that name, so a renamed
// or missing control fails the test with a readable message instead of a null dereference; T
// defaults to QWidget so plain calls like child(form, "Label_colors")->isHidden() need no type.
template <class T = QWidget>
T* child(const QObject& root, const char* name)
{
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no control ") + name);
    return found;
}

QString labelText(const PropertyDialog& form, const char* name)
{
    return child<QLabel>(form, name)->text();
}

// Sends only a synthetic left-button press, with no release, at the centre of the cell's
// rectangle, so the checks that follow expect the grid to react to the press alone.
void clickCell(PropertyDialog& form, int column, int row)
{
    auto* grid = child<PaletteGrid>(form, "DrawGrid1");
    const QPointF at = grid->cellRect(column, row).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, grid->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(grid, &press);
}

// Renders the grid with grab() and reads the pixel at the cell centre, so the test checks what is
// actually painted rather than any stored palette value.
QRgb shownCell(PropertyDialog& form, int column, int row)
{
    auto* grid = child<PaletteGrid>(form, "DrawGrid1");
    return grid->grab().toImage().pixel(grid->cellRect(column, row).center());
}

// Entry 0 pure red, the others distinct.
TNkDIB sixteenEntries()
{
    // A 5 x 3, 8-bit image with a 16-entry palette; palette words are read as 0x00BBGGRR, which is
    // why 0x0000FF shows as red.
    TNkDIB image(5, 3, 8);
    std::vector<std::uint32_t> palette{0x0000FF};
    // Entry i is i * 0x00100804; for i up to 15 no byte carries into the next (15 * 16 = 240), so
    // every entry differs, e.g. i = 1 gives 0x00100804.
    for (std::uint32_t i = 1; i < 16; ++i)
        palette.push_back(i * 0x00100804u);
    image.setPalette(palette);
    return image;
}

TEST(PropertyDialogTest, FullColourImageShowsNoPalette)
{
    PropertyDialog form;
    // An indexed image is loaded first so that the 24-bit load after it must clear the palette
    // text and the grid left behind.
    form.LoadImageProperties(sixteenEntries());
    form.LoadImageProperties(TNkDIB(3, 2, 24));
    EXPECT_EQ(labelText(form, "Label_size"), "width x height : 3 x 2");
    EXPECT_EQ(labelText(form, "Label_bpp"), "bit per pixel : 24");
    EXPECT_EQ(labelText(form, "Label_paletteCount"), "palette size : 0 (fullcolor)");
    EXPECT_TRUE(child(form, "Label_colors")->isHidden());
    EXPECT_EQ(form.paletteCount(), 0);
    // Every cell of the 16 x 16 grid must paint black once there is no palette.
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column)
            ASSERT_EQ(shownCell(form, column, row), qRgb(0, 0, 0)) << column << ", " << row;
}

TEST(PropertyDialogTest, APictureWithAlphaShowsEachEntrysAlpha)
{
    PropertyDialog form;
    const TNkDIB image = sixteenEntries();
    // Alpha that follows the palette: entry 0 clear, the others opaque.
    std::vector<std::uint8_t> alpha;
    // Builds one alpha byte per pixel in row-major order, keyed on the pixel's palette index:
    // index 0 gets 0 and any other index gets 255.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            alpha.push_back(image.pixel(x, y) == 0 ? 0 : 255);
    form.LoadPictureProperties(ops::Picture{image, alpha});
    EXPECT_EQ(labelText(form, "Label_colors"), "palette RGB-color[0] : FF0000  alpha 0");
    // Cell (15, 0) is index 15, whose label must then end in alpha 255.
    clickCell(form, 15, 0);
    EXPECT_TRUE(labelText(form, "Label_colors").endsWith("alpha 255"));
}

TEST(PropertyDialogTest, PaletteEntriesFillTheGridAndTheColourLabel)
{
    PropertyDialog form;
    const TNkDIB image = sixteenEntries();
    form.LoadImageProperties(image);
    EXPECT_EQ(labelText(form, "Label_paletteCount"), "palette size : 16");
    EXPECT_EQ(labelText(form, "Label_bpp"), "bit per pixel : 8");
    EXPECT_FALSE(child(form, "Label_colors")->isHidden());
    EXPECT_EQ(labelText(form, "Label_colors"), "palette RGB-color[0] : FF0000");
    EXPECT_EQ(shownCell(form, 0, 0), qRgb(255, 0, 0));
    const std::uint32_t last = image.palette()[15];
    // The expected colour takes the low byte as red, the next as green and the third as blue,
    // matching the 0x00BBGGRR layout.
    EXPECT_EQ(shownCell(form, 15, 0), qRgb(int(last & 0xFF), int(last >> 8 & 0xFF), int(last >> 16 & 0xFF)));
    // Cell (0, 1) is index 16, past the 16-entry palette, so it paints black.
    EXPECT_EQ(shownCell(form, 0, 1), qRgb(0, 0, 0));

    clickCell(form, 15, 0);
    EXPECT_EQ(labelText(form, "Label_colors"), "palette RGB-color[15] : " + PropertyDialog::colorText(last));
    // Index 16 is beyond the palette, so the label keeps the text of the last real entry while the
    // grid still moves its selection to row 1.
    clickCell(form, 0, 1);
    EXPECT_EQ(labelText(form, "Label_colors"), "palette RGB-color[15] : " + PropertyDialog::colorText(last))
        << "a cell beyond the palette leaves the label";
    EXPECT_EQ(child<PaletteGrid>(form, "DrawGrid1")->selectedRow(), 1) << "but is selected";
}

TEST(PropertyDialogTest, ColourTextIsRedGreenBlueInUpperCase)
{
    // colorText reverses the byte order into two upper-case, zero-padded hex digits per channel,
    // e.g. 0x0A0B0C gives "0C0B0A" and 0 gives "000000".
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x0000FF, "FF0000"}, {0x00FF00, "00FF00"}, {0xFF0000, "0000FF"}, {0x0A0B0C, "0C0B0A"}, {0, "000000"}};
    for (const auto& [colour, text] : cases)
        EXPECT_EQ(PropertyDialog::colorText(colour), text) << text;
}

TEST(PropertyDialogTest, CountButtonReportsTheColoursInUse)
{
    // A 4 x 2 image on a 256-step grey palette; two pixels get indices 9 and 200, and the expected
    // "3 colors" means the remaining six all share one other colour.
    TNkDIB threeUsed(4, 2, 8);
    std::vector<std::uint32_t> grays(256);
    for (std::uint32_t i = 0; i < 256; ++i)
        grays[i] = i * 0x010101u;
    threeUsed.setPalette(grays);
    threeUsed.setPixel(1, 0, 9);
    threeUsed.setPixel(3, 1, 200);

    // A 1-bit image whose two palette entries are both white; the count expected for it is 1.
    TNkDIB twoWhites(3, 3, 1);
    twoWhites.setPalette({0xFFFFFF, 0xFFFFFF});

    PropertyDialog form;
    auto* button = child<QPushButton>(form, "Button_ColCount");
    EXPECT_EQ(button->text(), "count color");
    std::vector<std::string> shown;
    // The notify hook collects the count text in order, so no message box appears during the test;
    // the text is not pluralised ("1 colors").
    form.setNotify([&](const std::string& text) { shown.push_back(text); });
    form.LoadImageProperties(threeUsed);
    button->click();
    form.LoadImageProperties(twoWhites);
    button->click();
    EXPECT_EQ(shown, (std::vector<std::string>{"3 colors", "1 colors"}));
}

} // namespace
