// SPDX-License-Identifier: MIT
// The resize dialog's arithmetic and rules, and the resize job from the
// toolbar button to the new document.

#include "common/prompts/scripted_prompts.h"
#include "common_qt/color_shape.h"
#include "common_qt/pb_super_spin.h"
#include "common_qt/radio_group.h"
#include "mosk/documents/qt_image_document.h"
#include "ops/resize_pipeline.h"
#include "mosk/operations/qt_resize_dialog.h"
#include "mosk/shell/qt_main_window.h"
#include "support/main_window.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <numbers>

using mosk::ResizeDialog;

using mosk::MainWindow;
using mosk::ImageDocument;

namespace {

// Same lookup as elsewhere but taking a pointer, so it also serves static helpers that get the
// dialog as a raw pointer.
template <class T>
T* child(QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr)
        throw std::runtime_error(std::string("no control ") + name);
    return found;
}

class ResizeFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The source size is set before show, because showing is what reloads the boxes and
        // targets from the source, as the re-show test checks.
        dialog.setSourceSize(640, 480);
        dialog.show();
    }
    void TearDown() override { dialog.hide(); }

    TPBSuperSpin* width() { return child<TPBSuperSpin>(&dialog, "PBSuperSpin_width"); }
    TPBSuperSpin* height() { return child<TPBSuperSpin>(&dialog, "PBSuperSpin_height"); }
    QComboBox* unit() { return child<QComboBox>(&dialog, "ComboBox_unit"); }
    QCheckBox* check(const char* name) { return child<QCheckBox>(&dialog, name); }

    ResizeDialog dialog;
};

} // namespace

TEST_F(ResizeFormTest, MethodDecidesWhetherColourAndRotationAreOffered)
{
    auto* method = child<QComboBox>(&dialog, "ComboBox_method");
    QCheckBox* colour = check("CheckBox_specifybackcolor");
    QCheckBox* rotation = check("CheckBox_Rotation");
    // Method index 7 is the default.
    EXPECT_EQ(method->currentIndex(), 7);
    //                          0      1     2     3      4      5      6     7     8      9
    const bool colourOn[] = {false, true, true, true, false, false, true, true, true, true};
    const bool rotationOn[] = {true, true, true, false, false, false, true, true, false, false};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // Each pass starts from method 7 with both boxes checked, so switching to i shows whether
        // a box is disabled and unchecked together, or left enabled and still checked.
        method->setCurrentIndex(7);
        colour->setChecked(true);
        rotation->setChecked(true);
        method->setCurrentIndex(i);
        EXPECT_EQ(colour->isEnabled(), colourOn[i]);
        EXPECT_EQ(colour->isChecked(), colourOn[i]);
        EXPECT_EQ(rotation->isEnabled(), rotationOn[i]);
        EXPECT_EQ(rotation->isChecked(), rotationOn[i]);
    }
}

TEST_F(ResizeFormTest, UnitsAndTheAspectLockKeepBothTargets)
{
    EXPECT_EQ(width()->value(), 640);
    EXPECT_EQ(height()->value(), 480);
    // The aspect ratio 640 / 480 is shown with nine decimals.
    EXPECT_EQ(child<QLabel>(&dialog, "Label_AspectRate")->text(), "1.333333333");

    unit()->setCurrentIndex(1);  // "%"
    EXPECT_EQ(width()->value(), 100);
    EXPECT_EQ(height()->value(), 100);
    // With the aspect lock on, 25 % of width gives 160 and forces the height box to 25 %, i.e. 120
    // pixels.
    width()->setValue(25);
    EXPECT_EQ(dialog.targetWidth(), 160);
    EXPECT_EQ(dialog.targetHeight(), 120);
    EXPECT_EQ(height()->value(), 25);

    unit()->setCurrentIndex(2);  // per mille: 160 * 1000 div 640
    EXPECT_EQ(width()->value(), 250);
    EXPECT_EQ(dialog.targetWidth(), 160);  // rewriting the boxes leaves the targets
    // Back in pixels, the boxes show the stored targets again.
    unit()->setCurrentIndex(0);
    EXPECT_EQ(width()->value(), 160);
    EXPECT_EQ(height()->value(), 120);

    // The height drives the width the same way.
    height()->setValue(300);
    EXPECT_EQ(dialog.targetWidth(), 400);
    EXPECT_EQ(width()->value(), 400);
    // Far beyond the limit: both sides are brought into 1..32767.
    width()->setValue(100000);
    EXPECT_EQ(dialog.targetWidth(), 32767);
    // 32767 * 480 / 640 = 24575.25, rounded to 24575.
    EXPECT_EQ(dialog.targetHeight(), 24575);  // 32767 / 1.3333 rounded

    // Unlocked, the ratio follows the boxes.
    check("CheckBox_fixAspectRate")->setChecked(false);
    width()->setValue(640);
    height()->setValue(160);
    EXPECT_EQ(dialog.targetWidth(), 640);
    EXPECT_EQ(dialog.targetHeight(), 160);
    EXPECT_EQ(child<QLabel>(&dialog, "Label_AspectRate")->text(), "4");
}

TEST_F(ResizeFormTest, ShowingAgainStartsFromTheSourceAndOkFillsTheRecord)
{
    check("CheckBox_fixAspectRate")->setChecked(true);
    // Per mille 500 halves the source; this and the background-colour check should not survive
    // hiding and showing again.
    unit()->setCurrentIndex(2);
    width()->setValue(500);
    child<QComboBox>(&dialog, "ComboBox_method")->setCurrentIndex(2);
    check("CheckBox_specifybackcolor")->setChecked(true);
    dialog.hide();
    // After re-show on a 100 x 50 source the unit stays per mille, so both boxes read 1000 (full
    // size) and the targets equal the source.
    dialog.setSourceSize(100, 50);
    dialog.show();
    EXPECT_FALSE(check("CheckBox_specifybackcolor")->isChecked());
    EXPECT_EQ(width()->value(), 1000);
    EXPECT_EQ(height()->value(), 1000);
    EXPECT_EQ(dialog.targetWidth(), 100);
    EXPECT_EQ(dialog.targetHeight(), 50);

    int picks = 0;
    // The picker hook replaces a colour dialog; the count proves the button calls it once.
    dialog.setColourPicker([&]() -> std::optional<std::uint32_t> {
        ++picks;
        return 0x00332211;  // 0x00BBGGRR
    });
    child<QPushButton>(&dialog, "Button_selectColor")->click();
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(child<ColorShape>(&dialog, "Shape_SelectedColor")->brushColor(), 0x00332211u);
    check("CheckBox_specifybackcolor")->setChecked(true);
    // The proposed 26.565 degrees comes back in the options as 26.6, the one-decimal value the box
    // holds.
    dialog.proposeRotation(26.565L);
    // Index 0 of the rotation group is the left direction, hence right is false below.
    child<RadioGroup>(&dialog, "RadioGroup_Rotation")->setItemIndex(0);
    // 500 per mille of 100 x 50 gives 50 x 25.
    width()->setValue(500);
    child<QPushButton>(&dialog, "Button_OK")->click();

    const ops::ResizeOptions& o = dialog.options();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(o.resize.method, ops::ResampleMethod::Bicubic);
    EXPECT_EQ(o.resize.targetWidth, 50);
    EXPECT_EQ(o.resize.targetHeight, 25);
    // The picked 0x00332211 is split low byte first, so red is 0x11 and blue 0x33.
    EXPECT_EQ(o.resize.keptColour, (ops::Rgb{0x11, 0x22, 0x33}));
    EXPECT_TRUE(o.rotate);
    EXPECT_DOUBLE_EQ(double(o.angle), 26.6);
    EXPECT_FALSE(o.right);
    EXPECT_FALSE(dialog.benchmark());
}

namespace {

class ResizeJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = testsupport::makeMainWindow(dir, prompts);
        // Each pixel encodes its own position: low byte x, next byte y (both under 256 here) and a
        // constant third byte, so moved pixels can be traced.
        common::TNkDIB image(240, 160, 24);
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 240; ++x)
                image.setPixel(x, y, std::uint32_t(x) | (std::uint32_t(y) << 8) | (0x40u << 16));
        source = form->AddDocument(image, "/pics/photo", ".png", "photo.png");
    }

    // Runs the resize command and answers its dialog once it shows.
    void runResize(const std::function<void(ResizeDialog*)>& before, const char* button = "Button_OK",
                   const std::function<void()>& after = {})
    {
        // The dialog answer is armed before the toolbar command; after runs right after the button
        // click, which lets a test press stop while the job is running.
        testsupport::whenShown(form.get(), [this] { return form->resizeDialog(); }, [before, button, after](ResizeDialog* dialog) {
            if (before)
                before(dialog);
            dialog->findChild<QPushButton*>(button)->click();
            if (after)
                after();
        });
        form->ToolButton_resizeClick();
        // This ASSERT only leaves the helper, so callers check the document count themselves.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !form->jobRunning(); }, 20000));
        QApplication::processEvents();
    }

    static void setMethod(ResizeDialog* d, int index) { child<QComboBox>(d, "ComboBox_method")->setCurrentIndex(index); }
    static void setRotation(ResizeDialog* d, bool on, double degrees, bool right)
    {
        child<QCheckBox>(d, "CheckBox_Rotation")->setChecked(on);
        child<TPBSuperSpin>(d, "PBSuperSpin_Rotation")->setValue(degrees);
        // Rotation group index 1 means right and 0 means left.
        child<RadioGroup>(d, "RadioGroup_Rotation")->setItemIndex(right ? 1 : 0);
    }

    TPBSuperSpin* angleBox() { return child<TPBSuperSpin>(form->resizeDialog(), "PBSuperSpin_Rotation"); }

    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    std::unique_ptr<MainWindow> form;
    ImageDocument* source = nullptr;
};

} // namespace

TEST_F(ResizeJobTest, DefaultsWithoutSelectionGiveAnUnturnedCopyNamedR)
{
    // With no selection the size stays the same and the angle is 0, so the result equals the
    // source and its name gets "r".
    runResize({});
    ASSERT_EQ(form->documents().size(), 2u);
    ImageDocument* result = form->activeDocument();
    EXPECT_EQ(result->baseName(), "/pics/photor");
    EXPECT_EQ(result->extension(), ".png");
    EXPECT_EQ(result->windowTitle(), "from here : (240 x 160 x 24)");
    EXPECT_EQ(result->image(), source->image());
    EXPECT_EQ(angleBox()->value(), 0);
}

TEST_F(ResizeJobTest, SelectionSlopeProposesTheAngleAndTheEngineTurnsOntoTheCanvas)
{
    // The selection is 200 wide and 100 high; atan(100 / 200) is 26.565 degrees, offered as 26.6
    // with rotation checked.
    source->setSelection({10, 20, 210, 120});  // 200 wide, 100 high
    runResize([](ResizeDialog* d) {
        EXPECT_TRUE(child<QCheckBox>(d, "CheckBox_Rotation")->isChecked());
        EXPECT_EQ(child<TPBSuperSpin>(d, "PBSuperSpin_Rotation")->text(), "26.6");
    });
    ASSERT_EQ(form->documents().size(), 2u);
    // The expected canvas is the rotated bounding size of 240 x 160 for 26.6 degrees, converted to
    // radians.
    const auto canvas = ops::RotatedCanvasSize(240, 160, 26.6 * std::numbers::pi / 180);
    EXPECT_EQ(form->activeDocument()->image().width(), canvas.first);
    EXPECT_EQ(form->activeDocument()->image().height(), canvas.second);

    // The new result became active, so the source is made active again before the second run.
    form->mdiArea()->setActiveSubWindow(source);
    // Three pixels wide gives no slope, so the proposed angle is 0 even though the dialog is then
    // cancelled, and cancel adds no document.
    source->setSelection({10, 20, 13, 120});  // 3 wide: no slope
    runResize({}, "Button_cancel");
    EXPECT_EQ(angleBox()->value(), 0);
    EXPECT_EQ(form->documents().size(), 2u);
}

TEST_F(ResizeJobTest, QuarterTurnsFollowTheDirection)
{
    const common::TNkDIB& src = source->image();
    for (bool right : {true, false}) {
        SCOPED_TRACE(right);
        form->mdiArea()->setActiveSubWindow(source);
        runResize([right](ResizeDialog* d) { setRotation(d, true, 90, right); });
        const common::TNkDIB& out = form->activeDocument()->image();
        ASSERT_EQ(out.width(), 160);
        ASSERT_EQ(out.height(), 240);
        // Turning right sends output (5, 7) to source (7, 159 - 5); turning left sends it to
        // source (239 - 7, 5).
        if (right)
            EXPECT_EQ(out.colorAt(5, 7), src.colorAt(7, 160 - 1 - 5));
        else
            EXPECT_EQ(out.colorAt(5, 7), src.colorAt(240 - 1 - 7, 5));
    }
}

TEST_F(ResizeJobTest, StopDuringResamplingLeavesNoDocumentButATurnStillDelivers)
{
    // Method 1 at width 120 resamples; pressing stop right after OK leaves no new document.
    runResize([](ResizeDialog* d) {
        setMethod(d, 1);
        child<TPBSuperSpin>(d, "PBSuperSpin_width")->setValue(120);
    }, "Button_OK", [this] { form->ToolButton_stopClick(); });
    EXPECT_EQ(form->documents().size(), 1u);

    // At the source size a 180-degree turn still delivers its document despite the same stop, and
    // no message is shown.
    runResize([](ResizeDialog* d) {
        setMethod(d, 1);
        setRotation(d, true, 180, true);
    }, "Button_OK", [this] { form->ToolButton_stopClick(); });
    EXPECT_EQ(form->documents().size(), 2u);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ResizeJobTest, BenchmarkShowsTheTimeBeforeTheDocument)
{
    runResize([](ResizeDialog* d) {
        setMethod(d, 0);
        child<QCheckBox>(d, "CheckBox_benchmark")->setChecked(true);
        // With the aspect lock, width 60 of a 240 x 160 source gives height 40.
        child<TPBSuperSpin>(d, "PBSuperSpin_width")->setValue(60);
    });
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].text.ends_with(" ms")) << prompts.messages[0].text;
    ASSERT_EQ(form->documents().size(), 2u);
    EXPECT_EQ(form->activeDocument()->image().height(), 40);
    child<QCheckBox>(form->resizeDialog(), "CheckBox_benchmark")->setChecked(false);
}
