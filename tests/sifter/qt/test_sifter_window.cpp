// SPDX-License-Identifier: MIT
// The SifterPNG window: settings in and out of the controls, RUN and STOP,
// the file list and the clipboard capture. Questions are answered by
// ScriptedPrompts; jobs are held running until a test lets them go.

#include "common/image/png_object.h"
#include "common/ini/ini_file.h"
#include "common/prompts/scripted_prompts.h"
#include "common_qt/pb_super_spin.h"
#include "common_qt/radio_group.h"
#include "sifter/batch_log.h"
#include "common/version.h"
#include "common_qt/qt_prompts.h"
#include "sifter/batch_pipeline.h"
#include "sifter/batch_settings.h"
#include "sifter/file_list.h"
#include "sifter/qt_sifter2_thread.h"
#include "sifter/tform_sifter2.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using common::PromptAnswer;
using sifter::BatchSettings;
using sifter::TForm_Sifter2;
using testsupport::TempDir;
namespace fs = std::filesystem;

// A job that stays running until it is asked to stop or let go.
class HeldJob : public sifter::TSifter2_thread {
public:
    using TSifter2_thread::TSifter2_thread;
    // Set by the test thread and polled by Execute on the job's own thread, hence atomic; true
    // lets Execute return, so the job ends as a finished run would.
    std::atomic<bool> release{false};

protected:
    // Polls every millisecond until the window's stop request (Terminated) or the test's release.
    // It does no work of its own, so a test can look at the window mid-run for as long as it
    // needs.
    void Execute() override
    {
        while (!Terminated() && !release)
            QThread::msleep(1);
    }
};

// A job that begins its run as the batch job does, reports the files in
// first, waits to be let go, then reports the files in then.
class ReportingJob : public sifter::TSifter2_thread {
public:
    using TSifter2_thread::TSifter2_thread;
    // Set by the test once it has checked the window mid-run; until then Execute waits between its
    // two batches of reports.
    std::atomic<bool> release{false};
    // Reports sent right after BeginRun, so the window shows their marks while the run still holds
    // it locked.
    std::vector<sifter::BatchFileReport> first;
    // Reports sent only after release. In TheListAndSettingsAreLockedDuringARunAndTheMarksStay,
    // the row named by neither list ends Skipped.
    std::vector<sifter::BatchFileReport> then;

protected:
    void Execute() override
    {
        // BeginRun runs on the window's side through Synchronize. When Synchronize returns false,
        // the job returns without reporting anything.
        if (!Synchronize([](TForm_Sifter2& form) { form.BeginRun(); }))
            return;
        for (const sifter::BatchFileReport& report : first)
            emit fileDone(report);
        // Only release ends this wait; a stop request does not.
        while (!release)
            QThread::msleep(1);
        for (const sifter::BatchFileReport& report : then)
            emit fileDone(report);
    }
};

// A 24-bit DIB of width x 1 (header of 40 bytes, rows padded to 4 bytes).
std::vector<std::uint8_t> dib24(int width, std::uint32_t headerSize = 40)
{
    // The 40 bytes start zeroed. The fields left unset, such as compression, image size,
    // resolutions and colour counts, therefore read as zero.
    std::vector<std::uint8_t> bytes(40, 0);
    // Writes v little-endian at byte offset at; for example, 40 becomes 28 00 00 00.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // Only the size field follows headerSize; the bytes after it keep the 40-byte layout. A caller
    // can therefore pass a header size the reader refuses while the rest stays well formed.
    put32(0, headerSize);
    put32(4, static_cast<std::uint32_t>(width));
    // Height 1 means a single row, so the BMP bottom-up row order makes no difference.
    put32(8, 1);
    bytes[12] = 1;   // planes
    bytes[14] = 24;  // bits per pixel
    // Each row is padded to a multiple of 4 bytes. Width 3 gives 9 bytes rounded up to 12; width 2
    // gives 6 rounded up to 8.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    // Pixel bytes count up from 0x40 so that each one differs, and padding bytes are zero. For
    // width 3 the row is 0x40 to 0x48, then three zeros.
    for (std::size_t i = 0; i < stride; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i < static_cast<std::size_t>(width) * 3 ? 0x40 + i : 0));
    // The total is 40 plus the padded row: 52 bytes for width 3.
    return bytes;
}

// Each test gets a temporary folder for settings and tools and scripted prompts. It also gets a
// clipboard and a clock that the window reads through its environment, and, unless holdJobs is
// cleared, HeldJobs in place of the batch job.
class SifterWindowTest : public ::testing::Test {
protected:
    TempDir dir;
    common::ScriptedPrompts prompts;
    sifter::ClipboardContent clipboard;
    // The fixed time the window's clock returns; the clipboard file names in
    // ClipboardCaptureWritesNumberedFiles are stamped from it.
    std::tm now{};
    // QPointers to every HeldJob made. One turns null once its job is deleted, which the tests use
    // to see that a job was freed.
    std::vector<QPointer<HeldJob>> jobs;
    // True gives the window HeldJobs through makeJob. False leaves makeJob unset, so the window
    // uses its own job.
    bool holdJobs = true;
    // Runs last, after every field makeWindow sets, so a test can replace makeJob or the program
    // and data folders.
    std::function<void(sifter::SifterEnvironment&)> editEnvironment;

    SifterWindowTest()
    {
        // 2 July 2009, 09:05:07
        now.tm_year = 109;
        now.tm_mon = 6;
        now.tm_mday = 2;
        now.tm_hour = 9;
        now.tm_min = 5;
        now.tm_sec = 7;
        // ZOVIR on the PATH, so that a first start has a step switched on
        // whatever this machine has installed.
        std::filesystem::create_directories(dir.file("path2"));
        dir.write("path2/ZOVIR", "");
    }

    // Releases each HeldJob still alive and waits for its thread. qWait(0) then handles queued
    // events from the jobs' ends before the fixture's members are destroyed.
    ~SifterWindowTest() override
    {
        for (const QPointer<HeldJob>& job : jobs) {
            // A null QPointer means the job has already ended and been freed, so it is skipped.
            if (job) {
                job->release = true;
                job->wait();
            }
        }
        QTest::qWait(0);
    }

    std::string iniPath() const { return dir.file(sifter::kSettingsFileName); }
    std::string pathVariable() const { return dir.file("path1") + ":" + dir.file("path2"); }

    // Builds the environment from the fixture's fields and shows the window before returning it.
    // Because the lambdas read the members on each call, later changes to clipboard or now reach a
    // window that is already open.
    std::unique_ptr<TForm_Sifter2> makeWindow(std::vector<std::string> arguments = {})
    {
        sifter::SifterEnvironment env;
        env.programDir = dir.dir();
        env.iniPath = iniPath();
        env.prompts = &prompts;
        env.arguments = std::move(arguments);
        env.pathVariable = pathVariable();
        // Captures this, not a copy, so a test may change clipboard between clicks and the same
        // window sees it.
        env.clipboard = [this] { return clipboard; };
        env.clock = [this] { return now; };
        if (holdJobs) {
            // Each call makes a new HeldJob with the form and records its QPointer, both for the
            // destructor and for the tests' job counts.
            env.makeJob = [this](TForm_Sifter2& form) -> sifter::TSifter2_thread* {
                auto* job = new HeldJob(&form);
                jobs.emplace_back(job);
                return job;
            };
        }
        if (editEnvironment)
            editEnvironment(env);
        auto form = std::make_unique<TForm_Sifter2>(std::move(env));
        form->show();
        return form;
    }

    // Finds the widget by object name. A missing name or a wrong type records a failure naming the
    // widget and returns null.
    template <class T>
    static T* control(const TForm_Sifter2& form, const char* name)
    {
        T* widget = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Clicks the real button, so the form's connected slot runs as it would for a user's click.
    static void click(const TForm_Sifter2& form, const char* button) { control<QPushButton>(form, button)->click(); }

    // The texts of column 0, top to bottom: the listed names as the window shows them.
    static std::vector<std::string> rows(const TForm_Sifter2& form)
    {
        auto* list = control<QTableWidget>(form, "ListView_files");
        std::vector<std::string> texts;
        for (int row = 0; row < list->rowCount(); ++row)
            texts.push_back(list->item(row, 0)->text().toStdString());
        return texts;
    }

    // Gives one number for three kinds of control: a combo's current index (-1 when nothing is
    // chosen), a RadioGroup's itemIndex, or a slider's value. A name that is none of these records
    // a failure and gives -100.
    static int itemIndex(const TForm_Sifter2& form, const char* name)
    {
        QObject* object = form.findChild<QObject*>(QString::fromLatin1(name));
        if (auto* combo = qobject_cast<QComboBox*>(object))
            return combo->currentIndex();
        if (auto* group = qobject_cast<RadioGroup*>(object))
            return group->itemIndex();
        if (auto* slider = qobject_cast<QSlider*>(object))
            return slider->value();
        ADD_FAILURE() << "no index control " << name;
        return -100;
    }

    // The texts of every message box shown so far, in order.
    std::vector<std::string> messageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : prompts.messages)
            texts.push_back(message.text);
        return texts;
    }
};

// Values that differ from every default and stay inside the controls.
BatchSettings customSettings(const TempDir& dir)
{
    // Starts from BatchSettings' own defaults and sets each field. ZovirPalNum 17 also matches
    // what the palette spin, set to 16.5, is written as in
    // CloseWritesEveryKeyAndTheNextStartReadsThem.
    BatchSettings s;
    s.SifterPNGPriority = 2;
    s.ConsolePriority9x = 1;
    s.ConsoleWindow = 0;
    s.OriginalFileRename = true;
    s.MakeNewFolder = true;
    s.MakeLog = true;
    s.StepGLINT = true;
    s.StepVELAARC = true;
    s.StepZOVIR = false;
    s.StepKordoC = false;
    s.StepOptiPNG = true;
    s.StepPNGOut = true;
    s.StepPngrewrite = false;
    s.ClipboardFolder = dir.file("clips");
    s.FilesAtOnce = 3;
    s.KeepSmaller = false;
    s.WindowWidth = 760;
    s.WindowHeight = 470;
    s.GlintPath = "/opt/g/GLINT";
    s.GlintSysFolder = false;
    s.GlintMethod = 6;
    s.GlintGamma = 1.5L;
    s.VelaArcPath = "/opt/v/VELA_ARC";
    s.VelaArcSysFolder = false;
    s.VelaArcXYMode = 3;
    s.VelaArcWidth = 640;
    s.VelaArcHeight = 480;
    s.VelaArcXYUnit = 2;
    s.VelaArcMethod = 9;
    s.VelaArcProtectTransparent = false;
    s.VelaArcTransparentPos = 4;
    s.ZovirPath = "/opt/z/ZOVIR";
    s.ZovirSysFolder = false;
    s.ZovirPalNum = 17;
    s.ZovirDitherMode = 4;
    s.ZovirDitherLV = 3;
    s.ZovirAddPalTrans = true;
    s.ZovirTransPos = 3;
    s.ZovirBY = 2;
    s.ZovirRC = 14;
    s.ZovirGM = 20;
    s.ZovirOut = 5;
    s.ZovirIn = 1;
    s.PaletteOnlyFromFile = true;
    s.PaletteOnlyFromFilePath = "/opt/pal.bmp";
    s.ZovirQuality = "65-80";
    s.KordocPath = "/opt/k/KordoC";
    s.KordocSysFolder = false;
    s.OptipngPath = "/opt/o/optipng";
    s.OptipngSysFolder = false;
    s.OptipngO = 7;
    s.OptipngI = true;
    s.OptipngK = true;
    s.OptipngLog = true;
    s.OptipngOption = "-zm1-9";
    s.PngoutPath = "/opt/p/pngout";
    s.PngoutSysFolder = false;
    s.PngoutOption = "/f0";
    s.PngrewritePath = "/opt/r/pngrewrite";
    s.PngrewriteSysFolder = false;
    s.PngrewriteOption = "-q";
    return s;
}

TEST_F(SifterWindowTest, FirstStartShowsTheFileDefaults)
{
    fs::create_directories(dir.file("path2"));
    dir.write("path2/GLINT", "");
    // The default steps whose tools are here start on; pngrewrite, which this
    // machine lacks, starts off, and OptiPNG is off by default.
    for (const char* tool : {"ZOVIR", "KordoC", "optipng"})
        dir.write(std::string("path2/") + tool, "");
    const auto form = makeWindow();

    const struct {
        const char* box;
        bool checked;
    } steps[] = {{"CheckBox_VELA_ARC", false}, {"CheckBox_GLINT", false},   {"CheckBox_ZOVIR", true},
                 {"CheckBox_pngrewrite", false}, {"CheckBox_OptiPNG", false}, {"CheckBox_PNGOut", false},
                 {"CheckBox_KordoC", true},     {"CheckBox_makelog", false}};
    for (const auto& step : steps)
        EXPECT_EQ(control<QCheckBox>(*form, step.box)->isChecked(), step.checked) << step.box;
    // Index 1 is the console-window choice shown when no settings file exists.
    EXPECT_EQ(itemIndex(*form, "ComboBox_ConsoleWindow"), 1);

    const struct {
        const char* edit;
        const char* file;
    } tools[] = {{"Edit_VELA_ARCPath", sifter::kVelaArcFile},       {"Edit_GLINTPath", sifter::kGlintFile},
                 {"Edit_MOSKCpath", sifter::kZovirFile},            {"Edit_pngrewritePath", sifter::kPngrewriteFile},
                 {"Edit_OptiPNG", sifter::kOptipngFile},            {"Edit_PNGOut", sifter::kPngoutFile},
                 {"Edit_KordoCpath", sifter::kKordocFile}};
    for (const auto& tool : tools)
        EXPECT_EQ(control<QLineEdit>(*form, tool.edit)->text().toStdString(),
                  sifter::DefaultToolPath(tool.file, dir.dir(), pathVariable()))
            << tool.edit;
    // GLINT exists only under path2, so its field gets that full path.
    EXPECT_EQ(control<QLineEdit>(*form, "Edit_GLINTPath")->text().toStdString(), dir.file("path2/GLINT"));
    // Each tool page says whether its tool is at the path in use.
    EXPECT_EQ(control<QLabel>(*form, "Edit_GLINTPath_found")->text(), "found");
    EXPECT_EQ(control<QLabel>(*form, "Edit_pngrewritePath_found")->text(), "not found");
    // Editing a path updates its found label at once, and the label's tip names the path that was
    // checked.
    control<QLineEdit>(*form, "Edit_GLINTPath")->setText(QString::fromStdString(dir.file("path2/gone")));
    EXPECT_EQ(control<QLabel>(*form, "Edit_GLINTPath_found")->text(), "not found");
    EXPECT_EQ(control<QLabel>(*form, "Edit_GLINTPath_found")->toolTip().toStdString(),
              "looked for " + dir.file("path2/gone"));
    // With no settings file, the clipboard folder is the temporary folder given as the program's
    // folder.
    EXPECT_EQ(control<QLineEdit>(*form, "Edit_ClipBoard")->text().toStdString(), dir.path().string());

    // Both boxes start disabled under the default settings, and no new-file folder is chosen
    // before a run.
    EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox_k")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox_MakeNewFolder")->isEnabled());
    EXPECT_TRUE(form->NewFileFolder.empty());
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(SifterWindowTest, OutOfRangeValuesShowAsTheControlsAllow)
{
    // Each value lies outside its control's range; the values shown for them are listed in cases.
    dir.write(sifter::kSettingsFileName, "[main]\nSifterPNG_Priority=9\nConsoleWindow=-2\n"
                                         "originalfile_rename=0\nmakenewfolder=1\n"
                                         "[glint]\nglint_method=12\n"
                                         "[vela_arc]\nvela_arc_method=10\n"
                                         "[zovir]\nzovir_BY=25\nzovir_RC=-4\nzovir_out=-3\n");
    const auto form = makeWindow();

    // Combos with no matching entry show -1, an empty choice. The radio group and the track bars
    // are held at their ends: 12 shows as 7, 25 as 20 and -4 as 0.
    const struct {
        const char* control;
        int shown;
    } cases[] = {{"ComboBox_SifterPNGPriority", -1}, {"ComboBox_ConsoleWindow", -1},
                 {"ComboBox_VELA_ARCmethod", -1},    {"ComboBox_OUT", -1},
                 {"RadioGroup_GLINTmethod", 7},      {"TrackBar_BY", 20},
                 {"TrackBar_RC", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(itemIndex(*form, c.control), c.shown) << c.control;

    // Read back from the controls, an empty combo gives -1, not the stored 9 or 10.
    const BatchSettings read = form->batchSettings();
    EXPECT_EQ(read.SifterPNGPriority, -1);
    EXPECT_EQ(read.VelaArcMethod, -1);
    // The second box keeps the mark it was saved with, disabled.
    auto* makeNewFolder = control<QCheckBox>(*form, "CheckBox_MakeNewFolder");
    EXPECT_TRUE(makeNewFolder->isChecked());
    EXPECT_FALSE(makeNewFolder->isEnabled());

    // A negative method is not moved to 0; the radio group shows no choice at all.
    for (const char* glintMethod : {"-5", "-1"}) {
        SCOPED_TRACE(glintMethod);
        dir.write(sifter::kSettingsFileName, std::string("[glint]\nglint_method=") + glintMethod + "\n");
        // Each window is made and destroyed within this one statement, one per value.
        EXPECT_EQ(itemIndex(*makeWindow(), "RadioGroup_GLINTmethod"), -1);
    }
}

TEST_F(SifterWindowTest, CloseWritesEveryKeyAndTheNextStartReadsThem)
{
    const BatchSettings custom = customSettings(dir);
    {
        const auto form = makeWindow();
        // Puts every field into the controls; the next line checks that they come back unchanged
        // before close.
        form->setBatchSettings(custom);
        EXPECT_EQ(form->batchSettings(), custom);
        // A control with no settings key: checked here, it is no longer checked on the next start.
        control<QCheckBox>(*form, "CheckBox_addFix16")->setChecked(true);
        control<TPBSuperSpin>(*form, "PBSuperSpin_paletteNum")->setValue(16.5);
        // close is what writes the settings file read below.
        form->close();
    }
    BatchSettings expected = custom;
    expected.ZovirPalNum = 17;  // 16.5 rounded
    const common::IniFile ini(iniPath());
    // Read over empty defaults, so any key left unwritten would show up as a default and break the
    // equality.
    EXPECT_EQ(sifter::ReadBatchSettings(ini.document(), BatchSettings{}), expected);
    // Every section is written, including those of steps that are switched off.
    for (const char* section : {"main", "glint", "vela_arc", "zovir", "kordoc", "optipng", "pngout", "pngrewrite"})
        EXPECT_TRUE(ini.document().hasSection(section)) << section;
    EXPECT_EQ(ini.readString("zovir", "zovir_palnum", ""), "17");
    EXPECT_EQ(ini.readString("optipng", "optipng_k", ""), "1");
    EXPECT_EQ(ini.readString("pngout", "pngout_option", ""), "/f0");
    EXPECT_EQ(ini.readString("main", "files_at_once", ""), "3");
    EXPECT_EQ(ini.readString("main", "keep_smaller", ""), "0");

    // A new window reading the same file shows the same values.
    const auto again = makeWindow();
    EXPECT_EQ(again->batchSettings(), expected);
    EXPECT_FALSE(control<QCheckBox>(*again, "CheckBox_addFix16")->isChecked());
}

TEST_F(SifterWindowTest, FilesAtOnceAndKeepSmallerReachTheSnapshot)
{
    // What the spin box shows for the stored values it cannot show (0, 200 and -3), capped at 64.
    const int cores = static_cast<int>(std::min(sifter::FilesAtOnceFor(0), 64u));
    // A stored value the box only stands for is kept as read.
    const struct {
        const char* stored;
        int shown;
        int kept;
    } cases[] = {{"0", cores, 0}, {"5", 5, 5}, {"64", 64, 64}, {"200", cores, 200}, {"-3", cores, -3}};
    // Each case writes a new settings file before making its window. keep_smaller=0 is checked to
    // reach both the box and the snapshot.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        dir.write(sifter::kSettingsFileName, std::string("[main]\nkeep_smaller=0\nfiles_at_once=") + c.stored + "\n");
        const auto form = makeWindow();
        EXPECT_EQ(control<QSpinBox>(*form, "SpinEdit_filesAtOnce")->value(), c.shown);
        EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox_keepSmaller")->isChecked());
        // The snapshot keeps the stored FilesAtOnce, not the value the box shows, and derives jobs
        // from it through FilesAtOnceFor.
        const sifter::BatchSnapshot snapshot = form->TakeSettingsSnapshot();
        EXPECT_EQ(snapshot.settings.FilesAtOnce, c.kept);
        EXPECT_EQ(snapshot.jobs, sifter::FilesAtOnceFor(c.kept));
        EXPECT_FALSE(snapshot.keepSmaller);
    }

    {
        const auto form = makeWindow();
        // Picks a value that differs from the one the box shows: 7, or 9 when cores is 7, so the
        // change is real.
        control<QSpinBox>(*form, "SpinEdit_filesAtOnce")->setValue(cores == 7 ? 9 : 7);
        // The settings file still holds keep_smaller=0 from the last case, so this click checks
        // the box.
        control<QCheckBox>(*form, "CheckBox_keepSmaller")->click();
        const sifter::BatchSnapshot snapshot = form->TakeSettingsSnapshot();
        EXPECT_EQ(snapshot.jobs, cores == 7 ? 9u : 7u);
        EXPECT_TRUE(snapshot.keepSmaller);
        // The log goes beside the program when its folder can be written.
        EXPECT_EQ(snapshot.logPath, sifter::BatchLogPath(dir.dir()));
        // close writes the two values checked below.
        form->close();
    }
    const common::IniFile ini(iniPath());
    EXPECT_EQ(ini.readString("main", "files_at_once", ""), cores == 7 ? "9" : "7");
    EXPECT_EQ(ini.readString("main", "keep_smaller", ""), "1");

    // Else under the data folder the window was given.
    editEnvironment = [this](sifter::SifterEnvironment& env) {
        // The program folder is never made, so the log cannot go there; the expected path puts it
        // in a pavona folder under xdgDataHome.
        env.programDir = dir.file("gone") + "/";
        env.xdgDataHome = "/data";
        env.home = "/home/u";
    };
    EXPECT_EQ(makeWindow()->TakeSettingsSnapshot().logPath, "/data/pavona/log.htm");
}

TEST_F(SifterWindowTest, SettingsThatCannotBeWrittenAreReportedAndTheWindowStillCloses)
{
    fs::create_directories(iniPath());  // a folder where the file should be
    const auto form = makeWindow();
    // A folder at the settings path makes the write fail. close still returns true, and one
    // message names the path.
    EXPECT_TRUE(form->close());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].text.find(iniPath()), std::string::npos);
}

TEST_F(SifterWindowTest, RunStartsAJobAtTheChosenPriorityOrRefuses)
{
    // Stored values 0 to 3 match combo entries and thread priorities from idle up to normal. 9 and
    // -1 match no entry, and RUN then refuses with the priority error instead of starting a job.
    const struct {
        const char* stored;
        int shown;
        std::optional<QThread::Priority> priority;
    } cases[] = {{"0", 0, QThread::IdlePriority},   {"1", 1, QThread::LowestPriority},
                 {"2", 2, QThread::LowPriority},    {"3", 3, QThread::NormalPriority},
                 {"9", -1, std::nullopt},           {"-1", -1, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        dir.write(sifter::kSettingsFileName, std::string("[main]\nSifterPNG_Priority=") + c.stored + "\n");
        // Cleared for each case so that the refusal text is the only message expected.
        prompts.messages.clear();
        const auto form = makeWindow({"a.png"});
        EXPECT_EQ(itemIndex(*form, "ComboBox_SifterPNGPriority"), c.shown);
        // Counted before the click, so a refused RUN shows as no new job.
        const std::size_t before = jobs.size();
        click(*form, "Button_RUN");
        if (c.priority) {
            ASSERT_EQ(jobs.size(), before + 1);
            ASSERT_TRUE(form->RunningJob);
            EXPECT_EQ(form->RunningJob.data(), jobs.back().data());
            EXPECT_TRUE(jobs.back()->isRunning());
            EXPECT_EQ(jobs.back()->priority(), *c.priority);
            EXPECT_TRUE(prompts.messages.empty());
            // Letting the job go makes Execute return.
            jobs.back()->release = true;
            // Its end clears the reference and frees the job.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !form->RunningJob && !jobs.back(); }, 5000));
        } else {
            EXPECT_EQ(jobs.size(), before);
            EXPECT_FALSE(form->RunningJob);
            EXPECT_EQ(messageTexts(), std::vector<std::string>{"Sifter PNG Thread priority error. Close this "
                                                               "programs, and delete SifterPNG2.ini"});
        }
    }
}

TEST_F(SifterWindowTest, RunWithoutStepsOrFilesOrDuringARunDoesNothing)
{
    {
        const auto form = makeWindow();  // empty list
        click(*form, "Button_RUN");
        EXPECT_TRUE(jobs.empty());
    }
    {
        const auto form = makeWindow({"a.png"});
        // Unchecking these four leaves no step on, since the others start off by default; RUN then
        // makes no job.
        for (const char* step : {"CheckBox_ZOVIR", "CheckBox_pngrewrite", "CheckBox_OptiPNG", "CheckBox_KordoC"})
            control<QCheckBox>(*form, step)->setChecked(false);
        click(*form, "Button_RUN");
        EXPECT_TRUE(jobs.empty());
        // One step is enough for RUN to start a job.
        control<QCheckBox>(*form, "CheckBox_PNGOut")->setChecked(true);
        click(*form, "Button_RUN");
        ASSERT_EQ(jobs.size(), 1u);
        // A second RUN while the first job is running adds no job and keeps RunningJob on the
        // first.
        click(*form, "Button_RUN");
        EXPECT_EQ(jobs.size(), 1u);
        EXPECT_EQ(form->RunningJob.data(), jobs[0].data());
    }
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(prompts.unexpected, 0);
}

TEST_F(SifterWindowTest, TheBatchJobEndsByItselfAndIsFreed)
{
    // With no makeJob, the window starts its own batch job. The test waits only for that job to
    // end and be freed, whatever the run does with the file.
    holdJobs = false;
    const auto form = makeWindow({"a.png"});
    click(*form, "Button_RUN");
    // A QPointer turns null when its object is deleted, so the wait below checks both the window's
    // reference and the job itself.
    const QPointer<sifter::TSifter2_thread> job = form->RunningJob;
    ASSERT_TRUE(job);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->RunningJob && !job; }, 5000));
}

TEST_F(SifterWindowTest, RunSettlesTheFolderForNewFiles)
{
    const std::string chosen = dir.file("out");
    // SP and SP_0 already exist, so the first case expects the next free name, SP_1.
    fs::create_directories(chosen + "/SP");
    fs::create_directories(chosen + "/SP_0");

    // notMakeNewFolder is the state set on CheckBox_MakeNewFolder. answer is what the folder
    // browser returns, with nullopt standing for a cancelled browser.
    const struct {
        const char* name;
        bool notMakeNewFolder;
        std::optional<std::string> answer;
        std::string newFileFolder;  // empty: no job
    } cases[] = {
        {"made unique", false, chosen, chosen + "/SP_1"},
        {"taken as chosen", true, chosen, chosen},
        {"browser cancelled", false, std::nullopt, ""},
        {"folder missing", true, dir.file("missing"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto form = makeWindow({"a.png"});
        // This box starts unchecked, and checking it enables the second box; one click checks it.
        control<QCheckBox>(*form, "CheckBox_OriginalFileNameChange")->click();
        control<QCheckBox>(*form, "CheckBox_MakeNewFolder")->setChecked(c.notMakeNewFolder);
        // One queued folder answer per case. The check below shows RUN asked for it even when no
        // job follows.
        prompts.folders.push_back(c.answer);
        const std::size_t before = jobs.size();
        click(*form, "Button_RUN");

        EXPECT_TRUE(prompts.folders.empty());
        EXPECT_EQ(form->NewFileFolder, c.newFileFolder);
        EXPECT_EQ(jobs.size(), before + (c.newFileFolder.empty() ? 0 : 1));
        // Asks the HeldJob to stop, so no run is left going into the next case.
        if (form->RunningJob)
            form->RunningJob->Terminate();
    }
    // Only the first case makes a folder. The second takes chosen as it is, the third is
    // cancelled, and the fourth names a folder that RUN does not create.
    EXPECT_TRUE(fs::is_directory(chosen + "/SP_1"));
    EXPECT_FALSE(fs::exists(chosen + "/SP_2"));
    EXPECT_FALSE(fs::exists(dir.file("missing")));
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(SifterWindowTest, UncheckingTheNewFolderBoxDisablesAndUnchecksTheSecond)
{
    const auto form = makeWindow();
    auto* specify = control<QCheckBox>(*form, "CheckBox_OriginalFileNameChange");
    auto* notMake = control<QCheckBox>(*form, "CheckBox_MakeNewFolder");
    specify->click();
    EXPECT_TRUE(notMake->isEnabled());
    // notMake is enabled only while specify is checked.
    notMake->click();
    ASSERT_TRUE(notMake->isChecked());
    // Unlike a mark read from the settings at start (see OutOfRangeValuesShowAsTheControlsAllow),
    // unchecking by hand also clears the second box.
    specify->click();
    EXPECT_FALSE(notMake->isEnabled());
    EXPECT_FALSE(notMake->isChecked());
}

TEST_F(SifterWindowTest, StopAsksTheRunningJobToStop)
{
    const auto form = makeWindow({"a.png"});
    // With no run going, STOP asks nothing.
    click(*form, "Button_threadTerminate");
    EXPECT_TRUE(prompts.messages.empty());

    click(*form, "Button_RUN");
    ASSERT_EQ(jobs.size(), 1u);
    // The first STOP is answered Cancel and the second OK.
    prompts.answers = {PromptAnswer::Cancel, PromptAnswer::Ok};
    click(*form, "Button_threadTerminate");
    ASSERT_EQ(prompts.messages.size(), 1u);
    // The title ends in a fullwidth question mark, U+FF1F, not an ASCII one.
    EXPECT_EQ(prompts.messages[0].title, "stop\uFF1F");
    EXPECT_EQ(prompts.messages[0].text, "If you select \"OK\", stop after this processing.");
    EXPECT_EQ(prompts.messages[0].buttons, common::PromptButtons::OkCancel);
    // Cancel leaves the job running and not asked to stop.
    EXPECT_FALSE(jobs[0]->Terminated());
    EXPECT_TRUE(jobs[0]->isRunning());

    click(*form, "Button_threadTerminate");
    // OK sets the stop request; HeldJob sees it and returns, so the run ends and RunningJob
    // clears.
    EXPECT_TRUE(jobs[0]->Terminated());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->RunningJob; }, 5000));
}

TEST_F(SifterWindowTest, TheListAndSettingsAreLockedDuringARunAndTheMarksStay)
{
    // The factory stores its ReportingJob here. Index 0 is reported made before the wait, index 2
    // failed after it, and index 1 is never reported.
    QPointer<ReportingJob> job;
    editEnvironment = [&job](sifter::SifterEnvironment& env) {
        env.makeJob = [&job](TForm_Sifter2& form) -> sifter::TSifter2_thread* {
            job = new ReportingJob(&form);
            sifter::BatchFileReport made;
            made.index = 0;
            made.made = true;
            sifter::BatchFileReport failed;
            failed.index = 2;
            failed.reason = "not a readable PNG file";
            job->first = {made};
            job->then = {failed};
            return job;
        };
    };
    const auto form = makeWindow({"a.png", "b.png", "c.png"});
    auto* pages = control<QTabWidget>(*form, "PageControl1");
    // One bool per control, true when that control is in its run state: the four action buttons
    // disabled, STOP enabled, each tab page disabled. All false means idle; all true means locked.
    const auto locked = [&] {
        std::vector<bool> enabled;
        for (const char* name : {"Button_addFile", "Button_fileRemove", "Button_makefromClipboard", "Button_RUN"})
            enabled.push_back(!control<QPushButton>(*form, name)->isEnabled());
        enabled.push_back(control<QPushButton>(*form, "Button_threadTerminate")->isEnabled());
        for (int i = 0; i < pages->count(); ++i)
            enabled.push_back(!pages->widget(i)->isEnabled());
        return enabled;
    };
    // The four buttons, STOP, and one entry per page.
    const std::size_t controls = 5 + static_cast<std::size_t>(pages->count());
    EXPECT_EQ(locked(), std::vector<bool>(controls, false));
    EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox_k")->isEnabled());

    click(*form, "Button_RUN");
    // Row 0's Done shows that BeginRun has happened and the first reports have arrived, so the
    // window is in its run state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->fileMarks()[0] == sifter::FileMark::Done; }, 5000));
    EXPECT_EQ(locked(), std::vector<bool>(controls, true));
    // The tabs can still be looked through.
    EXPECT_TRUE(pages->isEnabled());
    auto* status = control<QLabel>(*form, "Label_status");
    EXPECT_NE(status->text().indexOf(QStringLiteral("locked")), -1) << status->text().toStdString();

    // Nothing reaches the list while the run works on it: not a removal,
    // not a drop; the marks so far stay.
    auto* list = control<QTableWidget>(*form, "ListView_files");
    // Row 1 is selected, so a remove would take it if the list were open.
    list->selectRow(1);
    form->Button_fileRemoveClick();
    form->FilesDropped({dir.file("d.png")});
    EXPECT_EQ(rows(*form), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_NE(status->text().indexOf(QStringLiteral("when it ends")), -1) << status->text().toStdString();
    EXPECT_EQ(form->fileMarks()[0], sifter::FileMark::Done);

    job->release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->RunningJob; }, 5000));
    // b.png, reported neither way, ends Skipped; c.png's reason becomes its row's tip.
    EXPECT_EQ(form->fileMarks(),
              (std::vector<sifter::FileMark>{sifter::FileMark::Done, sifter::FileMark::Skipped, sifter::FileMark::Failed}));
    EXPECT_EQ(list->item(2, 0)->toolTip(), "not a readable PNG file");
    EXPECT_EQ(locked(), std::vector<bool>(controls, false));
    // What the settings had disabled on their own stays so.
    EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox_k")->isEnabled());
    EXPECT_EQ(status->text(), "");
}

TEST_F(SifterWindowTest, CloseDuringARunStopsTheJobAndWritesTheSettings)
{
    const auto form = makeWindow({"a.png"});
    click(*form, "Button_RUN");
    ASSERT_EQ(jobs.size(), 1u);
    // close stops the HeldJob through its stop request, not through release, and writes the
    // settings file without any prompt.
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(jobs[0]->Terminated());
    EXPECT_TRUE(fs::exists(iniPath()));
    EXPECT_TRUE(prompts.messages.empty());
}

// A folder on the command line expands in the window as in --run: its
// images, but not the new files a run with the checked steps made there.
TEST_F(SifterWindowTest, AFolderArgumentGivesItsImagesButNotTheNewFilesOfARun)
{
    // A throwaway window gives the default settings. "_S" plus their step letters is the suffix of
    // a run's new files.
    const std::string suffix = "_S" + sifter::StepLetters(makeWindow()->batchSettings());
    fs::create_directories(dir.path() / "shots" / "sub");
    // The image, a run output, a numbered run output and an image in a subfolder. All hold "x", so
    // their contents play no part.
    for (const std::string& name : std::vector<std::string>{"p.png", "p" + suffix + ".png", "p" + suffix + "_0.png", "sub/q.jpg"})
        dir.write("shots/" + name, "x");
    const auto form = makeWindow({dir.file("shots"), dir.file("shots/p.png")});
    // The folder gives p.png and sub/q.jpg, so subfolders are searched. p.png, also named on its
    // own, is listed once, and the two run outputs are left out.
    EXPECT_EQ(rows(*form), (std::vector<std::string>{dir.file("shots/p.png"), dir.file("shots/sub/q.jpg")}));
}

TEST_F(SifterWindowTest, FileListTakesCommandLineDropsAddAndRemove)
{
    const std::string a = dir.file("a.PNG");
    const std::string notes = dir.file("notes.txt");
    dir.write("a.PNG", "x");
    dir.write("notes.txt", "x");
    // The command line yields only a: the repeated a is listed once, and b.txt is not listed.
    const auto form = makeWindow({a, "b.txt", a});
    EXPECT_EQ(rows(*form), std::vector<std::string>{a});

    // A drop skips listed names and takes any file; so does "Add".
    QMimeData dropped;
    // notes.txt is new and is taken although it is not an image; a is already listed and is
    // skipped.
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(notes)), QUrl::fromLocalFile(QString::fromStdString(a))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    // Delivered straight to the window: the application routes drops only
    // during a drag it started itself.
    static_cast<QObject*>(form.get())->event(&drop);
    // One "Add" takes every file selected in its dialog.
    prompts.openFileLists = {{a}, {"e.bmp", "g.jpg"}};
    click(*form, "Button_addFile");
    click(*form, "Button_addFile");
    ASSERT_EQ(prompts.openRequests.size(), 2u);
    // The filter is a description, then "|", then patterns separated by semicolons.
    EXPECT_EQ(prompts.openRequests[0].filter, "Images|*.bmp;*.jpg;*.jpeg;*.gif;*.png");
    EXPECT_EQ(rows(*form), (std::vector<std::string>{a, notes, "e.bmp", "g.jpg"}));

    auto* list = control<QTableWidget>(*form, "ListView_files");
    // Rows 1 and 2, notes.txt and e.bmp, end up selected together. One remove takes both and
    // leaves f.gif, which was put straight into the table.
    list->insertRow(4);
    list->setItem(4, 0, new QTableWidgetItem(QStringLiteral("f.gif")));
    list->selectRow(1);
    list->selectionModel()->select(list->model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    click(*form, "Button_fileRemove");
    EXPECT_EQ(rows(*form), (std::vector<std::string>{a, "g.jpg", "f.gif"}));
}

TEST_F(SifterWindowTest, ClipboardCaptureWritesNumberedFiles)
{
    const std::string folder = dir.file("clips");
    // The stamp comes from the fixture's fixed clock; each capture adds a counter after it.
    const std::string stamp = folder + "/clipboard_090702090507";
    fs::create_directories(folder);
    dir.write(sifter::kSettingsFileName, "[main]\nClipboard_File_Folder=" + folder + "\n");
    const auto form = makeWindow();

    // An empty clipboard writes nothing and shows no message.
    clipboard = {};
    click(*form, "Button_makefromClipboard");
    EXPECT_TRUE(fs::is_empty(folder));

    // A 3x1 DIB and then a 5x2 image: each capture writes one file, numbered 0 and then 1.
    clipboard.dib = dib24(3);
    click(*form, "Button_makefromClipboard");
    // Cleared, so the second capture has only the bitmap to take.
    clipboard.dib.reset();
    clipboard.bitmap = QImage(5, 2, QImage::Format_RGB32);
    clipboard.bitmap->fill(Qt::red);
    click(*form, "Button_makefromClipboard");
    EXPECT_EQ(rows(*form), (std::vector<std::string>{stamp + "0.png", stamp + "1.png"}));
    EXPECT_TRUE(prompts.messages.empty());
    const struct {
        std::string file;
        int width;
        int height;
    } written[] = {{stamp + "0.png", 3, 1}, {stamp + "1.png", 5, 2}};
    for (const auto& w : written) {
        common::TPNGObject png;
        ASSERT_TRUE(png.loadFromFile(w.file).ok()) << w.file;
        EXPECT_EQ(png.width(), w.width);
        EXPECT_EQ(png.height(), w.height);
    }

    // A DIB header of another size is refused; nothing is written.
    clipboard = {};
    // Header size 109, with the rest laid out as for 40 bytes.
    clipboard.dib = dib24(3, 108 + 1);
    click(*form, "Button_makefromClipboard");
    EXPECT_EQ(messageTexts(), std::vector<std::string>{sifter::kInvalidClipboardData});
    EXPECT_FALSE(fs::exists(stamp + "2.png"));
    EXPECT_EQ(rows(*form).size(), 2u);
}

TEST_F(SifterWindowTest, ClipboardCaptureNeedsAnExistingFolder)
{
    dir.write(sifter::kSettingsFileName, "[main]\nClipboard_File_Folder=" + dir.file("gone") + "\n");
    const auto form = makeWindow();
    // The data is valid, so the only thing refused is the missing folder, which is not created.
    clipboard.dib = dib24(2);
    click(*form, "Button_makefromClipboard");
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"Directoy for Clipboard Images does not exist."});
    EXPECT_TRUE(rows(*form).empty());
    EXPECT_FALSE(fs::exists(dir.file("gone")));
}

TEST(ClipboardContentOf, TakesTheDibFromBmpDataElseTheImage)
{
    const std::vector<std::uint8_t> dib = dib24(2);
    // A BMP file: the two signature bytes plus 12 zero bytes make the 14-byte file header,
    // followed by the DIB.
    QByteArray file("BM");
    file.append(12, '\0');
    file.append(reinterpret_cast<const char*>(dib.data()), static_cast<qsizetype>(dib.size()));

    QMimeData bmpFile;
    bmpFile.setData(QStringLiteral("image/bmp"), file);
    // With the file header present, the DIB after it is taken.
    EXPECT_EQ(sifter::ClipboardContentOf(&bmpFile).dib, dib);

    QMimeData bareDib;
    bareDib.setData(QStringLiteral("image/bmp"),
                    QByteArray(reinterpret_cast<const char*>(dib.data()), static_cast<qsizetype>(dib.size())));
    // Without a file header, the data is taken whole as the DIB.
    EXPECT_EQ(sifter::ClipboardContentOf(&bareDib).dib, dib);

    QMimeData picture;
    // Image data without BMP bytes gives a bitmap and no DIB.
    picture.setImageData(QImage(4, 3, QImage::Format_RGB32));
    const sifter::ClipboardContent fromImage = sifter::ClipboardContentOf(&picture);
    EXPECT_FALSE(fromImage.dib);
    ASSERT_TRUE(fromImage.bitmap);
    EXPECT_EQ(fromImage.bitmap->size(), QSize(4, 3));

    QMimeData text;
    // Text alone gives neither.
    text.setText(QStringLiteral("hello"));
    const sifter::ClipboardContent none = sifter::ClipboardContentOf(&text);
    EXPECT_FALSE(none.dib || none.bitmap);
}

TEST_F(SifterWindowTest, BrowseButtonsFillTheirFields)
{
    const auto form = makeWindow();
    const struct {
        const char* button;
        const char* edit;
        std::string initialPath;
        std::string filter;
    } cases[] = {
        {"Button_VELA_ARCPath", "Edit_VELA_ARCPath", sifter::kVelaArcFile, ""},
        {"Button_GLINTPath", "Edit_GLINTPath", sifter::kGlintFile, ""},
        {"Button_MOSKCpath", "Edit_MOSKCpath", sifter::kZovirFile, ""},
        {"Button_pngrewritePath", "Edit_pngrewritePath", sifter::kPngrewriteFile, ""},
        {"Button_OptiPNG", "Edit_OptiPNG", sifter::kOptipngFile, ""},
        {"Button_PNGOutpath", "Edit_PNGOut", sifter::kPngoutFile, ""},
        {"Button_KordoCpath", "Edit_KordoCpath", sifter::kKordocFile, ""},
        {"Button_FileFrom", "Edit_FileFrom", "", "Windows Bitmap File (*.bmp)|*.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto* edit = control<QLineEdit>(*form, c.edit);
        edit->setText(QStringLiteral("kept"));
        // nullopt stands for a cancelled dialog, and the field keeps its text.
        prompts.openFiles.push_back(std::nullopt);
        click(*form, c.button);
        EXPECT_EQ(edit->text(), QStringLiteral("kept"));

        const std::string chosen = std::string("/tools/") + c.edit;
        // A chosen file replaces the text. The request shows the start path and filter each button
        // asked with: the tool's file name, or, for FileFrom, no start path and a bitmap filter.
        prompts.openFiles.push_back(common::FileDialogResult{chosen, 1});
        click(*form, c.button);
        EXPECT_EQ(edit->text().toStdString(), chosen);
        EXPECT_EQ(prompts.openRequests.back().initialPath, c.initialPath);
        EXPECT_EQ(prompts.openRequests.back().filter, c.filter);
    }

    // The clipboard folder is chosen through the folder browser, not the file dialog.
    prompts.folders.push_back(dir.file("clips"));
    click(*form, "Button_ClipBoard");
    EXPECT_EQ(control<QLineEdit>(*form, "Edit_ClipBoard")->text().toStdString(), dir.file("clips"));
    EXPECT_EQ(prompts.unexpected, 0);
}

TEST_F(SifterWindowTest, VersionBoxNamesTheProgram)
{
    const auto form = makeWindow();
    click(*form, "Button_VerInfo");
    ASSERT_EQ(prompts.messages.size(), 1u);
    // The text starts with the name, the version and a newline; rfind at 0 tests for that prefix.
    EXPECT_EQ(prompts.messages[0].text.rfind(std::string("SifterPNG ") + PAVONA_VERSION + "\n", 0), 0u);
    EXPECT_NE(prompts.messages[0].text.find("MIT licence"), std::string::npos);
    EXPECT_EQ(prompts.messages[0].buttons, common::PromptButtons::Ok);
}

} // namespace

namespace {

// The real message boxes: a question overtaken by events is closed as
// cancelled, even when the box that follows opens before its exec() returns.
TEST(QtPromptsTest, CloseOpenMessageCancelsTheQuestionAndLeavesTheNextBoxAlone)
{
    // The real message boxes, driven by timers inside their own event loops.
    commonqt::QtPrompts prompts;
    std::vector<std::string> seen;
    common::PromptAnswer ended = common::PromptAnswer::Cancel;
    // Fires 50 ms into the question's exec loop, while the question is still open.
    QTimer::singleShot(50, [&] {
        // The question is to return Cancel; the code after this line still runs inside the
        // question's loop.
        prompts.closeOpenMessage();
        // The end box opens at once, inside the question's closing loop.
        QTimer::singleShot(50, [&] {
            // With the question closed, the active modal box must be the end box, and clicking Ok
            // answers it.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen.push_back(box->text().toStdString());
            box->button(QMessageBox::Ok)->click();
        });
        // Opens before the closed question's exec has returned. seen shows that this box stayed
        // open until the inner timer clicked it.
        ended = prompts.messageBox("Finish", "end", common::PromptButtons::Ok);
        seen.push_back("end returned");
    });
    // Should a box stay open, the test fails instead of waiting for ever.
    bool leftOpen = false;
    // Every 5 s, any modal box still open is closed with Ok and flagged, so a stuck box fails the
    // test instead of hanging it.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            leftOpen = true;
            box->done(QMessageBox::Ok);
        }
    });
    guard.start(5000);
    // The outer question; everything above runs while this call waits.
    const common::PromptAnswer asked = prompts.messageBox("stop", "stop?", common::PromptButtons::OkCancel);
    guard.stop();
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(asked, common::PromptAnswer::Cancel);
    EXPECT_EQ(ended, common::PromptAnswer::Ok);
    // The end box's text is recorded before its messageBox returns, so it was shown and answered,
    // not closed together with the question.
    EXPECT_EQ(seen, (std::vector<std::string>{"end", "end returned"}));
    // Nothing open: nothing to close, nothing breaks.
    prompts.closeOpenMessage();
}

} // namespace
