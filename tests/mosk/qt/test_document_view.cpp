// SPDX-License-Identifier: MIT
// Zooming and selecting in a document with the mouse, offscreen.

#include "common/prompts/scripted_prompts.h"
#include "mosk/documents/qt_sel_shape.h"
#include "mosk/documents/qt_image_document.h"
#include "mosk/documents/qt_area_dialog.h"
#include "mosk/shell/qt_main_window.h"
#include "support/main_window.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTimer>

#include <gtest/gtest.h>

using mosk::SelectionRect;
using mosk::ImageDocument;

namespace {

// Each test gets a main window holding one 100 x 80, 24-bit document named cat.bmp. processEvents
// lets the new document lay out before any events are sent to it.
class DocumentViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = testsupport::makeMainWindow(dir, prompts);
        common::TNkDIB image(100, 80, 24);
        doc = form->AddDocument(image, "/pics/cat", ".bmp", "cat.bmp");
        QApplication::processEvents();
    }

    // Builds a mouse event in the view's own coordinates, with the matching global position.
    // sendEvent delivers it synchronously, so its effect can be checked as soon as the call
    // returns.
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QWidget* view = doc->imageView();
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), button, buttons, keys);
        QApplication::sendEvent(view, &event);
    }
    // A drag is a press, a single move with the left button held, and a release at the end point.
    // That is enough to make a selection.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, keys);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, keys);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, keys);
    }

    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    std::unique_ptr<mosk::MainWindow> form;
    ImageDocument* doc = nullptr;
};

TEST_F(DocumentViewTest, ClickWithoutDragLeavesNoSelection)
{
    send(QEvent::MouseButtonPress, {30, 20}, Qt::LeftButton, Qt::LeftButton);
    // While the button is down, the main window caption shows the pixel under the cursor.
    EXPECT_EQ(form->windowTitle(), "(30 x 20)");
    send(QEvent::MouseButtonRelease, {30, 20}, Qt::LeftButton, Qt::NoButton);
    // Releasing at the press point makes no selection, and the document caption stays unmarked.
    EXPECT_TRUE(doc->GetSelection().isNone());
    EXPECT_EQ(doc->windowTitle(), "cat.bmp : (100 x 80 x 24)");
}

TEST_F(DocumentViewTest, DragSelectsAndMarksTheCaptionButNotTheTab)
{
    drag({10, 10}, {50, 30});
    // Both corners are inclusive, so 10..50 by 10..30 is 41 x 21, as the caption and the view
    // frame show.
    EXPECT_EQ(doc->GetSelection(), (SelectionRect{10, 10, 50, 30}));
    // The "R" marker goes on the document caption only; the tab text stays plain.
    EXPECT_EQ(doc->windowTitle(), "cat.bmp : (100 x 80 x 24)R");
    EXPECT_EQ(form->tabStrip()->tabText(0), "cat.bmp : (100 x 80 x 24)");
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("(10 , 10) \u2192 (50 x 30) = width : 41 , height : 21"));
    EXPECT_EQ(doc->selectionFrame()->frame(), (mosk::ViewRect{10, 10, 41, 21}));

    // Shift keeps a square.
    drag({10, 10}, {50, 20}, Qt::ShiftModifier);
    // With Shift held, the 41-pixel width wins over the 11-pixel height, so bottom becomes 10 + 41
    // - 1 = 50.
    EXPECT_EQ(doc->GetSelection(), (SelectionRect{10, 10, 50, 50}));
    // Selecting again does not add a second marker.
    EXPECT_EQ(doc->windowTitle(), "cat.bmp : (100 x 80 x 24)R");  // one marker only
}

TEST_F(DocumentViewTest, RightClickClearsTheSelection)
{
    drag({10, 10}, {50, 30});
    // A right press and release clear the selection and remove the caption marker.
    send(QEvent::MouseButtonPress, {70, 70}, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, {70, 70}, Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(doc->GetSelection().isNone());
    EXPECT_EQ(doc->windowTitle(), "cat.bmp : (100 x 80 x 24)");
}

TEST_F(DocumentViewTest, ZoomKeepsTheFrameOverTheSamePixelsAndStopsAtTheEnds)
{
    // The selection is 20 x 10 pixels at 10, 10.
    drag({10, 10}, {29, 19});
    form->ToolButton_largesizeClick();  // 125 %
    EXPECT_EQ(doc->zoom(), 125);
    EXPECT_EQ(doc->imageView()->size(), QSize(125, 100));
    // At 125 % the frame is scaled and the fractions are dropped: 10 x 1.25 = 12.5 gives 12, 20 x
    // 1.25 = 25, and 10 x 1.25 again gives 12. The selection in image pixels does not change.
    EXPECT_EQ(doc->selectionFrame()->frame(), (mosk::ViewRect{12, 12, 25, 12}));
    EXPECT_EQ(doc->GetSelection(), (SelectionRect{10, 10, 29, 19}));

    // Thirty steps are more than either end needs. Zoom stops at 5000 going in and at 10 going
    // out, where the view is 10 x 8.
    for (int i = 0; i < 30; ++i)
        doc->ZoomIn();
    EXPECT_EQ(doc->zoom(), 5000);
    for (int i = 0; i < 30; ++i)
        doc->ZoomOut();
    EXPECT_EQ(doc->zoom(), 10);
    EXPECT_EQ(doc->imageView()->size(), QSize(10, 8));
    form->ToolButton_origsizeClick();
    EXPECT_EQ(doc->zoom(), 100);
    EXPECT_EQ(doc->imageView()->size(), QSize(100, 80));
}

TEST_F(DocumentViewTest, DraggingTheFrameMovesTheSelection)
{
    drag({10, 10}, {49, 29});
    mosk::TSelShape* frame = doc->selectionFrame();
    // Sends events to the frame widget in its own coordinates. Its global position is mapped from
    // wherever the frame currently is.
    auto sendFrame = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), frame->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(frame, &event);
    };
    // Grab the middle and move by (5, 3), then one more move brings the
    // selection level with the frame.
    sendFrame(QEvent::MouseMove, {20, 10}, Qt::NoButton, Qt::NoButton);
    // The test expects zone 0 at the point (20, 10) of the 40 x 20 frame.
    EXPECT_EQ(frame->zone(), 0);
    sendFrame(QEvent::MouseButtonPress, {20, 10}, Qt::LeftButton, Qt::LeftButton);
    sendFrame(QEvent::MouseMove, {25, 13}, Qt::NoButton, Qt::LeftButton);
    // Moving the pointer by (5, 3) moves the frame to 15, 13 and keeps its 40 x 20 size.
    EXPECT_EQ(frame->frame(), (mosk::ViewRect{15, 13, 40, 20}));
    // The frame has moved, so (20, 10) in its coordinates is the grab point again and the frame
    // stays put. On release the selection takes the frame's place: 15..54 by 13..32.
    sendFrame(QEvent::MouseMove, {20, 10}, Qt::NoButton, Qt::LeftButton);
    sendFrame(QEvent::MouseButtonRelease, {20, 10}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(doc->GetSelection(), (SelectionRect{15, 13, 54, 32}));
}

TEST_F(DocumentViewTest, TrimmingKeepsPaletteAndIndicesAndClearsTheSource)
{
    common::TNkDIB image(9, 5, 4);
    std::vector<std::uint32_t> palette;
    // The 16-entry palette and the index (x + 2y) % 16 make neighbouring pixels differ, so a trim
    // taken from the wrong offset shows up in the pixel check below.
    for (int i = 0; i < 16; ++i)
        palette.push_back(std::uint32_t(i) * 0x0F0F0F);
    image.setPalette(palette);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            image.setPixel(x, y, std::uint32_t(x + 2 * y) % 16);
    ImageDocument* source = form->AddDocument(image, "/pics/four", ".bmp", "four.bmp");
    // The new document has no selection yet, so trimming adds no document.
    form->ToolButton_trimClick();  // no selection: nothing
    EXPECT_EQ(form->documents().size(), 2u);

    // Pointing doc at the new document makes drag() act on its view.
    doc = source;
    // 3..7 by 1..3 inclusive is 5 x 3 pixels.
    drag({3, 1}, {7, 3});
    form->ToolButton_trimClick();
    ASSERT_EQ(form->documents().size(), 3u);
    ImageDocument* trimmed = form->activeDocument();
    // The trimmed document's base name is the source's with "t" appended, and its extension is
    // kept.
    EXPECT_EQ(trimmed->baseName(), "/pics/fourt");
    EXPECT_EQ(trimmed->extension(), ".bmp");
    EXPECT_EQ(trimmed->windowTitle(), "from here : (5 x 3 x 4)");
    EXPECT_EQ(trimmed->image().palette(), palette);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(trimmed->image().pixel(x, y), image.pixel(x + 3, y + 1));
    // Trimming also clears the source's selection and its caption marker.
    EXPECT_TRUE(source->GetSelection().isNone());
    EXPECT_EQ(source->windowTitle(), "four.bmp : (9 x 5 x 4)");
}

TEST_F(DocumentViewTest, SelectAreaWithoutSelectionSelectsTheWholeImage)
{
    // The click is queued on a zero-time timer because popMenuItem_selectAreaClick shows the area
    // dialog before it returns. The timer fires once that dialog is up.
    QTimer::singleShot(0, form.get(), [this] {
        form->areaDialog()->findChild<QPushButton*>("Button_OK")->click();
    });
    form->popMenuItem_selectAreaClick();
    // With no selection, OK accepts the whole image, 0..99 by 0..79.
    EXPECT_EQ(doc->GetSelection(), (SelectionRect{0, 0, 99, 79}));
    EXPECT_EQ(doc->windowTitle(), "cat.bmp : (100 x 80 x 24)R");
}

TEST_F(DocumentViewTest, CountColorsShowsTheNumberInAMessage)
{
    // The third pixel keeps the image's starting value; three distinct colours are expected.
    common::TNkDIB image(3, 1, 24);
    image.setPixel(0, 0, 0x0000FF);
    image.setPixel(1, 0, 0x00FF00);
    // An empty base name and extension stand for a document that has no file.
    form->AddDocument(image, "", "", "from clipboard");
    form->PopmenuItem_ColorCountClick();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "3 colors");
}

// What the window shows is read back from its backing store, so a part of
// the picture that was never repainted shows as such. The same tests run
// once more at a device pixel ratio of 2 (QT_SCALE_FACTOR=2).
class DocumentPaintTest : public DocumentViewTest {
protected:
    // Kept small so every pixel and every zoom step fit on a grabbed window.
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override
    {
        form = testsupport::makeMainWindow(dir, prompts);
        common::TNkDIB image(kWidth, kHeight, 24);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                image.setPixel(x, y, std::uint32_t(qRed(imageColor(x, y)) | qGreen(imageColor(x, y)) << 8 | 200 << 16));
        doc = form->AddDocument(image, "/pics/grid", ".bmp", "grid.bmp");
        // Grabbing only shows painted content once the window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Blue 200 marks the picture; red and green number the pixel.
    static QRgb imageColor(int x, int y) { return qRgb(40 + 3 * x, 40 + 4 * y, 200); }

    void zoomTo(int zoom)
    {
        // Starts again from 100 % and steps with the toolbar buttons. The assert fails when the
        // wanted zoom is not one of the steps.
        form->ToolButton_origsizeClick();
        while (doc->zoom() < zoom)
            form->ToolButton_largesizeClick();
        while (doc->zoom() > zoom)
            form->ToolButton_smallsizeClick();
        ASSERT_EQ(doc->zoom(), zoom);
    }
    // Runs change, then waits until widget has painted (on the window's
    // next update request, which may take a while on a busy machine).
    template <class Change>
    static void paintedAfter(QWidget* widget, Change change)
    {
        // Records any paint event and returns false so that the paint still happens.
        struct PaintSeen : QObject {
            bool seen = false;
            bool eventFilter(QObject*, QEvent* event) override
            {
                seen = seen || event->type() == QEvent::Paint;
                return false;
            }
        } filter;
        widget->installEventFilter(&filter);
        change();
        // Waits up to 5000 ms for the repaint.
        EXPECT_TRUE(QTest::qWaitFor([&] { return filter.seen; }, 5000)) << "no repaint";
        widget->removeEventFilter(&filter);
        // Remaining events run after the filter is removed, before the caller grabs the window.
        QApplication::processEvents();
    }
    // The window as shown, in device pixels, and where the view's top-left
    // lies in it.
    QImage shown(QPoint& viewOrigin) const
    {
        const double ratio = form->devicePixelRatioF();
        const QPoint at = doc->imageView()->mapTo(form.get(), QPoint(0, 0));
        // The view's position is in logical pixels. Scaling it by the device pixel ratio and
        // rounding places it in the grabbed image, which is in device pixels.
        viewOrigin = QPoint(int(std::lround(at.x() * ratio)), int(std::lround(at.y() * ratio)));
        // Converting to RGB32 lets pixel() be compared directly with qRgb values.
        return form->screen()->grabWindow(form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
};

TEST_F(DocumentPaintTest, EveryZoomStepPaintsExactlyTheViewRectangle)
{
    const double ratio = form->devicePixelRatioF();
    // The view scale matches the device pixel ratio of the window.
    EXPECT_EQ(doc->viewScale(), ratio);
    for (int zoom : {25, 50, 100, 125, 150, 200, 400, 100, 30}) {
        SCOPED_TRACE(zoom);
        paintedAfter(doc->imageView(), [&] { zoomTo(zoom); });
        // Sizes truncate: 64 x 125 / 100 = 80 and 48 x 30 / 100 = 14.
        const int width = kWidth * zoom / 100;
        const int height = kHeight * zoom / 100;
        EXPECT_EQ(doc->clientWidth(), width);
        EXPECT_EQ(doc->clientHeight(), height);
        QPoint origin;
        const QImage image = shown(origin);
        // One more column and row past the view must exist, since the edge checks read them.
        ASSERT_GE(image.width(), origin.x() + width + 1);
        ASSERT_GE(image.height(), origin.y() + height + 1);
        auto isPicture = [&](int x, int y) { return qBlue(image.pixel(origin.x() + x, origin.y() + y)) == 200; };
        EXPECT_TRUE(isPicture(0, 0));
        EXPECT_TRUE(isPicture(width - 1, 0));
        EXPECT_TRUE(isPicture(0, height - 1));
        EXPECT_TRUE(isPicture(width - 1, height - 1));
        // The pixel just right of or below the view must not be picture blue, so the painted area
        // is exactly width x height.
        EXPECT_FALSE(isPicture(width, height - 1));
        EXPECT_FALSE(isPicture(width - 1, height));
        // Below 100 % several image pixels share a view pixel, so the per-pixel check is skipped.
        if (zoom < 100)
            continue;
        // Each image pixel is a block of device pixels starting where the
        // view arithmetic puts it.
        for (int x = 0; x < kWidth; ++x) {
            // Walks the diagonal, with y = x x 48 / 64, to cover every column and many rows.
            const int y = x * kHeight / kWidth;
            const int left = mosk::viewLength(x, zoom);
            const int top = mosk::viewLength(y, zoom);
            // viewLength gives where an image coordinate starts in the view. The first and last
            // device pixels of each block must both hold that pixel's colour.
            const int right = mosk::viewLength(x + 1, zoom) - 1;
            const int bottom = mosk::viewLength(y + 1, zoom) - 1;
            for (QPoint p : {QPoint(left, top), QPoint(right, bottom)})
                ASSERT_EQ(image.pixel(origin + p), imageColor(x, y)) << "pixel " << x << ", " << y;
        }
    }
}

TEST_F(DocumentPaintTest, TheSelectionFrameIsDrawnOnItsViewPixels)
{
    // Odd view coordinates too, which lie between logical pixels at ratio 2.
    for (int zoom : {100, 150, 200}) {
        SCOPED_TRACE(zoom);
        zoomTo(zoom);
        paintedAfter(doc->selectionFrame(), [&] { doc->setSelection(SelectionRect{5, 3, 20, 15}); });
        const mosk::ViewRect frame = doc->selectionFrame()->frame();
        // The frame's rectangle must match frameForSelection for the same selection and zoom.
        EXPECT_EQ(frame, mosk::frameForSelection(SelectionRect{5, 3, 20, 15}, zoom));
        QPoint origin;
        const QImage image = shown(origin);
        auto isPicture = [&](int x, int y) { return qBlue(image.pixel(origin.x() + x, origin.y() + y)) == 200; };
        const int right = frame.left + frame.width - 1;
        const int bottom = frame.top + frame.height - 1;
        // The frame's own corner pixels are drawn over the picture. One pixel outside and one
        // pixel inside still show the picture, so the line lies exactly on the frame's edge
        // pixels.
        EXPECT_FALSE(isPicture(frame.left, frame.top));
        EXPECT_FALSE(isPicture(right, bottom));
        EXPECT_TRUE(isPicture(frame.left - 1, frame.top - 1));
        EXPECT_TRUE(isPicture(frame.left + 1, frame.top + 1));
        EXPECT_TRUE(isPicture(right + 1, bottom + 1));
        EXPECT_TRUE(isPicture(right - 1, bottom - 1));
    }
}

TEST_F(DocumentPaintTest, ToolbarIconsAreDrawnForTheScreensRatio)
{
    const double ratio = form->devicePixelRatioF();
    auto* button = form->findChild<QToolButton*>("ToolButton_largesize");
    ASSERT_NE(button, nullptr);
    // Asks for a 20 x 20 icon at the window's ratio, and expects the pixmap to be that many device
    // pixels.
    const QPixmap sharp = button->icon().pixmap(QSize(20, 20), ratio);
    EXPECT_EQ(sharp.size(), QSize(20, 20) * ratio);
    if (ratio >= 2) {
        // Not the small picture enlarged: that would be 2 x 2 blocks.
        const QImage blocks = button->icon().pixmap(QSize(20, 20), 1.0).toImage().scaled(sharp.size());
        EXPECT_NE(sharp.toImage().convertToFormat(blocks.format()), blocks);
    }
}

} // namespace
