// SPDX-License-Identifier: MIT
// The transparent colour picker driven through its controls: loading, picking
// a pixel through the palette, panning by dragging, the colour dialog hook,
// OK and Cancel.

#include "common_qt/color_shape.h"
#include "mosk/documents/qt_picker_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using mosk::PickerDialog;

namespace {

using common::TNkDIB;

// Tests of PickerDialog find its controls by object name, feed it generated images and mouse
// events, and check the picked colour, the x and y labels, the colour swatch and the dialog
// result. picture() builds images whose neighbouring pixels hold different indices, so a click at
// (12, 7) gives a colour other than the top-left one. send and clickAt deliver mouse events
// straight to a widget with QApplication::sendEvent. Loading an image resets the pick to (0, 0)
// and sizes the image widget to the picture. The drag tests show the dialog first so that its
// scroll box has a real viewport.
template <class T = QWidget>
T* child(const QObject& root, const char* name)
{
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no control ") + name);
    return found;
}

// The local position is at and the global one is mapped from the widget, so a handler reading
// either sees the same point. button is the button that changed; buttons holds those still down
// after the event.
void send(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void clickAt(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    send(widget, QEvent::MouseButtonPress, at, button, button);
    // After a release no button is held, hence NoButton.
    send(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

// Indices differ from pixel to pixel; palette entry i is a colour no other
// entry has.
TNkDIB picture(int bits, int w = 30, int h = 20)
{
    TNkDIB image(w, h, bits);
    // A 24-bit image keeps its colour in the pixel itself and gets no palette. The other depths
    // get one entry per index: 2 for 1 bit, up to 256 for 8 bits.
    if (bits != 24) {
        std::vector<std::uint32_t> palette;
        for (std::uint32_t i = 0; i < (1u << bits); ++i)
            palette.push_back(0x00302010u + i * 0x00010305u);
        image.setPalette(palette);
    }
    // The mask keeps every stored value within the depth: below 1 << bits for an index, or 24 bits
    // for a colour.
    const std::uint32_t mask = bits == 24 ? 0xFFFFFFu : (1u << bits) - 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, (std::uint32_t(x) * 7 + std::uint32_t(y) * 3 + 1) * 0x0F1E2Du & mask);
    return image;
}

QString labelText(const PickerDialog& form, const char* name)
{
    return child<QLabel>(form, name)->text();
}

TEST(PickerTest, LoadingChoosesTheTopLeftPixel)
{
    PickerDialog form;
    const TNkDIB image = picture(8);
    // The colour set before loading must be replaced by the top-left pixel's palette colour.
    form.setColor(0x00ABCDEF);
    form.LoadPickerImage(image);
    EXPECT_EQ(form.color(), image.palette()[image.pixel(0, 0)]);
    EXPECT_EQ(child<ColorShape>(form, "Shape_color")->brushColor(), form.color());
    EXPECT_EQ(labelText(form, "Label_tcx"), "x : 0");
    EXPECT_EQ(labelText(form, "Label_tcy"), "y : 0");
    // The image widget takes the picture's own size, 30 x 20.
    EXPECT_EQ(child<QWidget>(form, "Image_dib")->size(), QSize(30, 20));

    // The dialog is shown, OK is clicked, and the dialog must be accepted with the loaded colour
    // kept.
    form.show();
    child<QPushButton>(form, "Button_OK")->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.color(), image.palette()[image.pixel(0, 0)]);
}

TEST(PickerTest, ClickingAPixelPicksTheColourItShows)
{
    // Every depth is tried with both buttons, and either button picks. At 24 bits the expected
    // colour is the pixel value; at the other depths it is the palette entry the pixel indexes.
    for (int bits : {1, 4, 8, 24}) {
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, button " + std::to_string(int(button)));
            PickerDialog form;
            const TNkDIB image = picture(bits);
            form.LoadPickerImage(image);
            // If (12, 7) had the top-left colour, a click that picked nothing would still pass, so
            // this is checked first.
            ASSERT_NE(image.colorAt(12, 7), image.colorAt(0, 0));
            clickAt(child(form, "Image_dib"), QPoint(12, 7), button);
            const std::uint32_t expected =
                bits == 24 ? image.pixel(12, 7) : image.palette()[image.pixel(12, 7)];
            EXPECT_EQ(form.color(), expected);
            EXPECT_EQ(labelText(form, "Label_tcx"), "x : 12");
            EXPECT_EQ(labelText(form, "Label_tcy"), "y : 7");
            EXPECT_EQ(form.pickedPosition(), QPoint(12, 7));
        }
    }
}

TEST(PickerTest, ReloadingForgetsTheLastPick)
{
    PickerDialog form;
    const TNkDIB first = picture(4);
    form.LoadPickerImage(first);
    clickAt(child(form, "Image_dib"), QPoint(12, 7));
    const TNkDIB second = picture(24, 5, 4);
    // The second picture has a different depth and size, 24 bits and 5 x 4. Loading it drops the
    // pick at (12, 7) and starts again at its own top-left pixel.
    form.LoadPickerImage(second);
    EXPECT_EQ(form.color(), second.pixel(0, 0));
    EXPECT_EQ(labelText(form, "Label_tcx"), "x : 0");
    EXPECT_EQ(labelText(form, "Label_tcy"), "y : 0");
    EXPECT_EQ(child<QWidget>(form, "Image_dib")->size(), QSize(5, 4));
}

TEST(PickerTest, DraggingKeepsTheGrabbedPixelUnderTheMouse)
{
    PickerDialog form;
    form.LoadPickerImage(picture(24, 1500, 1200));
    form.show();
    QApplication::processEvents();
    QWidget* image = child(form, "Image_dib");
    QWidget* viewport = child<QScrollArea>(form, "ScrollBox1")->viewport();
    // The picture must be wider than the viewport, or there is nothing to pan. processEvents lets
    // the shown dialog lay out first.
    ASSERT_LT(viewport->width(), 1500);

    const QPoint grabbed(300, 200);
    // mouse is the viewport point over the grabbed pixel. Each move offsets the mouse from that
    // point by a total amount, and the image must follow so that (300, 200) stays under it.
    const QPoint mouse = image->mapTo(viewport, grabbed);
    send(image, QEvent::MouseButtonPress, grabbed, Qt::LeftButton, Qt::LeftButton);
    for (const QPoint by : {QPoint(-50, -20), QPoint(-120, -90), QPoint(-30, -10)}) {
        SCOPED_TRACE((std::to_string(by.x()) + ", " + std::to_string(by.y())));
        // The event position is in image coordinates, taken from the viewport point before the
        // image moves.
        send(image, QEvent::MouseMove, image->mapFrom(viewport, mouse + by), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(image->mapFrom(viewport, mouse + by), grabbed);
    }
    EXPECT_EQ(form.pickedPosition(), grabbed) << "dragging picks nothing";

    // Moves with only the right button held, or with no button, must leave the image where it is.
    const QPoint before = image->pos();
    send(image, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::RightButton);
    send(image, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(image->pos(), before) << "only the left button pans";
}

TEST(PickerTest, ThePictureCannotBeDraggedOutOfTheBox)
{
    PickerDialog form;
    form.LoadPickerImage(picture(24, 1500, 1200));
    form.show();
    QApplication::processEvents();
    QWidget* image = child(form, "Image_dib");
    // A drag of (50, 60) down and to the right would pull the picture's corner into the box, so
    // the picture stays at (0, 0).
    send(image, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    send(image, QEvent::MouseMove, QPoint(60, 70), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(image->pos(), QPoint(0, 0));
}

TEST(PickerTest, ColourDialogChoiceNeedNotOccurInTheImage)
{
    PickerDialog form;
    const TNkDIB image = picture(8);
    form.LoadPickerImage(image);
    auto* button = child<QPushButton>(form, "Button_colorDialog");
    button->click();
    // With no colour dialog set, the button leaves the loaded colour alone.
    EXPECT_EQ(form.color(), image.colorAt(0, 0)) << "no dialog wired";

    std::vector<std::uint32_t> asked;
    std::optional<std::uint32_t> answer = 0x00FEDCBAu;
    // The hook gets the current colour and returns the chosen one, or nothing to mean cancel.
    // asked records each colour it was handed.
    form.setColourDialog([&](std::uint32_t current) {
        asked.push_back(current);
        return answer;
    });
    button->click();
    EXPECT_EQ(form.color(), 0x00FEDCBAu);
    answer.reset();
    button->click();
    EXPECT_EQ(form.color(), 0x00FEDCBAu) << "cancelled dialog";
    // The second call is handed the colour the first call chose.
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{image.colorAt(0, 0), 0x00FEDCBAu}));
}

TEST(PickerTest, CancelAndClosingReject)
{
    // Both Cancel and closing the window must reject and hide the dialog, even after a pixel was
    // picked.
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "Cancel");
        PickerDialog form;
        form.LoadPickerImage(picture(8));
        form.show();
        clickAt(child(form, "Image_dib"), QPoint(12, 7));
        if (close)
            form.close();
        else
            child<QPushButton>(form, "Button_cancel")->click();
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_FALSE(form.isVisible());
    }
}

} // namespace
