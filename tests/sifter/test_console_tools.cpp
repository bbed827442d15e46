// SPDX-License-Identifier: MIT
// The console tools of a batch run: command lines, splitting them the
// Windows way, finding and starting the tool, the run's start settings and
// the missing-tool messages.

#include "sifter/console_tools.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using sifter::BatchStep;
using sifter::ToolRecords;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

namespace {

// Records whose tools live in a folder with a blank in its name.
ToolRecords toolsIn(const std::string& folder, bool bare)
{
    ToolRecords r;
    r.VelaArc.ToolPath = folder + "/VELA_ARC";
    r.Glint.ToolPath = folder + "/GLINT";
    r.Zovir.ToolPath = folder + "/ZOVIR";
    r.KordoC.ToolPath = folder + "/KordoC";
    r.OptiPNG.ToolPath = folder + "/optipng";
    r.PNGOut.ToolPath = folder + "/pngout";
    r.Pngrewrite.ToolPath = folder + "/pngrewrite";
    // All seven records share the one bare flag, so a case expects either the quoted file name
    // alone (bare) or the quoted full path under "/opt/pavona tools"; the expected strings below
    // show both forms.
    r.VelaArc.CallByBareName = r.Glint.CallByBareName = r.Zovir.CallByBareName = bare;
    r.KordoC.CallByBareName = r.OptiPNG.CallByBareName = bare;
    r.PNGOut.CallByBareName = r.Pngrewrite.CallByBareName = bare;
    return r;
}

// One row of the CommandLines table holds the step to build, the bare flag passed to toolsIn, an
// edit applied after the records are built, and the exact line BuildCommandLine must return.
struct LineCase {
    const char* name;
    BatchStep step;
    bool bare;
    std::function<void(ToolRecords&)> change;
    const char* expected;
};

// The work file has a blank in its name, so every expected line shows it in double quotes; steps
// that take it twice write it as both input and output.
const std::string kWork = "/w/a b.png";

TEST(ConsoleToolsTest, CommandLines)
{
    // This no-op edit is used by the cases that check what the default records produce.
    const auto none = [](ToolRecords&) {};
    // Expected lines are raw strings, so embedded quotes read as written. OptiPNG writes -o only
    // when a level is set: the default record gives no -o, while level 0 gives -o0, so 0 is not
    // the unset value. Pngrewrite options are copied as they are, inner quotes included. The bare
    // case with a quoted folder shows that only the file name part is used.
    const LineCase cases[] = {
        {"zovir defaults", BatchStep::Quantize, true, none,
         R"("ZOVIR" "/w/a b.png" "/w/a b.png" -P256 -W0 -D2 -L8 -Y10 -C10 -G10 -O8 -I8 -A0 -R1 -B1)"},
        {"zovir all set, palette with blanks", BatchStep::Quantize, false,
         [](ToolRecords& r) {
             // Every Zovir field is moved off its default so each option shows its own value;
             // AddFix16 turns -W0 into -W1, and an InputAccuracy of 0 is written as -I5.
             auto& z = r.Zovir;
             z.ColourCount = 16; z.AddFix16 = true; z.DitherMode = 0; z.DitherLevel = 10;
             z.BY = 0; z.RC = 20; z.GM = 3; z.OutputAccuracy = 0; z.InputAccuracy = 0;
             // The palette path holds blanks and quotes; the expected line wraps the whole option,
             // -F prefix included, in quotes and doubles each inner quote.
             z.TransparentCorner = 4; z.PaletteFile = "/pal dir/my \"pal\".bmp";
         },
         R"("/opt/pavona tools/ZOVIR" "/w/a b.png" "/w/a b.png" -P16 -W1 -D0 -L10 -Y0 -C20 -G3 -O0 -I5 -A4 -R1 -B1 "-F/pal dir/my ""pal"".bmp")"},
        {"optipng nothing", BatchStep::OptiPNG, true, none, R"("optipng" -i0 "/w/a b.png")"},
        {"optipng level 0", BatchStep::OptiPNG, true,
         [](ToolRecords& r) { r.OptiPNG.Level = 0; }, R"("optipng" -o0 -i0 "/w/a b.png")"},
        {"optipng everything", BatchStep::OptiPNG, true,
         [](ToolRecords& r) {
             r.OptiPNG.Level = 7; r.OptiPNG.Interlace = true; r.OptiPNG.ToolBackup = true;
             // OtherOptions is pasted in unchanged, so its double blank survives in the line.
             r.OptiPNG.ToolLog = true; r.OptiPNG.OtherOptions = "-zc9 -zm8  -fix";
         },
         R"("optipng" -o7 -i1 -k -log -zc9 -zm8  -fix "/w/a b.png")"},
        {"optipng log only", BatchStep::OptiPNG, false,
         [](ToolRecords& r) { r.OptiPNG.Level = 3; r.OptiPNG.ToolLog = true; },
         R"("/opt/pavona tools/optipng" -o3 -i0 -log "/w/a b.png")"},
        {"pngout /y", BatchStep::PNGOut, true, none, R"("pngout" "/w/a b.png" "/w/a b.png" /y)"},
        {"pngout no options", BatchStep::PNGOut, true,
         [](ToolRecords& r) { r.PNGOut.Options.clear(); }, R"("pngout" "/w/a b.png" "/w/a b.png")"},
        {"pngrewrite no options", BatchStep::Pngrewrite, true, none,
         R"("pngrewrite" "/w/a b.png" "/w/a b.png")"},
        {"pngrewrite options", BatchStep::Pngrewrite, false,
         [](ToolRecords& r) { r.Pngrewrite.Options = "-q \"x y\""; },
         R"("/opt/pavona tools/pngrewrite" "/w/a b.png" "/w/a b.png" -q "x y")"},
        {"kordoc", BatchStep::KordoC, false, none,
         R"("/opt/pavona tools/KordoC" "/w/a b.png" "/w/a b.png")"},
        {"glint 2.2", BatchStep::GrayScale, true, none, R"("GLINT" "/w/a b.png" 1 2.2 "/w/a b.png")"},
        {"glint 2.25", BatchStep::GrayScale, true,
         [](ToolRecords& r) { r.Glint.Method = 7; r.Glint.Gamma = 2.25L; },
         R"("GLINT" "/w/a b.png" 7 2.25 "/w/a b.png")"},
        {"glint gamma from a double", BatchStep::GrayScale, true,
         [](ToolRecords& r) { r.Glint.Method = 0; r.Glint.Gamma = static_cast<long double>(0.1); },
         R"("GLINT" "/w/a b.png" 0 0.1 "/w/a b.png")"},
        {"vela_arc mode 0", BatchStep::Resize, true,
         [](ToolRecords& r) { r.VelaArc.Width = 640; r.VelaArc.Height = 480.5L; r.VelaArc.Unit = 2; },
         R"("VELA_ARC" "/w/a b.png" 640 2 480.5 2 7 1 -1 "/w/a b.png")"},
        {"vela_arc mode 1", BatchStep::Resize, true,
         [](ToolRecords& r) {
             // The mode 0 case shows the VELA_ARC order: input, width, its unit, height, its unit,
             // method, transparent protection, transparent position, output. Here mode 1 writes a
             // height of 0 although Height is 480. Mode 3 writes a width of 0, and modes 2 and 4
             // write 100 with unit 1 for the height and the width respectively. ProtectTransparent
             // false becomes 0.
             r.VelaArc.SizeMode = 1; r.VelaArc.Width = 50; r.VelaArc.Height = 480; r.VelaArc.Unit = 1;
             r.VelaArc.Method = 0; r.VelaArc.ProtectTransparent = false; r.VelaArc.TransparentPos = 3;
         },
         R"("VELA_ARC" "/w/a b.png" 50 1 0 1 0 0 3 "/w/a b.png")"},
        {"vela_arc mode 2", BatchStep::Resize, true,
         [](ToolRecords& r) { r.VelaArc.SizeMode = 2; r.VelaArc.Width = 800; r.VelaArc.Height = 480; },
         R"("VELA_ARC" "/w/a b.png" 800 0 100 1 7 1 -1 "/w/a b.png")"},
        {"vela_arc mode 3", BatchStep::Resize, true,
         [](ToolRecords& r) { r.VelaArc.SizeMode = 3; r.VelaArc.Width = 800; r.VelaArc.Height = 33.25L; r.VelaArc.Unit = 1; },
         R"("VELA_ARC" "/w/a b.png" 0 1 33.25 1 7 1 -1 "/w/a b.png")"},
        {"vela_arc mode 4", BatchStep::Resize, false,
         [](ToolRecords& r) { r.VelaArc.SizeMode = 4; r.VelaArc.Width = 800; r.VelaArc.Height = 600; r.VelaArc.Method = 9; r.VelaArc.TransparentPos = 0; },
         R"("/opt/pavona tools/VELA_ARC" "/w/a b.png" 100 1 600 0 9 1 0 "/w/a b.png")"},
        {"tool path with a quote", BatchStep::OptiPNG, false,
         [](ToolRecords& r) { r.OptiPNG.ToolPath = "/opt/my \"best\" tools/optipng"; },
         R"("/opt/my ""best"" tools/optipng" -i0 "/w/a b.png")"},
        {"bare name of a path with a quoted folder", BatchStep::OptiPNG, true,
         [](ToolRecords& r) { r.OptiPNG.ToolPath = "/opt/my \"best\" tools/optipng"; },
         R"("optipng" -i0 "/w/a b.png")"},
    };
    // Each case starts from fresh records, so one case's edit cannot carry into the next;
    // SCOPED_TRACE tags any failure with the case name.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRecords r = toolsIn("/opt/pavona tools", c.bare);
        c.change(r);
        // The result is either a line or an error; a failed build stops the case and prints the
        // builder's message.
        const auto line = sifter::BuildCommandLine(c.step, r, kWork);
        ASSERT_TRUE(line.ok()) << line.error().message;
        EXPECT_EQ(*line, c.expected);
    }
}

TEST(ConsoleToolsTest, ResizeModeOutOfRangeFails)
{
    // CommandLines shows that modes 0 to 4 build lines; one step past either end must fail with
    // this fixed message instead of producing a line.
    for (int mode : {5, -1}) {
        SCOPED_TRACE(mode);
        ToolRecords r = toolsIn("/opt", true);
        r.VelaArc.SizeMode = mode;
        const auto line = sifter::BuildCommandLine(BatchStep::Resize, r, kWork);
        ASSERT_FALSE(line.ok());
        EXPECT_EQ(line.error().message, "VELA_ARC width height mode error");
    }
}

TEST(ConsoleToolsTest, RecordsFromStoredSettings)
{
    // These stored settings are shared by all cases below; each case copies them and changes a few
    // fields before RecordsFrom turns them into tool records.
    sifter::BatchSettings s;
    s.ZovirPath = "/t/ZOVIR";
    s.ZovirSysFolder = false;
    s.PaletteOnlyFromFile = true;  // checked but no path: no palette option
    // With the palette transparency flag on, ZovirTransPos 2 is written as -A3; turning the flag
    // off gives -A0, as the second case shows.
    s.ZovirAddPalTrans = true;
    s.ZovirTransPos = 2;
    // ZovirIn 1 comes out as -I6 in every Quantize line here.
    s.ZovirIn = 1;
    s.VelaArcTransparentPos = 0;
    // A stored OptiPNG level of 0 yields -o0, and the log flag adds -log.
    s.OptipngO = 0;
    s.OptipngLog = true;
    s.PngoutOption = "/y /f0";

    struct Case {
        BatchStep step;
        bool addFix16;
        std::function<void(sifter::BatchSettings&)> change;
        const char* expected;
    };
    // The cases run in this order: defaults; addFix16 with a palette path, giving -W1 and the
    // quoted -F option; a palette path with the checkbox off, giving no -F; a quality range added
    // as --quality in quotes; Resize with no VELA_ARC path, giving an empty quoted program name;
    // an XY mode out of range, which must fail; OptiPNG; and PNGOut, whose stored option string is
    // copied as it is.
    const Case cases[] = {
        {BatchStep::Quantize, false, [](sifter::BatchSettings&) {},
         R"("/t/ZOVIR" "w" "w" -P256 -W0 -D2 -L8 -Y10 -C10 -G10 -O8 -I6 -A3 -R1 -B1)"},
        {BatchStep::Quantize, true,
         [](sifter::BatchSettings& t) { t.ZovirAddPalTrans = false; t.PaletteOnlyFromFilePath = "/p.bmp"; },
         R"("/t/ZOVIR" "w" "w" -P256 -W1 -D2 -L8 -Y10 -C10 -G10 -O8 -I6 -A0 -R1 -B1 "-F/p.bmp")"},
        {BatchStep::Quantize, false,
         [](sifter::BatchSettings& t) { t.PaletteOnlyFromFile = false; t.PaletteOnlyFromFilePath = "/p.bmp"; },
         R"("/t/ZOVIR" "w" "w" -P256 -W0 -D2 -L8 -Y10 -C10 -G10 -O8 -I6 -A3 -R1 -B1)"},
        {BatchStep::Quantize, false, [](sifter::BatchSettings& t) { t.ZovirQuality = "65-80"; },
         R"("/t/ZOVIR" "w" "w" -P256 -W0 -D2 -L8 -Y10 -C10 -G10 -O8 -I6 -A3 -R1 -B1 --quality "65-80")"},
        {BatchStep::Resize, false, [](sifter::BatchSettings&) {},
         R"("" "w" 100 0 100 0 7 1 -1 "w")"},
        {BatchStep::Resize, false,
         [](sifter::BatchSettings& t) { t.VelaArcTransparentPos = 4; t.VelaArcXYMode = 9; },
         nullptr},
        {BatchStep::OptiPNG, false, [](sifter::BatchSettings&) {}, R"("" -o0 -i0 -log "w")"},
        {BatchStep::PNGOut, false, [](sifter::BatchSettings&) {}, R"("" "w" "w" /y /f0)"},
    };
    for (const Case& c : cases) {
        // Each case works on a copy, so the shared settings stay intact for the cases that follow.
        sifter::BatchSettings t = s;
        c.change(t);
        const auto line = sifter::BuildCommandLine(c.step, sifter::RecordsFrom(t, c.addFix16), "w");
        // A null expected line marks a case whose build must fail.
        if (c.expected == nullptr) {
            EXPECT_FALSE(line.ok());
            continue;
        }
        ASSERT_TRUE(line.ok());
        EXPECT_EQ(*line, c.expected);
    }

    sifter::BatchSettings v;
    v.VelaArcTransparentPos = 4;
    // Stored transparent positions are one above record positions. The shared settings' 0 gives -1
    // in the default Resize line, and a stored 4 gives 3 here.
    EXPECT_EQ(sifter::RecordsFrom(v, false).VelaArc.TransparentPos, 3);
}

TEST(ConsoleToolsTest, SplitCommandLine)
{
    struct Case {
        const char* line;
        Strings args;
    };
    // The splitter follows Windows rules. Blanks and tabs separate arguments, and inside quotes a
    // doubled quote is a literal quote. Before a quote, 2n backslashes become n and the quote
    // opens or closes; 2n+1 become n plus a literal quote. Backslashes elsewhere stay as they are,
    // and an unclosed quote runs to the end. Quoted and bare pieces join into one argument, and
    // shell characters and UTF-8 bytes have no special meaning.
    const Case cases[] = {
        {"", {}},
        {"tool", {"tool"}},
        {"tool a  b\tc ", {"tool", "a", "b", "c"}},
        {R"("/my tools/tool" "a b" c)", {"/my tools/tool", "a b", "c"}},
        // The program name knows no escapes: it ends at the next quote.
        {R"("C:\dir\"x y)", {R"(C:\dir\)", "x", "y"}},
        {R"(C:\dir\tool.exe a)", {R"(C:\dir\tool.exe)", "a"}},
        {R"(t "a""b")", {"t", "a\"b"}},
        {R"(t "a ""b"" c")", {"t", "a \"b\" c"}},
        {R"(t "")", {"t", ""}},
        {R"(t "" x)", {"t", "", "x"}},
        {R"(t a"b c"d)", {"t", "ab cd"}},
        {R"(t a\b\\c)", {"t", R"(a\b\\c)"}},
        {R"(t a\"b)", {"t", "a\"b"}},
        {R"(t a\\"b c")", {"t", R"(a\b c)"}},
        {R"(t a\\\"b)", {"t", R"(a\"b)"}},
        {R"(t "a\\")", {"t", R"(a\)"}},
        {R"(t "unclosed arg)", {"t", "unclosed arg"}},
        {"t $(touch x) ;rm [a] {b}", {"t", "$(touch", "x)", ";rm", "[a]", "{b}"}},
        {"t \"$HOME;`id`\"", {"t", "$HOME;`id`"}},
        {"t \"Ä ö.png\" 日本", {"t", "Ä ö.png", "日本"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The result must match exactly, including the empty arguments that "" produces.
        EXPECT_EQ(sifter::SplitCommandLine(c.line), c.args);
    }
}

TEST(ConsoleToolsTest, WorkFileSurvivesBuildAndSplit)
{
    // Backslashes before a quote of the name and at its end matter most: with
    // them a name could end its quotes early and merge with what follows.
    for (const std::string& work : {std::string("/tmp/my dir/[x] \"q\" $(touch pwned); `id` é日本 $HOME.png"),
                                   std::string("/tmp/a\\\"b/c.png"), std::string("/tmp/d\\\\\"/e f.png"),
                                   std::string("/tmp/end\\")}) {
        SCOPED_TRACE(work);
        ToolRecords r = toolsIn("/opt/pavona tools", false);
        // The palette path holds quotes and ends in a backslash, so the -F argument goes through
        // the same escaping as the work names.
        r.Zovir.PaletteFile = "/pal \"dir\"/p $x.bmp\\";
        struct Case {
            BatchStep step;
            Strings expected;
        };
        const Case cases[] = {
            {BatchStep::KordoC, {"/opt/pavona tools/KordoC", work, work}},
            {BatchStep::OptiPNG, {"/opt/pavona tools/optipng", "-i0", work}},
            {BatchStep::GrayScale, {"/opt/pavona tools/GLINT", work, "1", "2.2", work}},
            {BatchStep::PNGOut, {"/opt/pavona tools/pngout", work, work, "/y"}},
            {BatchStep::Quantize,
             {"/opt/pavona tools/ZOVIR", work, work, "-P256", "-W0", "-D2", "-L8", "-Y10", "-C10",
              "-G10", "-O8", "-I8", "-A0", "-R1", "-B1", "-F/pal \"dir\"/p $x.bmp\\"}},
        };
        // Each line is built and then split again; getting back exactly the intended arguments
        // shows that the builder's quoting and the splitter's rules agree for these names.
        for (const Case& c : cases) {
            const auto line = sifter::BuildCommandLine(c.step, r, work);
            ASSERT_TRUE(line.ok());
            EXPECT_EQ(sifter::SplitCommandLine(*line), c.expected) << *line;
        }
    }
}

void writeScript(const std::string& path, const std::string& body)
{
    // The ofstream is a temporary that is destroyed at the end of this statement, so the file is
    // closed before chmod makes it executable.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

TEST(ConsoleToolsTest, ResolveProgram)
{
    TempDir tmp;
    fs::create_directories(tmp.path() / "prog");
    fs::create_directories(tmp.path() / "p1");
    fs::create_directories(tmp.path() / "p2");
    // prog plays the program's own folder, and p1 and p2 play PATH entries. p1 holds a
    // non-executable "later" and a folder "dir", which the search must pass over in favour of the
    // scripts in p2.
    const std::string prog = tmp.file("prog"), p1 = tmp.file("p1"), p2 = tmp.file("p2");
    writeScript(prog + "/both", "");
    writeScript(p1 + "/both", "");
    writeScript(p2 + "/later", "");
    tmp.write("p1/later", "not executable");
    fs::create_directories(tmp.path() / "p1" / "dir");
    writeScript(p2 + "/dir", "");

    struct Case {
        std::string name, programDir, path, expected;
    };
    // The program folder wins over PATH, and with no program folder the first PATH entry wins. A
    // trailing separator on the folder is harmless, and empty PATH entries are skipped. A name
    // holding a slash is only checked, not searched: an absolute executable is returned and
    // anything else gives "". A missing or empty name also gives "".
    const Case cases[] = {
        {"both", prog, p1 + ":" + p2, prog + "/both"},
        {"both", "", p1 + ":" + p2, p1 + "/both"},
        {"both", prog + "/", "", prog + "/both"},
        {"later", prog, "::" + p1 + "::" + p2 + ":", p2 + "/later"},
        {"dir", prog, p1 + ":" + p2, p2 + "/dir"},
        {"missing", prog, p1 + ":" + p2, ""},
        {"", prog, p1, ""},
        {p2 + "/later", "", "", p2 + "/later"},
        {p1 + "/later", "", "", ""},
        {"./later", p2, p2, ""},  // relative path: taken as is, not searched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " in " + c.programDir + " | " + c.path);
        // ResolveProgram takes the name, the program folder and a colon-separated PATH string, and
        // returns the file found or an empty string.
        EXPECT_EQ(sifter::ResolveProgram(c.name, c.programDir, c.path), c.expected);
    }
}

// A stand-in tool that writes its arguments one a line into args.txt and
// its nice value into nice.txt, both in the folder out.
std::string standIn(const std::string& out)
{
    // printf puts each argument on its own line, so blanks and shell characters reach args.txt as
    // written; nice prints the script's own scheduling niceness.
    return "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + "/args.txt'\n"
           "nice > '" + out + "/nice.txt'\n";
}

Strings lines(const std::string& text)
{
    // Text is split on '\n' only, and a last piece with no newline after it is dropped, so "a\nb"
    // gives {"a"}; standIn ends each line it writes with a newline.
    Strings out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return out;
}

TEST(ConsoleToolsTest, RunToolPassesArgumentsWithoutAShell)
{
    TempDir tmp;
    fs::create_directories(tmp.path() / "my tools");
    const std::string tool = tmp.file("my tools") + "/KordoC";
    writeScript(tool, standIn(tmp.file("")));
    const std::string work1 = tmp.file("a $(touch pwned) b.png");
    const std::string work2 = tmp.file("x; touch pwned; [y] \"q\" `touch pwned` é.png");

    struct Case {
        bool bare;
        std::string programDir, path, work;
    };
    // The cases are a full path called directly with two different names, a bare name found in the
    // program folder, and a bare name found through the second PATH entry after missing folders in
    // both places.
    const Case cases[] = {
        {false, "", "", work1},
        {false, "", "", work2},
        {true, tmp.file("my tools"), "", work2},
        {true, "/nonexistent", "/nonexistent2:" + tmp.file("my tools"), work1},
    };
    // Window 0 with priority 1 means a hidden, non-idle start, per the PrepareToolStart table
    // below.
    const auto start = sifter::PrepareToolStart(0, 1);
    ASSERT_TRUE(start.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.work);
        // Removing the previous output means a stale args.txt cannot satisfy this case.
        fs::remove(tmp.path() / "args.txt");
        ToolRecords r;
        r.KordoC.ToolPath = tool;
        r.KordoC.CallByBareName = c.bare;
        const auto line = sifter::BuildCommandLine(BatchStep::KordoC, r, c.work);
        ASSERT_TRUE(line.ok());
        ASSERT_TRUE(sifter::RunTool(*line, *start, c.programDir, c.path).started);
        // KordoC takes the work file as both input and output, so the tool must receive exactly
        // two arguments, each equal to the full work name.
        EXPECT_EQ(lines(tmp.read("args.txt")), (Strings{c.work, c.work}));
    }
    // The absence of "pwned" in the temp folder, the tool folder and the current folder shows that
    // the $(…), backquote and ; parts of the names were never run by a shell.
    EXPECT_FALSE(fs::exists(tmp.path() / "pwned"));
    EXPECT_FALSE(fs::exists(tmp.path() / "my tools" / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(ConsoleToolsTest, RunToolThatCannotStart)
{
    TempDir tmp;
    // The file is written without chmod, so it exists but cannot be executed.
    tmp.write("plain", "#!/bin/sh\ntouch '" + tmp.file("ran") + "'\n");  // not executable
    writeScript(tmp.file("real"), "touch '" + tmp.file("ran") + "'\n");
    const auto start = sifter::PrepareToolStart(1, 0);
    ASSERT_TRUE(start.ok());
    // Each line must fail to start: a missing file, a non-executable file, a folder, a bare name
    // in neither the program folder nor PATH, and an empty line with no program at all.
    const std::string commandLines[] = {
        "\"" + tmp.file("missing") + "\" a",
        "\"" + tmp.file("plain") + "\" a",
        "\"" + tmp.file("") + "\" a",  // a folder
        "\"real\" a",                  // bare name, in neither folder searched
        "",
    };
    for (const std::string& line : commandLines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(sifter::RunTool(line, *start, "/nonexistent", "/nonexistent2").started);
    }
    // No "ran" file means none of these attempts ran either script.
    EXPECT_FALSE(fs::exists(tmp.path() / "ran"));
}

// A tool's end decides its step: the exit status, a signal, PNGOut's "not
// smaller", and the last line of what it wrote to its error output.
TEST(ConsoleToolsTest, ToolRunOutcomesAndTheirReasons)
{
    TempDir tmp;
    const auto start = sifter::PrepareToolStart(1, 1);
    ASSERT_TRUE(start.ok());
    // Each case writes a script body as the tool and pairs it with the step whose rules judge how
    // it ended; reason is the text ToolRunFailure must give, or nullopt when the step counts as
    // done.
    const struct {
        const char* name;
        sifter::BatchStep step;
        std::string body;
        std::optional<std::string> reason;
    } cases[] = {
        {"success", sifter::BatchStep::OptiPNG, "echo chatter >&2\nexit 0", std::nullopt},
        {"failure with a message", sifter::BatchStep::OptiPNG,
         "echo first >&2\necho 'optipng: disk full' >&2\necho >&2\nexit 1",
         "optipng exited with status 1: optipng: disk full"},
        {"failure without a message", sifter::BatchStep::KordoC, "exit 4", "KordoC exited with status 4"},
        {"the tool's own message before its usage text", sifter::BatchStep::Quantize,
         "echo 'ZOVIR: option -P must lie in 2 to 256' >&2\necho 'usage: ZOVIR in out' >&2\n"
         "echo '  -P colours' >&2\nexit 2",
         "ZOVIR exited with status 2: ZOVIR: option -P must lie in 2 to 256"},
        {"a signal", sifter::BatchStep::Quantize, "kill -TERM $$", "ZOVIR was ended by signal 15"},
        {"PNGOut could not shrink it", sifter::BatchStep::PNGOut, "exit 2", std::nullopt},
        {"status 2 from another tool", sifter::BatchStep::Pngrewrite, "exit 2", "pngrewrite exited with status 2"},
    };
    // Reasons name the tool by its file name and, when one exists, add an error line after a
    // colon: the trailing blank is skipped and "optipng: disk full" is taken over "first". In the
    // ZOVIR case the line before the usage text is taken. Status 2 counts as success only for
    // PNGOut; for pngrewrite it is a failure. A script that sends itself SIGTERM is reported as
    // signal 15.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeScript(tmp.file("t"), c.body + "\n");
        // The quoted full path needs no search, so the program folder and PATH are both empty.
        const common::ProcessOutcome outcome = sifter::RunTool("\"" + tmp.file("t") + "\"", *start, "", "");
        ASSERT_TRUE(outcome.started);
        EXPECT_EQ(sifter::ToolRunFailure(c.step, outcome), c.reason);
    }
    // A tool that never started still gets a reason, built from the system's error text for the
    // failed start.
    const common::ProcessOutcome missing = sifter::RunTool("\"" + tmp.file("none") + "\"", *start, "", "");
    EXPECT_EQ(sifter::ToolRunFailure(sifter::BatchStep::KordoC, missing),
              std::optional<std::string>("KordoC could not be started: No such file or directory"));
}

TEST(ConsoleToolsTest, RunToolPriority)
{
    TempDir tmp;
    writeScript(tmp.file("tool"), standIn(tmp.file("")));
    // getpriority gives this process's nice value, which is compared with the child's and checked
    // again at the end.
    const int own = ::getpriority(PRIO_PROCESS, 0);
    struct Case {
        int priorityItem;
        bool idle;
    };
    // Priority item 0 asks for an idle tool and 1 for a normal one; window item 3 is Normal.
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.priorityItem);
        const auto start = sifter::PrepareToolStart(3, c.priorityItem);
        ASSERT_TRUE(start.ok());
        // The bare name "tool" is found in the temp folder passed as the program folder.
        ASSERT_TRUE(sifter::RunTool("\"tool\"", *start, tmp.file(""), "").started);
        const int childNice = std::stoi(tmp.read("nice.txt"));
        // An idle tool runs at nice 19. A normal one must run below 19, which is checked only when
        // this process is itself below 19, since otherwise the child would already start at 19.
        if (c.idle) {
            EXPECT_EQ(childNice, 19);
        } else if (own < 19) {
            EXPECT_LT(childNice, 19);
        }
    }
    // Starting an idle tool leaves this thread's own priority alone.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), own);
}

TEST(ConsoleToolsTest, PrepareToolStart)
{
    using sifter::ShowWindowMode;
    // Both messages are compared exactly, wording included.
    const std::string windowError = "Start up info error. Close this programs, and delete SifterPNG2.ini";
    const std::string priorityError = "Console Priority error. Close this programs, and delete SifterPNG2.ini";
    struct Case {
        int window, priority;
        std::string error;
        ShowWindowMode mode;
        bool idle;
    };
    // Window items 0 to 3 map to Hidden, MinimizedNoActivate, Minimized and Normal, and priority 0
    // or 1 to idle or not. Any other window item gives windowError and any other priority gives
    // priorityError. With both out of range (9, 9) the window error is the one reported.
    const Case cases[] = {
        {0, 0, "", ShowWindowMode::Hidden, true},
        {1, 1, "", ShowWindowMode::MinimizedNoActivate, false},
        {2, 0, "", ShowWindowMode::Minimized, true},
        {3, 1, "", ShowWindowMode::Normal, false},
        {4, 0, windowError, {}, false},
        {-1, 1, windowError, {}, false},
        {9, 9, windowError, {}, false},
        {0, 2, priorityError, {}, false},
        {3, -1, priorityError, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.window) + "/" + std::to_string(c.priority));
        const auto start = sifter::PrepareToolStart(c.window, c.priority);
        // An empty expected error marks a valid pair.
        if (!c.error.empty()) {
            ASSERT_FALSE(start.ok());
            EXPECT_EQ(start.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(start.ok());
        EXPECT_EQ(start->showMode, c.mode);
        EXPECT_EQ(start->idle, c.idle);
    }
}

TEST(ConsoleToolsTest, ToolExistsChecksTheFullPath)
{
    TempDir tmp;
    writeScript(tmp.file("optipng"), "");
    fs::create_directories(tmp.path() / "pngout");
    struct Case {
        BatchStep step;
        std::string path;
        bool bare;
        bool exists;
    };
    // ToolExists looks at the stored ToolPath even for a bare name. An executable file counts; a
    // missing file, a folder or an empty path does not. A bare name that a PATH search would find
    // does not make up for a missing stored path.
    const Case cases[] = {
        {BatchStep::OptiPNG, tmp.file("optipng"), false, true},
        {BatchStep::OptiPNG, tmp.file("optipng"), true, true},
        {BatchStep::OptiPNG, tmp.file("gone/optipng"), false, false},
        // Would be found by its bare name, yet the stored path is missing.
        {BatchStep::OptiPNG, "/nonexistent/sh", true, false},
        {BatchStep::PNGOut, tmp.file("pngout"), false, false},  // a folder
        {BatchStep::KordoC, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ToolRecords r;
        // One path and one bare flag go into all three records, so each case tests only the record
        // of its own step.
        r.OptiPNG.ToolPath = r.PNGOut.ToolPath = r.KordoC.ToolPath = c.path;
        r.OptiPNG.CallByBareName = r.PNGOut.CallByBareName = r.KordoC.CallByBareName = c.bare;
        EXPECT_EQ(sifter::ToolExists(c.step, r), c.exists);
    }
}

TEST(ConsoleToolsTest, MissingToolMessages)
{
    struct Case {
        BatchStep step;
        const char* file;
    };
    const Case cases[] = {
        {BatchStep::Resize, "VELA_ARC"},     {BatchStep::GrayScale, "GLINT"},
        {BatchStep::Quantize, "ZOVIR"},      {BatchStep::Pngrewrite, "pngrewrite"},
        {BatchStep::OptiPNG, "optipng"},     {BatchStep::PNGOut, "pngout"},
        {BatchStep::KordoC, "KordoC"},
    };
    for (const Case& c : cases) {
        // Each missing-tool message names the tool's file name in both the caption and the text.
        const sifter::ToolMessage m = sifter::MissingToolMessage(c.step);
        EXPECT_EQ(m.caption, std::string(c.file) + " not found");
        EXPECT_EQ(m.text, std::string(c.file) + " is not found, and processing stops.");
    }
}

} // namespace
