// Zooming and selecting in a document with the mouse, offscreen.

#include "common/prompts/scripted_prompts.h"
#include "mosk/documents/qt_sel_shape.h"
#include "mosk/documents/tform2.h"
#include "mosk/documents/tform7.h"
#include "mosk/shell/tform1.h"
#include "support/main_window.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTabBar>

#include <gtest/gtest.h>

using mosk::SelectionRect;
using mosk::TForm2;

namespace {

class DocumentViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = testsupport::makeMainWindow(dir, prompts);
        common::TNkDIB image(100, 80, 24);
        doc = form->AddDocument(image, "/pics/cat", ".bmp", "cat.bmp");
        QApplication::processEvents();
    }

    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QWidget* view = doc->imageView();
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), button, buttons, keys);
        QApplication::sendEvent(view, &event);
    }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, keys);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, keys);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, keys);
    }

    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    std::unique_ptr<mosk::TForm1> form;
    TForm2* doc = nullptr;
};

TEST_F(DocumentViewTest, ClickWithoutDragLeavesNoSelection)
{
    send(QEvent::MouseButtonPress, {30, 20}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(form->windowTitle(), "(30 x 20)");
    send(QEvent::MouseButtonRelease, {30, 20}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(doc->GetSelection().isNone());
    EXPECT_EQ(doc->windowTitle(), "cat.bmp : (100 x 80 x 24)");
}

TEST_F(DocumentViewTest, DragSelectsAndMarksTheCaptionButNotTheTab)
{
    drag({10, 10}, {50, 30});
    EXPECT_EQ(doc->GetSelection(), (SelectionRect{10, 10, 50, 30}));
    EXPECT_EQ(doc->windowTitle(), "cat.bmp : (100 x 80 x 24)R");
    EXPECT_EQ(form->tabStrip()->tabText(0), "cat.bmp : (100 x 80 x 24)");
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("(10 , 10) \u2192 (50 x 30) = width : 41 , height : 21"));
    EXPECT_EQ(doc->selectionFrame()->frame(), (mosk::ViewRect{10, 10, 41, 21}));

    // Shift keeps a square.
    drag({10, 10}, {50, 20}, Qt::ShiftModifier);
    EXPECT_EQ(doc->GetSelection(), (SelectionRect{10, 10, 50, 50}));
    EXPECT_EQ(doc->windowTitle(), "cat.bmp : (100 x 80 x 24)R");  // one marker only
}

TEST_F(DocumentViewTest, RightClickClearsTheSelection)
{
    drag({10, 10}, {50, 30});
    send(QEvent::MouseButtonPress, {70, 70}, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, {70, 70}, Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(doc->GetSelection().isNone());
    EXPECT_EQ(doc->windowTitle(), "cat.bmp : (100 x 80 x 24)");
}

TEST_F(DocumentViewTest, ZoomKeepsTheFrameOverTheSamePixelsAndStopsAtTheEnds)
{
    drag({10, 10}, {29, 19});
    form->ToolButton_largesizeClick();  // 125 %
    EXPECT_EQ(doc->zoom(), 125);
    EXPECT_EQ(doc->imageView()->size(), QSize(125, 100));
    EXPECT_EQ(doc->selectionFrame()->frame(), (mosk::ViewRect{12, 12, 25, 12}));
    EXPECT_EQ(doc->GetSelection(), (SelectionRect{10, 10, 29, 19}));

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
    auto sendFrame = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), frame->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(frame, &event);
    };
    // Grab the middle and move by (5, 3), then one more move brings the
    // selection level with the frame.
    sendFrame(QEvent::MouseMove, {20, 10}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(frame->zone(), 0);
    sendFrame(QEvent::MouseButtonPress, {20, 10}, Qt::LeftButton, Qt::LeftButton);
    sendFrame(QEvent::MouseMove, {25, 13}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(frame->frame(), (mosk::ViewRect{15, 13, 40, 20}));
    sendFrame(QEvent::MouseMove, {20, 10}, Qt::NoButton, Qt::LeftButton);
    sendFrame(QEvent::MouseButtonRelease, {20, 10}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(doc->GetSelection(), (SelectionRect{15, 13, 54, 32}));
}

TEST_F(DocumentViewTest, TrimmingKeepsPaletteAndIndicesAndClearsTheSource)
{
    common::TNkDIB image(9, 5, 4);
    std::vector<std::uint32_t> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back(std::uint32_t(i) * 0x0F0F0F);
    image.setPalette(palette);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            image.setPixel(x, y, std::uint32_t(x + 2 * y) % 16);
    TForm2* source = form->AddDocument(image, "/pics/four", ".bmp", "four.bmp");
    form->ToolButton_trimClick();  // no selection: nothing
    EXPECT_EQ(form->documents().size(), 2u);

    doc = source;
    drag({3, 1}, {7, 3});
    form->ToolButton_trimClick();
    ASSERT_EQ(form->documents().size(), 3u);
    TForm2* trimmed = form->activeDocument();
    EXPECT_EQ(trimmed->baseName(), "/pics/fourt");
    EXPECT_EQ(trimmed->extension(), ".bmp");
    EXPECT_EQ(trimmed->windowTitle(), "from here : (5 x 3 x 4)");
    EXPECT_EQ(trimmed->image().palette(), palette);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(trimmed->image().pixel(x, y), image.pixel(x + 3, y + 1));
    EXPECT_TRUE(source->GetSelection().isNone());
    EXPECT_EQ(source->windowTitle(), "four.bmp : (9 x 5 x 4)");
}

TEST_F(DocumentViewTest, SelectAreaWithoutSelectionSelectsTheWholeImage)
{
    QTimer::singleShot(0, form.get(), [this] {
        form->form7()->findChild<QPushButton*>("Button_OK")->click();
    });
    form->popMenuItem_selectAreaClick();
    EXPECT_EQ(doc->GetSelection(), (SelectionRect{0, 0, 99, 79}));
    EXPECT_EQ(doc->windowTitle(), "cat.bmp : (100 x 80 x 24)R");
}

TEST_F(DocumentViewTest, CountColorsShowsTheNumberInAMessage)
{
    common::TNkDIB image(3, 1, 24);
    image.setPixel(0, 0, 0x0000FF);
    image.setPixel(1, 0, 0x00FF00);
    form->AddDocument(image, "", "", "from clipboard");
    form->PopmenuItem_ColorCountClick();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "3 colors");
}

} // namespace
