// SPDX-License-Identifier: MIT
// SifterPNG2.ini: defaults, the tool search, reading and writing.

#include "sifter/batch_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using sifter::BatchSettings;
using testsupport::TempDir;

namespace {

// Every tool file name the settings know. The fixture writes each one into the program folder, so
// the tool search finds all seven there.
const char* const kTools[] = {sifter::kGlintFile,   sifter::kVelaArcFile, sifter::kZovirFile,
                              sifter::kKordocFile,  sifter::kOptipngFile, sifter::kPngoutFile,
                              sifter::kPngrewriteFile};

// One key line of an INI text with its section. The defaulted == lets whole vectors of entries be
// compared with EXPECT_EQ, and a mismatch shows the first differing line.
struct Entry {
    std::string section;
    std::string key;
    std::string value;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Lets gtest print an Entry in failure messages as "[section] key=value".
std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << '[' << e.section << "] " << e.key << '=' << e.value;
}

// Every key line of an INI text with its section, in file order.
std::vector<Entry> entriesOf(const std::string& text)
{
    // Key lines before any header get an empty section.
    std::vector<Entry> entries;
    std::istringstream in(text);
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        // A header sets the section for the lines after it. For "[main]", find gives 5, so
        // substr(1, 4) is "main".
        if (!line.empty() && line.front() == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        // The split is at the first '=', so a value holding '=' (such as "/pal/a=b.act") stays
        // whole. Lines with no '=' are skipped, such as "; mine" or blank lines.
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            entries.push_back({section, line.substr(0, eq), line.substr(eq + 1)});
    }
    return entries;
}

// Reads the file through IniFile's document. Keys that are missing or unreadable take their value
// from defaults.
BatchSettings readFile(const std::string& path, const BatchSettings& defaults)
{
    return sifter::ReadBatchSettings(common::IniFile(path).document(), defaults);
}

// The program's folder holds every tool, so the defaults do not depend on
// what this machine has installed.
class BatchSettingsFile : public testing::Test {
protected:
    // The tool files must exist before DefaultBatchSettings runs, since the tool search looks for
    // them on disk.
    BatchSettingsFile()
    {
        for (const char* tool : kTools)
            program.write(tool, "");
        defaults = sifter::DefaultBatchSettings(program.dir(), "");
    }
    // Names the settings file in the program folder; nothing creates it until a test writes it.
    std::string iniPath() const { return program.file(sifter::kSettingsFileName); }

    TempDir program;
    BatchSettings defaults;
};

TEST_F(BatchSettingsFile, FirstStartWithoutFileShowsTheDefaults)
{
    // No settings file exists yet, so every field comes from defaults.
    const BatchSettings s = readFile(iniPath(), defaults);
    EXPECT_EQ(s, defaults);

    const std::string folder = program.path().string();
    EXPECT_EQ(s.ClipboardFolder, folder);  // no trailing '/'
    EXPECT_EQ(s.ConsoleWindow, 1);
    EXPECT_TRUE(s.StepZOVIR && s.StepPngrewrite && s.StepKordoC);
    EXPECT_FALSE(s.StepGLINT || s.StepVELAARC || s.StepOptiPNG || s.StepPNGOut);
    const std::map<std::string, std::string> paths = {
        {sifter::kGlintFile, s.GlintPath},     {sifter::kVelaArcFile, s.VelaArcPath},
        {sifter::kZovirFile, s.ZovirPath},     {sifter::kKordocFile, s.KordocPath},
        {sifter::kOptipngFile, s.OptipngPath}, {sifter::kPngoutFile, s.PngoutPath},
        {sifter::kPngrewriteFile, s.PngrewritePath}};
    // Each tool was written into the program folder, so each default path is that folder, a single
    // '/' and the tool's name.
    for (const auto& [tool, path] : paths)
        EXPECT_EQ(path, folder + "/" + tool);
}

TEST_F(BatchSettingsFile, WritingTheDefaultsStoresEveryKeyInOrder)
{
    // Writes into a file that does not exist yet, so every line comes from the writer.
    ASSERT_TRUE(sifter::WriteBatchSettings(iniPath(), defaults).ok());

    const std::string p = program.path().string() + "/";
    // The exact order of sections and keys. Tool paths carry p's trailing '/', while
    // Clipboard_File_Folder is the bare folder.
    const std::vector<Entry> expected = {
        {"main", "SifterPNG_Priority", "0"},
        {"main", "ConsolePriority9x", "0"},
        {"main", "ConsoleWindow", "1"},
        {"main", "originalfile_rename", "0"},
        {"main", "makenewfolder", "0"},
        {"main", "make_log", "0"},
        {"main", "main_GLINT", "0"},
        {"main", "main_VELAARC", "0"},
        {"main", "main_ZOVIR", "1"},
        {"main", "main_KordoC", "1"},
        {"main", "main_OptiPNG", "0"},
        {"main", "main_PNGOut", "0"},
        {"main", "main_pngrewrite", "1"},
        {"main", "Clipboard_File_Folder", program.path().string()},
        {"main", "files_at_once", "0"},
        {"main", "keep_smaller", "1"},
        {"main", "min_gain", "5"},
        {"main", "window_width", "0"},
        {"main", "window_height", "0"},
        {"glint", "glint_path", p + "GLINT"},
        {"glint", "glint_sysfolder", "1"},
        {"glint", "glint_method", "1"},
        {"glint", "glint_gamma", "2.2"},
        {"vela_arc", "vela_arc_path", p + "VELA_ARC"},
        {"vela_arc", "vela_arc_sysfolder", "1"},
        {"vela_arc", "vela_arc_xymode", "0"},
        {"vela_arc", "vela_arc_WIDTH", "100"},
        {"vela_arc", "vela_arc_HEIGHT", "100"},
        {"vela_arc", "vela_arc_XYUNIT", "0"},
        {"vela_arc", "vela_arc_method", "7"},
        {"vela_arc", "vela_arc_protectTransparent", "1"},
        {"vela_arc", "vela_arc_transparentpos", "0"},
        {"zovir", "zovir_path", p + "ZOVIR"},
        {"zovir", "zovir_sysfolder", "1"},
        {"zovir", "zovir_palnum", "256"},
        {"zovir", "zovir_dithermode", "2"},
        {"zovir", "zovir_ditherLV", "8"},
        {"zovir", "zovir_addpaltrans", "0"},
        {"zovir", "zovir_transpos", "0"},
        {"zovir", "zovir_BY", "10"},
        {"zovir", "zovir_RC", "10"},
        {"zovir", "zovir_GM", "10"},
        {"zovir", "zovir_out", "8"},
        {"zovir", "zovir_in", "3"},
        {"zovir", "palette_only_from_file", "0"},
        {"zovir", "palette_only_from_file_path", ""},
        {"zovir", "zovir_quality", ""},
        {"kordoc", "kordoc_path", p + "KordoC"},
        {"kordoc", "kordoc_sysfolder", "1"},
        {"optipng", "optipng_path", p + "optipng"},
        {"optipng", "optipng_sysfolder", "1"},
        {"optipng", "optipng_o", "8"},
        {"optipng", "optipng_i", "0"},
        {"optipng", "optipng_k", "0"},
        {"optipng", "optipng_log", "0"},
        {"optipng", "optipng_option", ""},
        {"pngout", "pngout_path", p + "pngout"},
        {"pngout", "pngout_sysfolder", "1"},
        {"pngout", "pngout_option", "/y"},
        {"pngrewrite", "pngrewrite_path", p + "pngrewrite"},
        {"pngrewrite", "pngrewrite_sysfolder", "1"},
        {"pngrewrite", "pngrewrite_option", ""},
    };
    // Compares section, key, value and order of every line.
    EXPECT_EQ(entriesOf(program.read(sifter::kSettingsFileName)), expected);
}

TEST_F(BatchSettingsFile, EveryValueSurvivesWriteAndRead)
{
    // Every field differs from its default; strings with outer blanks or
    // quotes and reals without a short binary form are included on purpose.
    BatchSettings s;
    s.SifterPNGPriority = 2;
    s.ConsolePriority9x = 4;
    s.ConsoleWindow = 3;
    s.OriginalFileRename = true;
    s.MakeNewFolder = true;
    s.MakeLog = true;
    s.StepGLINT = true;
    s.StepVELAARC = true;
    s.StepZOVIR = false;
    s.StepKordoC = false;
    s.StepOptiPNG = true;  // off by default
    s.StepPNGOut = true;
    s.StepPngrewrite = false;
    s.ClipboardFolder = "/clip board";
    s.GlintPath = "/t/glint";
    s.GlintSysFolder = false;
    s.GlintMethod = -1;
    // A third has no short decimal form, so only a write that keeps every digit reads back equal.
    s.GlintGamma = 1.0L / 3;
    s.VelaArcPath = "/t/vela";
    s.VelaArcSysFolder = false;
    s.VelaArcXYMode = 2;
    s.VelaArcWidth = 12.5L;
    // A huge negative value must round-trip as well as a small one.
    s.VelaArcHeight = -1e30L;
    s.VelaArcXYUnit = 1;
    s.VelaArcMethod = 3;
    s.VelaArcProtectTransparent = false;
    s.VelaArcTransparentPos = 5;
    s.ZovirPath = "/t/zovir";
    s.ZovirSysFolder = false;
    s.ZovirPalNum = 17;
    s.ZovirDitherMode = 0;
    s.ZovirDitherLV = 1;
    s.ZovirAddPalTrans = true;
    s.ZovirTransPos = 2;
    s.ZovirBY = 0;
    s.ZovirRC = 20;
    s.ZovirGM = 7;
    s.ZovirOut = 1;
    s.ZovirIn = 0;
    s.PaletteOnlyFromFile = true;
    // The '=' inside the value checks that the reader splits at the first '=' only.
    s.PaletteOnlyFromFilePath = "/pal/a=b.act";
    s.ZovirQuality = "-90";
    s.KordocPath = "/t/kordoc";
    s.KordocSysFolder = false;
    s.OptipngPath = "/t/optipng";
    s.OptipngSysFolder = false;
    s.OptipngO = 2;
    s.OptipngI = true;
    s.OptipngK = true;
    s.OptipngLog = true;
    // Outer blanks must survive, so the reader must not trim string values.
    s.OptipngOption = " -fix ";
    s.PngoutPath = "/t/pngout";
    s.PngoutSysFolder = false;
    s.PngoutOption = "\"/c3\"";
    s.PngrewritePath = "/t/pngrewrite";
    s.PngrewriteSysFolder = false;
    s.PngrewriteOption = "'x'";

    // Lines of other writers stay, and keys already present are replaced.
    program.write(sifter::kSettingsFileName, "; mine\n[other]\nkeep=1\n[main]\nConsoleWindow=0\n");
    // Writes over a file from another writer that already holds a ConsoleWindow key.
    ASSERT_TRUE(sifter::WriteBatchSettings(iniPath(), s).ok());
    EXPECT_EQ(readFile(iniPath(), defaults), s);

    // The foreign [other] section is still readable after the write.
    const common::IniFile written(iniPath());
    EXPECT_EQ(written.readInteger("other", "keep", 0), 1);
    const std::vector<Entry> entries = entriesOf(program.read(sifter::kSettingsFileName));
    // ConsoleWindow appears exactly once, so the old line was replaced rather than a second one
    // appended.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.key == "ConsoleWindow"; }),
              1);
}

// Reading keeps a value the code can parse, even one out of range, and falls back to the default
// otherwise. Per the expectations below: "abc", "yes", "x", "inf", "12.7" for an integer and an
// empty integer all fall back; "2" as a flag counts as true; " 12.5 " reads as 12.5.
TEST_F(BatchSettingsFile, ValuesAreTakenRawAndUnreadableOnesFallBack)
{
    program.write(sifter::kSettingsFileName,
                  "[main]\n"
                  "SifterPNG_Priority=9\n"   // no such item: kept for the window to show no selection
                  "ConsoleWindow=abc\n"
                  "make_log=2\n"
                  "main_ZOVIR=0\n"
                  "main_KordoC=yes\n"
                  "[glint]\n"
                  "glint_method=5\n"
                  "glint_gamma=x\n"
                  "[vela_arc]\n"
                  "vela_arc_WIDTH= 12.5 \n"
                  "vela_arc_HEIGHT=inf\n"
                  "vela_arc_method=3\n"
                  "[zovir]\n"
                  "zovir_palnum=12.7\n"
                  "zovir_BY=\n"
                  "zovir_RC=4\n"
                  "[pngout]\n"
                  "pngout_option=\n");

    // Starts from the defaults, so only the fields named below may differ from them.
    BatchSettings expected = defaults;
    expected.SifterPNGPriority = 9;
    expected.MakeLog = true;
    expected.StepZOVIR = false;
    expected.GlintMethod = 5;
    expected.VelaArcWidth = 12.5L;
    expected.VelaArcMethod = 3;
    expected.ZovirRC = 4;
    expected.PngoutOption = "";  // present but empty is not missing
    EXPECT_EQ(readFile(iniPath(), defaults), expected);
}

TEST_F(BatchSettingsFile, FailedWriteReturnsTheErrorAndKeepsTheFile)
{
    // A folder that does not exist makes the write fail with IoError.
    const common::Result<void> missingFolder =
        sifter::WriteBatchSettings(program.file("no-such-folder/SifterPNG2.ini"), defaults);
    ASSERT_FALSE(missingFolder.ok());
    EXPECT_EQ(missingFolder.error().code, common::ErrorCode::IoError);

    // The value with a line break must be refused as InvalidArgument before anything is written,
    // so the file keeps its old bytes.
    const std::string before = "[main]\nConsoleWindow=2\n";
    program.write(sifter::kSettingsFileName, before);
    BatchSettings s = defaults;
    s.OptipngOption = "-o7\n-fix";
    const common::Result<void> lineBreak = sifter::WriteBatchSettings(iniPath(), s);
    ASSERT_FALSE(lineBreak.ok());
    EXPECT_EQ(lineBreak.error().code, common::ErrorCode::InvalidArgument);
    EXPECT_EQ(program.read(sifter::kSettingsFileName), before);
}

// DefaultToolPath: "{prog}", "{a}" and "{b}" stand for temporary folders.
struct ToolCase {
    // Names the case in gtest's output.
    const char* what;
    std::vector<std::string> files;  // a name ending in '/' is made a folder
    // A colon-separated folder list in the form of PATH, with placeholders.
    std::string pathVariable;
    const char* tool;
    // The folder where the tool is expected; the test appends "/" and the tool name.
    std::string expectedFolder;
};

// Prints only the case's name, so a failing parameter is labelled readably.
std::ostream& operator<<(std::ostream& os, const ToolCase& c)
{
    return os << c.what;
}

// Each test instance gets three fresh temporary folders.
class DefaultToolPathTest : public testing::TestWithParam<ToolCase> {
protected:
    // Replaces every placeholder with its folder's path. Each pass searches from the start again,
    // so it ends only if no folder path itself contains a placeholder.
    std::string expand(std::string text) const
    {
        for (const auto& [name, dir] : {std::pair{"{prog}", &prog}, {"{a}", &a}, {"{b}", &b}}) {
            const std::string folder = dir->path().string();
            for (auto at = text.find(name); at != std::string::npos; at = text.find(name))
                text.replace(at, std::string(name).size(), folder);
        }
        return text;
    }

    TempDir prog, a, b;
};

TEST_P(DefaultToolPathTest, FindsTheFirstFolderHoldingTheTool)
{
    const ToolCase& c = GetParam();
    // A name ending in '/' becomes a folder through create_directories; any other name becomes a
    // file holding one byte.
    for (const std::string& file : c.files) {
        if (file.back() == '/')
            std::filesystem::create_directories(expand(file));
        else
            std::ofstream(expand(file)).put('x');
    }
    // The result is the chosen folder, '/' and the tool's name.
    EXPECT_EQ(sifter::DefaultToolPath(c.tool, prog.dir(), expand(c.pathVariable)),
              expand(c.expectedFolder) + "/" + c.tool);
}

// In "first PATH folder holding it", {prog}/none does not exist, and "{b}/" holds ZOVIR, so {b}
// wins over {a}. The expected path has no doubled '/' even though that entry ends in one. In the
// last case only ZOVIR.exe exists, which is not the name sought, so the search falls back to the
// program folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultToolPathTest,
    testing::Values(
        ToolCase{"program folder before PATH", {"{prog}/ZOVIR", "{a}/ZOVIR"}, "{a}", "ZOVIR", "{prog}"},
        ToolCase{"first PATH folder holding it", {"{b}/ZOVIR", "{a}/ZOVIR"}, "{prog}/none:{b}/:{a}", "ZOVIR", "{b}"},
        ToolCase{"a folder of that name is no tool", {"{a}/ZOVIR/", "{b}/ZOVIR"}, ":{a}:{b}", "ZOVIR", "{b}"},
        ToolCase{"usr/bin after PATH", {}, "{a}:{b}", "env", "/usr/bin"},
        ToolCase{"PATH before usr/bin", {"{a}/env"}, "{b}:{a}", "env", "{a}"},
        ToolCase{"nowhere: the program folder", {"{a}/ZOVIR.exe"}, "{a}:{b}", "ZOVIR", "{prog}"}));

} // namespace

namespace {

// The README's table names every key of the settings file, so that it
// cannot fall behind the one table the reader and writer walk.
TEST(BatchSettingsKeys, TheReadmeListsEveryKey)
{
    // README.md sits two levels above the fixture folder.
    std::ifstream in(std::string(PAVONA_FIXTURE_DIR) + "/../../README.md");
    ASSERT_TRUE(in.good());
    const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The table's section runs from this heading to the next "## " heading. If no heading follows,
    // find gives npos and substr takes the rest of the file.
    const std::size_t table = readme.find("### Settings keys");
    ASSERT_NE(table, std::string::npos);
    const std::string section = readme.substr(table, readme.find("\n## ", table) - table);
    // Each key comes in the form "[section] key".
    for (const std::string& entry : sifter::BatchSettingsKeys()) {
        // "[zovir] zovir_BY" is written `zovir.zovir_BY`.
        const std::size_t close = entry.find(']');
        // For "[zovir] zovir_BY", close is 6, so substr(1, 5) is "zovir" and substr(8) is
        // "zovir_BY", giving "`zovir.zovir_BY`".
        const std::string dotted = "`" + entry.substr(1, close - 1) + "." + entry.substr(close + 2) + "`";
        EXPECT_NE(section.find(dotted), std::string::npos) << dotted;
    }
}

} // namespace

