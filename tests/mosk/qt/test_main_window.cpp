// SPDX-License-Identifier: MIT
// The main window: settings at start and end, command states, documents,
// captions, the recent-file menu and the small commands.

#include "common/image/bmp_codec.h"
#include "common/ini/ini_file.h"
#include "common/prompts/scripted_prompts.h"
#include "mosk/documents/qt_image_document.h"
#include "mosk/operations/qt_resize_dialog.h"
#include "mosk/operations/qt_quantize_dialog.h"
#include "mosk/shell/qt_main_window.h"
#include "mosk/shell/qt_tool_options_dialog.h"
#include "support/main_window.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using mosk::ToolOptionsDialog;

using mosk::MainWindow;
using mosk::ImageDocument;

namespace {

// These buttons and the menu items below are enabled only while at least one document is open;
// expectDocumentCommands checks all of them against one expected state.
const char* const kDocumentButtons[] = {
    "ToolButton_trim", "ToolButton_resize", "ToolButton_execute", "ToolButton_GrayScale",
    "ToolButton_save", "ToolButton_copy", "ToolButton_largesize", "ToolButton_origsize",
    "ToolButton_smallsize", "ToolButton_FCCopy", "ToolButton_saveUniquePNG"};
const char* const kDocumentMenuItems[] = {
    "reducecolor", "menuitem_grayscale", "A1", "imagecopy", "MenuItem_ZoomOut", "MenuItem_ZOOMIN",
    "MenuItem_OriginSize", "menuitem_Fullcolor", "menuitem_saveUniqueName"};

// Builds an image with known pixels: palette images get 2^bits entries where entry i is i ×
// 0x010203 cut to 24 bits, and pixel (x, y) holds index (x + y) mod 2^bits, so with 4 bits pixel
// (3, 2) is 5; a 24-bit pixel is x × 7 + y × 0x10000 + 0x300, so (2, 1) is 0x01030E.
common::TNkDIB makeImage(int w, int h, int bits)
{
    common::TNkDIB image(w, h, bits);
    if (bits != 24) {
        std::vector<std::uint32_t> palette;
        for (int i = 0; i < (1 << bits); ++i)
            palette.push_back(std::uint32_t(i * 0x010203) & 0xFFFFFF);
        image.setPalette(palette);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, bits == 24 ? std::uint32_t(x * 7 + y * 0x10000 + 0x300) : std::uint32_t((x + y) % (1 << bits)));
    return image;
}

class MainWindowTest : public ::testing::Test {
protected:
    // The environment points the settings at the temporary folder, hands in the command-line files
    // and records launch requests instead of running them; processEvents lets the work done at
    // show time finish before any check.
    std::unique_ptr<MainWindow> start(QStringList files = {})
    {
        mosk::MoskEnvironment env = testsupport::mainWindowEnvironment(dir, prompts);
        env.commandLineFiles = std::move(files);
        env.launch = [this](const std::string& path) { launched.push_back(path); };
        auto form = std::make_unique<MainWindow>(std::move(env));
        form->show();
        QApplication::processEvents();
        return form;
    }

    std::string writeBmp(const std::string& name, const common::TNkDIB& image)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(common::writeBmpFile(image, path).ok());
        return path;
    }

    // Looks for a widget with the name first and then for an action; a name found as neither fails
    // the check and counts as disabled.
    static bool enabled(MainWindow& form, const char* name)
    {
        if (auto* w = form.findChild<QWidget*>(name))
            return w->isEnabled();
        auto* a = form.findChild<QAction*>(name);
        EXPECT_NE(a, nullptr) << name;
        return a != nullptr && a->isEnabled();
    }

    static void expectDocumentCommands(MainWindow& form, bool on)
    {
        for (const char* name : kDocumentButtons)
            EXPECT_EQ(enabled(form, name), on) << name;
        for (const char* name : kDocumentMenuItems)
            EXPECT_EQ(enabled(form, name), on) << name;
    }

    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    std::vector<std::string> launched;
};

TEST_F(MainWindowTest, FirstStartOpensMaximizedAndWritesAllFiveSections)
{
    {
        auto form = start();
        EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
        EXPECT_EQ(form->windowTitle(), "Pavona");
        EXPECT_FALSE(form->findChild<QAction*>("N3")->isVisible());
        // With an empty recent list, all ten entries from "N01" to "N91" are hidden along with the
        // separator "N3".
        for (int k = 0; k < 10; ++k)
            EXPECT_FALSE(form->findChild<QAction*>(QStringLiteral("N%1").arg(k) + "1")->isVisible());
        form->close();
    }
    common::IniFile ini(dir.file("mosk.ini"));
    const auto& doc = ini.document();
    const std::pair<const char*, std::size_t> sections[] = {
        {"view_setting", 5}, {"lately_filename", 10}, {"tool_option", 20}, {"quant_option", 64}, {"resize_option", 1}};
    for (const auto& [name, keys] : sections)
        EXPECT_EQ(doc.keys(name).size(), keys) << name;
    EXPECT_TRUE(ini.readBool("view_setting", "zoomed", false));
    EXPECT_EQ(ini.readInteger("view_setting", "left", -9), 0);
    EXPECT_EQ(ini.readInteger("view_setting", "top", -9), 0);
    EXPECT_EQ(ini.readInteger("quant_option", "dither_combo", -9), 2);
    EXPECT_EQ(ini.readInteger("resize_option", "method", -9), 7);
    // The default plug-in folder is the program folder plus "spi/".
    EXPECT_EQ(ini.readString("tool_option", "SPI_Directory", "?"), dir.dir() + "spi/");
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(MainWindowTest, SecondStartReadsSettingsBackWithControlRangesApplied)
{
    std::filesystem::create_directory(dir.path() / "plugins");
    // The file mixes values inside and outside the controls' ranges; the plug-in folder named in
    // it is created first so that path is kept.
    dir.write("mosk.ini",
              "[tool_option]\n"
              "SifterPNG_directory=/opt/x/SifterPNG\npixia_plugin=/p/\npixia_plugin_option=/po/\n"
              "jpeg_quality=150\njpeg_progressive=7\ninterlace_GIF=$1\nTiff_format=9\nTiff_zip_level=20\n"
              "active_tab=2\nPNG_compress=-5\nPNG_compress_1button=0x3\nPNG_filter=0\n"
              "SPI_Directory=" + dir.dir() + "plugins/\n"
              "[quant_option]\ncolor_radio=7\nothercolnum_spin=1000\ndither_combo=99\ndither_track=-3\n"
              "FF0000_check=0\nfreecolorf_col=255\nout_combo=4\ntrans_radio=-4\n"
              "[resize_option]\nmethod=3\n");
    {
        auto form = start();
        const mosk::TLmToolOption& o = form->ToolOptions();
        // The JPEG quality of 150 is kept, while other values are clamped: Tiff format 9 becomes
        // 4, the zip level 20 becomes 9 and PNG compress -5 becomes -1; "7" and "$1" read as true,
        // and "0x3" reads as 3.
        EXPECT_EQ(o.JPEGQuality, 150);  // taken as read
        EXPECT_TRUE(o.JPEGProgressive);
        EXPECT_TRUE(o.InterlaceGIF);
        EXPECT_EQ(o.TiffCompress, 4);
        EXPECT_EQ(o.TiffZipLevel, 9);
        EXPECT_EQ(o.PNGCompress, -1);
        EXPECT_EQ(o.PNGCompress1Button, 3);
        EXPECT_FALSE(o.PNGFilter);
        EXPECT_EQ(o.ActiveTab, 2);
        EXPECT_EQ(o.JPEG2000Rate, 0);
        EXPECT_EQ(o.SifterPNGPath, "/opt/x/SifterPNG");
        EXPECT_EQ(form->toolOptionsDialog()->findChild<QTabWidget*>("PageControl_tooloption")->currentIndex(), 2);
        const mosk::QuantDialogSettings q = form->quantizeDialog()->settings();
        // On the quantize side, color radio 7 becomes 3, 1000 colours become 256, dither 99
        // becomes -1, track -3 becomes 0 and trans -4 becomes -1; the values written back on close
        // are these clamped ones.
        EXPECT_EQ(q.ColorRadio, 3);
        EXPECT_EQ(q.ColorNum, 256);
        EXPECT_EQ(q.DitherMode, -1);
        EXPECT_EQ(q.DitherLevel, 0);
        EXPECT_FALSE(q.FixedColors[12]);
        EXPECT_EQ(q.FreeColors[15], 255u);
        EXPECT_EQ(q.OutLevel, 4);
        EXPECT_EQ(q.TransRadio, -1);
        EXPECT_EQ(form->resizeDialog()->methodIndex(), 3);
        form->close();
    }
    common::IniFile ini(dir.file("mosk.ini"));
    EXPECT_EQ(ini.readInteger("tool_option", "jpeg_quality", 0), 150);
    EXPECT_EQ(ini.readInteger("tool_option", "Tiff_format", 0), 4);
    EXPECT_EQ(ini.readInteger("tool_option", "Tiff_zip_level", 0), 9);
    EXPECT_EQ(ini.readInteger("tool_option", "PNG_compress", 0), -1);
    EXPECT_EQ(ini.readInteger("tool_option", "active_tab", 0), 2);
    EXPECT_EQ(ini.readString("tool_option", "SPI_Directory", ""), dir.dir() + "plugins/");
    EXPECT_EQ(ini.readString("tool_option", "pixia_plugin_option", ""), "/po/");
    EXPECT_EQ(ini.readInteger("quant_option", "othercolnum_spin", 0), 256);
    EXPECT_EQ(ini.readInteger("quant_option", "dither_combo", 0), -1);
    EXPECT_EQ(ini.readInteger("resize_option", "method", 0), 3);
}

TEST_F(MainWindowTest, MaximizedWindowStoresItsRestoredBounds)
{
    // Not zoomed, so the window opens with exactly the stored bounds.
    dir.write("mosk.ini", "[view_setting]\nzoomed=0\nleft=10\ntop=20\nwidth=640\nheight=480\n");
    {
        auto form = start();
        EXPECT_FALSE(form->windowState() & Qt::WindowMaximized);
        EXPECT_EQ(form->geometry(), QRect(10, 20, 640, 480));
        form->showMaximized();
        QApplication::processEvents();
        form->close();
    }
    // A maximized window still stores its restored bounds with zoomed set, so the next start opens
    // maximized and showNormal brings back 10, 20, 640 × 480.
    common::IniFile ini(dir.file("mosk.ini"));
    EXPECT_TRUE(ini.readBool("view_setting", "zoomed", false));
    EXPECT_EQ(ini.readInteger("view_setting", "left", 0), 10);
    EXPECT_EQ(ini.readInteger("view_setting", "top", 0), 20);
    EXPECT_EQ(ini.readInteger("view_setting", "width", 0), 640);
    EXPECT_EQ(ini.readInteger("view_setting", "height", 0), 480);

    auto again = start();
    EXPECT_TRUE(again->windowState() & Qt::WindowMaximized);
    again->showNormal();
    QApplication::processEvents();
    EXPECT_EQ(again->geometry(), QRect(10, 20, 640, 480));
}

TEST_F(MainWindowTest, RecentMenuShowsFileZeroFirstAndWritesEntriesBackInPlace)
{
    // Key fileN feeds the action "N{N}1" with the text "&N path"; missing keys leave their entries
    // hidden, and the separator shows once any entry exists.
    dir.write("mosk.ini", "[lately_filename]\nfile0=/newest.bmp\nfile1=/older.bmp\nfile5=/five.bmp\n");
    {
        auto form = start();
        auto* first = form->findChild<QAction*>("N01");
        EXPECT_EQ(first->text(), "&0 /newest.bmp");
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(form->findChild<QAction*>("N11")->text(), "&1 /older.bmp");
        EXPECT_FALSE(form->findChild<QAction*>("N21")->isVisible());
        EXPECT_TRUE(form->findChild<QAction*>("N51")->isVisible());
        EXPECT_TRUE(form->findChild<QAction*>("N3")->isVisible());
        // Menu order: the first recent item follows the separator N3.
        const QList<QAction*> items = form->findChild<QMenu*>("N1")->actions();
        const auto at = items.indexOf(form->findChild<QAction*>("N3"));
        ASSERT_GE(at, 0);
        EXPECT_EQ(items[at + 1]->objectName(), "N01");
        form->close();
    }
    // On close each entry is written back under its own key, and keys that were absent, such as
    // file9, are written as empty strings.
    common::IniFile ini(dir.file("mosk.ini"));
    EXPECT_EQ(ini.readString("lately_filename", "file0", ""), "/newest.bmp");
    EXPECT_EQ(ini.readString("lately_filename", "file1", ""), "/older.bmp");
    EXPECT_EQ(ini.readString("lately_filename", "file5", ""), "/five.bmp");
    EXPECT_EQ(ini.readString("lately_filename", "file9", "?"), "");
}

TEST_F(MainWindowTest, DocumentCommandsFollowTheDocumentCount)
{
    const std::string a = writeBmp("a.bmp", makeImage(5, 3, 8));
    const std::string b = writeBmp("b.bmp", makeImage(4, 4, 24));
    auto form = start();
    // With no document, only the document commands are disabled; the two stop commands stay
    // disabled until the window is busy.
    expectDocumentCommands(*form, false);
    for (const char* name : {"ToolButton_open", "ToolButton_TWAIN", "ToolButton_paste", "ToolButton_ToolOption",
                             "O1", "MENUITEM_OPENTWAIN", "imagepaste", "MenuItem_ToolOption", "MenuItem_HelpFile",
                             "MenuItem_VerInf", "MenuItem_Kordo", "Menuitem_OptiPNG", "x1"})
        EXPECT_TRUE(enabled(*form, name)) << name;
    EXPECT_FALSE(enabled(*form, "ToolButton_stop"));
    EXPECT_FALSE(enabled(*form, "reduce_cancel"));

    ASSERT_TRUE(form->openImageFile(a, MainWindow::RecentUpdate::AddNewest));
    expectDocumentCommands(*form, true);
    ASSERT_TRUE(form->openImageFile(b, MainWindow::RecentUpdate::AddNewest));
    EXPECT_EQ(form->tabStrip()->count(), 2);

    // Closing one of two documents keeps the commands enabled; only closing the last one disables
    // them, and the tab count follows the document count.
    form->documents()[0]->close();
    QApplication::processEvents();
    expectDocumentCommands(*form, true);
    EXPECT_EQ(form->tabStrip()->count(), 1);
    form->documents()[0]->close();
    QApplication::processEvents();
    expectDocumentCommands(*form, false);
    EXPECT_EQ(form->tabStrip()->count(), 0);
}

TEST_F(MainWindowTest, BusyStateHidesExactlyTheFourMenusAndTheMainToolbar)
{
    auto form = start();
    auto menuVisible = [&](const char* name) { return form->findChild<QMenu*>(name)->menuAction()->isVisible(); };
    auto* mainBar = form->findChild<QToolBar*>("ToolBar_main");
    auto* busyBar = form->findChild<QToolBar*>("ToolBar_excuting");
    EXPECT_TRUE(mainBar->isVisible());
    EXPECT_FALSE(busyBar->isVisible());

    // Busy state hides only the four menus and the main toolbar; the plug-in and tools menus stay,
    // and the busy toolbar with its stop commands appears.
    form->EnterBusyState();
    for (const char* name : {"N1", "E1", "MainMenu_VIEW", "Mainmenu_Help"})
        EXPECT_FALSE(menuVisible(name)) << name;
    for (const char* name : {"mainmenu_plugin", "mainmenu_pixiaPluginOp", "Mainmenu_Tools"})
        EXPECT_TRUE(menuVisible(name)) << name;
    EXPECT_FALSE(mainBar->isVisible());
    EXPECT_TRUE(busyBar->isVisible());
    EXPECT_TRUE(enabled(*form, "ToolButton_stop"));
    EXPECT_TRUE(enabled(*form, "reduce_cancel"));
    // A non-zero bar value is set so the check after JobFinished shows that it resets the bar to 0
    // and the status to "100 %".
    form->findChild<QProgressBar*>("ProgressBar1")->setValue(700);

    form->JobFinished();
    for (const char* name : {"N1", "E1", "MainMenu_VIEW", "Mainmenu_Help"})
        EXPECT_TRUE(menuVisible(name)) << name;
    EXPECT_TRUE(mainBar->isVisible());
    EXPECT_FALSE(busyBar->isVisible());
    EXPECT_EQ(form->statusText(), "100 %");
    EXPECT_EQ(form->findChild<QProgressBar*>("ProgressBar1")->value(), 0);
    EXPECT_FALSE(enabled(*form, "ToolButton_stop"));
    EXPECT_FALSE(enabled(*form, "reduce_cancel"));
}

TEST_F(MainWindowTest, CaptionsAndFullColourDuplicate)
{
    const common::TNkDIB cat = makeImage(320, 200, 8);
    const std::string path = writeBmp("cat.bmp", cat);
    auto form = start();
    ASSERT_TRUE(form->openImageFile(path, MainWindow::RecentUpdate::AddNewest));
    ImageDocument* doc = form->activeDocument();
    ASSERT_NE(doc, nullptr);
    // The caption is "file name : (width x height x bits)"; the base name is the full path without
    // the extension, and the view matches the image's size.
    EXPECT_EQ(doc->windowTitle(), "cat.bmp : (320 x 200 x 8)");
    EXPECT_EQ(form->tabStrip()->tabText(0), "cat.bmp : (320 x 200 x 8)");
    EXPECT_EQ(doc->baseName(), dir.dir() + "cat");
    EXPECT_EQ(doc->extension(), ".bmp");
    EXPECT_EQ(doc->imageView()->size(), QSize(320, 200));

    // The full-colour copy becomes the active document with the caption "from here", 24 bits, and
    // the source's base name plus "f"; colours match the palette image pixel for pixel.
    form->ToolButton_FCCopyClick();
    ImageDocument* full = form->activeDocument();
    ASSERT_NE(full, doc);
    EXPECT_EQ(full->windowTitle(), "from here : (320 x 200 x 24)");
    EXPECT_EQ(full->baseName(), dir.dir() + "catf");
    EXPECT_EQ(full->image().colorAt(17, 9), cat.colorAt(17, 9));

    // A full-colour duplicate of a 24-bit document is identical.
    form->ToolButton_FCCopyClick();
    ImageDocument* again = form->activeDocument();
    EXPECT_EQ(again->image(), full->image());
    EXPECT_EQ(again->baseName(), dir.dir() + "catff");
    EXPECT_EQ(again->extension(), ".bmp");
    EXPECT_EQ(form->tabStrip()->count(), 3);
}

TEST_F(MainWindowTest, TabsGetTheHeightTheirCaptionsNeed)
{
    auto form = start();
    form->AddDocument(makeImage(6, 6, 24), "/p/a_b", ".png", "a_b.png");
    form->AddDocument(makeImage(6, 6, 24), "/p/g_p", ".png", "g_p.png");
    QApplication::processEvents();
    QTabBar* tabs = form->tabStrip();
    ASSERT_EQ(tabs->count(), 2);
    // The style draws the inactive tab lower; cut to less than it asks for,
    // the underscore of "a_b" disappears.
    EXPECT_GE(tabs->height(), tabs->sizeHint().height());
    EXPECT_GE(tabs->parentWidget()->height(), 20);
}

TEST_F(MainWindowTest, NewDocumentsCascadeAndStayWithinTheArea)
{
    auto form = start();
    const QSize area = form->mdiArea()->viewport()->size();
    std::vector<QPoint> places;
    for (int i = 0; i < 40; ++i) {
        // Forty 300 × 200 documents: the first sits at the origin and each next one steps down and
        // right by the same amount, so the third is at twice the second's offset.
        ImageDocument* doc = form->AddDocument(makeImage(300, 200, 24), "/p/d", ".bmp", "d.bmp");
        const QRect frame = doc->geometry();
        places.push_back(frame.topLeft());
        SCOPED_TRACE(i);
        EXPECT_GE(frame.left(), 0);
        EXPECT_GE(frame.top(), 0);
        // At least half of the area's width and height, or the whole frame if it is smaller, must
        // stay inside the viewport, so the cascade goes back to the origin before a frame would
        // leave it.
        EXPECT_LE(frame.left() + std::min(frame.width(), area.width() / 2), area.width());
        EXPECT_LE(frame.top() + std::min(frame.height(), area.height() / 2), area.height());
    }
    EXPECT_EQ(places[0], QPoint(0, 0));
    EXPECT_GT(places[1].x(), 0);
    EXPECT_EQ(places[1].x(), places[1].y());
    EXPECT_EQ(places[2], places[1] * 2);
    EXPECT_NE(std::count(places.begin() + 1, places.end(), QPoint(0, 0)), 0) << "the cascade starts again";
}

TEST_F(MainWindowTest, TabsWithTheSameCaptionActivateTheirOwnDocument)
{
    const std::string path = writeBmp("same.bmp", makeImage(6, 6, 4));
    auto form = start();
    form->openImageFile(path, MainWindow::RecentUpdate::AddNewest);
    form->openImageFile(path, MainWindow::RecentUpdate::AddNewest);
    const auto docs = form->documents();
    ASSERT_EQ(docs.size(), 2u);
    QTabBar* tabs = form->tabStrip();
    // Both tabs have the same caption, so activation must go by the tab's index and not by its
    // text.
    EXPECT_EQ(tabs->tabText(0), tabs->tabText(1));

    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    EXPECT_EQ(form->activeDocument(), docs[0]);
    // A middle click does not change the active document.
    QTest::mouseClick(tabs, Qt::MiddleButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(form->activeDocument(), docs[0]);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(form->activeDocument(), docs[1]);
    // Activating a document selects its tab.
    form->mdiArea()->setActiveSubWindow(docs[0]);
    EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(MainWindowTest, CommandLineOpensExistingFilesRelativeToTheProgramFolder)
{
    writeBmp("one.bmp", makeImage(3, 2, 1));
    const std::string two = writeBmp("two.bmp", makeImage(2, 3, 24));
    dir.write("broken.bmp", "BM not really");
    std::filesystem::create_directory(dir.path() / "folder.bmp");
    // Relative names are resolved against the program folder; the missing file, the file with bad
    // content and the folder named like a picture are skipped without a message, and the rest open
    // in order.
    auto form = start({"one.bmp", "missing.bmp", "broken.bmp", "folder.bmp", QString::fromStdString(two)});
    const auto docs = form->documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0]->windowTitle(), "one.bmp : (3 x 2 x 1)");
    EXPECT_EQ(docs[1]->windowTitle(), "two.bmp : (2 x 3 x 24)");
    // Each opened file is added as the newest entry: the last one opened sits in entry 9, the one
    // before it in entry 8, and entry 7 stays empty.
    EXPECT_EQ(form->recentFiles().newest(), two);
    EXPECT_EQ(form->recentFiles().entry(8), dir.dir() + "one.bmp");
    EXPECT_EQ(form->recentFiles().entry(7), "");
}

TEST_F(MainWindowTest, OpenDialogAddsEntriesAndTheRecentMenuMovesOne)
{
    const std::string path = writeBmp("r.bmp", makeImage(4, 4, 8));
    auto form = start();
    prompts.openFiles.push_back(common::FileDialogResult{path, 1});
    prompts.openFiles.push_back(common::FileDialogResult{path, 1});
    // Opening the same path twice adds it twice, so entries 9 and 8 both hold it.
    form->O1Click();
    form->O1Click();
    EXPECT_EQ(form->recentFiles().entry(9), path);
    EXPECT_EQ(form->recentFiles().entry(8), path);

    // Opening from the recent menu moves that entry to the front instead of adding one, so entry 7
    // stays empty; with two equal paths the list looks unchanged.
    form->findChild<QAction*>("N11")->trigger();  // "&1 <path>"
    EXPECT_EQ(form->documents().size(), 3u);
    EXPECT_EQ(form->recentFiles().entry(9), path);
    EXPECT_EQ(form->recentFiles().entry(8), path);
    EXPECT_EQ(form->recentFiles().entry(7), "");

    // A cancelled dialog, given as nullopt, opens nothing.
    prompts.openFiles.push_back(std::nullopt);  // cancelled
    form->O1Click();
    EXPECT_EQ(form->documents().size(), 3u);

    // A recent entry whose file has gone does nothing and stays listed.
    std::filesystem::remove(path);
    // The file is gone, so the recent item opens nothing, keeps its entry and asks no question.
    form->findChild<QAction*>("N01")->trigger();
    EXPECT_EQ(form->documents().size(), 3u);
    EXPECT_EQ(form->recentFiles().entry(9), path);
    EXPECT_EQ(prompts.unexpected, 0);
}

TEST_F(MainWindowTest, PluginStatusMessageCodes)
{
    auto form = start();
    const char* text = "blurring";
    struct Case {
        quintptr wParam;
        qintptr lParam;
        const char* expected;
    };
    // Code 14 shows the string that lParam points to, code 3 shows lParam followed by "%", code 0
    // clears the text, and any other code leaves it alone; the cases run in order, so code 7 still
    // sees the "42%" left by the case before it.
    const Case cases[] = {
        {14, reinterpret_cast<qintptr>(text), "blurring"},
        {3, 42, "42%"},
        {7, 1, "42%"},  // other codes leave the text
        {0, 99, ""},
        {3, -5, "-5%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wParam);
        form->PixiaStatusMessage(c.wParam, c.lParam);
        EXPECT_EQ(form->statusText(), c.expected);
    }
}

TEST_F(MainWindowTest, ToolbarHintsGoToTheStatusBar)
{
    auto form = start();
    auto* unique = form->findChild<QToolButton*>("ToolButton_saveUniquePNG");
    EXPECT_EQ(unique->toolTip(), "Save as a PNG Image with a automatical unique Filename");
    // The same Enter event is sent to both buttons: the first puts its long hint into the status
    // bar, and the second leaves that text unchanged.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(unique, &enter);
    EXPECT_EQ(form->statusText(), "save a new PNG Image file with an unique filename");
    QApplication::sendEvent(form->findChild<QToolButton*>("ToolButton_ToolOption"), &enter);
    EXPECT_EQ(form->statusText(), "save a new PNG Image file with an unique filename");
}

TEST_F(MainWindowTest, AboutShowsEngineNameAndVersion)
{
    auto form = start();
    form->findChild<QAction*>("MenuItem_VerInf")->trigger();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].title, "version info.");
    // The about message starts with the product line and contains the engine line, both with \r\n
    // line ends.
    EXPECT_EQ(prompts.messages[0].text.rfind("Pavona MOSK 10.998\r\n", 0), 0u);
    EXPECT_NE(prompts.messages[0].text.find("\r\nusing Kanso_Core ver."), std::string::npos);
}

TEST_F(MainWindowTest, BatchOptimizerBesideTheProgramWinsOverTheSetting)
{
    dir.write("mosk.ini", "[tool_option]\nSifterPNG_directory=/somewhere/SifterPNG\n");
    auto form = start();
    // With no program beside the executable, the configured path is launched; once a file of that
    // name exists in the program folder, that file wins over the setting.
    form->findChild<QAction*>("Menuitem_OptiPNG")->trigger();
    dir.write("SifterPNG", "#!/bin/sh\n");
    form->findChild<QAction*>("Menuitem_OptiPNG")->trigger();
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[0], "/somewhere/SifterPNG");
    EXPECT_EQ(launched[1], dir.dir() + "SifterPNG");

    // Help is launched only when the help file exists in the program folder.
    form->findChild<QAction*>("MenuItem_HelpFile")->trigger();  // no help file: nothing
    EXPECT_EQ(launched.size(), 2u);
    dir.write("PavonaNote.chm", "");
    form->findChild<QAction*>("MenuItem_HelpFile")->trigger();
    EXPECT_EQ(launched.back(), dir.dir() + "PavonaNote.chm");
}

TEST_F(MainWindowTest, ToolOptionOkReplacesTheRecordAndItsPageIsStored)
{
    {
        auto form = start();
        ToolOptionsDialog* dialog = form->toolOptionsDialog();
        dialog->findChild<QTabWidget*>("PageControl_tooloption")->setCurrentIndex(2);
        dialog->findChild<QScrollBar*>("TrackBar_JPEGQuality")->setValue(55);
        // The OK click is queued with a zero timer because the menu command shows the dialog
        // modally and only returns once it is closed.
        QTimer::singleShot(0, dialog, [dialog] { dialog->findChild<QPushButton*>("Button_OK")->click(); });
        form->MenuItem_ToolOptionClick();
        // OK replaces the whole option record with the dialog's values, the current tab included,
        // so fields left untouched take the dialog's values, such as 0.4 for the JPEG 2000 rate.
        EXPECT_EQ(form->ToolOptions().JPEGQuality, 55);
        EXPECT_EQ(form->ToolOptions().ActiveTab, 2);
        EXPECT_DOUBLE_EQ(double(form->ToolOptions().JPEG2000Rate), 0.4);
        form->close();
    }
    common::IniFile ini(dir.file("mosk.ini"));
    EXPECT_EQ(ini.readInteger("tool_option", "active_tab", 0), 2);
    EXPECT_EQ(ini.readInteger("tool_option", "jpeg_quality", 0), 55);
}

TEST_F(MainWindowTest, UnwritableSettingsFileIsReportedByEachWriterAndTheProgramEnds)
{
    dir.write("blocker", "a file where a folder should be");
    mosk::MoskEnvironment env = testsupport::mainWindowEnvironment(dir, prompts);
    // A regular file stands where the settings folder should be, so the settings file cannot be
    // written.
    env.iniPath = dir.file("blocker") + "/mosk.ini";
    {
        MainWindow form(env);
        form.show();
        QApplication::processEvents();
        EXPECT_TRUE(form.close());
    }
    // Three failed writes each bring a message naming the path, and the window still closes.
    ASSERT_EQ(prompts.messages.size(), 3u);
    for (const auto& message : prompts.messages)
        EXPECT_NE(message.text.find(env.iniPath), std::string::npos);
}

TEST_F(MainWindowTest, CopyPutsTheImageOnTheClipboardAndPasteMakesADocument)
{
    const common::TNkDIB image = makeImage(7, 5, 4);
    auto form = start();
    form->AddDocument(image, "/x/base", ".bmp", "base.bmp");
    form->ToolButton_copyClick();
    form->ToolButton_pasteClick();
    ImageDocument* pasted = form->activeDocument();
    ASSERT_EQ(form->documents().size(), 2u);
    // A pasted document is captioned "from clipboard", has no base name or extension, and keeps
    // the palette and the indices of the copied image.
    EXPECT_EQ(pasted->windowTitle(), "from clipboard : (7 x 5 x 4)");
    EXPECT_EQ(pasted->baseName(), "");
    EXPECT_EQ(pasted->extension(), "");
    EXPECT_EQ(pasted->image(), image);  // palette and indices kept

    QApplication::clipboard()->clear();
    // With an empty clipboard, paste adds no document.
    form->ToolButton_pasteClick();
    EXPECT_EQ(form->documents().size(), 2u);
}

TEST_F(MainWindowTest, CtrlWClosesTheActiveDocument)
{
    auto form = start();
    ImageDocument* first = form->AddDocument(makeImage(9, 9, 24), "", "", "from clipboard");
    ImageDocument* second = form->AddDocument(makeImage(7, 7, 24), "", "", "from clipboard");
    form->activateWindow();
    // The window is made the active window and events are processed so the keyboard shortcut
    // reaches the document.
    QApplication::setActiveWindow(form.get());
    QApplication::processEvents();
    ASSERT_EQ(form->mdiArea()->activeSubWindow(), second);

    // The document has no base name, so closing it asks first, and No discards it.
    prompts.answers.push_back(common::PromptAnswer::No);  // not saved: discard
    QTest::keyClick(second->widget(), Qt::Key_W, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_EQ(form->documents().size(), 1u);
    EXPECT_EQ(form->documents()[0], first);
}

TEST_F(MainWindowTest, ClosingAResultNotSavedAsksFirst)
{
    auto form = start();
    ImageDocument* doc = form->AddDocument(makeImage(9, 9, 24), "", "", "from here");
    // Cancel on the save question keeps the document open.
    prompts.answers.push_back(common::PromptAnswer::Cancel);
    doc->close();
    QApplication::processEvents();
    ASSERT_EQ(form->documents().size(), 1u);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "\"from here\" (9 x 9) has not been saved. Save it before closing?");
    EXPECT_EQ(prompts.messages[0].buttons, common::PromptButtons::YesNoCancel);

    // Quitting asks too; Cancel keeps the window and the document.
    prompts.answers.push_back(common::PromptAnswer::Cancel);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(form->documents().size(), 1u);

    // A file's document closes without a word, and with the question
    // switched off so does a result.
    form->AddDocument(makeImage(5, 5, 24), "/p/a", ".png", "a.png")->close();
    QApplication::processEvents();
    EXPECT_EQ(prompts.messages.size(), 2u);
    // Turning off the save question for results in the options dialog lets the same result close
    // without a word.
    testsupport::whenShown(form.get(), [&form] { return form->toolOptionsDialog(); }, [](ToolOptionsDialog* dialog) {
        dialog->findChild<QCheckBox*>("CheckBox_AskSaveResults")->setChecked(false);
        dialog->findChild<QPushButton*>("Button_OK")->click();
    });
    form->MenuItem_ToolOptionClick();
    EXPECT_FALSE(form->ToolOptions().AskSaveResults);
    doc->close();
    QApplication::processEvents();
    EXPECT_TRUE(form->documents().empty());
    EXPECT_EQ(prompts.messages.size(), 2u);
}

TEST_F(MainWindowTest, MoveTheOriginAndCloseFromTheContextMenu)
{
    auto form = start();
    ImageDocument* doc = form->AddDocument(makeImage(9, 9, 24), "", "", "from clipboard");
    doc->move(40, 30);
    // Moving to the origin puts the document at (0, 0); closing from the context menu asks the
    // save question, No discards the document, and the document commands are disabled again.
    form->findChild<QAction*>("PopupMenuItem_moveorigin")->trigger();
    EXPECT_EQ(doc->pos(), QPoint(0, 0));
    prompts.answers.push_back(common::PromptAnswer::No);
    form->findChild<QAction*>("PopupMenuItem_close")->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(form->documents().empty());
    expectDocumentCommands(*form, false);
}

} // namespace
