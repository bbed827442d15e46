// SPDX-License-Identifier: MIT
// The batch run: reserved new files and unique work files, the file loop
// over stand-in tools, checked steps and failed files, the ends of a run,
// runs side by side in one folder, and one run with the real tools.

#include "batch_test_support.h"

#include "common/image/bmp_codec.h"
#include "common/image/rgba_image.h"
#include "common/platform/files.h"
#include "sifter/batch_log.h"
#include "sifter/console_tools.h"
#include "support/fixtures.h"
#include "support/run_program.h"

#include <map>
#include <regex>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace batchtest;

// ---------------------------------------------------------------- names

TEST(BatchNames, StepLettersFollowTheStepOrder)
{
    // Each case names a setting change and the step letters it must give, so one table covers the
    // default, full and sparse step sets.
    const struct {
        const char* name;
        std::function<void(BatchSettings&)> set;
        const char* letters;
    } cases[] = {
        {"defaults", [](BatchSettings&) {}, "MRC"},
        {"all seven",
         [](BatchSettings& s) { s.StepVELAARC = s.StepGLINT = s.StepOptiPNG = s.StepPNGOut = true; }, "VPMROUC"},
        {"gray scale and PNGOut",
         [](BatchSettings& s) {
             // Starts from fresh defaults so only the changes below decide the letters: with
             // ZOVIR, pngrewrite, OptiPNG and KordoC off and GLINT and PNGOut on, the letters are
             // just "PU".
             s = BatchSettings{};
             s.StepZOVIR = s.StepPngrewrite = s.StepOptiPNG = s.StepKordoC = false;
             s.StepGLINT = s.StepPNGOut = true;
         },
         "PU"},
    };
    // Every case starts from a default BatchSettings, so one case's changes never carry into the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchSettings s;
        c.set(s);
        // The expected letters show the fixed order V, P, M, R, O, U, C whatever order the flags
        // were set in: with all seven on, the result is "VPMROUC".
        EXPECT_EQ(sifter::StepLetters(s), c.letters);
    }
}

// Each case names a listed file and the new file it must end up as, once a work file is made for
// it and then published.
TEST(BatchNames, PublishedNewFilesNeverTakeAnExistingNameAndWorkFilesAreHidden)
{
    // The three taken names below each block a different case: a file, a folder and a link that
    // points nowhere all count as a name in use.
    TempDir dir;
    writeAll(dir.file("photo_SMROC.png"), "taken");
    writeAll(dir.file("out/photo.png"), "taken");
    fs::create_directories(dir.file("dir_SMROC.png"));  // a folder is taken too
    fs::create_symlink(dir.file("nowhere"), dir.file("link_SMROC.png"));  // and a dangling link
    BatchSettings defaults;
    defaults.StepOptiPNG = true;  // ZOVIR, pngrewrite, OptiPNG and KordoC: "SMROC"

    // A case holds the listed path, whether folder mode is on, the target folder, and the full
    // path expected after publishing.
    const struct {
        const char* name;
        std::string listed;
        bool folderMode;
        std::string folder;
        std::string newFile;
    } cases[] = {
        {"beside, free", dir.file("free.jpg"), false, "", dir.file("free_SMROC.png")},
        {"beside, taken", dir.file("photo.png"), false, "", dir.file("photo_SMROC_0.png")},
        {"beside, a folder of that name", dir.file("dir.png"), false, "", dir.file("dir_SMROC_0.png")},
        {"beside, a dangling link", dir.file("link.png"), false, "", dir.file("link_SMROC_0.png")},
        {"upper-case extension", dir.file("up.PNG"), false, "", dir.file("up_SMROC.png")},
        {"dots in the folder only", dir.file("a.b/name"), false, "", dir.file("a.b/name_SMROC.png")},
        {"folder mode, taken", dir.file("x/photo.bmp"), true, dir.file("out"), dir.file("out/photo_0.png")},
        {"folder mode, trailing slash", dir.file("x/pic.png"), true, dir.file("out") + "/", dir.file("out/pic.png")},
        {"folder mode, listed t.png", dir.file("x/t.png"), true, dir.file("out"), dir.file("out/t.png")},
    };
    // The work file is created beside the new name, so the a.b folder must exist first; a missing
    // folder makes CreateWorkFile fail, as checked at the end.
    fs::create_directories(dir.file("a.b"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Beside the listed file the name gains "_SMROC" and a lower-case ".png"; in folder mode
        // it keeps the plain base name inside the given folder.
        const std::string name = sifter::NewFileBaseNameFor(c.listed, defaults, c.folderMode, c.folder);
        const auto work = sifter::CreateWorkFile(name);
        ASSERT_TRUE(work.ok());
        // The work file sits in the same folder as the final name, so publishing it never has to
        // cross folders.
        EXPECT_EQ(fs::path(work.value()).parent_path(), fs::path(c.newFile).parent_path());
        // Work files are hidden dot names that carry this process's id and six further characters,
        // which is what lets stale ones be matched to a process later.
        EXPECT_TRUE(std::regex_match(fs::path(work.value()).filename().string(),
                                     std::regex("\\.pv-" + std::to_string(::getpid()) + "-.{6}\\.png")));
        EXPECT_TRUE(common::isWorkFileName(fs::path(work.value()).filename().string()));
        // The case name is written as the content so each published file can be traced back to its
        // own case.
        writeAll(work.value(), c.name);
        // Nothing under the new name until it is published whole.
        EXPECT_FALSE(fs::exists(c.newFile));
        // Publishing picks the first free name: "photo_SMROC.png" is taken, so the "beside, taken"
        // case gets "photo_SMROC_0.png".
        const auto published = sifter::PublishNewFile(work.value(), name);
        ASSERT_TRUE(published.ok()) << published.error().message;
        EXPECT_EQ(published.value(), c.newFile);
        EXPECT_EQ(readAll(c.newFile), c.name);
        // After a successful publish the work file no longer exists under its own name.
        EXPECT_FALSE(fs::exists(work.value()));
    }
    // The file that blocked a name keeps its bytes: publishing never writes over something already
    // there.
    EXPECT_EQ(readAll(dir.file("photo_SMROC.png")), "taken");
    // Both creation and publication report failure rather than creating missing folders.
    EXPECT_FALSE(sifter::CreateWorkFile(dir.file("no/such/folder/x.png")).ok());
    writeAll(dir.file("w.png"), "w");
    EXPECT_FALSE(sifter::PublishNewFile(dir.file("w.png"), dir.file("no/such/folder/x.png")).ok());
}

// Sixteen threads race to publish under one name; each must get its own name and keep its own
// bytes.
TEST(BatchNames, ConcurrentPublicationsOfOneNameAllDiffer)
{
    TempDir dir;
    // Each thread writes only its own slot, so the vector needs no lock; an empty slot means that
    // thread's create or publish failed.
    std::vector<std::string> names(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < names.size(); ++i)
        threads.emplace_back([&, i] {
            const auto work = sifter::CreateWorkFile(dir.file("same_SMROC.png"));
            if (!work)
                return;
            writeAll(work.value(), std::to_string(i));
            const auto published = sifter::PublishNewFile(work.value(), dir.file("same_SMROC.png"));
            names[i] = published.ok() ? published.value() : std::string();
        });
    for (std::thread& t : threads)
        t.join();
    // Sixteen distinct non-empty names mean no two publications took the same name and none
    // failed.
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    EXPECT_EQ(distinct.count(std::string()), 0u);
    // Each file still holds the index its thread wrote, so no publication replaced another's
    // content.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(readAll(names[i]), std::to_string(i));
    // Exactly sixteen entries in the folder means every work file was consumed by its publication.
    EXPECT_EQ(namesIn(dir.dir()).size(), names.size());  // no work file left
}

// Work files whose process is gone are removed; a running process's are
// not, nor files that only look alike.
TEST(BatchNames, StaleWorkFilesOfEndedRunsAreRemoved)
{
    // A forked child that exits at once and is reaped gives a process id known to belong to an
    // ended run.
    TempDir dir;
    pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    // Two work names for the ended run, one with ".png" and one without, show the extension plays
    // no part in the cleanup.
    const std::string gone = ".pv-" + std::to_string(ended) + "-abcdef.png";
    const std::string goneTemp = ".pv-" + std::to_string(ended) + "-ghijkl";
    const std::string mine = ".pv-" + std::to_string(::getpid()) + "-abcdef.png";
    // Process 1 stands for a run still alive, so its file must stay even though it is not this
    // process.
    const std::string living = ".pv-1-abcdef.png";  // init runs for ever
    for (const std::string& name : {gone, goneTemp, mine, living, std::string(".pv-x-abcdef.png"),
                                    std::string("photo.png")})
        writeAll(dir.file(name), "x");
    // Only the two names of the ended process are removed; the name with "x" in place of an id is
    // not a work file at all.
    EXPECT_EQ(common::removeStaleWorkFiles(dir.dir()), 2);
    const std::vector<std::string> left = namesIn(dir.dir());
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
              (std::set<std::string>{mine, ".pv-x-abcdef.png", living, "photo.png"}));
}

// ---------------------------------------------------------------- the loop

TEST_F(BatchPipelineTest, ListedPngBecomesMarkedNewFileThroughEveryStepInOrder)
{
    // The upper-case ".PNG" is listed on purpose: the new file is still named with a lower-case
    // ".png".
    const std::string photo = dir.file("pics/photo.PNG");
    writeAll(photo, kPngBytes);
    // An earlier result already holds the plain new name, so this run must publish under
    // "photo_SMROC_0.png".
    writeAll(dir.file("pics/photo_SMROC.png"), "an earlier result");

    const sifter::BatchResult result = sifter::RunBatch(snapshot(standInSettings(dir), {photo}), host);
    EXPECT_EQ(result.end, BatchEnd::Finished);
    EXPECT_EQ(result.made, 1u);

    // Copied byte for byte, then marked by each tool in step order.
    EXPECT_EQ(readAll(dir.file("bin/ZOVIR.seen")), kPngBytes);
    EXPECT_EQ(readAll(dir.file("pics/photo_SMROC_0.png")), kPngBytes + "MROC");
    EXPECT_EQ(readAll(dir.file("pics/photo_SMROC.png")), "an earlier result");
    EXPECT_EQ(readAll(photo), kPngBytes);
    // Only the listed file, the earlier result and the new file remain: no work file is left in
    // the folder.
    EXPECT_EQ(namesIn(dir.file("pics")),
              (std::vector<std::string>{"photo.PNG", "photo_SMROC.png", "photo_SMROC_0.png"}));
    // VELA_ARC and PNGOut are off in these settings, so they are never started and leave no
    // argument record.
    EXPECT_FALSE(fs::exists(dir.file("bin/VELA_ARC.args")));
    EXPECT_FALSE(fs::exists(dir.file("bin/pngout.args")));

    // The work path is taken from what ZOVIR was given, so the argument checks below can compare
    // against it.
    const std::string work = workFileOf(dir, "ZOVIR");
    EXPECT_EQ(fs::path(work).parent_path(), fs::path(dir.file("pics")));
    // Each argument lands on its own line; ZOVIR gets the work file as both input and output, then
    // its options.
    EXPECT_EQ(args("ZOVIR"),
              work + "\n" + work + "\n-P256\n-W0\n-D2\n-L8\n-Y10\n-C10\n-G10\n-O8\n-I8\n-A0\n-R1\n-B1\n--\n");
    EXPECT_EQ(args("pngrewrite"), work + "\n" + work + "\n--\n");
    // optipng gets its option and the work file only once, since it rewrites the file in place.
    EXPECT_EQ(args("optipng"), "-i0\n" + work + "\n--\n");
    EXPECT_EQ(args("KordoC"), work + "\n" + work + "\n--\n");
    EXPECT_EQ(host.texts(), std::vector<std::string>{"Finished."});
    EXPECT_EQ(host.messages[0].caption, "Finish");
    // The new file has the mode of any new file, not the work file's 0600.
    EXPECT_NE(fs::status(dir.file("pics/photo_SMROC_0.png")).permissions() & fs::perms::owner_read, fs::perms::none);
    EXPECT_NE(fs::status(dir.file("pics/photo_SMROC_0.png")).permissions() & fs::perms::others_read,
              fs::perms::none);
}

// Three listed files from three folders are gathered into one output folder, two of them with the
// same base name.
TEST_F(BatchPipelineTest, NewFileFolderModeGathersTheNewFilesThere)
{
    const std::string a = dir.file("a/photo.png");
    const std::string b = dir.file("b/photo.png");
    const std::string t = dir.file("c/t.png");
    writeAll(a, smallPng(1));
    writeAll(b, smallPng(2));
    writeAll(t, smallPng(3));
    fs::create_directories(dir.file("out"));
    BatchSettings settings = standInSettings(dir);
    // Even with this set, the listed files keep their bytes, as the checks at the end require.
    settings.OriginalFileRename = true;
    BatchSnapshot run = snapshot(settings, {a, b, t});
    // Setting the new-file folder turns on folder mode, where names carry no step letters.
    run.newFileFolder = dir.file("out");

    EXPECT_EQ(sifter::RunBatch(run, host).end, BatchEnd::Finished);

    // The first listed photo.png takes the plain name and the second gets "_0", so list order
    // decides who wins the free name.
    EXPECT_EQ(readAll(dir.file("out/photo.png")), smallPng(1) + "MROC");
    EXPECT_EQ(readAll(dir.file("out/photo_0.png")), smallPng(2) + "MROC");
    EXPECT_EQ(readAll(dir.file("out/t.png")), smallPng(3) + "MROC");
    EXPECT_EQ(namesIn(dir.file("out")), (std::vector<std::string>{"photo.png", "photo_0.png", "t.png"}));
    EXPECT_EQ(readAll(a), smallPng(1));
    EXPECT_EQ(readAll(t), smallPng(3));
}

TEST_F(BatchPipelineTest, DecodedFormatsReachTheStepsAsPng)
{
    // A 5 by 3 image with 8 bits per pixel and one set pixel, written as a BMP with an upper-case
    // extension.
    common::TNkDIB image(5, 3, 8);
    image.setPixel(2, 1, 7);
    const std::string bmp = dir.file("pics/paint.BMP");
    fs::create_directories(dir.file("pics"));
    ASSERT_TRUE(common::writeBmpFile(image, bmp));
    const std::string before = readAll(bmp);

    // The BMP must be decoded and written as a PNG before the first step sees it.
    EXPECT_EQ(sifter::RunBatch(snapshot(standInSettings(dir), {bmp}), host).end, BatchEnd::Finished);

    common::TPNGObject seen;
    // The file ZOVIR received is a real PNG of the same size and palette colour type as the BMP.
    ASSERT_TRUE(seen.loadFromFile(dir.file("bin/ZOVIR.seen")));
    EXPECT_EQ(seen.width(), 5);
    EXPECT_EQ(seen.height(), 3);
    EXPECT_EQ(seen.header().colorType, common::TPNGObject::kColorPalette);
    // The new file is the PNG ZOVIR was given plus the four letters, so no step saw the BMP bytes.
    EXPECT_EQ(readAll(dir.file("pics/paint_SMROC.png")), readAll(dir.file("bin/ZOVIR.seen")) + "MROC");
    // The listed BMP itself is left as it was.
    EXPECT_EQ(readAll(bmp), before);
}

// Shell text that a stand-in runs on its first call only (the listed file
// before the good one).
std::string firstCallOnly(const std::string& text)
{
    // The marker file sits beside the script, named from "$0", so the text runs on the first call
    // and every later call skips it; with the failing file listed first, only it fails.
    return "if [ ! -e \"$0.once\" ]; then touch \"$0.once\"; " + text + "; fi";
}

// Broken inputs and failing tools: the file is named with its reason, gets
// no new file, leaves nothing behind, and the good file after it is done.
TEST_F(BatchPipelineTest, FailedFilesAreNamedWithTheirReasonAndTheRestIsDone)
{
    // Each case makes a listed file that must fail, may change a tool, and gives a part of the
    // expected reason.
    const struct {
        const char* name;
        std::function<std::string(const TempDir&)> listed;     // makes the listed file
        std::function<void(const TempDir&, BatchSettings&)> tools;  // changes a tool
        const char* reason;                                     // a part of the reason
    } cases[] = {
        {"empty file", [](const TempDir& d) { writeAll(d.file("pics/empty.png"), ""); return d.file("pics/empty.png"); },
         nullptr, "not a readable PNG"},
        {"text named .png",
         [](const TempDir& d) { writeAll(d.file("pics/text.png"), "just words"); return d.file("pics/text.png"); },
         nullptr, "not a readable PNG"},
        {"truncated PNG",
         [](const TempDir& d) {
             writeAll(d.file("pics/cut.png"), kPngBytes.substr(0, kPngBytes.size() / 2));
             return d.file("pics/cut.png");
         },
         nullptr, "not a readable PNG"},
        {"missing", [](const TempDir& d) { return d.file("pics/gone.png"); }, nullptr, "no such file"},
        {"broken JPEG",
         [](const TempDir& d) { writeAll(d.file("pics/bad.jpg"), "not a JPEG"); return d.file("pics/bad.jpg"); },
         nullptr, "cannot decode"},
        {"no reader", [](const TempDir& d) { writeAll(d.file("pics/notes.dib"), "x"); return d.file("pics/notes.dib"); },
         nullptr, "no reader"},
        {"a tool exits 1",
         [](const TempDir& d) { writeAll(d.file("pics/a.png"), kPngBytes); return d.file("pics/a.png"); },
         [](const TempDir& d, BatchSettings& s) {
             // pngrewrite fails with status 1 and a message on standard error only for the first
             // file; the reason must carry both the status and that message.
             writeStandIn(d.file("bin/pngrewrite"), "R", false,
                          firstCallOnly("echo 'pngrewrite: out of luck' >&2; exit 1"));
             (void)s;
         },
         "pngrewrite exited with status 1: pngrewrite: out of luck"},
        {"a tool killed by a signal",
         [](const TempDir& d) { writeAll(d.file("pics/k.png"), kPngBytes); return d.file("pics/k.png"); },
         [](const TempDir& d, BatchSettings&) {
             // The shell kills itself with signal 9, so ZOVIR ends by signal rather than with an
             // exit status.
             writeStandIn(d.file("bin/ZOVIR"), "M", false, firstCallOnly("kill -9 $$"));
         },
         "ZOVIR was ended by signal 9"},
        {"a tool writes a broken PNG",
         [](const TempDir& d) { writeAll(d.file("pics/w.png"), kPngBytes); return d.file("pics/w.png"); },
         [](const TempDir& d, BatchSettings&) {
             // KordoC exits normally but leaves text in the work file, which the check after the
             // step must catch.
             writeStandIn(d.file("bin/KordoC"), "C", false, firstCallOnly("printf broken > \"$work\""));
         },
         "KordoC left a file that is not a readable PNG"},
        {"a tool that cannot start",
         [](const TempDir& d) { writeAll(d.file("pics/n.png"), kPngBytes); return d.file("pics/n.png"); },
         [](const TempDir& d, BatchSettings&) {
             // optipng's interpreter is missing at its first call; pngrewrite
             // puts one in place at its second (for the good file).
             const std::string shell = d.file("bin/optipng-shell");
             // optipng is written normally, then its first line is replaced so its interpreter is
             // a path that does not exist yet.
             writeStandIn(d.file("bin/optipng"), "O", true);
             std::string script = readAll(d.file("bin/optipng"));
             script.replace(0, script.find('\n'), "#!" + shell);
             writeAll(d.file("bin/optipng"), script);
             // pngrewrite runs before optipng in each file, so on its second call (the good file)
             // it copies a shell to that path in time for optipng's second start.
             writeStandIn(d.file("bin/pngrewrite"), "R", false,
                          "if [ -e \"$0.once\" ]; then cp /bin/sh '" + shell + "'; fi; touch \"$0.once\"");
         },
         "optipng could not be started"},
    };
    // Each case gets its own folder, so tool changes and markers from one case never reach
    // another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        BatchSettings settings = standInSettings(d);
        // The log is turned on so each case can also check the failed row it writes.
        settings.MakeLog = true;
        const std::string listed = c.listed(d);
        if (c.tools)
            c.tools(d, settings);
        const std::string good = d.file("pics/zz_good.png");
        writeAll(good, kPngBytes);
        // The folder's names are taken after both files exist, so the only allowed change is the
        // good file's new file.
        const std::set<std::string> before = [&] {
            auto names = namesIn(d.file("pics"));
            return std::set<std::string>(names.begin(), names.end());
        }();
        // A missing listed file has no bytes to compare, so it is stored as empty and the check
        // below is skipped.
        const std::string original = fs::exists(listed) ? readAll(listed) : std::string();
        ScriptedHost h;
        BatchSnapshot run;
        run.settings = settings;
        run.files = {listed, good};
        // The program folder is the case folder, which is where the log is read from below.
        run.programDir = d.dir();

        const sifter::BatchResult result = sifter::RunBatch(run, h);

        // A failed file does not end the run: it still finishes, with one file made and one
        // failure.
        EXPECT_EQ(result.end, BatchEnd::Finished);
        EXPECT_EQ(result.made, 1u);
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].listedPath, listed);
        // The reason only has to contain the case's text, so it may add detail such as the path.
        EXPECT_NE(result.failures[0].reason.find(c.reason), std::string::npos) << result.failures[0].reason;
        ASSERT_EQ(h.failures.size(), 1u);
        // The host is told the same reason the result carries.
        EXPECT_EQ(h.failures[0].reason, result.failures[0].reason);
        // Only the good file's new file was added; the listed file is as it was.
        std::set<std::string> after;
        for (const std::string& n : namesIn(d.file("pics")))
            after.insert(n);
        std::set<std::string> expected = before;
        expected.insert("zz_good_SMROC.png");
        // The listed file gets no new file and no work file is left, whatever step it failed at.
        EXPECT_EQ(after, expected);
        EXPECT_EQ(readAll(good + "").size(), kPngBytes.size());
        EXPECT_EQ(readAll(d.file("pics/zz_good_SMROC.png")), kPngBytes + "MROC");
        // An empty original covers both the missing file and the empty one; neither has content to
        // compare.
        if (!original.empty()) {
            EXPECT_EQ(readAll(listed), original);
        }
        // The log has a row that says what failed; the end-of-run box names it.
        const std::string log = readAll(d.file(sifter::kBatchLogFileName));
        // The row is found by the "failed: " text and by the listed file's name.
        EXPECT_NE(log.find("failed: "), std::string::npos);
        EXPECT_NE(log.find(fs::path(listed).filename().string()), std::string::npos);
        ASSERT_FALSE(h.messages.empty());
        // The first box lists failed files by name after a count line.
        EXPECT_NE(h.messages[0].text.find("1 file failed:\n" + fs::path(listed).filename().string()),
                  std::string::npos)
            << h.messages[0].text;
    }
}

// pngout exiting with status 2 means it could not make the file smaller, which is not a failure.
TEST_F(BatchPipelineTest, PngoutsNotSmallerStatusKeepsTheFile)
{
    const std::string photo = dir.file("pics/photo.png");
    writeAll(photo, kPngBytes);
    BatchSettings settings = standInSettings(dir);
    settings.StepPNGOut = true;
    writeStandIn(dir.file("bin/pngout"), "", false, "exit 2");

    const sifter::BatchResult result = sifter::RunBatch(snapshot(settings, {photo}), host);

    EXPECT_EQ(result.end, BatchEnd::Finished);
    EXPECT_TRUE(result.failures.empty());
    // The name still carries "U" for the PNGOut step, but the bytes end in "MROC" because pngout
    // left the file alone.
    EXPECT_EQ(readAll(dir.file("pics/photo_SMROUC.png")), kPngBytes + "MROC");
}

// The first file reaches optipng, whose path does not exist; the run stops there and the second
// file is never started.
TEST_F(BatchPipelineTest, MissingToolStopsTheRunNamingThePathAndLeavesNothingOfItsFile)
{
    const std::string first = dir.file("pics/one.png");
    const std::string second = dir.file("pics/two.png");
    writeAll(first, smallPng(1));
    writeAll(second, smallPng(2));
    BatchSettings settings = standInSettings(dir);
    settings.OptipngPath = dir.file("bin/no-such-optipng");
    settings.OptipngSysFolder = true;  // the full path is checked all the same
    settings.MakeLog = true;
    // Answering Yes to the log question lets the test see which log would be opened.
    host.viewAnswer = PromptAnswer::Yes;

    // A missing tool ends the run with its own result rather than a failed file.
    EXPECT_EQ(sifter::RunBatch(snapshot(settings, {first, second}), host).end, BatchEnd::MissingTool);

    ASSERT_FALSE(host.messages.empty());
    // The message names the tool and the exact path that was looked for.
    EXPECT_EQ(host.messages[0].text,
              "optipng is not found, and processing stops.\n(looked for " + dir.file("bin/no-such-optipng") + ")");
    EXPECT_EQ(host.messages[0].caption, "optipng not found");
    EXPECT_EQ(host.messages[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(host.messages[0].icon, JobMessageIcon::Exclamation);
    // The first file's work file is gone and no new file was published for it.
    EXPECT_EQ(namesIn(dir.file("pics")), (std::vector<std::string>{"one.png", "two.png"}));
    // KordoC comes after optipng in the step order, so it never ran.
    EXPECT_FALSE(fs::exists(dir.file("bin/KordoC.args")));
    EXPECT_EQ(readAll(first), smallPng(1));
    // The log of a run cut short by a missing tool is still saved, its row
    // closed.
    const std::string log = readAll(dir.file(sifter::kBatchLogFileName));
    // The first file has a row in the log; the second, never started, has none.
    EXPECT_NE(log.find("one.png"), std::string::npos);
    EXPECT_EQ(log.find("two.png"), std::string::npos);
    // The unfinished row is closed and the table ended, so the saved log is still well formed.
    EXPECT_NE(log.find("</tr>\r\n</table>"), std::string::npos);
    // The one file viewed is the log path, offered by the last box below.
    EXPECT_EQ(host.viewed, std::vector<std::string>{dir.file(sifter::kBatchLogFileName)});
    // The question names where the log is.
    EXPECT_EQ(host.messages.back().text, "Finished. View a log ?\n\n" + dir.file(sifter::kBatchLogFileName));
    EXPECT_EQ(host.messages.back().buttons, PromptButtons::YesNo);
}

// Three files; a stop is asked for part way through the second, which must leave nothing of it and
// never start the third.
TEST_F(BatchPipelineTest, StopAfterAStepLeavesNothingOfTheFileAndWritesTheLogSoFar)
{
    const std::string first = dir.file("pics/one.png");
    const std::string second = dir.file("pics/two.png");
    const std::string third = dir.file("pics/three.png");
    writeAll(first, smallPng(1));
    writeAll(second, smallPng(2));
    writeAll(third, smallPng(3));
    // An earlier run's log lies where this run's log goes and must be replaced by this run's rows.
    writeAll(dir.file(sifter::kBatchLogFileName), "the last run's log");
    BatchSettings settings = standInSettings(dir);
    settings.MakeLog = true;
    // STOP pressed while the second file's ZOVIR runs: the flag is seen once
    // it has ended.
    int reports = 0;
    // The sixth report sets the stop flag; the count is what places it inside the second file's
    // steps.
    host.onReport = [&](const sifter::BatchStepReport&) {
        if (++reports == 6)
            host.stop = true;
    };

    EXPECT_EQ(sifter::RunBatch(snapshot(settings, {first, second, third}), host).end, BatchEnd::Stopped);

    // The first file, done before the stop, keeps its whole new file.
    EXPECT_EQ(readAll(dir.file("pics/one_SMROC.png")), smallPng(1) + "MROC");
    // The second file leaves no work or new file and the third is untouched.
    EXPECT_EQ(namesIn(dir.file("pics")),
              (std::vector<std::string>{"one.png", "one_SMROC.png", "three.png", "two.png"}));
    const std::string log = readAll(dir.file(sifter::kBatchLogFileName));
    EXPECT_NE(log.find("one_SMROC.png"), std::string::npos);
    // The log so far is written out to its end, with the first file's row.
    EXPECT_NE(log.find("</html>"), std::string::npos);
    // One end box says what the stop left and still offers the log.
    EXPECT_EQ(host.texts(), std::vector<std::string>{"Stopped.\n\n1 of 3 files done, 0 failed, 1 stopped part way, "
                                                     "1 not started.\n\nView the log of the run so far?\n" +
                                                     dir.file(sifter::kBatchLogFileName)});
}

// A log that is not written is never offered, not even an earlier run's
// log lying where this one should be: the error, then the end box alone.
TEST_F(BatchPipelineTest, ALogNotWrittenIsNotOfferedAndFailsTheRun)
{
    // The log cannot be written, either because saving fails or because there is no folder for it.
    const std::string photo = dir.file("pics/photo.png");
    writeAll(photo, smallPng(1));
    // An earlier log is placed at the log path to show it is never offered or replaced in its
    // place.
    writeAll(dir.file(sifter::kBatchLogFileName), "the last run's log");
    BatchSettings settings = standInSettings(dir);
    settings.MakeLog = true;
    const struct {
        const char* name;
        bool noLogFolder;
        std::string error;
    } cases[] = {
        {"the write fails", false, "log-writing error: disk full"},
        {"no folder for the log", true, sifter::kNoLogFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHost own;
        own.viewAnswer = PromptAnswer::Yes;
        // Every case host is set to fail the save with this error; the no-folder case ends before
        // saving, so it reports kNoLogFolder instead.
        own.saveLogError = common::makeError(common::ErrorCode::IoError, "log-writing error: disk full");
        BatchSnapshot s = snapshot(settings, {photo});
        s.noLogFolder = c.noLogFolder;
        // Both cases answer Yes to viewing, so an empty viewed list shows no question was asked.
        const sifter::BatchResult result = sifter::RunBatch(s, own);
        EXPECT_TRUE(result.logFailed);
        // The log error comes first and then the plain end box, with no question about a log.
        EXPECT_EQ(own.texts(), (std::vector<std::string>{c.error, "Finished."}));
        EXPECT_TRUE(own.viewed.empty());
        EXPECT_EQ(readAll(dir.file(sifter::kBatchLogFileName)), "the last run's log");
    }
}

TEST_F(BatchPipelineTest, PathsWithBlanksQuotesAndNonAsciiLettersArriveIntact)
{
    // The folder name holds blanks, double quotes and non-ASCII bytes; the photo name adds a blank
    // and more of them.
    const std::string folder = dir.file("Fotos \"alt\" und \xC3\xA4lter \xE5\x86\x99\xE7\x9C\x9F");
    const std::string photo = folder + "/Sch\xC3\xB6n 1.png";
    writeAll(photo, kPngBytes);
    // The tools live in a folder with a blank in its name too.
    BatchSettings settings = standInSettings(dir, "tools with blanks/");
    // The quotes group "x y" into one argument, so pngrewrite gets "-q" and "x y" as two arguments
    // with the quotes removed.
    settings.PngrewriteOption = "-q \"x y\"";

    EXPECT_EQ(sifter::RunBatch(snapshot(settings, {photo}), host).end, BatchEnd::Finished);

    const std::string kordoc = readAll(dir.file("tools with blanks/KordoC.args"));
    // The first recorded argument is the work file, whose folder must be the listed file's own
    // folder.
    const std::string work = kordoc.substr(0, kordoc.find('\n'));
    EXPECT_EQ(fs::path(work).parent_path(), fs::path(folder));
    EXPECT_EQ(kordoc, work + "\n" + work + "\n--\n");
    EXPECT_EQ(readAll(dir.file("tools with blanks/pngrewrite.args")), work + "\n" + work + "\n-q\nx y\n--\n");
    // The new file keeps the listed name and folder byte for byte, with the suffix added.
    EXPECT_EQ(readAll(folder + "/Sch\xC3\xB6n 1_SMROC.png"), kPngBytes + "MROC");
    EXPECT_EQ(readAll(photo), kPngBytes);
}

// Each case sets one value out of range; the run must end with its message before any tool starts
// or any file is written.
TEST_F(BatchPipelineTest, SettingsOutOfRangeEndTheRunWithTheirMessage)
{
    const std::string photo = dir.file("pics/photo.png");
    writeAll(photo, kPngBytes);
    const struct {
        const char* name;
        // The change to apply, how the run must end, and every text the host must show.
        std::function<void(BatchSettings&)> set;
        BatchEnd end;
        std::vector<std::string> messages;
    } cases[] = {
        {"tool backup", [](BatchSettings& s) { s.OptipngK = true; }, BatchEnd::BadSettings,
         {"Bad Sifter2.ini error. Delete Sifter2.ini."}},
        {"console window", [](BatchSettings& s) { s.ConsoleWindow = 4; }, BatchEnd::BadSettings,
         {"Start up info error. Close this programs, and delete SifterPNG2.ini"}},
        {"console priority", [](BatchSettings& s) { s.ConsolePriority9x = -1; }, BatchEnd::BadSettings,
         {"Console Priority error. Close this programs, and delete SifterPNG2.ini"}},
        {"size mode",
         [](BatchSettings& s) {
             s.StepVELAARC = true;
             s.VelaArcXYMode = 5;
         },
         BatchEnd::Error, {"VELA_ARC width height mode error", "Finished."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tool folder per case keeps argument records from one case out of the next.
        TempDir toolDir;
        BatchSettings settings = standInSettings(toolDir);
        c.set(settings);
        ScriptedHost caseHost;

        EXPECT_EQ(sifter::RunBatch(snapshot(settings, {photo}), caseHost).end, c.end);

        // The host shows exactly the listed texts: the settings errors get no end box, the size
        // mode error gets "Finished." after it.
        EXPECT_EQ(caseHost.texts(), c.messages);
        // The listed folder still holds only the photo, so no work or new file was made.
        EXPECT_EQ(namesIn(dir.file("pics")), std::vector<std::string>{"photo.png"});
        EXPECT_FALSE(fs::exists(toolDir.file("bin/ZOVIR.args")));
        EXPECT_FALSE(fs::exists(toolDir.file("bin/VELA_ARC.args")));
        EXPECT_EQ(readAll(photo), kPngBytes);
    }
}

// Runs side by side in one folder (two windows, a window and a script,
// xargs -P) over different photos, and over the same photo: every new file
// holds its own source, and nothing else is left.
// The log without its clock: the start time and every "<n> ms".
std::string logWithoutTimes(const std::string& log)
{
    // Both times in the log vary between runs: each "<n> ms" becomes "ms" and the title loses its
    // start time, so two logs can be compared.
    return std::regex_replace(std::regex_replace(log, std::regex("[0-9]+ ms"), "ms"),
                              std::regex("SifterPNG Log - [0-9/: ]+"), "SifterPNG Log");
}

// The same eight-file list is run once a file at a time and once three at a time; reports, log and
// new files must all match.
TEST_F(BatchPipelineTest, FilesAtOnceGiveTheSameFilesReportsAndLogInListOrder)
{
    // Good files, a broken one and a missing one, in two equal folders: one
    // run a file at a time, one three at a time.
    const auto list = [&](const std::string& folder) {
        // f2 holds text, not a PNG, and f5 is never written; the other six are small valid PNGs.
        std::vector<std::string> files;
        for (int i = 0; i < 8; ++i) {
            files.push_back(dir.file(folder + "/f" + std::to_string(i) + ".png"));
            if (i == 2)
                writeAll(files.back(), "not a png");
            else if (i != 5)
                writeAll(files.back(), smallPng(i));
        }
        return files;
    };
    BatchSettings settings = standInSettings(dir);
    settings.MakeLog = true;
    struct Outcome {
        std::vector<std::string> events;
        std::string log;
        std::map<std::string, std::string> newFiles;
        sifter::BatchResult result;
    };
    // A run gets its own folder and log path; its result, reports, log and folder contents are
    // collected for comparison.
    const auto run = [&](const std::string& folder, unsigned jobs) {
        ScriptedHost own;
        BatchSnapshot s = snapshot(settings, list(folder));
        s.jobs = jobs;
        s.logPath = dir.file(folder + ".htm");
        Outcome o;
        o.result = sifter::RunBatch(s, own);
        o.events = own.events;
        // The same rows but for the folder each list lives in.
        o.log = std::regex_replace(logWithoutTimes(readAll(s.logPath)), std::regex(dir.file(folder) + "/"), "");
        // The run's total time also differs between runs and is cut out.
        o.log = std::regex_replace(o.log, std::regex("took [0-9:]+"), "took");
        for (const std::string& name : namesIn(dir.file(folder)))
            o.newFiles[name] = readAll(dir.file(folder + "/" + name));
        return o;
    };
    const Outcome one = run("one", 1);
    const Outcome three = run("three", 3);
    // Equal report lists show reports come in list order even when three files run at once.
    EXPECT_EQ(three.events, one.events);
    EXPECT_EQ(three.log, one.log);
    EXPECT_EQ(three.newFiles, one.newFiles);
    // Six good files are made and the text file and the missing file fail, with the run still
    // finishing.
    EXPECT_EQ(three.result.made, 6u);
    EXPECT_EQ(three.result.failures.size(), 2u);
    EXPECT_EQ(three.result.end, sifter::BatchEnd::Finished);
    // Forty reports: eight done reports, five for each of the six made files, and two more.
    ASSERT_EQ(one.events.size(), 8u + 6u * 5u + 2u);  // a done per file, 4 steps and a result per made file
    // The last report is for f7, made with its bytes plus the four appended letters, so its size
    // is smallPng(7).size() + 4.
    EXPECT_EQ(one.events.back(), "done 7 f7.png made f7_SMROC.png " + std::to_string(smallPng(7).size() + 4));
    EXPECT_EQ(one.newFiles.at("f3_SMROC.png"), smallPng(3) + "MROC");
}

// Twelve files with two at a time: a stop asked at the first step start must let files under way
// end whole and start no more.
TEST_F(BatchPipelineTest, StopWithFilesAtOnceFinishesWhatIsUnderWayAndTakesNoMore)
{
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        files.push_back(dir.file("pics/p" + std::to_string(i) + ".png"));
        writeAll(files.back(), smallPng(i));
    }
    // The stop flag is set at every step start, so it is seen from the first start onward.
    host.onStart = [&](const sifter::BatchStepStart&) { host.stop = true; };
    BatchSnapshot s = snapshot(standInSettings(dir), files);
    s.jobs = 2;
    const sifter::BatchResult result = sifter::RunBatch(s, host);
    EXPECT_EQ(result.end, sifter::BatchEnd::Stopped);
    // At least one file was never made, since the stop came long before the list ended.
    EXPECT_LT(result.made, files.size());
    // Every new file there is whole and reported; no work file is left.
    std::size_t made = 0;
    // Any new file that exists must hold its listed bytes plus all four letters, never a part-done
    // file.
    for (int i = 0; i < 12; ++i) {
        const std::string made_ = dir.file("pics/p" + std::to_string(i) + "_SMROC.png");
        if (fs::exists(made_)) {
            ++made;
            EXPECT_EQ(readAll(made_), smallPng(i) + "MROC");
        }
    }
    EXPECT_EQ(made, result.made);
    // Each new file made also has a done report for it.
    EXPECT_EQ(host.done.size(), result.made);
    // The folder holds the twelve listed files and the new ones only, so no work file is left.
    EXPECT_EQ(namesIn(dir.file("pics")).size(), 12 + made);
}

// Runs a listed PNG and a BMP once with keep-smaller on and once with it off.
TEST_F(BatchPipelineTest, KeepSmallerGivesAListedPngItsOwnBytesWhenTheResultIsBigger)
{
    // The stand-in tools only ever add bytes.
    const std::string png = dir.file("pics/a.png");
    const std::string bmp = dir.file("pics/b.bmp");
    writeAll(png, smallPng(1));
    common::TNkDIB image(3, 2, 24);
    // A 3 by 2, 24-bit BMP is listed beside the PNG; it has no PNG bytes of its own to keep.
    ASSERT_TRUE(common::writeBmpFile(image, bmp).ok());
    BatchSettings settings = standInSettings(dir);
    settings.MakeLog = true;
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        ScriptedHost own;
        BatchSnapshot s = snapshot(settings, {png, bmp});
        s.keepSmaller = keep;
        ASSERT_EQ(sifter::RunBatch(s, own).made, 2u);
        ASSERT_EQ(own.done.size(), 2u);
        if (keep) {
            // The best lossless file: here the compact writer's re-encode,
            // smaller than the listed PNG and pixel for pixel the same.
            EXPECT_TRUE(own.done[0].keptOriginal || own.done[0].losslessKept);
            EXPECT_LE(own.done[0].newSize, smallPng(1).size());
            // The size of the step result is still reported: the listed size plus four letters.
            EXPECT_EQ(own.done[0].resultSize, smallPng(1).size() + 4);
            common::TPNGObject made;
            common::TPNGObject listed;
            ASSERT_TRUE(made.loadFromFile(own.done[0].newFilePath).ok());
            ASSERT_TRUE(listed.loadFromFile(png).ok());
            // Whatever was kept has the same pixels as the listed PNG, so keeping never loses
            // image data.
            EXPECT_EQ(common::PngToRgba(made)->pixels, common::PngToRgba(listed)->pixels);
        } else {
            // With keep off the new file is always the step result, bigger or not.
            EXPECT_EQ(readAll(own.done[0].newFilePath), smallPng(1) + "MROC");
            EXPECT_FALSE(own.done[0].keptOriginal || own.done[0].losslessKept);
        }
        EXPECT_FALSE(own.done[1].keptOriginal) << "only a listed PNG is already what the run makes";
        const std::string log = readAll(dir.file(sifter::kBatchLogFileName));
        // The log mentions " kept" only in the run where keep-smaller was on.
        EXPECT_EQ(log.find(" kept") != std::string::npos, keep);
        // The new files are removed so the second round publishes under the same names again.
        fs::remove(own.done[0].newFilePath);
        fs::remove(own.done[1].newFilePath);
    }
}

// Four runs in four threads share one folder and one shared photo, repeated for three rounds with
// different photos.
TEST_F(BatchPipelineTest, RunsSideBySideInOneFolderNeverMixFiles)
{
    const BatchSettings settings = standInSettings(dir);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TempDir pics;
        std::vector<std::string> photos;
        for (int i = 0; i < 4; ++i) {
            photos.push_back(pics.file("p" + std::to_string(i) + ".png"));
            // Each round and photo gets its own seed, so a new file holding the wrong photo would
            // show.
            writeAll(photos.back(), smallPng(10 * round + i));
        }
        writeAll(pics.file("shared.png"), smallPng(99));
        std::vector<sifter::BatchResult> results(4);
        std::vector<std::thread> runs;
        for (int i = 0; i < 4; ++i)
            runs.emplace_back([&, i] {
                ScriptedHost own;
                BatchSnapshot s = snapshot(settings, {photos[std::size_t(i)], pics.file("shared.png")});
                results[std::size_t(i)] = sifter::RunBatch(s, own);
            });
        for (std::thread& t : runs)
            t.join();
        for (const sifter::BatchResult& r : results) {
            EXPECT_EQ(r.end, BatchEnd::Finished);
            // Every run finishes and makes both its files; none fails for a clash with another
            // run.
            EXPECT_EQ(r.made, 2u);
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(readAll(pics.file("p" + std::to_string(i) + "_SMROC.png")), smallPng(10 * round + i) + "MROC");
        // The shared photo gives four new files, the plain name and then "_0" to "_2"; sorted
        // names show no work file is left.
        std::vector<std::string> expected = {"p0.png", "p0_SMROC.png", "p1.png", "p1_SMROC.png", "p2.png",
                                             "p2_SMROC.png", "p3.png", "p3_SMROC.png", "shared.png",
                                             "shared_SMROC.png", "shared_SMROC_0.png", "shared_SMROC_1.png",
                                             "shared_SMROC_2.png"};
        EXPECT_EQ(namesIn(pics.dir()), expected);
        // Which run got which shared name is not fixed, so each is checked only for the shared
        // photo's bytes.
        for (const char* name : {"shared_SMROC.png", "shared_SMROC_0.png", "shared_SMROC_1.png", "shared_SMROC_2.png"})
            EXPECT_EQ(readAll(pics.file(name)), smallPng(99) + "MROC") << name;
    }
}

// ---------------------------------------------------------------- real tools

TEST_F(BatchPipelineTest, RealToolsTurnPhotosIntoIndexedPngBesideThem)
{
    // Uses installed optipng and pngcheck; the test is skipped if either is absent.
    const std::string optipng = "/usr/bin/optipng";
    const std::string pngcheck = "/usr/bin/pngcheck";
    if (!fs::exists(optipng) || !fs::exists(pngcheck))
        GTEST_SKIP() << "optipng or pngcheck is not installed";
    BatchSettings settings = standInSettings(dir);
    // pngrewrite is replaced by a script that exits 0, so that step changes nothing.
    writeAll(settings.PngrewritePath, "#!/bin/sh\nexit 0\n");  // leaves the file as it is
    // ZOVIR and KordoC come from the build's program folder, so this run goes through the real
    // tools.
    settings.ZovirPath = std::string(PAVONA_BIN_DIR) + "/ZOVIR";
    settings.KordocPath = std::string(PAVONA_BIN_DIR) + "/KordoC";
    settings.OptipngPath = optipng;
    settings.OptipngO = 1;
    settings.MakeLog = true;
    std::vector<std::string> photos;
    // 256 x 256 crops of three Kodak photos.
    const std::string source = testsupport::fixture("photos/");
    for (const char* name : {"kodim01_crop.png", "kodim03_crop.png", "kodim23_crop.png"}) {
        ASSERT_TRUE(testsupport::fixtureFile(source + name));
        fs::create_directories(dir.file("photos"));
        fs::copy_file(source + name, dir.file(std::string("photos/") + name));
        photos.push_back(dir.file(std::string("photos/") + name));
    }

    // All three photos go through one run with the log turned on.
    const sifter::BatchResult result = sifter::RunBatch(snapshot(settings, photos), host);
    ASSERT_EQ(result.end, BatchEnd::Finished);
    EXPECT_TRUE(result.failures.empty()) << result.failures[0].reason;

    const std::string log = readAll(dir.file(sifter::kBatchLogFileName));
    for (const std::string& photo : photos) {
        SCOPED_TRACE(photo);
        // Each listed photo keeps the bytes of its fixture.
        EXPECT_EQ(readAll(photo), readAll(source + fs::path(photo).filename().string()));
        const std::string newFile = sifter::WithoutExtension(photo) + "_SMROC.png";
        // pngcheck must accept the new file and report a palette image.
        const testsupport::RunResult check = testsupport::runProgram(pngcheck, {"-v", newFile});
        EXPECT_EQ(check.exitCode, 0) << check.standardOutput;
        // Colour type 3.
        EXPECT_NE(check.standardOutput.find("-bit palette"), std::string::npos) << check.standardOutput;
        // The row's result cell holds the new file's size.
        const std::string cell = "<td>\r\n" + std::to_string(fs::file_size(newFile)) + " byte<br />";
        // The row is found by the photo's name, then its new file's name after it; the size cell
        // must come between the two.
        const std::size_t row = log.find(fs::path(photo).filename().string());
        ASSERT_NE(row, std::string::npos);
        const std::size_t name = log.find(fs::path(newFile).filename().string(), row);
        ASSERT_NE(name, std::string::npos);
        const std::size_t resultCell = log.rfind(cell, name);
        EXPECT_TRUE(resultCell != std::string::npos && resultCell > row) << cell;
    }
    // The folder holds the three photos and their three new files and nothing else.
    EXPECT_EQ(namesIn(dir.file("photos")).size(), 6u);
}

} // namespace
