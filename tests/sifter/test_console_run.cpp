// SPDX-License-Identifier: MIT
// SifterPNG --run at scale: files side by side (--jobs) make what one at a
// time makes, keep-smaller, folders and --files-from lists (NUL-separated
// names too), the log's place, the progress line on a terminal only, the
// tools' output with --verbose, GNU parallel running workers over one
// folder, and stops from outside (SIGTERM, SIGINT, SIGHUP).

#include "batch_test_support.h"
#include "common/image/bmp_codec.h"
#include "common/image/png_conversions.h"
#include "common/image/rgba_image.h"
#include "common/ini/ini_file.h"

#include "sifter/batch_log.h"
#include "sifter/console_run.h"
#include "support/fixtures.h"
#include "support/run_program.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace batchtest;

const std::string kBin = std::string(PAVONA_BIN_DIR) + "/";
const std::string kProgram = kBin + "SifterPNG";

struct ConsoleResult {
    int code = -1;
    std::string out;
    std::string err;
};

// RunFromConsole with the program's folder in dir, standard input input and
// standard error a terminal of columns columns or not.
ConsoleResult runConsole(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = {},
                         bool terminal = false, unsigned columns = 80, const std::atomic<bool>* stop = nullptr)
{
    sifter::ConsoleRunEnvironment env;
    env.stop = stop;
    env.programDir = dir.dir();
    env.xdgDataHome = dir.file("data");
    env.home = dir.file("home");
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    env.in = &in;
    env.out = &out;
    env.err = &err;
    env.terminal = terminal;
    env.columns = columns;
    ConsoleResult result;
    result.code = sifter::RunFromConsole(args, env);
    result.out = out.str();
    result.err = err.str();
    return result;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// text with every time ("12 ms") and the log's start time masked and folder
// replaced, so that two runs compare.
std::string comparable(std::string text, const std::string& folder)
{
    for (std::size_t at; (at = text.find(folder)) != std::string::npos;)
        text.replace(at, folder.size(), "<folder>");
    text = std::regex_replace(text, std::regex("[0-9]+ ms"), "# ms");
    return std::regex_replace(text, std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"), "<time>");
}

// The project's own tools only (ZOVIR and KordoC), so that every machine
// that builds the project runs the same chain.
BatchSettings realToolSettings()
{
    BatchSettings s;
    s.StepVELAARC = s.StepGLINT = s.StepPngrewrite = s.StepOptiPNG = s.StepPNGOut = false;
    s.StepZOVIR = s.StepKordoC = true;
    s.ZovirPath = kBin + "ZOVIR";
    s.KordocPath = kBin + "KordoC";
    s.ZovirSysFolder = s.KordocSysFolder = false;
    return s;
}

// realToolSettings as an ini file in dir.
std::string realToolIni(const TempDir& dir)
{
    const std::string ini = dir.file("real.ini");
    EXPECT_TRUE(sifter::WriteBatchSettings(ini, realToolSettings()));
    return ini;
}

// The stand-ins in dir's bin/ as an ini file. Their marks make every file
// bigger, so keep-smaller is off.
std::string standInIni(const TempDir& dir, BatchSettings settings)
{
    settings.KeepSmaller = false;
    const std::string ini = dir.file("run.ini");
    EXPECT_TRUE(sifter::WriteBatchSettings(ini, settings));
    return ini;
}

// A PNG that the chain makes bigger: 32 x 32 gray, 138 bytes, becomes an
// indexed file of some 800.
const char* const kGrows = "pngsuite/basn0g08.png";

// --jobs 2 over good files, a broken one and one that would grow: the same
// new files, lines and log rows in list order as --jobs 1.
TEST_F(BatchPipelineTest, TwoJobsMakeWhatOneJobMakesInListOrder)
{
    const std::string ini = realToolIni(dir);
    const std::vector<std::string> names = {"basn3p08.png", "broken.png", "basn0g08.png", "f00n2c08.png",
                                            "basn6a16.png", "basn4a16.png"};
    ConsoleResult runs[2];
    for (int jobs = 1; jobs <= 2; ++jobs) {
        const std::string folder = dir.file("jobs" + std::to_string(jobs));
        std::vector<std::string> args = {"--ini", ini, "--jobs", std::to_string(jobs), "--log", folder + "/log.htm"};
        for (const std::string& name : names) {
            const std::string listed = folder + "/" + name;
            if (name == "broken.png") {
                writeAll(listed, readAll(testsupport::fixture("pngsuite/basn3p08.png")).substr(0, 40));
            } else {
                ASSERT_TRUE(testsupport::fixtureFile(testsupport::fixture("pngsuite/" + name)));
                writeAll(listed, readAll(testsupport::fixture("pngsuite/" + name)));
            }
            args.push_back(listed);
        }
        runs[jobs - 1] = runConsole(dir, args);
    }
    const std::string one = dir.file("jobs1");
    const std::string two = dir.file("jobs2");
    for (const ConsoleResult& run : runs) {
        EXPECT_EQ(run.code, sifter::kExitSomeFailed) << run.err;
        EXPECT_NE(run.err.find("broken.png: failed: not a readable PNG file\n"), std::string::npos) << run.err;
    }
    EXPECT_EQ(comparable(runs[0].out, one), comparable(runs[1].out, two));
    EXPECT_EQ(comparable(runs[0].err, one), comparable(runs[1].err, two));
    EXPECT_EQ(comparable(readAll(one + "/log.htm"), one), comparable(readAll(two + "/log.htm"), two));

    // One line per made file, in list order, with size, ratio and time.
    const std::vector<std::string> lines = linesOf(runs[1].out);
    ASSERT_EQ(lines.size(), 5u) << runs[1].out;
    std::size_t line = 0;
    for (const std::string& name : names) {
        if (name == "broken.png")
            continue;
        const std::string listed = two + "/" + name;
        const std::string made = sifter::WithoutExtension(listed) + "_SMC.png";
        SCOPED_TRACE(name);
        EXPECT_TRUE(readAll(made) == readAll(one + "/" + fs::path(made).filename().string()));
        const std::string expected = listed + " -> " + made + " " + std::to_string(fs::file_size(made)) + " bytes ";
        EXPECT_EQ(lines[line].substr(0, expected.size()), expected) << lines[line];
        EXPECT_TRUE(std::regex_search(lines[line], std::regex(" [0-9]+\\.[0-9]% [0-9]+ ms"))) << lines[line];
        ++line;
    }
    EXPECT_FALSE(fs::exists(two + "/broken_SMC.png"));

    // The result that grew gave way to the original's bytes, and says so.
    const std::string original = readAll(testsupport::fixture(kGrows));
    EXPECT_TRUE(readAll(two + "/basn0g08_SMC.png") == original);
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(" 100\\.0% [0-9]+ ms, original kept: the result \\([0-9]+ "
                                                       "bytes\\) was larger$")))
        << lines[1];
    const std::string log = readAll(two + "/log.htm");
    std::size_t previous = 0;
    for (const std::string& name : names) {
        const std::size_t row = log.find("<td class=\"name\">\r\n" + name + "<br />");
        EXPECT_NE(row, std::string::npos) << name;
        EXPECT_GT(row, previous) << name;
        previous = row;
    }

    // Without keep-smaller the bigger result stays.
    const std::string grows = dir.file("grows/basn0g08.png");
    writeAll(grows, original);
    const ConsoleResult bigger = runConsole(dir, {"--ini", ini, "--jobs", "2", "--no-keep-smaller", grows});
    EXPECT_EQ(bigger.code, sifter::kExitAllMade) << bigger.err;
    EXPECT_GT(fs::file_size(dir.file("grows/basn0g08_SMC.png")), original.size());
    EXPECT_EQ(bigger.out.find("original kept"), std::string::npos) << bigger.out;
    EXPECT_TRUE(readAll(grows) == original);
}

TEST_F(BatchPipelineTest, FoldersAndListsAddImagesAsADropDoes)
{
    const std::string ini = standInIni(dir, standInSettings(dir));
    const std::string album = dir.file("album");
    for (const char* name : {"a.png", "sub/b.png", "sub/deeper/c.PNG", "loose one.png"})
        writeAll(album + "/" + name, kPngBytes);
    writeAll(album + "/notes.txt", "not a picture");
    writeAll(dir.file("elsewhere/d.png"), kPngBytes);
    // Lines with CR LF, an empty line, a name the folder already gave, and a
    // name the list cannot take.
    writeAll(dir.file("list.txt"), dir.file("elsewhere/d.png") + "\r\n\n" + album + "/a.png\nreadme.md\n");

    const ConsoleResult run = runConsole(dir, {"--ini", ini, album, "--files-from", dir.file("list.txt")});

    EXPECT_EQ(run.code, sifter::kExitSomeFailed) << run.err;
    EXPECT_NE(run.err.find("SifterPNG: readme.md: failed: no such file or folder\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("notes.txt"), std::string::npos) << run.err;
    // The folder's images sorted, then the list's new names; each once.
    const std::vector<std::string> listed = {album + "/a.png", album + "/loose one.png", album + "/sub/b.png",
                                             album + "/sub/deeper/c.PNG", dir.file("elsewhere/d.png")};
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), listed.size()) << run.out;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::string made = sifter::WithoutExtension(listed[i]) + "_SMROC.png";
        EXPECT_EQ(lines[i].substr(0, listed[i].size() + 4 + made.size()), listed[i] + " -> " + made);
        EXPECT_TRUE(readAll(made) == kPngBytes + "MROC") << made;
    }
    EXPECT_FALSE(fs::exists(album + "/a_SMROC_0.png"));

    // NUL-separated names from standard input, new lines and all.
    const std::string odd = dir.file("odd\nname.png");
    const std::string tab = dir.file("tab\there.png");
    writeAll(odd, kPngBytes);
    writeAll(tab, kPngBytes);
    const ConsoleResult nul =
        runConsole(dir, {"--ini", ini, "-0", "--files-from", "-"}, odd + '\0' + tab + '\0' + '\0');
    EXPECT_EQ(nul.code, sifter::kExitAllMade) << nul.err;
    EXPECT_TRUE(readAll(dir.file("odd\nname_SMROC.png")) == kPngBytes + "MROC");
    EXPECT_TRUE(readAll(dir.file("tab\there_SMROC.png")) == kPngBytes + "MROC");

    // Lines from standard input with "--files-from=-".
    const ConsoleResult lineList = runConsole(dir, {"--ini=" + ini, "--files-from=-"}, tab + "\r\n");
    EXPECT_EQ(lineList.code, sifter::kExitAllMade) << lineList.err;
    EXPECT_TRUE(readAll(dir.file("tab\there_SMROC_0.png")) == kPngBytes + "MROC");

    EXPECT_EQ(sifter::SplitNameList("a\r\n\nb c\n\r\n", false), (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(sifter::SplitNameList(std::string("a\nb\r\0\0c", 7), true), (std::vector<std::string>{"a\nb\r", "c"}));
}

// --quality reaches ZOVIR: a low target takes fewer colours than none; a
// PNG that cannot reach the minimum keeps its own bytes and says so; a file
// of another kind fails with ZOVIR's reason. A malformed range in the
// settings refuses the run.
TEST_F(BatchPipelineTest, QualityTargetPicksColoursOrKeepsTheOriginal)
{
    const std::string ini = realToolIni(dir);
    const std::string photo = dir.file("q/photo.png");
    writeAll(photo, readAll(testsupport::fixture("photos/kodim23_crop.png")));
    const std::string bmp = dir.file("q/photo.bmp");
    common::TPNGObject png;
    ASSERT_TRUE(png.loadFromFile(photo).ok());
    common::TNkDIB image;
    ASSERT_TRUE(common::PngToImage(&png, &image).ok());
    ASSERT_TRUE(common::writeBmpFile(image, bmp).ok());

    for (const char* folder : {"plain", "rough", "missed", "refused"})
        fs::create_directories(dir.file(folder));
    const ConsoleResult plain = runConsole(dir, {"--ini", ini, "--folder", dir.file("plain"), photo});
    ASSERT_EQ(plain.code, sifter::kExitAllMade) << plain.err;
    const ConsoleResult rough =
        runConsole(dir, {"--ini", ini, "--folder", dir.file("rough"), "--quality", "0-40", photo});
    ASSERT_EQ(rough.code, sifter::kExitAllMade) << rough.err;
    EXPECT_LT(fs::file_size(dir.file("rough/photo.png")), fs::file_size(dir.file("plain/photo.png")) * 3 / 4);

    const ConsoleResult missed =
        runConsole(dir, {"--ini", ini, "--folder", dir.file("missed"), "--jobs", "1", "--quality=100-100", photo, bmp});
    EXPECT_EQ(missed.code, sifter::kExitSomeFailed) << missed.err;
    EXPECT_TRUE(readAll(dir.file("missed/photo.png")) == readAll(photo));
    EXPECT_NE(missed.out.find("original kept: below the minimum quality"), std::string::npos) << missed.out;
    EXPECT_FALSE(fs::exists(dir.file("missed/photo_0.png")));
    EXPECT_NE(missed.err.find("status 99"), std::string::npos) << missed.err;
    EXPECT_EQ(namesIn(dir.file("missed")), std::vector<std::string>{"photo.png"});

    BatchSettings bad = realToolSettings();
    bad.ZovirQuality = "90-10";
    const std::string badIni = dir.file("bad.ini");
    ASSERT_TRUE(sifter::WriteBatchSettings(badIni, bad));
    const ConsoleResult refused = runConsole(dir, {"--ini", badIni, "--folder", dir.file("refused"), photo});
    EXPECT_NE(refused.code, sifter::kExitAllMade);
    EXPECT_NE(refused.err.find("90-10"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir.file("refused/photo.png")));
}

TEST_F(BatchPipelineTest, BadCommandLinesRunNothing)
{
    const std::string ini = standInIni(dir, standInSettings(dir));
    const std::string photo = dir.file("pics/photo.png");
    writeAll(photo, kPngBytes);
    fs::create_directories(dir.file("logs"));
    const std::vector<std::vector<std::string>> cases = {
        {"--jobs", "0"},        {"--jobs", "-1"},       {"--jobs", "two"},         {"--jobs", "1025"},
        {"--jobs", "2x"},       {"--jobs=", photo},     {"--jobs"},                {"--files-from", dir.file("nope")},
        {"--files-from", dir.dir()}, {"--log", dir.file("logs")}, {"--jobz", "2"},
        {"--quality", "90-10"}, {"--quality=101"}, {"--quality"},
    };
    for (std::vector<std::string> args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : std::string()));
        args.insert(args.begin(), {"--ini", ini});
        args.push_back(photo);
        const ConsoleResult run = runConsole(dir, args);
        EXPECT_EQ(run.code, sifter::kExitBadCommandLine) << run.err;
        EXPECT_NE(run.err.find("SifterPNG --help"), std::string::npos) << run.err;
        EXPECT_EQ(namesIn(dir.file("pics")), std::vector<std::string>{"photo.png"});
    }
    const ConsoleResult help = runConsole(dir, {"--help"});
    EXPECT_EQ(help.code, sifter::kExitAllMade);
    for (const char* option : {"--jobs", "--keep-smaller", "--no-keep-smaller", "--files-from", "-0", "--log",
                               "--verbose", "--folder", "--ini"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST_F(BatchPipelineTest, TheLogGoesWhereAskedOrToItsDefaultPlace)
{
    BatchSettings settings = standInSettings(dir);
    std::string ini = standInIni(dir, settings);
    const std::string photo = dir.file("pics/photo.png");
    writeAll(photo, kPngBytes);

    // make_log off: none without --log; --log turns it on, its folder made.
    EXPECT_EQ(runConsole(dir, {"--ini", ini, photo}).code, sifter::kExitAllMade);
    EXPECT_FALSE(fs::exists(dir.file(sifter::kBatchLogFileName)));
    const std::string named = dir.file("logs/today/run.htm");
    const ConsoleResult logged = runConsole(dir, {"--ini", ini, "--log", named, photo});
    EXPECT_EQ(logged.code, sifter::kExitAllMade) << logged.err;
    EXPECT_NE(readAll(named).find("photo.png"), std::string::npos);
    EXPECT_NE(logged.err.find("SifterPNG: log written to " + named + "\n"), std::string::npos) << logged.err;
    EXPECT_FALSE(fs::exists(dir.file(sifter::kBatchLogFileName)));

    // make_log on, no --log: the default place (the program's folder can be
    // written here).
    settings.MakeLog = true;
    ini = standInIni(dir, settings);
    const ConsoleResult byDefault = runConsole(dir, {"--ini", ini, photo});
    EXPECT_EQ(byDefault.code, sifter::kExitAllMade) << byDefault.err;
    const std::string place = sifter::DefaultBatchLogPath(dir.dir(), dir.file("data"), dir.file("home"));
    EXPECT_NE(readAll(place).find("photo.png"), std::string::npos) << place;

    // A log that cannot be written (its folder is a file) fails the run.
    writeAll(dir.file("plain"), "a file, not a folder");
    const ConsoleResult unwritten = runConsole(dir, {"--ini", ini, "--log", dir.file("plain/run.htm"), photo});
    EXPECT_EQ(unwritten.code, sifter::kExitEndedEarly) << unwritten.err;
    EXPECT_NE(unwritten.err.find("run.htm"), std::string::npos) << unwritten.err;
}

// The progress line: only on a terminal, never wider than it, and gone
// before every other line and at the end.
TEST_F(BatchPipelineTest, ProgressLineShowsOnATerminalOnly)
{
    const std::string ini = standInIni(dir, standInSettings(dir));
    std::vector<std::string> args = {"--ini", ini, "--jobs", "2"};
    for (const char* name : {"first.png", "a rather long name of a second photo.png", "third.png"}) {
        writeAll(dir.file(std::string("pics/") + name), kPngBytes);
        args.push_back(dir.file(std::string("pics/") + name));
    }
    args.push_back(dir.file("pics/broken.png"));
    writeAll(dir.file("pics/broken.png"), "no picture");

    const ConsoleResult plain = runConsole(dir, args);
    EXPECT_EQ(plain.code, sifter::kExitSomeFailed);
    EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find("[1/4]"), std::string::npos) << plain.err;

    const unsigned columns = 30;
    const ConsoleResult shown = runConsole(dir, args, {}, true, columns);
    EXPECT_EQ(shown.code, sifter::kExitSomeFailed);
    EXPECT_EQ(shown.out.find('\r'), std::string::npos);
    for (const char* count : {"\r[0/4] first.png", "\r[0/4] first.png: ZOVIR", "\r[1/4, ", "\r[2/4, ", "\r[3/4, ",
                              "\r[4/4, 0:00 left] "})
        EXPECT_NE(shown.err.find(count), std::string::npos) << count << " in " << shown.err;
    // Every progress line and every blanking of one fits the terminal.
    const std::regex progress("\r(\\[[0-9]+/[0-9]+[^\r\n\\]]*\\][^\r\n]*| +)");
    for (auto it = std::sregex_iterator(shown.err.begin(), shown.err.end(), progress); it != std::sregex_iterator();
         ++it)
        EXPECT_LT((*it)[1].length(), std::ptrdiff_t(columns)) << (*it)[1];
    // Without them standard error says what it says without a terminal, and
    // the line is erased before every other line and at the end.
    std::string rest = std::regex_replace(shown.err, progress, "");
    EXPECT_EQ(std::regex_replace(rest, std::regex("\r"), ""), plain.err);
    const std::string tail = shown.err.substr(shown.err.rfind('\r') + 1);
    EXPECT_NE(tail.rfind('[', 0), 0u) << tail;
    EXPECT_TRUE(tail.empty() || tail.rfind("SifterPNG: ", 0) == 0) << tail;
}

// --verbose: a line per step and the tools' own output; without it neither.
TEST_F(BatchPipelineTest, VerboseShowsStepsAndTheToolsOwnOutput)
{
    BatchSettings settings = standInSettings(dir);
    writeStandIn(settings.ZovirPath, "M", false, "echo 'ZOVIR talks'");
    const std::string ini = standInIni(dir, settings);
    const std::string photo = dir.file("pics/photo.png");
    writeAll(photo, kPngBytes);

    const testsupport::RunResult quiet = testsupport::runProgram(kProgram, {"--run", "--ini", ini, photo});
    EXPECT_EQ(quiet.exitCode, sifter::kExitAllMade) << quiet.standardError;
    EXPECT_EQ(quiet.standardOutput.find("ZOVIR"), std::string::npos) << quiet.standardOutput;
    EXPECT_EQ(linesOf(quiet.standardOutput).size(), 1u) << quiet.standardOutput;

    const testsupport::RunResult verbose =
        testsupport::runProgram(kProgram, {"--run", "--verbose", "--ini", ini, photo});
    EXPECT_EQ(verbose.exitCode, sifter::kExitAllMade) << verbose.standardError;
    EXPECT_NE(verbose.standardOutput.find("ZOVIR talks\n"), std::string::npos) << verbose.standardOutput;
    for (const char* step : {"ZOVIR", "pngrewrite", "OptiPNG", "KordoC"})
        EXPECT_NE(verbose.standardOutput.find(photo + ": " + step + " "), std::string::npos) << step;
    EXPECT_NE(verbose.standardOutput.find(photo + " -> " + dir.file("pics/photo_SMROC_0.png") + " "),
              std::string::npos);
}

// The README's recipes: GNU parallel starts two workers at a time over one
// folder's names, as arguments and through standard input; every file is
// done once, by one of them.
TEST_F(BatchPipelineTest, GnuParallelWorkersDoEveryFileOnce)
{
    if (!fs::exists("/usr/bin/parallel"))
        GTEST_SKIP() << "GNU parallel is not installed (scripts/install-deps installs it)";
    const std::string ini = standInIni(dir, standInSettings(dir));
    const struct {
        const char* name;
        const char* parallel;   // between find and SifterPNG's own options
        const char* run;        // SifterPNG's options after --ini
    } recipes[] = {
        {"names as arguments", "parallel -0 -n 3 --jobs 2", "--jobs 1 --"},
        {"names through standard input", "parallel --pipe --recend '\\0' -N 3 --jobs 2",
         "--jobs 1 -0 --files-from -"},
    };
    for (const auto& recipe : recipes) {
        SCOPED_TRACE(recipe.name);
        TempDir photos;
        std::vector<std::string> listed;
        for (int i = 0; i < 8; ++i) {
            listed.push_back(photos.file((i % 2 ? "sub/p" : "p") + std::to_string(i) + (i == 5 ? " two words" : "") +
                                         ".png"));
            writeAll(listed.back(), smallPng(i));
        }
        const std::string command = "find '" + photos.dir() + "' -name '*.png' -print0 | " + recipe.parallel + " '" +
                                    kProgram + "' --run --ini '" + ini + "' " + recipe.run;
        const testsupport::RunResult run = testsupport::runProgram("/bin/sh", {"-c", command});
        EXPECT_EQ(run.exitCode, 0) << run.standardError;
        const std::vector<std::string> lines = linesOf(run.standardOutput);
        EXPECT_EQ(lines.size(), listed.size()) << run.standardOutput;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const std::string made = sifter::WithoutExtension(listed[i]) + "_SMROC.png";
            EXPECT_TRUE(readAll(made) == smallPng(int(i)) + "MROC") << made;
            EXPECT_FALSE(fs::exists(sifter::WithoutExtension(listed[i]) + "_SMROC_0.png")) << listed[i];
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.rfind(listed[i] + " -> ", 0) == 0; }),
                      1)
                << listed[i];
        }
    }
}

// Gone: no such process, or only its zombie left for whoever adopted it.
bool processGone(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// A signal to --run while a tool is under way: the tool's whole process
// group goes, the run cleans up and ends with exit 1 and its log within a
// few seconds, and the folder holds nothing but the listed files.
TEST_F(BatchPipelineTest, AStopFromOutsideEndsTheToolAndLeavesNothingBehind)
{
    BatchSettings settings = standInSettings(dir);
    // ZOVIR hangs: a child that sleeps, its pid noted, then waits for it.
    writeStandIn(dir.file("bin/ZOVIR"), "M", false, "sleep 60 & echo $! > \"$0.pid\"; wait");
    const std::string ini = standInIni(dir, settings);
    for (const int stopSignal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(stopSignal));
        TempDir photos;
        writeAll(photos.file("a.png"), kPngBytes);
        writeAll(photos.file("b.png"), smallPng(1));
        fs::remove(dir.file("bin/ZOVIR.pid"));
        const std::string log = dir.file("stop.htm");
        fs::remove(log);

        std::vector<std::string> args = {kProgram, "--run", "--ini", ini, "--log", log, photos.file("a.png"),
                                         photos.file("b.png")};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        ::posix_spawn_file_actions_init(&files);
        ::posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        pid_t run = 0;
        ASSERT_EQ(::posix_spawn(&run, kProgram.c_str(), &files, nullptr, argv.data(), environ), 0);
        ::posix_spawn_file_actions_destroy(&files);

        // Wait for the tool to be under way.
        pid_t sleeper = 0;
        for (int i = 0; i < 200 && sleeper == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ifstream(dir.file("bin/ZOVIR.pid")) >> sleeper;
        }
        ASSERT_NE(sleeper, 0) << "the stand-in never started";

        const auto sent = std::chrono::steady_clock::now();
        ::kill(run, stopSignal);
        int status = 0;
        ASSERT_EQ(::waitpid(run, &status, 0), run);
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_LT(took, std::chrono::seconds(5));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), sifter::kExitEndedEarly);
        EXPECT_TRUE(fs::exists(log));
        EXPECT_EQ(namesIn(photos.dir()), (std::vector<std::string>{"a.png", "b.png"}));
        // The tool's own child went with its group.
        for (int i = 0; i < 40 && !processGone(sleeper); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(processGone(sleeper));
        if (!processGone(sleeper))
            ::kill(sleeper, SIGKILL);
    }
}

// Whether a running process names something in folder on its command line.
bool workingIn(const std::string& folder)
{
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stol(name) == ::getpid())
            continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string line{std::istreambuf_iterator<char>(in), {}};
        if (line.find(folder) != std::string::npos)
            return true;
    }
    return false;
}

// SIGKILL at any moment: what can be left is a complete new file or a
// hidden work file, never a name without its whole content; the next run
// in the folder removes the work files of the killed one.
TEST_F(BatchPipelineTest, AKillAtAnyMomentLeavesNoPartialResult)
{
    const std::string ini = standInIni(dir, realToolSettings());
    const std::string photo = testsupport::fixture("photos/kodim03_crop.png");
    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        TempDir photos;
        std::vector<std::string> args = {kProgram, "--run", "--ini", ini};
        for (int i = 0; i < 3; ++i) {
            fs::copy_file(photo, photos.file("p" + std::to_string(i) + ".png"));
            args.push_back(photos.file("p" + std::to_string(i) + ".png"));
        }
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        ::posix_spawn_file_actions_init(&files);
        ::posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        pid_t run = 0;
        ASSERT_EQ(::posix_spawn(&run, kProgram.c_str(), &files, nullptr, argv.data(), environ), 0);
        ::posix_spawn_file_actions_destroy(&files);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 600));
        ::kill(run, SIGKILL);
        ASSERT_EQ(::waitpid(run, nullptr, 0), run);
        // The tool under way runs on in its own process group until it has
        // finished its own write: wait until no process works in the folder.
        for (int wait = 0; wait < 400 && workingIn(photos.dir()); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));

        for (const std::string& name : namesIn(photos.dir())) {
            if (name.rfind(".pv-", 0) == 0)
                continue;  // a hidden work file
            if (name == "p0.png" || name == "p1.png" || name == "p2.png")
                continue;
            common::TPNGObject png;
            EXPECT_TRUE(png.loadFromFile(photos.file(name)).ok()) << name << " is not a complete PNG";
        }
        // A later run in the folder clears what the killed one left.
        EXPECT_TRUE(testsupport::runProgram(kProgram, {"--run", "--ini", ini, photos.file("p0.png")}).exitCode == 0);
        for (const std::string& name : namesIn(photos.dir()))
            EXPECT_NE(name.rfind(".pv-", 0), 0u) << name << " was left behind";
    }
}

// A listed PNG past the PNG reader's size limit (here a 3 GB sparse file)
// is refused before it is read; the next file is still made.
TEST_F(BatchPipelineTest, AHugeListedFileIsRefusedAtOnce)
{
    const std::string ini = standInIni(dir, standInSettings(dir));
    const std::string huge = dir.file("pics/huge.png");
    writeAll(huge, kPngBytes);
    fs::resize_file(huge, std::uintmax_t(3) << 30);
    const std::string photo = dir.file("pics/photo.png");
    writeAll(photo, kPngBytes);
    const auto started = std::chrono::steady_clock::now();
    const ConsoleResult run = runConsole(dir, {"--ini", ini, huge, photo});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(run.code, sifter::kExitSomeFailed) << run.err;
    EXPECT_NE(run.err.find("huge.png: failed: cannot read: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("too large"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(dir.file("pics/photo_SMROC.png")));
    EXPECT_FALSE(fs::exists(dir.file("pics/huge_SMROC.png")));
}

// Work names are short whatever the listed name: a listed name that leaves
// just room for its new name's suffix is made (255 bytes in all).
TEST_F(BatchPipelineTest, TheLongestNamesStillGetTheirNewFile)
{
    const std::string ini = standInIni(dir, standInSettings(dir));
    const std::string base = std::string(245, 'n');
    const std::string listed = dir.file("pics/" + base + ".png");
    writeAll(listed, kPngBytes);
    const ConsoleResult run = runConsole(dir, {"--ini", ini, listed});
    EXPECT_EQ(run.code, sifter::kExitAllMade) << run.err;
    EXPECT_EQ(readAll(dir.file("pics/" + base + "_SMROC.png")), kPngBytes + "MROC");
}

// A reader of standard output that goes away (`| head -c 0`) does not end
// the run: every file is made, the log written, and the exit code is the
// run's own.
TEST_F(BatchPipelineTest, AClosedStandardOutputDoesNotEndTheRun)
{
    const std::string ini = standInIni(dir, standInSettings(dir));
    std::vector<std::string> listed;
    for (int i = 0; i < 3; ++i) {
        listed.push_back(dir.file("pics/p" + std::to_string(i) + ".png"));
        writeAll(listed.back(), smallPng(i));
    }
    const std::string log = dir.file("piped.htm");
    const std::string command = "'" + kProgram + "' --run --ini '" + ini + "' --log '" + log + "' '" + listed[0] +
                                "' '" + listed[1] + "' '" + listed[2] + "' | head -c 0; exit ${PIPESTATUS[0]}";
    const testsupport::RunResult run = testsupport::runProgram("/bin/bash", {"-c", command});
    EXPECT_EQ(run.exitCode, sifter::kExitAllMade) << run.standardError;
    EXPECT_TRUE(fs::exists(log));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(fs::exists(dir.file("pics/p" + std::to_string(i) + "_SMROC.png"))) << i;
}

// A folder gives its PNG files, not the new files earlier runs made there
// (a rerun does not make a_SMROC_SMROC.png); --all-images takes the other
// formats too and warns when a new PNG is larger than its original;
// --skip-existing redoes only what is missing; one total line ends a run.
TEST_F(BatchPipelineTest, FoldersListPngsAndRerunsSkipWhatIsDone)
{
    const std::string ini = standInIni(dir, standInSettings(dir));
    const std::string site = dir.file("site");
    writeAll(site + "/a/logo.png", kPngBytes);
    writeAll(site + "/b/logo.png", smallPng(1));
    common::TNkDIB tiny(2, 2, 24);
    ASSERT_TRUE(common::writeBmpFile(tiny, site + "/b/tiny.bmp").ok());

    const ConsoleResult first = runConsole(dir, {"--ini", ini, site});
    EXPECT_EQ(first.code, sifter::kExitAllMade) << first.err;
    EXPECT_EQ(linesOf(first.out).size(), 2u) << first.out;  // the two PNGs only
    EXPECT_FALSE(fs::exists(site + "/b/tiny_SMROC.png"));
    EXPECT_TRUE(fs::exists(site + "/a/logo_SMROC.png"));
    EXPECT_NE(first.err.find("SifterPNG: 2 made, 0 failed; "), std::string::npos) << first.err;
    EXPECT_EQ(first.err.find("Finished"), std::string::npos) << first.err;

    // Listing the folder again: the made files are not inputs; without
    // --skip-existing the PNGs are made again under _0 names.
    const ConsoleResult again = runConsole(dir, {"--ini", ini, site});
    EXPECT_EQ(again.code, sifter::kExitAllMade) << again.err;
    EXPECT_FALSE(fs::exists(site + "/a/logo_SMROC_SMROC.png"));
    EXPECT_TRUE(fs::exists(site + "/a/logo_SMROC_0.png"));

    // --skip-existing: nothing left to do.
    const ConsoleResult done = runConsole(dir, {"--ini", ini, "--skip-existing", site});
    EXPECT_EQ(done.code, sifter::kExitAllMade) << done.err;
    EXPECT_TRUE(done.out.empty()) << done.out;
    EXPECT_NE(done.err.find("nothing to do: every listed file is done"), std::string::npos) << done.err;

    // --all-images takes the bitmap, and warns: its PNG is the larger file.
    const ConsoleResult all = runConsole(dir, {"--ini", ini, "--all-images", "--skip-existing", "--quiet", site});
    EXPECT_EQ(all.code, sifter::kExitAllMade) << all.err;
    EXPECT_TRUE(all.out.empty()) << all.out;  // --quiet: no file lines
    EXPECT_TRUE(fs::exists(site + "/b/tiny_SMROC.png"));
    EXPECT_NE(all.err.find("tiny.bmp: warning: the new PNG ("), std::string::npos) << all.err;

    // An animation gives its first frame, with a warning.
    fs::copy_file(testsupport::fixture("gif_seeds/animated_clipped.gif"), site + "/b/moving.gif");
    const ConsoleResult moving = runConsole(dir, {"--ini", ini, "--all-images", "--skip-existing", site});
    EXPECT_EQ(moving.code, sifter::kExitAllMade) << moving.err;
    EXPECT_NE(moving.err.find("moving.gif: warning: an animation of 3 frames; only the first is in the new PNG"),
              std::string::npos)
        << moving.err;
    EXPECT_NE(moving.err.find("2 warnings"), std::string::npos) << moving.err;  // it is the larger file too

    // --dry-run makes nothing and says what it would make.
    writeAll(site + "/c/new.png", kPngBytes);
    const ConsoleResult dry = runConsole(dir, {"--ini", ini, "--dry-run", "--skip-existing", site});
    EXPECT_EQ(dry.code, sifter::kExitAllMade) << dry.err;
    EXPECT_NE(dry.out.find(site + "/c/new.png -> " + site + "/c/new_SMROC.png (not made: dry run)"),
              std::string::npos)
        << dry.out;
    EXPECT_FALSE(fs::exists(site + "/c/new_SMROC.png"));

    // Nothing named at all is a bad command line.
    EXPECT_EQ(runConsole(dir, {"--ini", ini}).code, sifter::kExitBadCommandLine);
}

// The window without a display: a message pointing to --run, exit 2, not
// an abort inside Qt.
TEST(SifterWithoutDisplay, SaysToUseRun)
{
    const testsupport::RunResult run = testsupport::runProgram(
        "/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", kProgram, "a.png"});
    EXPECT_EQ(run.exitCode, sifter::kExitBadCommandLine);
    EXPECT_NE(run.standardError.find("use SifterPNG --run"), std::string::npos) << run.standardError;
}

// Where results go: --in-place replaces a listed PNG only with a smaller
// result (mode kept), --suffix names the new files, --folder mirrors the
// listed folder's tree instead of flattening same-named files.
TEST_F(BatchPipelineTest, InPlaceSuffixAndMirroredFolders)
{
    const std::string ini = realToolIni(dir);
    const std::string photo = dir.file("web/photo.png");
    writeAll(photo, readAll(testsupport::fixture("photos/kodim23_crop.png")));
    fs::permissions(photo, fs::perms(0640));
    const std::string grows = dir.file("web/grows.png");
    writeAll(grows, readAll(testsupport::fixture(kGrows)));
    const std::string before = readAll(photo);

    const ConsoleResult inPlace = runConsole(dir, {"--ini", ini, "--in-place", photo, grows});
    EXPECT_EQ(inPlace.code, sifter::kExitAllMade) << inPlace.err;
    EXPECT_LT(fs::file_size(photo), before.size());
    EXPECT_EQ(fs::status(photo).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(readAll(grows), readAll(testsupport::fixture(kGrows)));  // not smaller: left alone
    EXPECT_EQ(namesIn(dir.file("web")), (std::vector<std::string>{".pavona-done", "grows.png", "photo.png"}));

    // A retry with --skip-existing finds both done; a file changed since is
    // done no more.
    const ConsoleResult retry = runConsole(dir, {"--ini", ini, "--in-place", "--skip-existing", photo, grows});
    EXPECT_EQ(retry.code, sifter::kExitAllMade) << retry.err;
    EXPECT_NE(retry.err.find("nothing to do: every listed file is done"), std::string::npos) << retry.err;
    writeAll(photo, before);
    const ConsoleResult changed = runConsole(dir, {"--ini", ini, "--in-place", "--skip-existing", photo, grows});
    EXPECT_NE(changed.err.find("1 made, 0 failed, 1 skipped"), std::string::npos) << changed.err;
    EXPECT_LT(fs::file_size(photo), before.size());

    // Another format is never replaced: it gets its new file as usual.
    const std::string bitmap = dir.file("web/tiny.bmp");
    common::TNkDIB tiny(2, 2, 24);
    ASSERT_TRUE(common::writeBmpFile(tiny, bitmap).ok());
    const std::string bitmapBytes = readAll(bitmap);
    EXPECT_EQ(runConsole(dir, {"--ini", ini, "--in-place", bitmap}).code, sifter::kExitAllMade);
    EXPECT_EQ(readAll(bitmap), bitmapBytes);
    EXPECT_TRUE(fs::exists(dir.file("web/tiny_SMC.png")));

    // --suffix, beside the listed file.
    const ConsoleResult suffixed =
        runConsole(dir, {"--ini", standInIni(dir, standInSettings(dir)), "--suffix", ".min", grows});
    EXPECT_EQ(suffixed.code, sifter::kExitAllMade) << suffixed.err;
    EXPECT_TRUE(fs::exists(dir.file("web/grows.min.png")));

    // --folder over a tree with the same name twice.
    const std::string site = dir.file("site");
    writeAll(site + "/a/logo.png", kPngBytes);
    writeAll(site + "/b/logo.png", smallPng(1));
    fs::create_directories(dir.file("out"));
    const ConsoleResult mirrored =
        runConsole(dir, {"--ini", standInIni(dir, standInSettings(dir)), "--folder", dir.file("out"), site});
    EXPECT_EQ(mirrored.code, sifter::kExitAllMade) << mirrored.err;
    EXPECT_TRUE(readAll(dir.file("out/a/logo.png")) == kPngBytes + "MROC");
    EXPECT_TRUE(readAll(dir.file("out/b/logo.png")) == smallPng(1) + "MROC");
    EXPECT_FALSE(fs::exists(dir.file("out/logo.png")));
}

// The best candidate: a stored (deflate level 0) photo, which
// KordoC alone makes much smaller without touching a pixel. With a gain
// threshold no lossy result can meet, the lossless file wins, pixel for
// pixel the original's; with none, the smaller lossy (palette) result wins.
TEST_F(BatchPipelineTest, TheLosslessCandidateWinsUnlessTheLossyResultGainsEnough)
{
    const std::string ini = realToolIni(dir);
    common::TPNGObject source;
    ASSERT_TRUE(source.loadFromFile(testsupport::fixture("photos/kodim23_crop.png")).ok());
    common::ApplyPngWriterSettings(&source, 0, false, false);
    const std::string loose = dir.file("c/loose.png");
    fs::create_directories(dir.file("c"));
    ASSERT_TRUE(source.saveToFile(loose).ok());
    const std::uintmax_t looseSize = fs::file_size(loose);
    const auto pixels = [](const std::string& path) {
        common::TPNGObject png;
        EXPECT_TRUE(png.loadFromFile(path).ok()) << path;
        auto rgba = common::PngToRgba(png);
        return rgba ? rgba->pixels : std::vector<std::uint32_t>();
    };

    const ConsoleResult strict = runConsole(dir, {"--ini", ini, "--min-gain", "100", loose});
    EXPECT_EQ(strict.code, sifter::kExitAllMade) << strict.err;
    EXPECT_NE(strict.out.find("lossless kept"), std::string::npos) << strict.out;
    const std::string losslessFile = dir.file("c/loose_SMC.png");
    EXPECT_LT(fs::file_size(losslessFile), looseSize);
    EXPECT_EQ(pixels(losslessFile), pixels(loose));

    const ConsoleResult eager = runConsole(dir, {"--ini", ini, "--min-gain", "0", loose});
    EXPECT_EQ(eager.code, sifter::kExitAllMade) << eager.err;
    EXPECT_EQ(eager.out.find("kept"), std::string::npos) << eager.out;
    EXPECT_LT(fs::file_size(dir.file("c/loose_SMC_0.png")), fs::file_size(losslessFile));

    EXPECT_EQ(runConsole(dir, {"--ini", ini, "--min-gain", "101", loose}).code, sifter::kExitBadCommandLine);
}

// Settings from the command line: the options that stand for keys, --set
// for any key, --save-ini storing them (and making a missing file from the
// defaults); a key the settings do not know is warned about.
TEST_F(BatchPipelineTest, SettingsFromTheCommandLine)
{
    const std::string ini = standInIni(dir, standInSettings(dir));
    const std::string photo = dir.file("pics/photo.png");
    writeAll(photo, kPngBytes);
    {
        common::IniFile edited(ini);
        ASSERT_TRUE(edited.writeString("zovir", "zovir_colors", "8"));  // a typing error
    }
    const ConsoleResult run = runConsole(dir, {"--ini", ini, "--steps", "zovir,kordoc", "--colors", "16", "--dither",
                                               "none", "--set", "zovir.zovir_BY=3", photo});
    EXPECT_EQ(run.code, sifter::kExitAllMade) << run.err;
    EXPECT_TRUE(fs::exists(dir.file("pics/photo_SMC.png")));
    const std::string zovir = readAll(dir.file("bin/ZOVIR.args"));
    EXPECT_NE(zovir.find("\n-P16\n"), std::string::npos) << zovir;
    EXPECT_NE(zovir.find("\n-D0\n"), std::string::npos) << zovir;
    EXPECT_NE(zovir.find("\n-Y3\n"), std::string::npos) << zovir;
    EXPECT_FALSE(fs::exists(dir.file("bin/pngrewrite.args")));
    EXPECT_NE(run.err.find("warning: " + ini + ": unknown key zovir_colors in section [zovir]"), std::string::npos)
        << run.err;

    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--set", "zovir.colors=3"},
                                                std::vector<std::string>{"--colors", "300"},
                                                std::vector<std::string>{"--dither", "fancy"},
                                                std::vector<std::string>{"--steps", "zovir,zopfli"}}) {
        std::vector<std::string> args = {"--ini", ini};
        args.insert(args.end(), bad.begin(), bad.end());
        args.push_back(photo);
        EXPECT_EQ(runConsole(dir, args).code, sifter::kExitBadCommandLine) << bad[0] << " " << bad[1];
    }

    // A named settings file that is not there: refused, or made with --save-ini.
    const std::string fresh = dir.file("fresh.ini");
    EXPECT_EQ(runConsole(dir, {"--ini", fresh, "--dry-run", photo}).code, sifter::kExitBadCommandLine);
    EXPECT_EQ(runConsole(dir, {"--ini", fresh, "--save-ini", "--colors", "16", "--dry-run", photo}).code,
              sifter::kExitAllMade);
    const common::IniFile saved(fresh);
    EXPECT_EQ(saved.readInteger("zovir", "zovir_palnum", 0), 16);
    EXPECT_TRUE(saved.readBool("main", "keep_smaller", false));
}

// A run stopped before its files says so in its total, with the files it
// did not start, and no "Finished".
TEST_F(BatchPipelineTest, AStoppedRunSaysSoInItsTotal)
{
    const std::string ini = standInIni(dir, standInSettings(dir));
    writeAll(dir.file("pics/a.png"), kPngBytes);
    writeAll(dir.file("pics/b.png"), smallPng(1));
    const std::atomic<bool> stop{true};
    const ConsoleResult run =
        runConsole(dir, {"--ini", ini, dir.file("pics/a.png"), dir.file("pics/b.png")}, {}, false, 80, &stop);
    EXPECT_EQ(run.code, sifter::kExitEndedEarly);
    EXPECT_NE(run.err.find("SifterPNG: stopped: 0 made, 0 failed, 2 not started"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Finished"), std::string::npos) << run.err;
}

// --keep-metadata carries a PNG's gAMA and tIME into its new file; by
// default (--strip) the tools' output has none.
TEST_F(BatchPipelineTest, MetadataIsKeptOnlyWhenAsked)
{
    const std::string ini = realToolIni(dir);
    const std::string listed = dir.file("m/cm7n0g04.png");
    writeAll(listed, readAll(testsupport::fixture("pngsuite/cm7n0g04.png")));
    const auto hasChunk = [](const std::string& path, const char* type) {
        return readAll(path).find(type) != std::string::npos;
    };
    EXPECT_EQ(runConsole(dir, {"--ini", ini, "--no-keep-smaller", "--strip", listed}).code, sifter::kExitAllMade);
    EXPECT_FALSE(hasChunk(dir.file("m/cm7n0g04_SMC.png"), "tIME"));
    const ConsoleResult kept = runConsole(dir, {"--ini", ini, "--no-keep-smaller", "--keep-metadata", listed});
    EXPECT_EQ(kept.code, sifter::kExitAllMade) << kept.err;
    const std::string made = dir.file("m/cm7n0g04_SMC_0.png");
    EXPECT_TRUE(hasChunk(made, "tIME"));
    EXPECT_TRUE(hasChunk(made, "gAMA"));
    common::TPNGObject png;
    EXPECT_TRUE(png.loadFromFile(made).ok());  // still a sound PNG (CRCs and order)
}

} // namespace
