// SPDX-License-Identifier: MIT
// The quantize job: dialog, engine call, hand-back depth and caption, the
// free-colour swatches through the picker and the palette file choice.

#include "common/image/bmp_codec.h"
#include "common/prompts/scripted_prompts.h"
#include "common_qt/radio_group.h"
#include "mosk/documents/qt_image_document.h"
#include "mosk/documents/qt_picker_dialog.h"
#include "mosk/operations/qt_quantize_dialog.h"
#include "mosk/shell/qt_main_window.h"
#include "support/main_window.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using mosk::PickerDialog;
using mosk::QuantizeDialog;

using mosk::MainWindow;
using mosk::ImageDocument;

namespace {

// w x h pixels cycling through `colours` distinct colours.
common::TNkDIB imageWithColours(int w, int h, int colours)
{
    // Colour number k = (x + 3y) mod colours, so with 64 columns every k from 0 to colours - 1
    // occurs; e.g. x = 2, y = 1 with 5 colours gives k = 0.
    common::TNkDIB image(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t k = std::uint32_t((x + y * 3) % colours);
            image.setPixel(x, y, (k * 37u) | ((k * 91u % 256u) << 8) | ((255u - k * 13u) << 16));
        }
    return image;
}

// Each test gets a fresh main window built over a temporary directory and scripted prompts, so
// file dialogs and messages are answered from prompts instead of being shown.
class QuantizeJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = testsupport::makeMainWindow(dir, prompts);
    }

    // Starts the job on the active document, presses OK, waits for the end.
    ImageDocument* quantize(const std::function<void(QuantizeDialog*)>& before = {})
    {
        // The document count is taken before the run so a new document can be told apart from a
        // cancelled or stopped job.
        const std::size_t documents = form->documents().size();
        // The answer to the dialog is armed before reducecolorClick, which is the call that shows
        // it; the optional before step edits the dialog just ahead of OK.
        testsupport::whenShown(form.get(), [this] { return form->quantizeDialog(); }, [before](QuantizeDialog* dialog) {
            if (before)
                before(dialog);
            dialog->findChild<QPushButton*>("Button_OK")->click();
        });
        form->reducecolorClick();
        // Waits up to 20000 ms for the job to end, then drains the event queue so the hand-back of
        // the result can finish before counting documents.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !form->jobRunning(); }, 20000));
        QApplication::processEvents();
        // Returns null when no document was added, which is how the stop test detects that nothing
        // was delivered.
        return form->documents().size() > documents ? form->activeDocument() : nullptr;
    }

    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    std::unique_ptr<MainWindow> form;
};

TEST_F(QuantizeJobTest, HandBackDepthFollowsTheColourCount)
{
    struct Case {
        int colours;
        int bits;
    };
    // The hand-back depth is the smallest of 1, 4 or 8 bits that holds the colour count: 2 fits in
    // 1 bit, 16 in 4, and 17 needs 8.
    for (const Case& c : {Case{2, 1}, Case{16, 4}, Case{17, 8}}) {
        SCOPED_TRACE(c.colours);
        const common::TNkDIB image = imageWithColours(64, 48, c.colours);
        form->AddDocument(image, "/pics/photo", ".png", "photo.png");
        ImageDocument* result = quantize();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->image().bitCount(), c.bits);
        // The result's base name is the source name with "q" appended, and the extension is kept.
        EXPECT_EQ(result->baseName(), "/pics/photoq");
        EXPECT_EQ(result->extension(), ".png");
        // Few colours come back exact.
        for (int y = 0; y < 48; y += 7)
            for (int x = 0; x < 64; x += 5)
                EXPECT_EQ(result->image().colorAt(x, y), image.colorAt(x, y));
    }
    EXPECT_EQ(form->statusText(), "100 %");
}

TEST_F(QuantizeJobTest, CaptionOfASixteenColourResult)
{
    form->AddDocument(imageWithColours(640, 480, 16), "/pics/big", ".bmp", "big.bmp");
    ImageDocument* result = quantize();
    ASSERT_NE(result, nullptr);
    // The caption carries width, height and bit depth, here 4 bits for 16 colours.
    EXPECT_EQ(result->windowTitle(), "from here : (640 x 480 x 4)");
}

TEST_F(QuantizeJobTest, BenchmarkShowsTheTimeBeforeTheDocument)
{
    // Empty base name and extension, as for an image from the clipboard.
    form->AddDocument(imageWithColours(32, 32, 5), "", "", "from clipboard");
    ImageDocument* result = quantize([](QuantizeDialog* dialog) {
        dialog->findChild<QCheckBox*>("CheckBox_BenchMark")->setChecked(true);
    });
    ASSERT_NE(result, nullptr);
    // The benchmark box produces exactly one message titled "time" whose text ends in " ms".
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].title, "time");
    EXPECT_EQ(prompts.messages[0].text.substr(prompts.messages[0].text.size() - 3), " ms");
}

TEST_F(QuantizeJobTest, FreeSwatchTakesThePickedColourAndPaletteFileCancelGoesBack)
{
    common::TNkDIB image(20, 10, 24);
    // One green pixel on a 24-bit canvas, at the spot the picker will click.
    image.setPixel(12, 7, 0x00FF00);
    form->AddDocument(image, "", "", "from clipboard");
    // The picker answers with the pixel (12, 7) clicked, then OK.
    QTimer::singleShot(0, form.get(), [this] {
        PickerDialog* picker = form->pickerDialog();
        QWidget* view = picker->findChild<QWidget*>("Image_dib");
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(12, 7));
        picker->findChild<QPushButton*>("Button_OK")->click();
    });
    form->Shape_freecolor00MouseDown(3);
    EXPECT_EQ(form->quantizeDialog()->settings().FreeColors[3], 0x00FF00u);

    // A scripted empty answer stands for a cancelled file dialog.
    prompts.openFiles.push_back(std::nullopt);  // palette file dialog cancelled
    auto* fromFile = form->quantizeDialog()->findChild<RadioGroup*>("RadioGroup_FromFile");
    // Choosing item 0 asks for a palette file; on cancel the group falls back to item 1 with no
    // file and no message.
    fromFile->setItemIndex(0);
    EXPECT_EQ(fromFile->itemIndex(), 1);
    EXPECT_TRUE(form->quantizeDialog()->paletteFile().empty());
    EXPECT_TRUE(prompts.messages.empty());

    // A file that is not a palette file is refused with the reason.
    dir.write("photo.png", "not a palette");
    // The scripted answer names a file that exists but is not a palette, so the choice is refused
    // and again reverts to item 1.
    prompts.openFiles.push_back(common::FileDialogResult{dir.file("photo.png"), 1});
    fromFile->setItemIndex(0);
    EXPECT_EQ(fromFile->itemIndex(), 1);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "photo.png: a palette file is a .bmp file of 8 bits or fewer");
}

TEST_F(QuantizeJobTest, StopDuringTheRunLeavesNoDocument)
{
    // Noise large enough that the engine is still at work when stop comes.
    common::TNkDIB noise(3000, 2000, 24);
    // A linear congruential generator with 32-bit unsigned wrap-around; shifting right by 8 keeps
    // its top 24 bits as the pixel value, so 6 million pixels of noise are made.
    std::uint32_t state = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            noise.setPixel(x, y, state >> 8);
        }
    form->AddDocument(noise, "/pics/noise", ".bmp", "noise.bmp");
    // The timer fires about every millisecond and presses stop only while the window reports busy,
    // so a press lands while the engine runs rather than before the job starts.
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, form.get(), [this] {
        if (form->isBusy())
            form->ToolButton_stopClick();
    });
    stopper.start(1);
    ImageDocument* result = quantize();
    stopper.stop();
    // A stopped run adds no document, and the status still ends at "100 %".
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(form->documents().size(), 1u);
    EXPECT_EQ(form->statusText(), "100 %");
}

} // namespace
