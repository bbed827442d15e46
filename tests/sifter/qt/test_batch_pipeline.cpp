// The batch run: names of new and work files, the file loop over stand-in
// tools (small shell scripts that record their arguments and mark the work
// file), the ends of a run, a run through the window's job, the console run
// mode, and one run with the real tools.

#include "common/image/bmp_codec.h"
#include "common/image/png_object.h"
#include "common/prompts/scripted_prompts.h"
#include "sifter/batch_log.h"
#include "sifter/batch_pipeline.h"
#include "sifter/batch_settings.h"
#include "sifter/console_tools.h"
#include "sifter/qt_sifter2_thread.h"
#include "sifter/tform_sifter2.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using common::PromptAnswer;
using common::PromptButtons;
using sifter::BatchEnd;
using sifter::BatchSettings;
using sifter::BatchSnapshot;
using sifter::JobMessageIcon;
using testsupport::TempDir;

// Reads the whole file in binary mode. A missing or unreadable file yields an empty string rather
// than an error, so a check against readAll of a file that was never written compares with "".
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates any missing parent folders first, so a test can write a nested path such as
// pics/photo.png in one call. Binary mode keeps the CR and LF bytes of the PNG signature
// unchanged.
void writeAll(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Not a valid PNG, which the pipeline never looks into when it copies.
const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "pretend picture";

// A stand-in tool: appends each argument as a line to <script>.args (and
// "--" after the call), keeps the work file as it found it in <script>.seen,
// and appends its mark to the work file. The work file is the first argument
// ending in .png, or, for optipng, the last one.
void writeStandIn(const std::string& script, const std::string& mark, bool workIsLast = false)
{
    // Picks the work file from the arguments. By default it takes the first one that matches
    // *.png. With workIsLast it takes the last one, because optipng gets its option first and the
    // file last, as the recorded "-i0", then the work path, shows.
    const std::string pick = workIsLast ? "for a in \"$@\"; do work=\"$a\"; done\n"
                                        : "for a in \"$@\"; do case \"$a\" in *.png) work=\"$a\"; break;; esac; done\n";
    // Writes each argument on its own line, then a "--" line, so repeated calls stay separable in
    // the .args file. The work file is copied to .seen before the mark is appended, so .seen holds
    // exactly what the tool received.
    writeAll(script, "#!/bin/sh\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.args\"; done\n"
                     "printf -- '--\\n' >> \"$0.args\"\n"
                     "work=\n" +
                         pick +
                         "cp \"$work\" \"$0.seen\"\n"
                         "printf '" +
                         mark + "' >> \"$work\"\n");
    // owner_all gives the owner read, write and execute, which is what the pipeline needs to run
    // the script directly by its path.
    fs::permissions(script, fs::perms::owner_all);
}

// Every tool a stand-in in bin/, called by its full path; the default steps
// (ZOVIR, pngrewrite, OptiPNG, KordoC) on, no log.
BatchSettings standInSettings(const TempDir& dir, const std::string& bin = "bin/")
{
    BatchSettings s;
    // Writes one script under the given subfolder of the temp folder and returns its full path for
    // the settings. Each mark is one letter, so a result's tail spells the steps that touched it,
    // e.g. "MROC" for the default steps.
    const auto tool = [&](const char* name, const char* mark, bool workIsLast = false) {
        const std::string path = dir.file(bin + name);
        writeStandIn(path, mark, workIsLast);
        return path;
    };
    s.VelaArcPath = tool("VELA_ARC", "V");
    s.GlintPath = tool("GLINT", "P");
    s.ZovirPath = tool("ZOVIR", "M");
    s.PngrewritePath = tool("pngrewrite", "R");
    s.OptipngPath = tool("optipng", "O", true);
    s.PngoutPath = tool("pngout", "U");
    s.KordocPath = tool("KordoC", "C");
    // With every SysFolder flag false, each tool is called by the full path set above.
    s.VelaArcSysFolder = s.GlintSysFolder = s.ZovirSysFolder = s.PngrewriteSysFolder = s.OptipngSysFolder =
        s.PngoutSysFolder = s.KordocSysFolder = false;
    return s;
}

// Answers like a person who reads every message and says No to questions.
class ScriptedHost : public sifter::BatchHost {
public:
    // Keeps all four arguments of a prompt, so tests can check text, caption, buttons and icon
    // separately.
    struct Message {
        std::string text;
        std::string caption;
        PromptButtons buttons;
        JobMessageIcon icon;
    };
    std::vector<Message> messages;
    std::vector<std::string> viewed;
    std::vector<sifter::BatchStepReport> reports;
    // Polled through StopRequested. It is atomic because it can be set from the onReport hook
    // while the run is under way.
    std::atomic<bool> stop{false};
    // Returned only for YesNo prompts. The default No declines the "View a log ?" offer, so
    // ViewLog is not called.
    PromptAnswer viewAnswer = PromptAnswer::No;
    // Optional hook, run after each report has been stored. Tests use it to press STOP partway
    // through a run.
    std::function<void(const sifter::BatchStepReport&)> onReport;

    bool StopRequested() override { return stop; }
    PromptAnswer ShowJobMessage(const std::string& text, const std::string& caption, PromptButtons buttons,
                                JobMessageIcon icon) override
    {
        messages.push_back({text, caption, buttons, icon});
        // YesNo questions get viewAnswer, and every other button set is answered Ok.
        return buttons == PromptButtons::YesNo ? viewAnswer : PromptAnswer::Ok;
    }
    // This host reports every plugin load as failed.
    bool LoadWithPlugin(common::TPNGObject&, const std::string&) override { return false; }
    void ViewLog(const std::string& path) override { viewed.push_back(path); }
    void Reported(const sifter::BatchStepReport& report) override
    {
        reports.push_back(report);
        if (onReport)
            onReport(report);
    }

    // Message texts only, in arrival order, so a test can compare the whole sequence with one
    // vector.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Message& m : messages)
            out.push_back(m.text);
        return out;
    }
};

// Each test gets a fresh temp folder and a fresh host, so no .args, .seen, log or result files
// carry over between tests.
class BatchPipelineTest : public ::testing::Test {
protected:
    TempDir dir;
    ScriptedHost host;

    // programDir is the temp folder, which is where the tests read the batch log file from.
    BatchSnapshot snapshot(const BatchSettings& settings, std::vector<std::string> files) const
    {
        BatchSnapshot s;
        s.settings = settings;
        s.files = std::move(files);
        s.programDir = dir.dir();
        return s;
    }

    // Reads the recorded arguments of a tool in bin/. It is empty when that tool was never called.
    std::string args(const std::string& tool) const { return readAll(dir.file("bin/" + tool + ".args")); }
};

// ---------------------------------------------------------------- names

TEST(BatchNames, StepLettersFollowTheStepOrder)
{
    // Each case changes a default BatchSettings and names the letters expected. Letters follow the
    // fixed order V P M R O U C, whichever steps are switched on.
    const struct {
        const char* name;
        std::function<void(BatchSettings&)> set;
        const char* letters;
    } cases[] = {
        {"defaults", [](BatchSettings&) {}, "MROC"},
        {"all seven",
         [](BatchSettings& s) { s.StepVELAARC = s.StepGLINT = s.StepPNGOut = true; }, "VPMROUC"},
        {"gray scale and PNGOut",
         [](BatchSettings& s) {
             // Resets to defaults and switches off the four default steps, so only GLINT and
             // PNGOut remain, giving "PU".
             s = BatchSettings{};
             s.StepZOVIR = s.StepPngrewrite = s.StepOptiPNG = s.StepKordoC = false;
             s.StepGLINT = s.StepPNGOut = true;
         },
         "PU"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchSettings s;
        c.set(s);
        EXPECT_EQ(sifter::StepLetters(s), c.letters);
    }
}

// New names beside the original get "_" plus "S" and the step letters. A name already taken, by a
// file or a folder, gets "_0". The work file is t.png in the new file's folder, or t_0, t_1 and so
// on when that name is taken.
TEST(BatchNames, NewAndWorkFilesNeverTakeAnExistingName)
{
    TempDir dir;
    writeAll(dir.file("photo_SMROC.png"), "taken");
    writeAll(dir.file("out/photo.png"), "taken");
    fs::create_directories(dir.file("dir_SMROC.png"));  // a folder is taken too
    writeAll(dir.file("busy/t.png"), "taken");
    writeAll(dir.file("busy/t_0.png"), "taken");
    writeAll(dir.file("own/t.png"), "a listed file");
    // Defaults give the letters "SMROC" in a new name.
    const BatchSettings defaults;

    const struct {
        const char* name;
        std::string listed;
        bool folderMode;
        std::string folder;
        std::string newFile;
        std::string workFile;
    } cases[] = {
        {"beside, free", dir.file("free.jpg"), false, "", dir.file("free_SMROC.png"), dir.file("t.png")},
        {"beside, taken", dir.file("photo.png"), false, "", dir.file("photo_SMROC_0.png"), dir.file("t.png")},
        {"beside, a folder of that name", dir.file("dir.png"), false, "", dir.file("dir_SMROC_0.png"),
         dir.file("t.png")},
        {"upper-case extension", dir.file("free.PNG"), false, "", dir.file("free_SMROC.png"), dir.file("t.png")},
        {"dots in the folder only", dir.file("a.b/name"), false, "", dir.file("a.b/name_SMROC.png"),
         dir.file("a.b/t.png")},
        {"folder mode, taken", dir.file("x/photo.bmp"), true, dir.file("out"), dir.file("out/photo_0.png"),
         dir.file("out/t.png")},
        {"folder mode, trailing slash", dir.file("x/pic.png"), true, dir.file("out") + "/",
         dir.file("out/pic.png"), dir.file("out/t.png")},
        {"folder mode, listed t.png", dir.file("x/t.png"), true, dir.file("out"), dir.file("out/t.png"),
         dir.file("out/t_0.png")},
        {"beside a listed t.png", dir.file("own/t.png"), false, "", dir.file("own/t_SMROC.png"),
         dir.file("own/t_0.png")},
        {"work names taken", dir.file("busy/p.gif"), false, "", dir.file("busy/p_SMROC.png"),
         dir.file("busy/t_1.png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The work name is derived from the new file name, so it always lands in the new file's
        // folder, e.g. out/photo_0.png leads to out/t.png.
        const std::string newFile = sifter::NewFileNameFor(c.listed, defaults, c.folderMode, c.folder);
        EXPECT_EQ(newFile, c.newFile);
        EXPECT_EQ(sifter::WorkFileNameFor(newFile), c.workFile);
    }
}

// ---------------------------------------------------------------- the loop

TEST_F(BatchPipelineTest, ListedPngBecomesMarkedNewFileThroughEveryStepInOrder)
{
    // The upper-case extension checks that .PNG is treated like .png, and the pre-existing
    // photo_SMROC.png forces the new name to photo_SMROC_0.png.
    const std::string photo = dir.file("pics/photo.PNG");
    writeAll(photo, kPngBytes);
    writeAll(dir.file("pics/photo_SMROC.png"), "an earlier result");

    EXPECT_EQ(sifter::RunBatch(snapshot(standInSettings(dir), {photo}), host), BatchEnd::Finished);

    // Copied byte for byte, then marked by each tool in step order.
    EXPECT_EQ(readAll(dir.file("bin/ZOVIR.seen")), kPngBytes);
    // Four marks in step order show each default step ran once, on the same work file, and the
    // marked work file then became the new file.
    EXPECT_EQ(readAll(dir.file("pics/photo_SMROC_0.png")), kPngBytes + "MROC");
    EXPECT_EQ(readAll(dir.file("pics/photo_SMROC.png")), "an earlier result");
    EXPECT_EQ(readAll(photo), kPngBytes);
    // The work file is gone after a finished run.
    EXPECT_FALSE(fs::exists(dir.file("pics/t.png")));
    // VELA_ARC and pngout are off by default, so their scripts never run and leave no .args.
    EXPECT_FALSE(fs::exists(dir.file("bin/VELA_ARC.args")));
    EXPECT_FALSE(fs::exists(dir.file("bin/pngout.args")));

    const std::string work = dir.file("pics/t.png");
    // ZOVIR receives the work file twice, then the exact default option list.
    EXPECT_EQ(args("ZOVIR"),
              work + "\n" + work + "\n-P256\n-W0\n-D2\n-L8\n-Y10\n-C10\n-G10\n-O8\n-I8\n-A0\n-R1\n-B1\n--\n");
    EXPECT_EQ(args("pngrewrite"), work + "\n" + work + "\n--\n");
    // optipng gets "-i0" before the file, which is why its script takes the last argument.
    EXPECT_EQ(args("optipng"), "-i0\n" + work + "\n--\n");
    EXPECT_EQ(args("KordoC"), work + "\n" + work + "\n--\n");
    EXPECT_EQ(host.texts(), std::vector<std::string>{"Finished."});
    EXPECT_EQ(host.messages[0].caption, "Finish");
}

TEST_F(BatchPipelineTest, SameNamesFromTwoFoldersStayBesideTheirOriginals)
{
    // Same file name in two folders. Each new file must stay beside its own original and keep that
    // original's extra byte.
    const std::string a = dir.file("a/photo.png");
    const std::string b = dir.file("b/photo.png");
    writeAll(a, kPngBytes + "a");
    writeAll(b, kPngBytes + "b");

    EXPECT_EQ(sifter::RunBatch(snapshot(standInSettings(dir), {a, b}), host), BatchEnd::Finished);

    EXPECT_EQ(readAll(dir.file("a/photo_SMROC.png")), kPngBytes + "aMROC");
    EXPECT_EQ(readAll(dir.file("b/photo_SMROC.png")), kPngBytes + "bMROC");
    EXPECT_EQ(readAll(a), kPngBytes + "a");
    EXPECT_EQ(readAll(b), kPngBytes + "b");
}

TEST_F(BatchPipelineTest, NewFileFolderModeGathersTheNewFilesThere)
{
    const std::string a = dir.file("a/photo.png");
    const std::string b = dir.file("b/photo.png");
    const std::string t = dir.file("c/t.png");
    writeAll(a, kPngBytes + "a");
    writeAll(b, kPngBytes + "b");
    writeAll(t, kPngBytes + "t");
    fs::create_directories(dir.file("out"));
    BatchSettings settings = standInSettings(dir);
    // With OriginalFileRename on and a new-file folder, new files keep the base name without step
    // letters. The second photo.png collides and becomes photo_0.png.
    settings.OriginalFileRename = true;
    BatchSnapshot run = snapshot(settings, {a, b, t});
    run.newFileFolder = dir.file("out");

    EXPECT_EQ(sifter::RunBatch(run, host), BatchEnd::Finished);

    EXPECT_EQ(readAll(dir.file("out/photo.png")), kPngBytes + "aMROC");
    EXPECT_EQ(readAll(dir.file("out/photo_0.png")), kPngBytes + "bMROC");
    // Listed c/t.png takes out/t.png as its new file, so its work file becomes out/t_0.png, which
    // must be gone afterwards.
    EXPECT_EQ(readAll(dir.file("out/t.png")), kPngBytes + "tMROC");
    EXPECT_FALSE(fs::exists(dir.file("out/t_0.png")));
    EXPECT_FALSE(fs::exists(dir.file("a/photo_SMROC.png")));
    EXPECT_EQ(readAll(a), kPngBytes + "a");
    EXPECT_EQ(readAll(b), kPngBytes + "b");
    EXPECT_EQ(readAll(t), kPngBytes + "t");
}

TEST_F(BatchPipelineTest, DecodedFormatsReachTheStepsAsPng)
{
    // A 5 x 3, 8-bit image with one pixel set, written as BMP. The upper-case .BMP checks that the
    // extension is matched without regard to case.
    common::TNkDIB image(5, 3, 8);
    image.setPixel(2, 1, 7);
    const std::string bmp = dir.file("pics/paint.BMP");
    fs::create_directories(dir.file("pics"));
    ASSERT_TRUE(common::writeBmpFile(image, bmp));
    const std::string before = readAll(bmp);

    EXPECT_EQ(sifter::RunBatch(snapshot(standInSettings(dir), {bmp}), host), BatchEnd::Finished);

    common::TPNGObject seen;
    // ZOVIR.seen is the first step's input. It must be a real palette PNG of the same size,
    // decoded from the BMP.
    ASSERT_TRUE(seen.loadFromFile(dir.file("bin/ZOVIR.seen")));
    EXPECT_EQ(seen.width(), 5);
    EXPECT_EQ(seen.height(), 3);
    EXPECT_EQ(seen.header().colorType, common::TPNGObject::kColorPalette);
    // The new file is that converted PNG plus the four step marks, while the BMP stays byte for
    // byte as before.
    EXPECT_EQ(readAll(dir.file("pics/paint_SMROC.png")), readAll(dir.file("bin/ZOVIR.seen")) + "MROC");
    EXPECT_EQ(readAll(bmp), before);
}

TEST_F(BatchPipelineTest, UnreadableFilesAreSkippedWithoutALogRow)
{
    const std::string text = dir.file("pics/notes.txt");
    const std::string badJpeg = dir.file("pics/broken.jpg");
    const std::string good = dir.file("pics/good.png");
    writeAll(text, "just words");
    writeAll(badJpeg, "not a JPEG at all");
    writeAll(good, kPngBytes);
    BatchSettings settings = standInSettings(dir);
    settings.MakeLog = true;

    // A text file, a missing file, a broken JPEG and one good PNG. Only the last gives a new file
    // and a log row, and the run still ends Finished.
    EXPECT_EQ(sifter::RunBatch(snapshot(settings, {text, dir.file("pics/gone.png"), badJpeg, good}), host),
              BatchEnd::Finished);

    EXPECT_FALSE(fs::exists(dir.file("pics/notes_SMROC.png")));
    EXPECT_FALSE(fs::exists(dir.file("pics/broken_SMROC.png")));
    EXPECT_FALSE(fs::exists(dir.file("pics/t.png")));
    EXPECT_EQ(readAll(dir.file("pics/good_SMROC.png")), kPngBytes + "MROC");
    EXPECT_EQ(readAll(text), "just words");
    // The log is written in the program folder, not beside the pictures.
    const std::string log = readAll(dir.file(sifter::kBatchLogFileName));
    EXPECT_NE(log.find("good.png"), std::string::npos);
    EXPECT_EQ(log.find("notes.txt"), std::string::npos);
    EXPECT_EQ(log.find("broken.jpg"), std::string::npos);
    EXPECT_EQ(log.find("gone.png"), std::string::npos);
    // The saved log is offered for viewing; No leaves it.
    EXPECT_EQ(host.texts(), std::vector<std::string>{"Finished. View a log ?"});
    EXPECT_EQ(host.messages[0].buttons, PromptButtons::YesNo);
    EXPECT_TRUE(host.viewed.empty());
}

TEST_F(BatchPipelineTest, MissingToolStopsTheRunAndDeletesTheWorkFile)
{
    const std::string first = dir.file("pics/one.png");
    const std::string second = dir.file("pics/two.png");
    writeAll(first, kPngBytes + "1");
    writeAll(second, kPngBytes + "2");
    BatchSettings settings = standInSettings(dir);
    // optipng points at a path that does not exist. The first file still has its new file, an
    // unprocessed copy, while its work file is deleted and the second file is never started.
    settings.OptipngPath = dir.file("bin/no-such-optipng");
    settings.OptipngSysFolder = true;  // the full path is checked all the same
    settings.MakeLog = true;
    // Yes to the log offer, so the host's ViewLog receives the saved log's path.
    host.viewAnswer = PromptAnswer::Yes;

    EXPECT_EQ(sifter::RunBatch(snapshot(settings, {first, second}), host), BatchEnd::MissingTool);

    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages[0].text, "optipng is not found, and processing stops.");
    EXPECT_EQ(host.messages[0].caption, "optipng not found");
    EXPECT_EQ(host.messages[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(host.messages[0].icon, JobMessageIcon::Exclamation);
    // The new file holds the unprocessed copy without marks, so the marked work file is not copied
    // over it when the run stops on a missing tool.
    EXPECT_EQ(readAll(dir.file("pics/one_SMROC.png")), kPngBytes + "1");
    EXPECT_FALSE(fs::exists(dir.file("pics/t.png")));
    EXPECT_FALSE(fs::exists(dir.file("pics/two_SMROC.png")));
    EXPECT_FALSE(fs::exists(dir.file("bin/KordoC.args")));
    EXPECT_EQ(readAll(first), kPngBytes + "1");
    EXPECT_EQ(readAll(second), kPngBytes + "2");
    // The log of a run cut short by a missing tool is still saved, its row
    // closed.
    const std::string log = readAll(dir.file(sifter::kBatchLogFileName));
    EXPECT_NE(log.find("one.png"), std::string::npos);
    EXPECT_EQ(log.find("two.png"), std::string::npos);
    // The row is closed before the table end, so the log is complete HTML even though the run was
    // cut short.
    EXPECT_NE(log.find("</tr>\r\n</table>"), std::string::npos);
    EXPECT_EQ(host.viewed, std::vector<std::string>{dir.file(sifter::kBatchLogFileName)});
}

TEST_F(BatchPipelineTest, StopAfterAStepLeavesTheWorkFileAndWritesNoLog)
{
    const std::string first = dir.file("pics/one.png");
    const std::string second = dir.file("pics/two.png");
    writeAll(first, kPngBytes + "1");
    writeAll(second, kPngBytes + "2");
    // A log from an earlier run must survive untouched, since a stopped run writes none.
    writeAll(dir.file(sifter::kBatchLogFileName), "the last run's log");
    BatchSettings settings = standInSettings(dir);
    settings.MakeLog = true;
    // STOP pressed while ZOVIR runs: the flag is seen once it has ended.
    host.onReport = [&](const sifter::BatchStepReport&) { host.stop = true; };

    EXPECT_EQ(sifter::RunBatch(snapshot(settings, {first, second}), host), BatchEnd::Stopped);

    // The work file stays with ZOVIR's mark only. The new file is the unmarked copy, and
    // pngrewrite and the second file are never reached.
    EXPECT_EQ(readAll(dir.file("pics/t.png")), kPngBytes + "1M");
    EXPECT_EQ(readAll(dir.file("pics/one_SMROC.png")), kPngBytes + "1");
    EXPECT_FALSE(fs::exists(dir.file("bin/pngrewrite.args")));
    EXPECT_FALSE(fs::exists(dir.file("pics/two_SMROC.png")));
    EXPECT_EQ(readAll(dir.file(sifter::kBatchLogFileName)), "the last run's log");
    // A stopped run still shows "Finished.", without the log offer.
    EXPECT_EQ(host.texts(), std::vector<std::string>{"Finished."});
    EXPECT_EQ(readAll(first), kPngBytes + "1");
}

TEST_F(BatchPipelineTest, PathsWithBlanksQuotesAndNonAsciiLettersArriveIntact)
{
    // A folder name with blanks, double quotes and multibyte UTF-8 bytes. Every path must reach
    // the tools as a single unchanged argument.
    const std::string folder = dir.file("Fotos \"alt\" und \xC3\xA4lter \xE5\x86\x99\xE7\x9C\x9F");
    const std::string photo = folder + "/Sch\xC3\xB6n 1.png";
    writeAll(photo, kPngBytes);
    // The tools live in a folder whose name has blanks, so the tool path itself must be passed
    // whole too.
    BatchSettings settings = standInSettings(dir, "tools with blanks/");
    // The option string is split like a shell would split it. "-q" and the quoted "x y" arrive as
    // two arguments, after the two work-file paths.
    settings.PngrewriteOption = "-q \"x y\"";

    EXPECT_EQ(sifter::RunBatch(snapshot(settings, {photo}), host), BatchEnd::Finished);

    const std::string work = folder + "/t.png";
    EXPECT_EQ(readAll(dir.file("tools with blanks/KordoC.args")), work + "\n" + work + "\n--\n");
    EXPECT_EQ(readAll(dir.file("tools with blanks/pngrewrite.args")),
              work + "\n" + work + "\n-q\nx y\n--\n");
    EXPECT_EQ(readAll(folder + "/Sch\xC3\xB6n 1_SMROC.png"), kPngBytes + "MROC");
    EXPECT_EQ(readAll(photo), kPngBytes);
}

TEST_F(BatchPipelineTest, SettingsOutOfRangeEndTheRunWithTheirMessage)
{
    const std::string photo = dir.file("pics/photo.png");
    writeAll(photo, kPngBytes);
    // Each case breaks one setting and gives the expected end, the messages in order, and the one
    // file the run may leave in pics/.
    const struct {
        const char* name;
        std::function<void(BatchSettings&)> set;
        BatchEnd end;
        std::vector<std::string> messages;
        const char* newFile;  // the unoptimised copy a run leaves; empty: none
    } cases[] = {
        {"tool backup", [](BatchSettings& s) { s.OptipngK = true; }, BatchEnd::BadSettings,
         {"Bad Sifter2.ini error. Delete Sifter2.ini."}, ""},
        {"console window", [](BatchSettings& s) { s.ConsoleWindow = 4; }, BatchEnd::BadSettings,
         {"Start up info error. Close this programs, and delete SifterPNG2.ini"}, ""},
        {"console priority", [](BatchSettings& s) { s.ConsolePriority9x = -1; }, BatchEnd::BadSettings,
         {"Console Priority error. Close this programs, and delete SifterPNG2.ini"}, ""},
        {"size mode",
         [](BatchSettings& s) {
             s.StepVELAARC = true;
             s.VelaArcXYMode = 5;
         },
         BatchEnd::Error, {"VELA_ARC width height mode error", "Finished."}, "pics/photo_SVMROC.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own tool folder, so .args from one case cannot make another case's
        // checks pass or fail. The pics folder is shared, hence the clean-up at the end.
        TempDir toolDir;
        BatchSettings settings = standInSettings(toolDir);
        c.set(settings);
        ScriptedHost caseHost;

        EXPECT_EQ(sifter::RunBatch(snapshot(settings, {photo}), caseHost), c.end);

        EXPECT_EQ(caseHost.texts(), c.messages);
        // Lists everything in pics/ except the listed photo, i.e. whatever this run created.
        const std::vector<fs::path> made = [&] {
            std::vector<fs::path> out;
            for (const auto& entry : fs::directory_iterator(dir.file("pics")))
                if (entry.path() != photo)
                    out.push_back(entry.path());
            return out;
        }();
        if (*c.newFile == '\0') {
            EXPECT_TRUE(made.empty());
        } else {
            EXPECT_EQ(made, std::vector<fs::path>{dir.file(c.newFile)});
            EXPECT_EQ(readAll(dir.file(c.newFile)), kPngBytes);
        }
        // No tool ran in any case, so these settings are checked before any step starts. In the
        // size-mode case the new file was already copied and is left unprocessed.
        EXPECT_FALSE(fs::exists(toolDir.file("bin/ZOVIR.args")));
        EXPECT_FALSE(fs::exists(toolDir.file("bin/VELA_ARC.args")));
        EXPECT_EQ(readAll(photo), kPngBytes);
        std::error_code ignored;
        // Removes this case's leftovers from the shared pics/ folder, so the next case's listing
        // starts empty.
        for (const fs::path& path : made)
            fs::remove(path, ignored);
    }
}

// ---------------------------------------------------------------- the window's job

TEST_F(BatchPipelineTest, RunFromTheWindowTakesItsSnapshotAndAsksThroughItsPrompts)
{
    const std::string photo = dir.file("pics/photo.png");
    writeAll(photo, kPngBytes);
    // The window reads its settings from this ini file, so the run uses the same script tools as
    // the other tests.
    ASSERT_TRUE(sifter::WriteBatchSettings(dir.file(sifter::kSettingsFileName), standInSettings(dir)));
    // One Ok is queued for the single "Finished." message. Any prompt beyond it would be counted
    // in unexpected.
    common::ScriptedPrompts prompts;
    prompts.answers.push_back(PromptAnswer::Ok);
    sifter::SifterEnvironment env;
    env.programDir = dir.dir();
    env.iniPath = dir.file(sifter::kSettingsFileName);
    env.prompts = &prompts;
    env.arguments = {photo};
    // A zeroed std::tm makes the form's clock always give the same time.
    env.clock = [] { return std::tm{}; };
    sifter::TForm_Sifter2 form(env);
    form.show();

    // The job runs on another thread, so RunningJob is already true on return. qWaitFor keeps the
    // event loop turning for up to 20 seconds until the job clears the flag.
    form.Button_RUNClick();
    ASSERT_TRUE(form.RunningJob);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.RunningJob; }, 20000));

    EXPECT_EQ(readAll(dir.file("pics/photo_SMROC.png")), kPngBytes + "MROC");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].title, "Finish");
    EXPECT_EQ(prompts.messages[0].text, "Finished.");
    EXPECT_EQ(prompts.unexpected, 0);
}

// ---------------------------------------------------------------- SifterPNG --run

TEST_F(BatchPipelineTest, ConsoleRunReportsEachStepAndEndsWithItsExitCode)
{
    // The built SifterPNG program, found through PAVONA_BIN_DIR, run as a separate process.
    const std::string program = std::string(PAVONA_BIN_DIR) + "/SifterPNG";
    const std::string photo = dir.file("pics/photo.png");
    writeAll(photo, kPngBytes);
    const std::string ini = dir.file("run.ini");

    ASSERT_TRUE(sifter::WriteBatchSettings(ini, standInSettings(dir)));
    // "notes.txt" is a relative name that does not exist. It is skipped, and the exit code stays
    // 0.
    const testsupport::RunResult ok = testsupport::runProgram(program, {"--run", "--ini", ini, photo, "notes.txt"});
    EXPECT_EQ(ok.exitCode, 0) << ok.standardError;
    const std::string newFile = dir.file("pics/photo_SMROC.png");
    EXPECT_EQ(readAll(newFile), kPngBytes + "MROC");
    // Each step prints a line beginning with the listed file name, a colon and the step name.
    for (const char* step : {"ZOVIR", "pngrewrite", "OptiPNG", "KordoC"})
        EXPECT_NE(ok.standardOutput.find(photo + ": " + step + " "), std::string::npos) << step;
    // After KordoC the file has 23 bytes (8 signature bytes plus "pretend picture") plus 4 marks,
    // so the line must say 27 bytes.
    EXPECT_NE(ok.standardOutput.find(photo + ": KordoC " + std::to_string(kPngBytes.size() + 4) + " bytes "),
              std::string::npos)
        << ok.standardOutput;
    EXPECT_NE(ok.standardOutput.find(" -> " + newFile + "\n"), std::string::npos) << ok.standardOutput;
    EXPECT_NE(ok.standardError.find("Finished."), std::string::npos);

    // A second run with KordoC missing must exit with 1. Since photo_SMROC.png already exists, its
    // new file is photo_SMROC_0.png holding the unmarked copy.
    BatchSettings missing = standInSettings(dir);
    missing.KordocPath = dir.file("bin/gone");
    ASSERT_TRUE(sifter::WriteBatchSettings(ini, missing));
    const testsupport::RunResult stopped = testsupport::runProgram(program, {"--run", "--ini", ini, photo});
    EXPECT_EQ(stopped.exitCode, 1);
    EXPECT_NE(stopped.standardError.find("KordoC is not found, and processing stops."), std::string::npos)
        << stopped.standardError;
    EXPECT_EQ(readAll(dir.file("pics/photo_SMROC_0.png")), kPngBytes);
    EXPECT_FALSE(fs::exists(dir.file("pics/t.png")));
    EXPECT_EQ(readAll(photo), kPngBytes);
}

// ---------------------------------------------------------------- real tools

TEST_F(BatchPipelineTest, RealToolsTurnPhotosIntoIndexedPngBesideThem)
{
    const std::string optipng = "/usr/bin/optipng";
    const std::string pngcheck = "/usr/bin/pngcheck";
    // Skips the test rather than failing when either system tool is absent.
    if (!fs::exists(optipng) || !fs::exists(pngcheck))
        GTEST_SKIP() << "optipng or pngcheck is not installed";
    BatchSettings settings = standInSettings(dir);
    // Overwrites the pngrewrite script with one that exits at once, so that step leaves the file
    // unchanged.
    writeAll(settings.PngrewritePath, "#!/bin/sh\nexit 0\n");  // leaves the file as it is
    // ZOVIR and KordoC are the programs built alongside the test, not scripts.
    settings.ZovirPath = std::string(PAVONA_BIN_DIR) + "/ZOVIR";
    settings.KordocPath = std::string(PAVONA_BIN_DIR) + "/KordoC";
    settings.OptipngPath = optipng;
    settings.OptipngO = 1;
    settings.MakeLog = true;
    // 256 x 256 crops of three Kodak photos.
    std::vector<std::string> photos;
    // The fixture photos are copied into the temp folder, so the run can write beside them without
    // touching the fixtures.
    for (const char* name : {"kodim01_crop.png", "kodim03_crop.png", "kodim23_crop.png"}) {
        const std::string original = testsupport::fixture(std::string("photos/") + name);
        ASSERT_TRUE(testsupport::fixtureFile(original));
        fs::create_directories(dir.file("photos"));
        fs::copy_file(original, dir.file(std::string("photos/") + name));
        photos.push_back(dir.file(std::string("photos/") + name));
    }

    ASSERT_EQ(sifter::RunBatch(snapshot(settings, photos), host), BatchEnd::Finished);

    const std::string log = readAll(dir.file(sifter::kBatchLogFileName));
    for (const std::string& photo : photos) {
        SCOPED_TRACE(photo);
        const std::string original = testsupport::fixture("photos/" + fs::path(photo).filename().string());
        // The photo in the temp folder must still match its fixture after the run.
        EXPECT_EQ(readAll(photo), readAll(original));
        const std::string result = sifter::WithoutExtension(photo) + "_SMROC.png";
        // pngcheck -v must accept the result; its output naming a palette depth shows colour type
        // 3.
        const testsupport::RunResult check = testsupport::runProgram(pngcheck, {"-v", result});
        EXPECT_EQ(check.exitCode, 0) << check.standardOutput;
        // Colour type 3.
        EXPECT_NE(check.standardOutput.find("-bit palette"), std::string::npos) << check.standardOutput;
        // The row's result cell holds the new file's size.
        const std::string cell = "<td>\r\n" + std::to_string(fs::file_size(result)) + " byte<br />";
        // Finds the photo's row by its name, then the new file's name after it. The size cell is
        // searched backwards from that name and must lie after the row start, i.e. inside the same
        // row.
        const std::size_t row = log.find(fs::path(photo).filename().string());
        ASSERT_NE(row, std::string::npos);
        const std::size_t name = log.find(fs::path(result).filename().string(), row);
        ASSERT_NE(name, std::string::npos);
        const std::size_t resultCell = log.rfind(cell, name);
        EXPECT_TRUE(resultCell != std::string::npos && resultCell > row) << cell;
    }
    // No work file is left in the photos folder after a finished run.
    EXPECT_FALSE(fs::exists(dir.file("photos/t.png")));
}

} // namespace
