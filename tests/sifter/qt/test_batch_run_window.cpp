// SPDX-License-Identifier: MIT
// The batch run from the window's job and from SifterPNG --run: the
// snapshot and the prompts, the window's progress and row marks, the exit
// codes, failed files on standard error,
// settings read and checked as the window reads them, --help and --version
// without a display, and a stop by SIGTERM.

#include "../batch_test_support.h"

#include "common/image/rgba_image.h"
#include "common/ini/ini_file.h"
#include "common/prompts/scripted_prompts.h"
#include "sifter/console_run.h"
#include "sifter/qt_sifter2_thread.h"
#include "sifter/tform_sifter2.h"
#include "support/run_program.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace batchtest;

const std::string kProgram = std::string(PAVONA_BIN_DIR) + "/SifterPNG";

sifter::SifterEnvironment windowEnvironment(const TempDir& dir, common::Prompts& prompts)
{
    sifter::SifterEnvironment env;
    env.programDir = dir.dir();
    env.iniPath = dir.file(sifter::kSettingsFileName);
    env.prompts = &prompts;
    env.clock = [] { return std::tm{}; };
    return env;
}

using sifter::FileMark;

// PNGs pics/<name>.png taken one at a time, with settings whose pngrewrite
// step waits until the test makes bin/pngrewrite.go.
std::vector<std::string> listWithAWaitingStep(const TempDir& dir, std::initializer_list<const char*> names)
{
    std::vector<std::string> files;
    for (const char* name : names) {
        files.push_back(dir.file(std::string("pics/") + name + ".png"));
        writeAll(files.back(), kPngBytes);
    }
    BatchSettings settings = standInSettings(dir);
    settings.FilesAtOnce = 1;
    writeStandIn(dir.file("bin/pngrewrite"), "R", false, "while [ ! -e \"$0.go\" ]; do sleep 0.02; done");
    EXPECT_TRUE(sifter::WriteBatchSettings(dir.file(sifter::kSettingsFileName), settings));
    return files;
}

template <class T>
T* control(const sifter::TForm_Sifter2& form, const char* name)
{
    T* widget = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

std::string labelText(const sifter::TForm_Sifter2& form, const char* name)
{
    return control<QLabel>(form, name)->text().toStdString();
}

std::string rowTip(const sifter::TForm_Sifter2& form, int row)
{
    return control<QTableWidget>(form, "ListView_files")->item(row, 0)->toolTip().toStdString();
}

TEST_F(BatchPipelineTest, WindowShowsTheRunsProgressAndMarksEachRow)
{
    const std::string photo = dir.file("pics/photo.png");
    const std::string broken = dir.file("pics/broken.png");
    const std::string second = dir.file("pics/second.png");
    writeAll(photo, kPngBytes);
    writeAll(broken, "not a picture");
    writeAll(second, smallPng(3));
    BatchSettings settings = standInSettings(dir);
    settings.FilesAtOnce = 2;
    ASSERT_TRUE(sifter::WriteBatchSettings(dir.file(sifter::kSettingsFileName), settings));
    common::ScriptedPrompts prompts;
    prompts.answers = {PromptAnswer::Ok, PromptAnswer::Ok};
    sifter::SifterEnvironment env = windowEnvironment(dir, prompts);
    env.arguments = {photo, broken, second};
    sifter::TForm_Sifter2 form(env);
    form.show();
    EXPECT_EQ(labelText(form, "Label_progressCount"), "");

    form.Button_RUNClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.RunningJob; }, 20000));

    EXPECT_EQ(labelText(form, "Label_progressCount"), "file 3 of 3");
    EXPECT_EQ(labelText(form, "Label_progressFile"), "finished");
    EXPECT_EQ(labelText(form, "Label_progressTime").rfind("took ", 0), 0u) << labelText(form, "Label_progressTime");
    auto* bar = control<QProgressBar>(form, "ProgressBar_files");
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(form.fileMarks(), (std::vector<FileMark>{FileMark::Done, FileMark::Failed, FileMark::Done}));
    EXPECT_EQ(rowTip(form, 1), "not a readable PNG file");
    // The stand-ins only add bytes, so each PNG gets its best lossless
    // file (here the compact re-encode), and the tip says so.
    EXPECT_NE(rowTip(form, 0).find(dir.file("pics/photo_SMROC.png")), std::string::npos) << rowTip(form, 0);
    EXPECT_NE(rowTip(form, 0).find("a lossless optimisation of the original: that was kept"), std::string::npos)
        << rowTip(form, 0);
    EXPECT_NE(rowTip(form, 2).find(dir.file("pics/second_SMROC.png")), std::string::npos) << rowTip(form, 2);

    // A new run starts from unmarked rows; a changed list drops the marks.
    form.Button_RUNClick();
    EXPECT_EQ(form.fileMarks(), std::vector<FileMark>(3, FileMark::None));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.RunningJob; }, 20000));
    EXPECT_EQ(form.fileMarks()[1], FileMark::Failed);
    form.FilesDropped({dir.file("pics/photo_SMROC.png")});
    EXPECT_EQ(form.fileMarks(), std::vector<FileMark>(4, FileMark::None));
    EXPECT_EQ(rowTip(form, 1), "");
    EXPECT_EQ(prompts.unexpected, 0);
}

TEST_F(BatchPipelineTest, WindowFollowsTheStepsAsTheyStartAndAStopMarksTheRestSkipped)
{
    const std::vector<std::string> files = listWithAWaitingStep(dir, {"a", "b", "c"});
    common::ScriptedPrompts prompts;
    prompts.answers = {PromptAnswer::Ok};
    sifter::SifterEnvironment env = windowEnvironment(dir, prompts);
    env.arguments = files;
    sifter::TForm_Sifter2 form(env);
    form.show();

    form.Button_RUNClick();
    // The window shows the step while the job still works on it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return labelText(form, "Label_progressFile") == "a.png: pngrewrite"; }, 20000))
        << labelText(form, "Label_progressFile");
    EXPECT_EQ(labelText(form, "Label_progressCount"), "file 1 of 3");
    EXPECT_NE(labelText(form, "Label_progressTime").find("-- left"), std::string::npos);
    EXPECT_EQ(form.fileMarks(), (std::vector<FileMark>{FileMark::Working, FileMark::None, FileMark::None}));

    form.Button_threadTerminateClick();
    // The stop lets the step end rather than ending the tool.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !form.RunningJob; }, 300));
    writeAll(dir.file("bin/pngrewrite.go"), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.RunningJob; }, 20000));

    // The file cut short is not done with either.
    EXPECT_EQ(labelText(form, "Label_progressFile"), "stopped");
    EXPECT_EQ(labelText(form, "Label_progressCount"), "0 of 3 files done");
    EXPECT_EQ(control<QProgressBar>(form, "ProgressBar_files")->value(), 0);
    EXPECT_EQ(form.fileMarks(), std::vector<FileMark>(3, FileMark::Skipped));
    EXPECT_EQ(prompts.unexpected, 0);
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text, "Stopped.\n\n0 of 3 files done, 0 failed, 1 stopped part way, 2 not started.");
    EXPECT_EQ(namesIn(dir.file("pics")), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
}

TEST_F(BatchPipelineTest, RunFromTheWindowTakesItsSnapshotAndNamesFailedFilesAtTheEnd)
{
    const std::string photo = dir.file("pics/photo.png");
    const std::string broken = dir.file("pics/broken.png");
    writeAll(photo, kPngBytes);
    writeAll(broken, "not a picture");
    ASSERT_TRUE(sifter::WriteBatchSettings(dir.file(sifter::kSettingsFileName), standInSettings(dir)));
    common::ScriptedPrompts prompts;
    prompts.answers.push_back(PromptAnswer::Ok);
    sifter::SifterEnvironment env = windowEnvironment(dir, prompts);
    env.arguments = {broken, photo};
    sifter::TForm_Sifter2 form(env);
    form.show();

    form.Button_RUNClick();
    ASSERT_TRUE(form.RunningJob);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.RunningJob; }, 20000));

    // The steps' result is bigger than the listed PNG (the stand-ins only
    // add bytes): keep-smaller, on by default, gives the new file the best
    // lossless bytes, here the compact re-encode: no larger, the same pixels.
    const std::string made = readAll(dir.file("pics/photo_SMROC.png"));
    EXPECT_LE(made.size(), kPngBytes.size());
    common::TPNGObject madePng;
    common::TPNGObject listedPng;
    ASSERT_TRUE(madePng.loadFromFile(dir.file("pics/photo_SMROC.png")).ok());
    ASSERT_TRUE(listedPng.loadFromFile(photo).ok());
    EXPECT_EQ(common::PngToRgba(madePng)->pixels, common::PngToRgba(listedPng)->pixels);
    EXPECT_FALSE(fs::exists(dir.file("pics/broken_SMROC.png")));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].title, "Finish");
    EXPECT_EQ(prompts.messages[0].text, "Finished.\n\n1 file failed:\nbroken.png: not a readable PNG file");
    EXPECT_EQ(prompts.messages[0].icon, common::PromptIcon::Warning);
    EXPECT_EQ(prompts.unexpected, 0);
}

// The settings a hand-edited file can hold, as the window takes them and as
// --run takes them: one rule for both.
TEST_F(BatchPipelineTest, HostileSettingsAreClearedAsTheWindowClearsThem)
{
    const std::string ini = dir.file(sifter::kSettingsFileName);
    {
        common::MemIniFile file(ini);
        common::IniDocument& doc = file.document();
        doc.writeString("zovir", "zovir_in", "99");
        doc.writeString("zovir", "zovir_out", "-7");
        doc.writeString("zovir", "zovir_BY", "2147483647");
        doc.writeString("zovir", "zovir_RC", "-2147483648");
        doc.writeString("zovir", "zovir_ditherLV", "99999999999999999999");
        doc.writeString("glint", "glint_method", "12");
        doc.writeString("vela_arc", "vela_arc_method", "10");
        doc.writeString("vela_arc", "vela_arc_XYUNIT", "3");
        doc.writeString("optipng", "optipng_o", "9");
        doc.writeString("main", "ConsoleWindow", "-1");
        ASSERT_TRUE(file.updateFile());
    }
    common::ScriptedPrompts prompts;
    sifter::TForm_Sifter2 form(windowEnvironment(dir, prompts));
    form.show();
    BatchSettings shown = form.batchSettings();
    const common::IniFile file(ini);
    const BatchSettings read = sifter::AsTheWindowShowsThem(
        sifter::ReadBatchSettings(file.document(), sifter::DefaultBatchSettings(dir.dir(), "")));
    // Compared as the settings file would hold them, so that a difference
    // reads as a key; the window's size is its own.
    shown.WindowWidth = read.WindowWidth;
    shown.WindowHeight = read.WindowHeight;
    ASSERT_TRUE(sifter::WriteBatchSettings(dir.file("shown.ini"), shown));
    ASSERT_TRUE(sifter::WriteBatchSettings(dir.file("read.ini"), read));
    EXPECT_EQ(readAll(dir.file("read.ini")), readAll(dir.file("shown.ini")));
    EXPECT_EQ(read.ZovirIn, -1);
    EXPECT_EQ(read.ZovirBY, 20);
    EXPECT_EQ(read.ZovirRC, 0);
    EXPECT_EQ(read.GlintMethod, 7);
}

TEST_F(BatchPipelineTest, ConsoleRunExitCodesAndFailedFilesOnStandardError)
{
    const std::string photo = dir.file("pics/photo.png");
    const std::string broken = dir.file("pics/broken.png");
    writeAll(photo, kPngBytes);
    writeAll(broken, kPngBytes.substr(0, 20));
    const std::string ini = dir.file("run.ini");
    BatchSettings settings = standInSettings(dir);
    settings.KeepSmaller = false;  // the stand-ins' marks make every file bigger
    ASSERT_TRUE(sifter::WriteBatchSettings(ini, settings));

    const testsupport::RunResult ok = testsupport::runProgram(kProgram, {"--run", "--ini", ini, photo});
    EXPECT_EQ(ok.exitCode, sifter::kExitAllMade) << ok.standardError;
    const std::string newFile = dir.file("pics/photo_SMROC.png");
    EXPECT_EQ(readAll(newFile), kPngBytes + "MROC");
    // One line for the made file (the steps' lines come with --verbose).
    EXPECT_EQ(ok.standardOutput.rfind(photo + " -> " + newFile + " ", 0), 0u) << ok.standardOutput;
    EXPECT_EQ(ok.standardOutput.find(photo + ": ZOVIR "), std::string::npos) << ok.standardOutput;

    const testsupport::RunResult some =
        testsupport::runProgram(kProgram, {"--run", "--ini", ini, broken, photo, "notes.txt"});
    EXPECT_EQ(some.exitCode, sifter::kExitSomeFailed) << some.standardError;
    EXPECT_NE(some.standardError.find(broken + ": failed: not a readable PNG file\n"), std::string::npos)
        << some.standardError;
    EXPECT_NE(some.standardError.find("notes.txt: failed: no such file or folder"), std::string::npos);
    EXPECT_EQ(readAll(dir.file("pics/photo_SMROC_0.png")), kPngBytes + "MROC");

    BatchSettings missing = standInSettings(dir);
    missing.KordocPath = dir.file("bin/gone");
    ASSERT_TRUE(sifter::WriteBatchSettings(ini, missing));
    const testsupport::RunResult early = testsupport::runProgram(kProgram, {"--run", "--ini", ini, photo});
    EXPECT_EQ(early.exitCode, sifter::kExitEndedEarly);
    EXPECT_NE(early.standardError.find("KordoC is not found, and processing stops."), std::string::npos)
        << early.standardError;
    EXPECT_FALSE(fs::exists(dir.file("pics/photo_SMROC_1.png")));

    BatchSettings priority = standInSettings(dir);
    priority.SifterPNGPriority = 9;  // the window refuses RUN with it
    ASSERT_TRUE(sifter::WriteBatchSettings(ini, priority));
    const testsupport::RunResult refused = testsupport::runProgram(kProgram, {"--run", "--ini", ini, photo});
    EXPECT_EQ(refused.exitCode, sifter::kExitEndedEarly);
    EXPECT_NE(refused.standardError.find(sifter::kPriorityErrorText), std::string::npos);

    const testsupport::RunResult noIni =
        testsupport::runProgram(kProgram, {"--run", "--ini", dir.file("typo.ini"), photo});
    EXPECT_EQ(noIni.exitCode, sifter::kExitBadCommandLine);
    EXPECT_NE(noIni.standardError.find("no settings file"), std::string::npos);
    EXPECT_EQ(namesIn(dir.file("pics")),
              (std::vector<std::string>{"broken.png", "photo.png", "photo_SMROC.png", "photo_SMROC_0.png"}));
    EXPECT_EQ(readAll(photo), kPngBytes);
}

TEST(ConsoleRunTest, HelpAndVersionNeedNoDisplay)
{
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        // No display and no offscreen platform: the window could not open.
        const testsupport::RunResult r =
            testsupport::runProgram("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb",
                                                     kProgram, option});
        EXPECT_EQ(r.exitCode, 0) << r.standardError;
        EXPECT_NE(r.standardOutput.find("SifterPNG"), std::string::npos);
    }
}

TEST_F(BatchPipelineTest, SigtermEndsTheFileInProgressCleanlyAndExitsOne)
{
    const std::string photo = dir.file("pics/photo.png");
    const std::string second = dir.file("pics/second.png");
    writeAll(photo, kPngBytes);
    writeAll(second, kPngBytes);
    BatchSettings settings = standInSettings(dir);
    // pngrewrite says who it is, then waits to be ended.
    writeStandIn(dir.file("bin/pngrewrite"), "R", false, "echo $$ > \"$0.pid.new\"\nmv \"$0.pid.new\" \"$0.pid\"\nexec sleep 30");
    const std::string ini = dir.file("run.ini");
    ASSERT_TRUE(sifter::WriteBatchSettings(ini, settings));

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execl(kProgram.c_str(), kProgram.c_str(), "--run", "--jobs", "1", "--ini", ini.c_str(), photo.c_str(),
                second.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string pidFile = dir.file("bin/pngrewrite.pid");
    for (int i = 0; i < 800 && !fs::exists(pidFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(fs::exists(pidFile));
    // As Ctrl+C would: the run is asked to stop and the tool is ended too.
    ::kill(pid, SIGTERM);
    ::kill(pid_t(std::stoi(readAll(pidFile))), SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), sifter::kExitEndedEarly);
    // Neither the work file nor the reserved name is left; the second file
    // was not begun.
    EXPECT_EQ(namesIn(dir.file("pics")), (std::vector<std::string>{"photo.png", "second.png"}));
    EXPECT_EQ(readAll(photo), kPngBytes);
}

// While the stop question is open no new file starts; the file under way
// goes on. Answered Cancel, the run goes on to its end.
TEST_F(BatchPipelineTest, TheStopQuestionHoldsNewFilesWhileItIsOpen)
{
    const std::vector<std::string> files = listWithAWaitingStep(dir, {"a", "b", "c"});
    common::ScriptedPrompts prompts;
    prompts.answers = {PromptAnswer::Cancel};
    sifter::SifterEnvironment env = windowEnvironment(dir, prompts);
    env.arguments = files;
    sifter::TForm_Sifter2 form(env);
    form.show();
    form.Button_RUNClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(form, "Label_progressFile") == "a.png: pngrewrite"; }, 20000));

    prompts.whileQuestionOpen = [&](const common::ScriptedPrompts::Message&) {
        writeAll(dir.file("bin/pngrewrite.go"), "");
        // a.png ends; b.png waits for the answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.fileMarks()[0] == FileMark::Done; }, 20000));
        QTest::qWait(700);
        EXPECT_EQ(form.fileMarks(), (std::vector<FileMark>{FileMark::Done, FileMark::None, FileMark::None}));
        EXPECT_EQ(labelText(form, "Label_progressFile").find("b.png"), std::string::npos);
    };
    form.Button_threadTerminateClick();
    prompts.whileQuestionOpen = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.RunningJob; }, 20000));
    EXPECT_EQ(form.fileMarks(), std::vector<FileMark>(3, FileMark::Done));
    EXPECT_EQ(prompts.closedMessages, 0);
    EXPECT_EQ(prompts.unexpected, 0);
}

// A question still open when the last file ends is closed by the end box;
// it stops nothing.
TEST_F(BatchPipelineTest, TheRunsEndClosesAStopQuestionLeftOpen)
{
    const std::string photo = listWithAWaitingStep(dir, {"photo"}).front();
    common::ScriptedPrompts prompts;
    prompts.answers = {PromptAnswer::Ok};  // would stop, were it answered
    sifter::SifterEnvironment env = windowEnvironment(dir, prompts);
    env.arguments = {photo};
    sifter::TForm_Sifter2 form(env);
    form.show();
    form.Button_RUNClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(form, "Label_progressFile") == "photo.png: pngrewrite"; }, 20000))
        << labelText(form, "Label_progressFile");

    prompts.whileQuestionOpen = [&](const common::ScriptedPrompts::Message&) {
        writeAll(dir.file("bin/pngrewrite.go"), "");
        EXPECT_TRUE(QTest::qWaitFor([&] { return prompts.closedMessages == 1; }, 20000));
    };
    form.Button_threadTerminateClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.RunningJob; }, 20000));
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].title, sifter::kFinishCaption);
    EXPECT_EQ(prompts.messages[1].text, "Finished.");
    EXPECT_EQ(form.fileMarks(), std::vector<FileMark>{FileMark::Done});
    EXPECT_EQ(labelText(form, "Label_progressFile"), "finished");
}

// An end box left open does not count in the run's time.
class SlowToAnswerPrompts : public common::ScriptedPrompts {
public:
    PromptAnswer messageBoxWithIcon(const std::string& title, const std::string& text, common::PromptButtons buttons,
                                    common::PromptIcon icon) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return ScriptedPrompts::messageBoxWithIcon(title, text, buttons, icon);
    }
};

TEST_F(BatchPipelineTest, TookIsTheRunsOwnTimeAndAddSkipsListedNames)
{
    const std::string photo = dir.file("pics/photo.png");
    writeAll(photo, kPngBytes);
    ASSERT_TRUE(sifter::WriteBatchSettings(dir.file(sifter::kSettingsFileName), standInSettings(dir)));
    SlowToAnswerPrompts prompts;
    prompts.answers = {PromptAnswer::Ok, PromptAnswer::Ok};
    sifter::SifterEnvironment env = windowEnvironment(dir, prompts);
    env.arguments = {photo};
    sifter::TForm_Sifter2 form(env);
    form.show();

    // Add: a name already listed is not listed twice.
    prompts.openFileLists.push_back({photo});
    form.Button_addFileClick();
    EXPECT_EQ(form.files(), std::vector<std::string>{photo});

    form.Button_RUNClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.RunningJob; }, 20000));
    EXPECT_EQ(labelText(form, "Label_progressTime"), "took 0:00");
}

// The window can be made larger and the list takes the room; during a run
// the list follows the file under way, so the last one is in view at the end.
TEST_F(BatchPipelineTest, TheWindowGrowsAndTheListFollowsTheRun)
{
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) {
        names.push_back(dir.file("many/p" + std::to_string(i) + ".png"));
        writeAll(names.back(), smallPng(i));
    }
    ASSERT_TRUE(sifter::WriteBatchSettings(dir.file(sifter::kSettingsFileName), standInSettings(dir)));
    common::ScriptedPrompts prompts;
    prompts.answers = {PromptAnswer::Ok, PromptAnswer::Ok};
    sifter::SifterEnvironment env = windowEnvironment(dir, prompts);
    env.arguments = names;
    sifter::TForm_Sifter2 form(env);
    form.show();
    QApplication::processEvents();
    auto* list = control<QTableWidget>(form, "ListView_files");
    const int before = list->height();
    form.resize(form.width() + 100, form.height() + 300);
    QApplication::processEvents();
    EXPECT_GE(list->height(), before + 250);
    // At device ratio 2 a 1600 x 1000 screen is 800 x 500: the smallest
    // window, with a window manager's frame, fits it.
    const QSize least = form.minimumSizeHint();
    EXPECT_LE(least.width(), 780);
    EXPECT_LE(least.height(), 460);

    form.resize(form.minimumSizeHint());
    QApplication::processEvents();
    form.Button_RUNClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.RunningJob; }, 30000));
    QApplication::processEvents();
    const QRect last = list->visualItemRect(list->item(29, 0));
    EXPECT_TRUE(list->viewport()->rect().intersects(last)) << last.y();
}

} // namespace
