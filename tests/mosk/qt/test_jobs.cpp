// SPDX-License-Identifier: MIT
// The job life cycle through the gray-scale job: dialog, busy state,
// hand-back, cancel and failure.

#include "common/prompts/scripted_prompts.h"
#include "common_qt/radio_group.h"
#include "mosk/documents/qt_image_document.h"
#include "mosk/operations/qt_job.h"
#include "mosk/operations/qt_gray_scale_dialog.h"
#include "mosk/shell/qt_main_window.h"
#include "support/main_window.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QMdiArea>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <stdexcept>

using mosk::GrayScaleDialog;

using mosk::MainWindow;
using mosk::ImageDocument;

namespace {

class JobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window is built over the temporary folder and the scripted prompts, so settings,
        // file dialogs and message boxes stay inside the test; the document is added afterwards so
        // the window exists to hold it.
        form = testsupport::makeMainWindow(dir, prompts);
        common::TNkDIB image(6, 4, 24);
        for (int x = 0; x < 6; ++x)
            image.setPixel(x, 1, 0x0000FF);  // pure red in 0x00BBGGRR
        // With base name "/pics/photo" and extension ".png", the gray-scale result is expected as
        // "/pics/photog" with ".png", so this call also sets the naming checks of the first test.
        source = form->AddDocument(image, "/pics/photo", ".png", "photo.png");
    }

    // Answers the gray-scale dialog with the named button once it shows.
    void answerDialog(const char* button, std::function<void(GrayScaleDialog*)> before = {})
    {
        // The handler runs the optional hook first, so a test can change the dialog's controls
        // before the click; clicking OK or cancel is what lets the waiting job go on or end.
        testsupport::whenShown(form.get(), [this] { return form->grayScaleDialog(); }, [button, before](GrayScaleDialog* dialog) {
            if (before)
                before(dialog);
            // The button name must match an object name inside the dialog, because findChild
            // returns null when no child has that name.
            dialog->findChild<QPushButton*>(button)->click();
        });
    }

    bool waitForJobEnd()
    {
        // qWaitFor keeps processing events while it polls, which lets the job and the window talk;
        // it returns false after 10000 ms, and callers wrap it in ASSERT so a hung job stops the
        // test before any state checks.
        return QTest::qWaitFor([this] { return !form->jobRunning(); }, 10000);
    }

    // This is the state every job must leave behind, whether it gave a result, was cancelled or
    // failed: the main toolbar back, the busy toolbar gone, the four hidden menus shown again,
    // "100 %" in the status bar and a progress bar of 0.
    void expectIdle()
    {
        EXPECT_FALSE(form->isBusy());
        EXPECT_TRUE(form->findChild<QToolBar*>("ToolBar_main")->isVisible());
        EXPECT_FALSE(form->findChild<QToolBar*>("ToolBar_excuting")->isVisible());
        for (const char* name : {"N1", "E1", "MainMenu_VIEW", "Mainmenu_Help"})
            EXPECT_TRUE(form->findChild<QMenu*>(name)->menuAction()->isVisible()) << name;
        EXPECT_EQ(form->statusText(), "100 %");
        EXPECT_EQ(form->findChild<QProgressBar*>("ProgressBar1")->value(), 0);
    }

    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    std::unique_ptr<MainWindow> form;
    ImageDocument* source = nullptr;
};

TEST_F(JobTest, GrayScaleResultIsANewDocumentNamedAfterTheSource)
{
    answerDialog("Button_OK");
    // The result arrives while the window is busy: observe the state then.
    bool busyAtHandBack = false;
    // The result document is activated while the job still holds the window, so this slot takes a
    // snapshot of the busy state at that moment; it is connected before the click so the
    // activation cannot be missed. The tools menu must stay visible while the other two menus are
    // hidden.
    QObject::connect(form->mdiArea(), &QMdiArea::subWindowActivated, form.get(), [&] {
        busyAtHandBack = form->isBusy() && !form->findChild<QToolBar*>("ToolBar_main")->isVisible() &&
                         form->findChild<QToolBar*>("ToolBar_excuting")->isVisible() &&
                         !form->findChild<QMenu*>("N1")->menuAction()->isVisible() &&
                         !form->findChild<QMenu*>("Mainmenu_Help")->menuAction()->isVisible() &&
                         form->findChild<QMenu*>("Mainmenu_Tools")->menuAction()->isVisible();
    });
    form->ToolButton_GrayScaleClick();
    ASSERT_TRUE(waitForJobEnd());
    // Lets events posted as the job ended be handled, so the idle state is complete when it is
    // checked.
    QApplication::processEvents();
    EXPECT_TRUE(busyAtHandBack);
    ASSERT_EQ(form->documents().size(), 2u);
    ImageDocument* result = form->activeDocument();
    EXPECT_EQ(result->baseName(), "/pics/photog");
    EXPECT_EQ(result->extension(), ".png");
    EXPECT_EQ(result->windowTitle(), "from here : (6 x 4 x 8)");
    // Worked number: the NTSC weight of red is 0.299, and 0.299 × 255 ≈ 76.2, which gives 76 for
    // every pixel of row 1.
    EXPECT_EQ(result->image().pixel(3, 1), 76u);  // NTSC of pure red
    // Row 0 was never painted red, so its gray value is 0.
    EXPECT_EQ(result->image().pixel(3, 0), 0u);
    EXPECT_EQ(source->image().bitCount(), 24);  // the source is untouched
    expectIdle();
}

TEST_F(JobTest, CancelledDialogLeavesNoDocumentAndTheIdleState)
{
    // Puts the progress display into a non-idle state first, so expectIdle can only pass if the
    // cancel path resets the status text and the bar.
    form->ShowJobProgress(600, 60);
    answerDialog("Button_cancel");
    form->ToolButton_GrayScaleClick();
    ASSERT_TRUE(waitForJobEnd());
    QApplication::processEvents();
    // A cancelled dialog adds nothing: the source stays the only document.
    EXPECT_EQ(form->documents().size(), 1u);
    expectIdle();
}

// Index -1 is out of range for both radio groups; the dialog falls back to the NTSC method and
// priority 3, and the gamma set on the spin box reaches the request unchanged.
TEST_F(JobTest, DialogOptionsReachTheJobAndOutOfRangeValuesFallBack)
{
    answerDialog("Button_OK", [](GrayScaleDialog* dialog) {
        dialog->findChild<RadioGroup*>("RadioGroup_engine")->setItemIndex(-1);
        dialog->findChild<RadioGroup*>("RadioGroup_priority")->setItemIndex(-1);
        dialog->findChild<QDoubleSpinBox*>("PBSuperSpin_gamma")->setValue(1.0);
    });
    form->ToolButton_GrayScaleClick();
    ASSERT_TRUE(waitForJobEnd());
    QApplication::processEvents();
    EXPECT_EQ(form->grayScaleDialog()->request().method, ops::GrayMethod::Ntsc);
    EXPECT_EQ(form->grayScaleDialog()->priority(), 3);
    EXPECT_DOUBLE_EQ(double(form->grayScaleDialog()->request().gamma), 1.0);
    ASSERT_EQ(form->documents().size(), 2u);
    EXPECT_EQ(form->activeDocument()->image().pixel(0, 1), 76u);  // NTSC

    answerDialog("Button_OK", [](GrayScaleDialog* dialog) {
        // A source pixel in row 1 has 0xFF as its red byte, so the red-channel method gives 255
        // where NTSC gave 76.
        dialog->findChild<RadioGroup*>("RadioGroup_engine")->setItemIndex(4);  // R channel
    });
    // After the first job the 8-bit result is active; the source is made active again so the
    // second job reads the 24-bit original.
    form->mdiArea()->setActiveSubWindow(source);
    form->ToolButton_GrayScaleClick();
    ASSERT_TRUE(waitForJobEnd());
    QApplication::processEvents();
    EXPECT_EQ(form->activeDocument()->image().pixel(0, 1), 255u);
}

TEST_F(JobTest, ASecondJobIsRefusedWhileOneRuns)
{
    int dialogs = 0;
    // The timer is parented to the window, so it goes away with it; every 5 ms it checks whether
    // the dialog is up.
    auto* timer = new QTimer(form.get());
    QObject::connect(timer, &QTimer::timeout, form.get(), [&] {
        // While the dialog shows, a second start is tried and then the dialog is cancelled; a
        // count of 1 means the second click opened no dialog, and a count of 1 document means the
        // cancelled job made no result.
        if (form->grayScaleDialog()->isVisible()) {
            ++dialogs;
            // A second start while the first job asks: nothing happens.
            form->ToolButton_GrayScaleClick();
            form->grayScaleDialog()->findChild<QPushButton*>("Button_cancel")->click();
        }
    });
    timer->start(5);
    form->ToolButton_GrayScaleClick();
    ASSERT_TRUE(waitForJobEnd());
    timer->stop();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(form->documents().size(), 1u);
}

// Closing the source from the dialog hook takes away the active document before the job reads it;
// the job must then end with no document left, no message to the user and the window idle again.
TEST_F(JobTest, AFailureInsideTheJobEndsItSilently)
{
    // The active document disappears before the fetch step.
    answerDialog("Button_OK", [this](GrayScaleDialog*) { source->close(); });
    form->ToolButton_GrayScaleClick();
    ASSERT_TRUE(waitForJobEnd());
    QApplication::processEvents();
    EXPECT_TRUE(form->documents().empty());
    EXPECT_TRUE(prompts.messages.empty());
    expectIdle();
}

TEST_F(JobTest, ProgressReportsThroughTheMainWindowAndCarriesTheStop)
{
    // Each progress callback returns false while the job may go on and true once Terminate has
    // been called, which is why only the answer after Terminate is true.
    struct ProbeJob : mosk::TJob {
        using TJob::TJob;
        std::vector<bool> answers;
        std::string operationName() const override { return "Probe"; }
        void Execute() override
        {
            const ops::Progress perMille = jobProgress(mosk::JobProgressUnit::PerMille);
            const ops::Progress percent = jobProgress(mosk::JobProgressUnit::Percent);
            answers.push_back(perMille(3));    // below the step: not shown
            answers.push_back(perMille(420));  // shown: 42 %
            answers.push_back(percent(7));     // its own count: shown as 7 %
            Terminate();
            answers.push_back(perMille(421));
        }
    } job(*form, form.get());
    job.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return job.isFinished(); }, 5000));
    EXPECT_EQ(job.answers, (std::vector<bool>{false, false, false, true}));
    // The status shows the last reported value, " 7 %" in percent; the bar counts in per-mille, so
    // 7 % is stored as 70.
    EXPECT_EQ(form->statusText(), " 7 %");
    EXPECT_EQ(form->findChild<QProgressBar*>("ProgressBar1")->value(), 70);
}

TEST_F(JobTest, AJobThatThrowsNamesItsOperationAndTheReason)
{
    // An exception leaving Execute is reported once through the prompts as "operation name:
    // what()"; when Terminate was called before the throw, nothing is reported, so the message
    // count stays at 1.
    struct FailingJob : mosk::TJob {
        using TJob::TJob;
        bool stop = false;
        std::string operationName() const override { return "Probe"; }
        void Execute() override
        {
            if (stop)
                Terminate();
            throw std::runtime_error("the disk is on fire");
        }
    };
    FailingJob job(*form, form.get());
    job.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return job.isFinished(); }, 5000));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Probe: the disk is on fire");

    // A job told to stop ends without a word.
    FailingJob stopped(*form, form.get());
    stopped.stop = true;
    stopped.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.isFinished(); }, 5000));
    EXPECT_EQ(prompts.messages.size(), 1u);
}

} // namespace
