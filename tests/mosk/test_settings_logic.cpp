// SPDX-License-Identifier: MIT
// The settings sections, the recent-file list and the caption helpers.

#include "mosk/documents/document_caption.h"
#include "mosk/operations/quant_settings.h"
#include "mosk/operations/resize_settings.h"
#include "mosk/output/tool_options.h"
#include "mosk/shell/about_text.h"
#include "mosk/shell/mosk_settings.h"
#include "mosk/shell/recent_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

using common::IniFile;
using mosk::RecentFiles;

namespace {

// Keys of one section in the order they stand in the file.
std::vector<std::string> keysInFileOrder(const std::string& text, const std::string& section)
{
    // A header line switches inside on only when it matches "[section]" exactly. A key is the text
    // before the first '=', and lines without '=' are skipped.
    std::vector<std::string> keys;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inside = line == "[" + section + "]";
            continue;
        }
        const auto eq = line.find('=');
        if (inside && eq != std::string::npos)
            keys.push_back(line.substr(0, eq));
    }
    return keys;
}

} // namespace

TEST(RecentFiles, AddNewestDropsTheOldestAndKeepsDuplicates)
{
    RecentFiles recent;
    // The list has ten slots. After eleven adds, /f0 has been pushed out; entry(0) is the oldest
    // and entry(9) the newest.
    for (int i = 0; i < 11; ++i)
        recent.addNewest("/f" + std::to_string(i));
    EXPECT_EQ(recent.entry(0), "/f1");  // /f0 fell off
    EXPECT_EQ(recent.newest(), "/f10");
    // Adding a name already present is not deduplicated: both copies end up at 8 and 9.
    recent.addNewest("/f10");
    EXPECT_EQ(recent.entry(8), "/f10");
    EXPECT_EQ(recent.entry(9), "/f10");
}

TEST(RecentFiles, MoveToNewestRemovesTheFirstEqualOlderEntry)
{
    RecentFiles recent;
    for (const char* name : {"/a", "/b", "/a", "/c"})
        recent.addNewest(name);
    // entries: ..., /a, /b, /a, /c (newest)
    recent.moveToNewest("/a");
    // The older /a at index 6 is removed, entries 7 to 9 shift down one and /a becomes the newest.
    // Slots 0 to 5 stay empty.
    EXPECT_EQ(recent.entry(9), "/a");
    EXPECT_EQ(recent.entry(8), "/c");
    EXPECT_EQ(recent.entry(7), "/a");  // the later copy stays
    EXPECT_EQ(recent.entry(6), "/b");
    EXPECT_EQ(recent.entry(5), "");

    // With no match, this behaves like addNewest: everything shifts down and the oldest slot is
    // dropped.
    recent.moveToNewest("/A");  // exact comparison: no match, the oldest goes
    EXPECT_EQ(recent.entry(9), "/A");
    EXPECT_EQ(recent.entry(8), "/a");
    EXPECT_EQ(recent.entry(7), "/c");
}

TEST(RecentFiles, MenuCaptionsPutTheNewestFirstAndRoundTripTheName)
{
    RecentFiles recent;
    recent.addNewest("/older.bmp");
    recent.addNewest("/pics/new cat.bmp");
    // Caption numbers count from the newest, so &0 is entry 9. An empty slot still gets its "&N "
    // prefix.
    EXPECT_EQ(recent.menuCaption(0), "&0 /pics/new cat.bmp");
    EXPECT_EQ(recent.menuCaption(1), "&1 /older.bmp");
    EXPECT_EQ(recent.menuCaption(9), "&9 ");
    EXPECT_EQ(RecentFiles::fileNameFromCaption(recent.menuCaption(0)), "/pics/new cat.bmp");
    // "&0 ab" gives no name, while "&0 abc" gives "abc".
    EXPECT_FALSE(RecentFiles::fileNameFromCaption("&0 ab").has_value());
    EXPECT_EQ(RecentFiles::fileNameFromCaption("&0 abc"), "abc");
}

TEST(RecentFiles, KeyFileZeroHoldsTheNewestEntry)
{
    testsupport::TempDir dir;
    // In the file, file0 is the newest and file9 the oldest, the reverse of entry indices.
    dir.write("mosk.ini", "[lately_filename]\nfile0=/new\nfile9=/old\n");
    IniFile ini(dir.file("mosk.ini"));
    RecentFiles recent = RecentFiles::read(ini);
    EXPECT_EQ(recent.newest(), "/new");
    EXPECT_EQ(recent.entry(0), "/old");

    recent.addNewest("/newer");
    // /old was entry 0, the oldest, so adding /newer pushes it out and file9 is written empty.
    ASSERT_TRUE(recent.write(ini).ok());
    IniFile again(dir.file("mosk.ini"));
    EXPECT_EQ(again.readString("lately_filename", "file0", "?"), "/newer");
    EXPECT_EQ(again.readString("lately_filename", "file1", "?"), "/new");
    EXPECT_EQ(again.readString("lately_filename", "file9", "?"), "");
}

TEST(MoskSettings, MissingFileGivesEveryDefault)
{
    testsupport::TempDir dir;
    IniFile ini(dir.file("absent.ini"));
    // With no file, the given 800 x 600 becomes the size, with zoomed on and left at 0.
    const mosk::ViewSetting view = mosk::readViewSetting(ini, 800, 600);
    EXPECT_TRUE(view.zoomed);
    EXPECT_EQ(view.left, 0);
    EXPECT_EQ(view.width, 800);
    EXPECT_EQ(view.height, 600);
    EXPECT_EQ(mosk::readToolOption(ini), mosk::TLmToolOption());
    const mosk::QuantDialogSettings quant = mosk::readQuantSettings(ini);
    EXPECT_EQ(quant, mosk::QuantDialogSettings());
    EXPECT_EQ(quant.DitherMode, 2);
    EXPECT_EQ(quant.FreeColors[15], 0xFFFFFFu);
    // The resize method defaults to 7.
    EXPECT_EQ(mosk::readResizeMethod(ini), 7);
}

// A width of 2^31 - 1 once started the window at nearly a gigabyte.
TEST(MoskSettings, HugeOrNegativeWindowFramesAreClampedWhenRead)
{
    struct Case {
        const char* label;
        const char* section;
        std::int32_t left, top, width, height;
    };
    // Left and top are held to -16384..16384, and width and height to 1..16384. A "$" hex value is
    // read as a number too, so $7FFFFFFF becomes 16384. Absent keys give 0.
    const Case cases[] = {
        {"as stored", "left=10\ntop=-20\nwidth=640\nheight=480\n", 10, -20, 640, 480},
        {"largest int32", "left=2147483647\ntop=2147483647\nwidth=2147483647\nheight=$7FFFFFFF\n", 16384, 16384,
         16384, 16384},
        {"smallest int32", "left=-2147483648\ntop=-2147483648\nwidth=-2147483648\nheight=-1\n", -16384, -16384, 1,
         1},
        {"zero sides", "width=0\nheight=0\n", 0, 0, 1, 1},
        {"the last allowed", "left=-16384\nwidth=16384\nheight=16385\n", -16384, 0, 16384, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir dir;
        const std::string text = std::string("[view_setting]\nzoomed=0\n") + c.section;
        dir.write("mosk.ini", text);
        const mosk::ViewSetting view = mosk::readViewSetting(IniFile(dir.file("mosk.ini")), 800, 600);
        EXPECT_EQ(view.left, c.left);
        EXPECT_EQ(view.top, c.top);
        EXPECT_EQ(view.width, c.width);
        EXPECT_EQ(view.height, c.height);
        // Reading clamps only the values returned and leaves the stored text unchanged.
        EXPECT_EQ(dir.read("mosk.ini"), text);
    }
    // A window system's default size is held to the same range.
    testsupport::TempDir dir;
    // A default width of 0 becomes 1, and a height of 100000 becomes 16384.
    const mosk::ViewSetting view = mosk::readViewSetting(IniFile(dir.file("absent.ini")), 0, 100000);
    EXPECT_EQ(view.width, 1);
    EXPECT_EQ(view.height, 16384);
}

TEST(MoskSettings, FramesAreFittedOntoTheDesktop)
{
    struct Case {
        const char* label;
        mosk::ViewSetting frame;
        mosk::DesktopArea desktop;
        mosk::ViewSetting fitted;
    };
    const mosk::DesktopArea fullHd{0, 0, 1920, 1080};
    // Two screens, the second left of the primary one.
    const mosk::DesktopArea pair{-1280, 0, 3200, 1080};
    // Size is first cut to the desktop, then the frame is moved inside it. For example, 1800 + 640
    // > 1920 moves left to 1280, and 1000 + 480 > 1080 moves top to 600. An empty desktop leaves
    // the frame as given. At the end of int32, 2147483000 + 647 is exactly the int32 maximum and
    // must not overflow.
    const Case cases[] = {
        {"on the desktop", {false, 10, 20, 640, 480}, fullHd, {false, 10, 20, 640, 480}},
        {"too large", {true, 0, 0, 16384, 16384}, fullHd, {true, 0, 0, 1920, 1080}},
        {"off to the right and below", {false, 1800, 1000, 640, 480}, fullHd, {false, 1280, 600, 640, 480}},
        {"off to the left and above", {false, -16384, -16384, 640, 480}, fullHd, {false, 0, 0, 640, 480}},
        {"on the left screen", {false, -1000, 100, 640, 480}, pair, {false, -1000, 100, 640, 480}},
        {"beyond the left screen", {false, -5000, 100, 640, 480}, pair, {false, -1280, 100, 640, 480}},
        {"desktop at the end of int32", {false, 0, 0, 500, 500}, {2147483000, 2147483000, 647, 647},
         {false, 2147483000, 2147483000, 500, 500}},
        {"no screen known", {false, -16384, 16384, 16384, 1}, {}, {false, -16384, 16384, 16384, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const mosk::ViewSetting v = mosk::FitViewToDesktop(c.frame, c.desktop);
        EXPECT_EQ(v.zoomed, c.fitted.zoomed);
        EXPECT_EQ(v.left, c.fitted.left);
        EXPECT_EQ(v.top, c.fitted.top);
        EXPECT_EQ(v.width, c.fitted.width);
        EXPECT_EQ(v.height, c.fitted.height);
    }
}

TEST(MoskSettings, QuantSectionWritesAll64KeysInOrderAndReadsThemBack)
{
    testsupport::TempDir dir;
    mosk::QuantDialogSettings s;
    s.BenchMark = true;
    s.ColorRadio = 3;
    s.ColorNum = 77;
    s.DitherMode = 4;
    s.FixedColors[12] = false;  // the red one, spelled FF0000_check
    s.FreeColorChecks[10] = true;
    s.FreeColors[10] = 0x123456;
    s.WeightGM = 0;
    s.Priority = 0;
    {
        IniFile ini(dir.file("mosk.ini"));
        ASSERT_TRUE(mosk::writeQuantSettings(ini, s).ok());
    }
    const std::string text = dir.read("mosk.ini");
    const auto keys = keysInFileOrder(text, "quant_option");
    // The order runs as follows: keys 7 to 22 are the sixteen fixed colours, free checks start at
    // 24 and free colours at 40. FixedColors[12] is therefore key 19. Free index 10 is spelled
    // with the hex digit a.
    ASSERT_EQ(keys.size(), 64u);
    EXPECT_EQ(keys.front(), "benchmark_check");
    EXPECT_EQ(keys[7], "000000_check");
    EXPECT_EQ(keys[19], "FF0000_check");
    EXPECT_EQ(keys[24], "freecolor0_check");
    EXPECT_EQ(keys[34], "freecolora_check");
    EXPECT_EQ(keys[40], "freecolor0_col");
    EXPECT_EQ(keys.back(), "priority_radio");
    EXPECT_NE(text.find("FF0000_check=0"), std::string::npos);
    // 0x123456 is written in decimal as 1193046.
    EXPECT_NE(text.find("freecolora_col=1193046"), std::string::npos);

    IniFile again(dir.file("mosk.ini"));
    EXPECT_EQ(mosk::readQuantSettings(again), s);
}

TEST(MoskSettings, ToolOptionKeysRoundTripAndJpeg2000RateIsNeverStored)
{
    testsupport::TempDir dir;
    mosk::TLmToolOption o;
    o.JPEGQuality = 150;  // stored as given, not clipped
    o.InterlaceGIF = true;
    o.AlphaBlackTransPNG = false;
    o.SifterPNGPath = "/opt/sifter/SifterPNG";
    o.TiffCompress = 4;
    o.ActiveTab = 2;
    o.PNGFilter1Button = false;
    o.AskSaveResults = false;
    o.AlphaBackground = 0x336699;
    o.SpiDirectory = "/plug ins/spi/";
    o.JPEG2000Rate = 0.7L;
    {
        IniFile ini(dir.file("mosk.ini"));
        // Paths and values are written by two separate calls, which together give 20 keys.
        ASSERT_TRUE(mosk::writeToolOptionPaths(ini, o).ok());
        ASSERT_TRUE(mosk::writeToolOptionValues(ini, o).ok());
    }
    const auto keys = keysInFileOrder(dir.read("mosk.ini"), "tool_option");
    ASSERT_EQ(keys.size(), 20u);
    EXPECT_EQ(keys[0], "SifterPNG_directory");
    EXPECT_EQ(keys[3], "jpeg_quality");
    EXPECT_EQ(keys[14], "alpha_background");
    EXPECT_EQ(keys[19], "SPI_Directory");

    IniFile again(dir.file("mosk.ini"));
    mosk::TLmToolOption expected = o;
    // JPEG2000Rate is not written, so it reads back as 0.
    expected.JPEG2000Rate = 0;
    EXPECT_EQ(mosk::readToolOption(again), expected);
}

TEST(MoskSettings, ResizeWriterKeepsTheRestOfTheFile)
{
    testsupport::TempDir dir;
    dir.write("mosk.ini", "; hand-made\n[view_setting]\nzoomed=0\n[Resize_Option]\nMETHOD=2\n");
    // Only METHOD changes; the comment line and the other sections must survive.
    ASSERT_TRUE(mosk::writeResizeMethod(dir.file("mosk.ini"), 9).ok());
    IniFile ini(dir.file("mosk.ini"));
    EXPECT_EQ(mosk::readResizeMethod(ini), 9);
    EXPECT_FALSE(ini.readBool("view_setting", "zoomed", true));
    EXPECT_NE(dir.read("mosk.ini").find("; hand-made"), std::string::npos);
}

TEST(MoskSettings, WritersStopAtTheFirstFailure)
{
    testsupport::TempDir dir;
    // The folder part of the path is a plain file, so each writer must report failure.
    dir.write("not-a-folder", "x");
    IniFile ini(dir.file("not-a-folder") + "/mosk.ini");
    EXPECT_FALSE(mosk::writeQuantSettings(ini, {}).ok());
    EXPECT_FALSE(mosk::writeViewSetting(ini, {}).ok());
    EXPECT_FALSE(mosk::writeResizeMethod(dir.file("not-a-folder") + "/mosk.ini", 1).ok());
}

TEST(DocumentCaption, FormatsLabelSizeAndDepth)
{
    // A depth of -1 falls back to the second value, 8, while 5 is shown as given.
    EXPECT_EQ(mosk::documentCaption("cat.bmp", 320, 200, mosk::captionDepth(-1, 8)), "cat.bmp : (320 x 200 x 8)");
    EXPECT_EQ(mosk::documentCaption("cat.gif", 320, 200, mosk::captionDepth(5, 8)), "cat.gif : (320 x 200 x 5)");
    EXPECT_EQ(mosk::documentCaption(mosk::kLabelFromHere, 1, 1, 24), "from here : (1 x 1 x 24)");
}

TEST(AboutText, NamesProgramAndEngineWithCrLfLines)
{
    // Three text lines follow, the last naming the engine as "using <name> ver.<version>". Each
    // ends in CRLF, and four empty CRLF lines come after them.
    EXPECT_EQ(mosk::aboutText("Kanso_Core", "1.2"),
              "Pavona MOSK 10.998\r\nmade by the Pavona developers\r\nusing Kanso_Core ver.1.2\r\n\r\n\r\n\r\n\r\n");
}
