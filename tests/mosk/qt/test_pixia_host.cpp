// SPDX-License-Identifier: MIT
// Pixia filter plug-ins: the line functions, the option folder buffer, the
// two plug-in menus, runs of interface 0 and 10 filters into new documents,
// the option dialog, progress in the status bar, and the sample filters.

#include "common/platform/dynamic_library.h"
#include "common/prompts/scripted_prompts.h"
#include "mosk/documents/qt_image_document.h"
#include "mosk/plugins/pixia_host.h"
#include "mosk/shell/qt_main_window.h"
#include "pixia_probe.h"
#include "support/main_window.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using mosk::PixiaArea;
using mosk::MainWindow;
using mosk::ImageDocument;

namespace {

namespace fs = std::filesystem;

// Tests of the Pixia filter host call the free line functions and the option folder buffer
// directly. They then start a main window from a mosk.ini that names a plug-in folder and an
// option folder. Probe plug-ins built for the tests are copied under a temporary folder. HeldProbe
// opens the same copy itself, so the PixiaProbeState a probe fills can still be read after the
// host has loaded and unloaded the library. run() opens an image as a source document, triggers a
// filter's menu action, checks that the source did not change and returns the new active document.
// The file ends with the sample filters, checked against a reference blur and an option dialog
// that the test answers.
const std::string kProbeDir = PAVONA_TEST_PIXIA_DIR;
const std::string kSampleDir = PAVONA_PIXIA_SAMPLE_DIR;

// A 24-bit image whose every pixel differs: red = x, green = y, blue = x + y.
common::TNkDIB gradient(int w, int h)
{
    common::TNkDIB image(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, std::uint32_t(x | (y << 8) | (((x * 3 + y * 5) & 0xFF) << 16)));
    return image;
}

common::TNkDIB indexed(int w, int h)
{
    common::TNkDIB image(w, h, 8);
    std::vector<std::uint32_t> palette;
    // A full 256-entry palette, so every 8-bit index has a colour.
    for (std::uint32_t i = 0; i < 256; ++i)
        palette.push_back((i * 0x010307u + 0x102030u) & 0xFFFFFFu);
    image.setPalette(palette);
    // Index 7x + 13y modulo 256, so the pixels next to any pixel hold different indices.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, std::uint32_t(x * 7 + y * 13) & 0xFF);
    return image;
}

// Reads 3 bytes stored blue, green, red and packs them with the first byte highest. This is the
// layout the tests compare against colorAt and pixel.
std::uint32_t bgrAt(const std::uint8_t* p)
{
    return std::uint32_t(p[2]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[0]) << 16;
}

bool isLoaded(const std::string& path)
{
    // RTLD_NOLOAD only looks for a library already in the process and never loads one. A
    // successful lookup takes a reference, which dlclose gives back.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    ::dlclose(handle);
    return true;
}

// A probe copy kept loaded by the test, so that what it recorded outlives
// the host's own load and unload.
struct HeldProbe {
    // If opening fails, the failure is recorded and state stays null; the later ASSERT_NE checks
    // on it stop the test.
    explicit HeldProbe(const std::string& path)
    {
        auto opened = common::DynamicLibrary::open(path);
        EXPECT_TRUE(opened.ok()) << path;
        if (opened.ok()) {
            library = std::move(*opened);
            // The pointer refers to the probe's own memory and stays valid only while library is
            // open.
            state = library.function<PixiaProbeStateFn>("ProbeState")();
        }
    }
    common::DynamicLibrary library;
    PixiaProbeState* state = nullptr;
};

// ---------------------------------------------------------------- line functions

struct ReadCase {
    const char* name;
    PixiaArea area;
    std::int32_t y, x0, x1;
    int row;                   // image row expected
    std::vector<int> columns;  // image column expected at each buffer position
};

TEST(PixiaLineFunctions, ReadLineClampsRowAndColumnsToTheImage)
{
    const common::TNkDIB image = gradient(12, 8);
    // Cases with {} use the whole image as the area. Coordinates count from the area's top-left
    // corner and are clamped to the image, not to the area. With the area's left at 5 and top at
    // 2, y -1 reads row 1 and x -1..1 reads columns 4, 5, 6. x 4..8 on the 12-column image reads
    // 9, 10, 11, 11, 11.
    const ReadCase cases[] = {
        {"above and left of the image", {}, -2, -3, 1, 0, {0, 0, 0, 0, 1}},
        {"below and right of the image", {}, 9, 10, 13, 7, {10, 11, 11, 11}},
        {"around a selection", {5, 2, 9, 4}, -1, -1, 1, 1, {4, 5, 6}},
        {"beyond a selection's right and bottom", {5, 2, 9, 4}, 3, 4, 8, 5, {9, 10, 11, 11, 11}},
        {"a selection at the corner", {0, 0, 2, 2}, -3, -2, 0, 0, {0, 0, 0}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One extra pixel of 0xEE bytes past the expected columns shows any write beyond x1.
        std::vector<std::uint8_t> buffer(c.columns.size() * 3 + 3, 0xEE);
        mosk::pixiaReadLine(image, c.area, c.y, c.x0, c.x1, buffer.data());
        for (std::size_t i = 0; i < c.columns.size(); ++i)
            EXPECT_EQ(bgrAt(&buffer[i * 3]), image.colorAt(c.columns[i], c.row)) << "position " << i;
        EXPECT_EQ(buffer[c.columns.size() * 3], 0xEE) << "past the last column";
    }

    std::vector<std::uint8_t> untouched(6, 0xEE);
    // With x1 below x0, nothing is read and the buffer stays untouched.
    mosk::pixiaReadLine(image, {}, 0, 3, 2, untouched.data());
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(6, 0xEE)) << "x1 < x0 reads nothing";
}

struct WriteCase {
    const char* name;
    PixiaArea area;
    std::int32_t y, x0, x1;
    int row;                      // image row written, when any
    std::vector<int> columns;     // image columns written
};

TEST(PixiaLineFunctions, WriteLineStoresOnlyColumnsInsideTheArea)
{
    const common::TNkDIB original = gradient(12, 8);
    // Columns are kept to the area's columns, but rows only to the image: a row above the
    // selection that is still inside the image is written. With the area's left at 5, x -2..6
    // spans columns 3..11, and only 5..9 are stored.
    const WriteCase cases[] = {
        {"selection 5..9, x0 -2, x1 6", {5, 2, 9, 4}, 0, -2, 6, 2, {5, 6, 7, 8, 9}},
        {"a row above the selection, inside the image", {5, 2, 9, 4}, -1, 0, 4, 1, {5, 6, 7, 8, 9}},
        {"a row above the image", {5, 2, 9, 4}, -3, 0, 4, -1, {}},
        {"a row below the image", {5, 2, 9, 4}, 6, 0, 4, -1, {}},
        {"starting inside the selection", {5, 2, 9, 4}, 1, 3, 8, 3, {8, 9}},
        {"whole image, partly left of it", {}, 0, -2, 3, 0, {0, 1, 2, 3}},
        {"whole image, partly right of it", {}, 7, 10, 14, 7, {10, 11}},
        {"whole image, left of it", {}, 0, -5, -1, -1, {}},
        {"whole image, right of it", {}, 0, 12, 14, -1, {}},
        {"whole image, below it", {}, 8, 0, 3, -1, {}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        common::TNkDIB image = original;
        // One buffer pixel for each position from x0 to x1 inclusive.
        std::vector<std::uint8_t> buffer(std::size_t(c.x1 - c.x0 + 1) * 3);
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = std::uint8_t(200 + i / 3);  // buffer position k: grey 200 + k
        mosk::pixiaWriteLine(image, c.area, c.y, c.x0, c.x1, buffer.data());

        common::TNkDIB expected = original;
        // Buffer position k maps to column left + x0 + k, so column c gets grey 200 + (c - left -
        // x0). For example, column 5 with left 5 and x0 -2 is position 2, grey 202.
        const int left = c.area.wholeImage() ? 0 : c.area.left;
        for (int column : c.columns) {
            const auto grey = std::uint32_t(200 + (column - left - c.x0));
            expected.setPixel(column, c.row, grey * 0x010101u);
        }
        EXPECT_TRUE(image == expected);
    }
}

TEST(PixiaOptionFolder, TheBufferNeverOverruns)
{
    const struct {
        std::string folder;
        // nullopt means no buffer is handed back at all.
        std::optional<std::string> handed;
    } cases[] = {
        {"/opt/filters/", "/opt/filters/"},
        {"/opt/filters", "/opt/filters/"},
        {std::string(254, 'a'), std::string(254, 'a') + "/"},
        {std::string(254, 'a') + "/", std::string(254, 'a') + "/"},
        {std::string(255, 'a'), std::nullopt},
        {std::string(255, 'a') + "/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.size());
        const auto buffer = mosk::pixiaFolderBuffer(c.folder);
        ASSERT_EQ(buffer.has_value(), c.handed.has_value());
        if (buffer) {
            EXPECT_EQ(std::string(buffer->data()), *c.handed);
            // In every case that gets a buffer, its last byte is zero, so the string always ends
            // inside it.
            EXPECT_EQ(buffer->back(), '\0');
        }
    }
}

// ---------------------------------------------------------------- the main window

class PixiaHostTest : public ::testing::Test {
protected:
    // A plug-in folder under the temporary folder; the option folder is
    // given without its trailing '/'.
    std::unique_ptr<MainWindow> start(const std::string& pluginFolder, const std::string& optionFolder)
    {
        dir.write("mosk.ini", "[tool_option]\npixia_plugin=" + pluginFolder +
                                  "\npixia_plugin_option=" + optionFolder + "\n");
        auto form = testsupport::makeMainWindow(dir, prompts);
        QApplication::processEvents();
        return form;
    }

    // The plug-in path ends in '/' while the option path does not, so the tests can see the host
    // add the slash.
    std::string plugins() const { return dir.dir() + "filters/"; }
    std::string options() const { return dir.dir() + "options"; }

    // Copies a built plug-in into the plug-in folder.
    std::string install(const std::string& built, const std::string& target) const
    {
        const fs::path path = dir.path() / "filters" / target;
        fs::create_directories(path.parent_path());
        // Overwriting lets the same built probe be installed under several names and folders.
        fs::copy_file(built, path, fs::copy_options::overwrite_existing);
        return path.string();
    }
    std::string installProbe(const std::string& name, const std::string& target) const
    {
        return install(kProbeDir + "/" + name + ".so", target);
    }

    // Returns the first plug-in with this title across all folders, or nullptr. The pointer refers
    // into the window's own plug-in list.
    static const mosk::TLmPixiaPluginInfo* find(const MainWindow& form, const std::string& title)
    {
        for (const mosk::TLmPixiaInfo& folder : form.pixiaPlugins())
            for (const mosk::TLmPixiaPluginInfo& plugin : folder.Plugins)
                if (plugin.Title == title)
                    return &plugin;
        return nullptr;
    }

    // Opens image as a document, optionally selects, runs the filter titled
    // title and returns the document made (nullptr when none).
    ImageDocument* run(MainWindow& form, const std::string& title, const common::TNkDIB& image,
                std::optional<mosk::SelectionRect> selection = std::nullopt)
    {
        ImageDocument* source = form.AddDocument(image, dir.dir() + "source", ".bmp", "source.bmp");
        if (selection)
            source->setSelection(*selection);
        const auto* plugin = find(form, title);
        EXPECT_NE(plugin, nullptr) << title;
        if (plugin == nullptr)
            return nullptr;
        plugin->FilterItem->trigger();
        EXPECT_TRUE(source->image() == image) << "the source document never changes";
        ImageDocument* made = form.activeDocument();
        // When the filter made no document the source stays active, and nullptr is returned.
        return made == source ? nullptr : made;
    }

    static std::vector<QString> captions(const QMenu* menu)
    {
        std::vector<QString> texts;
        for (const QAction* action : menu->actions())
            texts.push_back(action->text());
        return texts;
    }

    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
};

TEST_F(PixiaHostTest, MenusHoldOneSubmenuPerSubfolderAndIgnoreLooseFiles)
{
    // Only A's two plug-ins should count. keep.so in A/deeper, the text file and loose.so at the
    // top level are all left out, while the empty folder B still gets its submenus.
    const std::string dib = installProbe("probe_dib", "A/dib.so");
    const std::string lines = installProbe("probe_lines", "A/lines.so");
    installProbe("probe_keep", "A/deeper/keep.so");
    dir.write("filters/A/readme.txt", "not a plug-in");
    fs::create_directories(dir.path() / "filters" / "B");
    installProbe("probe_keep", "loose.so");
    // held keeps dib.so loaded, so the state its title call recorded can be read afterwards.
    HeldProbe held(dib);

    auto form = start(plugins(), options());

    const auto* filterRoot = form->findChild<QMenu*>("mainmenu_plugin");
    const auto* optionRoot = form->findChild<QMenu*>("mainmenu_pixiaPluginOp");
    // Both menus hold one submenu per subfolder, in the order A, B.
    EXPECT_EQ(captions(filterRoot), (std::vector<QString>{"A", "B"}));
    EXPECT_EQ(captions(optionRoot), (std::vector<QString>{"A", "B"}));
    ASSERT_EQ(form->pixiaPlugins().size(), 2u);
    const mosk::TLmPixiaInfo& a = form->pixiaPlugins()[0];
    const mosk::TLmPixiaInfo& b = form->pixiaPlugins()[1];
    EXPECT_EQ(a.FolderName, "A");
    EXPECT_EQ(a.FilterMenu, filterRoot->actions()[0]->menu());
    EXPECT_EQ(a.OptionMenu, optionRoot->actions()[0]->menu());
    EXPECT_EQ(captions(a.FilterMenu), (std::vector<QString>{"Probe DIB", "Probe lines"}));
    EXPECT_EQ(captions(a.OptionMenu), (std::vector<QString>{"Probe DIB", "Probe lines"}));
    EXPECT_TRUE(b.Plugins.empty());
    EXPECT_TRUE(b.FilterMenu->actions().empty());
    EXPECT_TRUE(b.OptionMenu->actions().empty());

    ASSERT_EQ(a.Plugins.size(), 2u);
    EXPECT_EQ(a.Plugins[0].DllPath, dib);
    EXPECT_EQ(a.Plugins[0].Version, 0);
    EXPECT_TRUE(a.Plugins[0].HasOption);
    EXPECT_TRUE(a.Plugins[0].OptionItem->isEnabled());
    EXPECT_EQ(a.Plugins[1].DllPath, lines);
    EXPECT_EQ(a.Plugins[1].Version, 10);
    EXPECT_FALSE(a.Plugins[1].HasOption);
    EXPECT_FALSE(a.Plugins[1].OptionItem->isEnabled()) << "no option dialog: the entry is disabled";

    ASSERT_NE(held.state, nullptr);
    // These are the values the probe recorded when the host read its title.
    EXPECT_EQ(held.state->presetVersion, 0);
    EXPECT_EQ(held.state->presetOption, 0);
    EXPECT_NE(held.state->titleWindow, nullptr);
    EXPECT_FALSE(isLoaded(lines)) << "unloaded after its title was read";
}

TEST_F(PixiaHostTest, BrokenPluginsAreLeftOutSilently)
{
    // The four files are text posing as a library, a library without FilterProc, one that reports
    // version 7, and a working one. Only the last two are listed.
    dir.write("filters/C/broken.so", "this is no shared object");
    installProbe("probe_no_proc", "C/no_proc.so");
    const std::string seven = installProbe("probe_v7", "C/seven.so");
    installProbe("probe_keep", "C/works.so");

    auto form = start(plugins(), options());
    ASSERT_EQ(form->pixiaPlugins().size(), 1u);
    const mosk::TLmPixiaInfo& c = form->pixiaPlugins()[0];
    EXPECT_EQ(captions(c.FilterMenu), (std::vector<QString>{"Probe seven", "Probe keep"}));
    EXPECT_EQ(find(*form, "Probe seven")->Version, 7);

    // The version 7 item does nothing at all.
    HeldProbe held(seven);
    // A marker status text shows that the version 7 run leaves the status bar alone. It also opens
    // no document and shows no prompt.
    form->setStatusText("before");
    EXPECT_EQ(run(*form, "Probe seven", gradient(8, 8)), nullptr);
    EXPECT_EQ(form->documents().size(), 1u);
    EXPECT_EQ(form->statusText(), "before");
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(prompts.unexpected, 0);
}

// A library is loaded only when its file shows both filter entry points:
// other shared objects in the folder (a setting that names /usr/lib) never
// run any code, and a file that is no ELF object is passed over.
TEST(PixiaLibraries, OnlyFilesExportingTheFilterEntryPointsAreLoaded)
{
    EXPECT_TRUE(common::DynamicLibrary::exportsAll(kSampleDir + "/invert.so", {"FilterGetTitle", "FilterProc"}));
    EXPECT_TRUE(common::DynamicLibrary::exportsAll(kProbeDir + "/probe_keep.so", {"FilterGetTitle", "FilterProc"}));
    EXPECT_FALSE(
        common::DynamicLibrary::exportsAll(kProbeDir + "/probe_no_proc.so", {"FilterGetTitle", "FilterProc"}));
    // A library that imports the name does not export it.
    EXPECT_FALSE(common::DynamicLibrary::exportsAll(kSampleDir + "/invert.so", {"malloc"}));
    testsupport::TempDir dir;
    // A text file and a missing file both give false instead of an error.
    dir.write("text.so", "not an object");
    EXPECT_FALSE(common::DynamicLibrary::exportsAll(dir.file("text.so"), {"FilterProc"}));
    EXPECT_FALSE(common::DynamicLibrary::exportsAll(dir.file("missing.so"), {"FilterProc"}));
}

TEST_F(PixiaHostTest, Interface0GetsTheSelectionAsABottomUpDibAndChangesOnlyIt)
{
    const std::string dib = installProbe("probe_dib", "A/dib.so");
    HeldProbe held(dib);
    auto form = start(plugins(), options());
    const common::TNkDIB source = indexed(48, 40);

    // SelectionRect takes left, top, right, bottom, so the selection is 10 x 5 pixels, from (20,
    // 30) to (29, 34).
    ImageDocument* made = run(*form, "Probe DIB", source, mosk::SelectionRect{20, 30, 29, 34});
    ASSERT_NE(made, nullptr);
    ASSERT_NE(held.state, nullptr);
    const PixiaProbeState& seen = *held.state;
    ASSERT_TRUE(seen.dibCalled);

    const PixiaBitmapInfoHeader& h = seen.header;
    // A 40-byte header of the Windows DIB kind describes a 24-bit, uncompressed 10 x 5 block. Its
    // positive height means the rows run bottom-up, and every optional field is zero. The pixels
    // follow at offset 40 in the same block.
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 10);
    EXPECT_EQ(h.biHeight, 5);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biSizeImage, 0u);
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biYPelsPerMeter, 0);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(h.biClrImportant, 0u);
    EXPECT_EQ(seen.reserved1, 0);
    EXPECT_EQ(seen.reserved2, 0);
    // The option folder is handed over with the '/' the host added.
    EXPECT_EQ(std::string(seen.procFolder), options() + "/");
    EXPECT_NE(seen.procWindow, nullptr);

    // Rows of 32 bytes (30 of pixels, 2 of padding), the selection's bottom row first.
    for (int r = 0; r < 5; ++r)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(bgrAt(seen.block + 40 + r * 32 + x * 3), source.colorAt(20 + x, 34 - r)) << r << "," << x;

    // The new document: the whole image in 24 bits, only the selection inverted.
    const common::TNkDIB& result = made->image();
    // The result has 24 bits although the source has 8, and the source's full size.
    ASSERT_EQ(result.bitCount(), 24);
    ASSERT_EQ(result.width(), 48);
    ASSERT_EQ(result.height(), 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x) {
            const bool inside = x >= 20 && x <= 29 && y >= 30 && y <= 34;
            const std::uint32_t colour = source.colorAt(x, y);
            ASSERT_EQ(result.pixel(x, y), inside ? colour ^ 0xFFFFFFu : colour) << x << "," << y;
        }
    // The new document has no file name or extension, and its title shows the size and 24 bits.
    EXPECT_EQ(made->windowTitle(), "from here : (48 x 40 x 24)");
    EXPECT_EQ(made->baseName(), "");
    EXPECT_EQ(made->extension(), "");
    EXPECT_EQ(form->statusText(), "42%") << "progress the filter reported while it ran";
}

TEST_F(PixiaHostTest, Interface10GetsItsRecordsAndWorksThroughTheLineFunctions)
{
    const std::string lines = installProbe("probe_lines", "A/lines.so");
    HeldProbe held(lines);
    auto form = start(plugins(), options());
    const common::TNkDIB source = gradient(30, 20);

    // Passing the corners as (9, 6) and (5, 2) checks that the host orders them, so the filter
    // sees a 5 x 5 area from (5, 2) to (9, 6).
    ImageDocument* made = run(*form, "Probe lines", source, mosk::SelectionRect{9, 6, 5, 2});  // corners swapped
    ASSERT_NE(made, nullptr);
    const PixiaProbeState& seen = *held.state;
    ASSERT_TRUE(seen.linesCalled);
    EXPECT_EQ(seen.desc.width, 5);
    EXPECT_EQ(seen.desc.height, 5);
    EXPECT_EQ(seen.desc.bitCount, 24);
    EXPECT_EQ(std::vector<std::uint8_t>(std::begin(seen.desc.reserved), std::end(seen.desc.reserved)),
              std::vector<std::uint8_t>(sizeof seen.desc.reserved, 0));
    // The flags and results below are what the probe recorded about the function table and work
    // area it was handed while it ran. Every recorded call result must be -1.
    EXPECT_TRUE(seen.readIsSlot0);
    EXPECT_TRUE(seen.writeIsSlot0);
    for (int result : seen.slot12Results)
        EXPECT_EQ(result, -1);
    EXPECT_TRUE(seen.slotsAfter2AreNull);
    EXPECT_TRUE(seen.workAreaZero);
    EXPECT_EQ(seen.lineResults[0], -1);
    EXPECT_EQ(seen.lineResults[1], -1);
    EXPECT_EQ(std::string(seen.procFolder), options() + "/");

    const common::TNkDIB& result = made->image();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            // Only the 5 x 5 area is inverted; every other pixel matches the source.
            const bool inside = x >= 5 && x <= 9 && y >= 2 && y <= 6;
            ASSERT_EQ(result.pixel(x, y), inside ? source.pixel(x, y) ^ 0xFFFFFFu : source.pixel(x, y))
                << x << "," << y;
        }
    EXPECT_EQ(form->statusText(), "42%");
}

TEST_F(PixiaHostTest, AFilterThatChangesNothingStillGivesANewDocumentAndIsUnloaded)
{
    const std::string keep = installProbe("probe_keep", "A/keep.so");
    auto form = start(plugins(), options());
    const common::TNkDIB source = gradient(16, 9);

    ImageDocument* made = run(*form, "Probe keep", source);
    ASSERT_NE(made, nullptr);
    // Even an unchanged image becomes a new document, the second one open. With no HeldProbe
    // holding it, the library is gone after the run.
    EXPECT_TRUE(made->image() == source);
    EXPECT_EQ(made->windowTitle(), "from here : (16 x 9 x 24)");
    EXPECT_EQ(form->documents().size(), 2u);
    EXPECT_FALSE(isLoaded(keep));
}

TEST_F(PixiaHostTest, OptionDialogGetsTheFolderAndAZeroByte)
{
    const std::string dib = installProbe("probe_dib", "A/dib.so");
    HeldProbe held(dib);
    auto form = start(plugins(), options());

    // Triggering the option entry calls the plug-in's option function. The probe records a zero
    // byte, the option folder with its '/', and the same window its title call got.
    find(*form, "Probe DIB")->OptionItem->trigger();
    ASSERT_TRUE(held.state->optionCalled);
    EXPECT_EQ(held.state->optionByte, 0);
    EXPECT_EQ(std::string(held.state->optionFolder), options() + "/");
    EXPECT_EQ(held.state->optionWindow, held.state->titleWindow);
}

TEST_F(PixiaHostTest, AnOptionFolderTooLongForItsBufferRefusesEveryCall)
{
    const std::string dib = installProbe("probe_dib", "A/dib.so");
    HeldProbe held(dib);
    // An option folder of 261 characters does not fit the buffer. The host still lists the
    // plug-in, but refuses both the option dialog and the run, and shows no message.
    auto form = start(plugins(), "/" + std::string(260, 'o'));
    ASSERT_NE(find(*form, "Probe DIB"), nullptr) << "titles are read all the same";

    find(*form, "Probe DIB")->OptionItem->trigger();
    EXPECT_FALSE(held.state->optionCalled);
    EXPECT_EQ(run(*form, "Probe DIB", gradient(8, 8)), nullptr);
    EXPECT_FALSE(held.state->dibCalled);
    EXPECT_TRUE(prompts.messages.empty());
}

// ---------------------------------------------------------------- the sample filters

// Runs act on the plug-in's modal dialog once it shows.
void answerModal(QObject* owner, std::function<void(QWidget*)> act)
{
    // The timer is parented to owner, so it is deleted with owner. It polls every 5 ms until a
    // modal widget shows up, then stops, schedules its own deletion and acts once.
    auto* timer = new QTimer(owner);
    // act runs inside the timer callback while the plug-in's modal dialog runs its own event loop.
    QObject::connect(timer, &QTimer::timeout, owner, [timer, act] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr)
            return;
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start(5);
}

// The blur of the sample: the 3 x 3 mean, rounded, of the pixels around,
// columns and rows clamped to the image.
common::TNkDIB referenceBlur(const common::TNkDIB& image, const mosk::SelectionRect& area)
{
    // Only pixels inside the area are replaced. Every read comes from the unchanged input image,
    // never from out.
    common::TNkDIB out = image;
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x) {
            std::uint32_t value = 0;
            // Each of the three 8-bit channels is averaged on its own.
            for (int shift = 0; shift < 24; shift += 8) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int sx = std::clamp(x + dx, 0, image.width() - 1);
                        const int sy = std::clamp(y + dy, 0, image.height() - 1);
                        sum += int(image.pixel(sx, sy) >> shift & 0xFF);
                    }
                // (sum + 4) / 9 rounds to the nearest value: a sum of 13 gives 17 / 9 = 1, and a
                // sum of 14 gives 18 / 9 = 2.
                value |= std::uint32_t((sum + 4) / 9) << shift;
            }
            out.setPixel(x, y, value);
        }
    return out;
}

TEST_F(PixiaHostTest, SampleInvertTurnsAn8BitDocumentIntoA24BitComplement)
{
    // The parent of the sample folder is the plug-in folder, so the samples appear as one
    // subfolder.
    auto form = start(kSampleDir + "/..", options());
    const common::TNkDIB source = indexed(20, 12);

    ImageDocument* made = run(*form, "Invert", source);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->image().bitCount(), 24);
    EXPECT_EQ(made->windowTitle(), "from here : (20 x 12 x 24)");
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(made->image().pixel(x, y), source.colorAt(x, y) ^ 0xFFFFFFu) << x << "," << y;
    EXPECT_EQ(form->statusText(), "") << "the sample clears its progress at the end";
}

TEST_F(PixiaHostTest, SampleBlurReadsAroundTheSelectionAndKeepsItsPassesFromTheDialog)
{
    auto form = start(kSampleDir + "/..", options());
    // The option folder must exist before the blur sample can save its settings file there.
    fs::create_directories(options());
    const common::TNkDIB source = gradient(14, 10);
    const mosk::SelectionRect area{0, 2, 6, 9};  // touches the left and bottom edges

    ImageDocument* once = run(*form, "Blur 3 x 3", source, area);
    ASSERT_NE(once, nullptr);
    const common::TNkDIB expectedOnce = referenceBlur(source, area);
    EXPECT_TRUE(once->image() == expectedOnce);

    // The answer is set up before the trigger, because the trigger waits in the plug-in's modal
    // dialog until that dialog is accepted.
    answerModal(form.get(), [](QWidget* dialog) {
        auto* passes = dialog->findChild<QSpinBox*>("SpinBox_passes");
        ASSERT_NE(passes, nullptr);
        passes->setValue(2);
        static_cast<QDialog*>(dialog)->accept();
    });
    find(*form, "Blur 3 x 3")->OptionItem->trigger();
    // The sample saves the number of passes as one line in pixia_blur.ini, inside the option
    // folder.
    EXPECT_EQ(dir.read("options/pixia_blur.ini"), "passes=2\n");

    ImageDocument* twice = run(*form, "Blur 3 x 3", source, area);
    ASSERT_NE(twice, nullptr);
    // Two passes must equal the reference blur applied again to the one-pass result.
    EXPECT_TRUE(twice->image() == referenceBlur(expectedOnce, area));
}

} // namespace
