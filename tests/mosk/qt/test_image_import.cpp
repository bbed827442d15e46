// SPDX-License-Identifier: MIT
// Opening files of every kind: the dispatch by extension, the open dialog
// with its plug-in entries, drops and the alpha-channel source.

#include "common/image/bmp_codec.h"
#include "common/image/image_loader.h"
#include "common/plugins/susie_loader.h"
#include "common/prompts/scripted_prompts.h"
#include "mosk/documents/qt_image_document.h"
#include "mosk/output/load_alpha_source.h"
#include "mosk/shell/qt_main_window.h"
#include "support/fixtures.h"
#include "support/main_window.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>

using mosk::MainWindow;

namespace {

// Folder of the PNG test images used below.
const std::string kSuite = testsupport::fixture("pngsuite/");

// A QOI file of RGB pixels (0xRRGGBB), written with full-colour operations
// only; with alpha (one value a pixel), a four-channel file of RGBA
// operations.
std::string qoiBytes(int w, int h, const std::vector<std::uint32_t>& rgb, const std::vector<std::uint8_t>& alpha = {})
{
    // The header is "qoif", then width and height as big-endian 32-bit values, then 3 or 4
    // channels and a zero byte.
    std::string out = "qoif";
    for (int v : {w, h})
        for (int shift : {24, 16, 8, 0})
            out += char((v >> shift) & 0xFF);
    out += char(alpha.empty() ? 3 : 4);
    out += char(0);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        const std::uint32_t c = rgb[i];
        // Each pixel is one full-colour operation, 0xFE for RGB or 0xFF for RGBA, followed by its
        // bytes. No run or index operations are used.
        out += char(alpha.empty() ? 0xFE : 0xFF);
        out += char((c >> 16) & 0xFF);
        out += char((c >> 8) & 0xFF);
        out += char(c & 0xFF);
        if (!alpha.empty())
            out += char(alpha[i]);
    }
    // The stream ends with seven zero bytes and a one.
    out += std::string(7, '\0') + '\1';
    return out;
}

// A GIF of the given colour count (a power of two), index = (x + y) % colours.
void writeGif(const std::string& path, int w, int h, int colours)
{
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    std::vector<GifColorType> table(colours);
    for (int i = 0; i < colours; ++i)
        table[i] = GifColorType{GifByteType(i * 7), GifByteType(255 - i), GifByteType(i)};
    ColorMapObject* map = GifMakeMapObject(colours, table.data());
    // The screen has colour resolution 8 and background 0; the image is not interlaced and has no
    // local map.
    EGifPutScreenDesc(gif, w, h, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
    std::vector<GifPixelType> row(w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            row[x] = GifPixelType((x + y) % colours);
        EGifPutLine(gif, row.data(), w);
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
}

class ImportTest : public ::testing::Test {
protected:
    std::unique_ptr<MainWindow> start(bool withPlugIn)
    {
        // The plug-in is copied into the spi folder before the window is made, so the window
        // starts with it present.
        if (withPlugIn) {
            std::filesystem::create_directory(dir.path() / "spi");
            std::filesystem::copy_file(std::string(PAVONA_EXAMPLE_SPI_DIR) + "/qoi.spi", dir.path() / "spi/qoi.spi");
        }
        auto form = testsupport::makeMainWindow(dir, prompts);
        QApplication::processEvents();
        return form;
    }

    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
};

TEST_F(ImportTest, DispatchByExtensionGivesTheDocumentsImage)
{
    // 16-bit gray -> 8-bit indexed with a 256-level ramp; RGBA -> 24 bits.
    ASSERT_TRUE(testsupport::fixtureFile(kSuite + "basn0g16.png"));
    ASSERT_TRUE(testsupport::fixtureFile(kSuite + "basn6a08.png"));
    // A 16-bit gray PNG comes back as 8 bits with a 256-entry palette, and sourceBitDepth is -1.
    auto gray = common::LoadImageFile(kSuite + "basn0g16.png", common::FallbackReader::Bitmap, nullptr);
    ASSERT_TRUE(gray.ok()) << gray.error().message;
    EXPECT_EQ(gray->image.bitCount(), 8);
    EXPECT_EQ(gray->image.palette().size(), 256u);
    EXPECT_EQ(gray->sourceBitDepth, -1);
    auto rgba = common::LoadImageFile(kSuite + "basn6a08.png", common::FallbackReader::Bitmap, nullptr);
    ASSERT_TRUE(rgba.ok()) << rgba.error().message;
    EXPECT_EQ(rgba->image.bitCount(), 24);

    // The upper-case extension still goes to the GIF reader. Thirty-two colours give
    // sourceBitDepth 5, since 2^5 = 32.
    writeGif(dir.file("cat.GIF"), 20, 10, 32);
    auto gif = common::LoadImageFile(dir.file("cat.GIF"), common::FallbackReader::Bitmap, nullptr);
    ASSERT_TRUE(gif.ok()) << gif.error().message;
    EXPECT_EQ(gif->sourceBitDepth, 5);
    EXPECT_EQ(gif->image.bitCount(), 8);
    EXPECT_EQ(gif->image.pixel(3, 4), 7u);

    // Unknown extensions: the bitmap reader, or the plug-in loader which
    // reads bitmaps itself.
    common::TNkDIB bmp(3, 3, 24);
    ASSERT_TRUE(common::writeBmpFile(bmp, dir.file("x.BMP")).ok());
    EXPECT_TRUE(common::LoadImageFile(dir.file("x.BMP"), common::FallbackReader::Bitmap, nullptr).ok());
    // No plug-ins are given, so with the PlugIns fallback only x.BMP loads and x.dat does not;
    // with the Bitmap fallback both load.
    EXPECT_TRUE(common::LoadImageFile(dir.file("x.BMP"), common::FallbackReader::PlugIns, nullptr).ok());
    std::filesystem::copy_file(dir.file("x.BMP"), dir.file("x.dat"));
    EXPECT_TRUE(common::LoadImageFile(dir.file("x.dat"), common::FallbackReader::Bitmap, nullptr).ok());
    EXPECT_FALSE(common::LoadImageFile(dir.file("x.dat"), common::FallbackReader::PlugIns, nullptr).ok());

    // ".ras" opens only when its content is PNM, JPEG 2000 or a codestream.
    dir.write("p.ras", std::string("P6\n2 1\n255\n\xff\x00\x00\x00\x00\xff", 17));
    auto ppm = common::LoadImageFile(dir.file("p.ras"), common::FallbackReader::Bitmap, nullptr);
    ASSERT_TRUE(ppm.ok()) << ppm.error().message;
    EXPECT_EQ(ppm->image.colorAt(0, 0), 0x0000FFu);
    dir.write("sun.ras", std::string("\x59\xa6\x6a\x95", 4) + std::string(40, '\0'));
    // A .ras file whose content is none of the accepted kinds is refused.
    EXPECT_FALSE(common::LoadImageFile(dir.file("sun.ras"), common::FallbackReader::Bitmap, nullptr).ok());
}

TEST_F(ImportTest, GifDocumentShowsItsOwnDepthInTheCaption)
{
    writeGif(dir.file("cat.gif"), 320, 200, 32);
    auto form = start(false);
    ASSERT_TRUE(form->openImageFile(dir.file("cat.gif"), MainWindow::RecentUpdate::AddNewest));
    // The caption shows the GIF's own depth, 5, not the 8 bits it is held in.
    EXPECT_EQ(form->activeDocument()->windowTitle(), "cat.gif : (320 x 200 x 5)");
}

TEST_F(ImportTest, OpenDialogOffersPlugInFormatsAndReadsThemByFilterIndex)
{
    auto form = start(true);
    // The plug-in's entry is appended to the built-in filter with "|" separators.
    EXPECT_EQ(form->openDialogFilter(), std::string(common::kOpenDialogFilter) + "|QOI image(*.qoi)|*.qoi");

    dir.write("picture.dat", qoiBytes(2, 1, {0xFF0000, 0x00FF00}));
    // Filter index kBuiltInFilterEntries + 1 picks the entry after the built-in ones, so the .dat
    // file goes to the plug-in despite its extension.
    prompts.openFiles.push_back(common::FileDialogResult{dir.file("picture.dat"), common::kBuiltInFilterEntries + 1});
    form->O1Click();
    ASSERT_EQ(form->documents().size(), 1u);
    EXPECT_EQ(form->activeDocument()->windowTitle(), "picture.dat : (2 x 1 x 24)");
    EXPECT_EQ(form->activeDocument()->image().colorAt(0, 0), 0x0000FFu);
    EXPECT_EQ(prompts.openRequests.back().filter, form->openDialogFilter());

    // Through a built-in entry the same file goes to the bitmap reader and fails.
    prompts.openFiles.push_back(common::FileDialogResult{dir.file("picture.dat"), 1});
    form->O1Click();
    EXPECT_EQ(form->documents().size(), 1u);

    // Recent list, drops and the command line reach the plug-ins by themselves.
    dir.write("more.qoi", qoiBytes(1, 1, {0x123456}));
    EXPECT_TRUE(form->openImageFile(dir.file("more.qoi"), MainWindow::RecentUpdate::AddNewest));
    EXPECT_EQ(form->recentFiles().newest(), dir.file("more.qoi"));
}

// A plug-in's 32-bit picture keeps its alpha; a four-channel file that is
// opaque throughout opens as before.
TEST_F(ImportTest, APlugInPictureWithAlphaOpensWithIt)
{
    auto form = start(true);
    // Alpha values 0, 128 and 255 make a 32-bit document that keeps them.
    dir.write("soft.qoi", qoiBytes(3, 1, {0xFF0000, 0x00FF00, 0x0000FF}, {0, 128, 255}));
    ASSERT_TRUE(form->openImageFile(dir.file("soft.qoi"), MainWindow::RecentUpdate::AddNewest));
    EXPECT_EQ(form->activeDocument()->windowTitle(), "soft.qoi : (3 x 1 x 32)");
    EXPECT_EQ(form->activeDocument()->alpha(), (std::vector<std::uint8_t>{0, 128, 255}));
    EXPECT_EQ(form->activeDocument()->image().colorAt(2, 0), 0xFF0000u);  // blue, as 0x00BBGGRR

    // Alpha at 255 everywhere gives a plain 24-bit document without alpha.
    dir.write("solid.qoi", qoiBytes(2, 1, {0xFF0000, 0x00FF00}, {255, 255}));
    ASSERT_TRUE(form->openImageFile(dir.file("solid.qoi"), MainWindow::RecentUpdate::AddNewest));
    EXPECT_FALSE(form->activeDocument()->hasAlpha());
    EXPECT_EQ(form->activeDocument()->windowTitle(), "solid.qoi : (2 x 1 x 24)");
}

// The open dialog takes several files: each opens, the ones that cannot are
// named together in one message.
TEST_F(ImportTest, TheOpenDialogOpensSeveralFilesAtOnce)
{
    auto form = start(false);
    dir.write("broken.png", "not a picture");
    prompts.openFileLists.push_back(
        {kSuite + "basn2c08.png", dir.file("broken.png"), kSuite + "basn3p08.png", dir.file("gone.png")});
    form->O1Click();
    ASSERT_EQ(form->documents().size(), 2u);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].text.find("broken.png: "), std::string::npos) << prompts.messages[0].text;
    EXPECT_NE(prompts.messages[0].text.find("gone.png: "), std::string::npos) << prompts.messages[0].text;
    EXPECT_EQ(form->recentFiles().newest(), kSuite + "basn3p08.png");
}

class PreviewWatchingPrompts : public common::ScriptedPrompts {
public:
    const MainWindow* form = nullptr;
    bool previewSeen = false;
    // Records the preview mode at the moment the open dialog is requested, then answers from the
    // script.
    std::optional<common::FileDialogResult> chooseOpenFile(const common::FileDialogRequest& request) override
    {
        previewSeen = form->plugIns()->previewMode();
        return ScriptedPrompts::chooseOpenFile(request);
    }
};

TEST_F(ImportTest, PreviewModeLastsWhileTheOpenDialogIsShown)
{
    PreviewWatchingPrompts watching;
    // The window is built directly from an environment using these prompts instead of going
    // through start().
    MainWindow form(testsupport::mainWindowEnvironment(dir, watching));
    watching.form = &form;
    // An empty answer stands for a cancelled dialog.
    watching.openFiles.push_back(std::nullopt);
    form.O1Click();
    EXPECT_TRUE(watching.previewSeen);
    EXPECT_FALSE(form.plugIns()->previewMode());
}

TEST_F(ImportTest, DroppedFolderIsSkippedAndTheImagesOpen)
{
    auto form = start(false);
    common::TNkDIB image(4, 4, 24);
    ASSERT_TRUE(common::writeBmpFile(image, dir.file("a.bmp")).ok());
    ASSERT_TRUE(common::writeBmpFile(image, dir.file("b.bmp")).ok());
    std::filesystem::create_directory(dir.path() / "folder");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.file("a.bmp"))),
                  QUrl::fromLocalFile(QString::fromStdString(dir.file("folder"))),
                  QUrl::fromLocalFile(QString::fromStdString(dir.file("missing.bmp"))),
                  QUrl::fromLocalFile(QString::fromStdString(dir.file("b.bmp")))});
    // The drag-enter must be accepted before a drop is sent to the window.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    // The folder and the missing file are skipped, and a.bmp and b.bmp open in order.
    ASSERT_EQ(form->documents().size(), 2u);
    EXPECT_EQ(form->documents()[1]->windowTitle(), "b.bmp : (4 x 4 x 24)");
    EXPECT_EQ(form->recentFiles().newest(), dir.file("b.bmp"));
}

TEST_F(ImportTest, AlphaSourceChecksDepthAndSize)
{
    common::TNkDIB eight(100, 80, 8);
    ASSERT_TRUE(common::writeBmpFile(eight, dir.file("alpha.bmp")).ok());
    common::TNkDIB four(100, 80, 4);
    ASSERT_TRUE(common::writeBmpFile(four, dir.file("four.bmp")).ok());
    writeGif(dir.file("sixteen.gif"), 100, 80, 16);
    writeGif(dir.file("full.gif"), 100, 80, 256);

    struct Case {
        const char* file;
        int filterIndex;
        int height;
        bool expectImage;
        const char* message;  // shown after the opening prompt, or null
    };
    // The filter index chooses the reader: these cases use 1 for bitmaps and 3 for GIF, and PNG
    // below uses 2. A 16-colour GIF is refused like the 4-bit bitmap, and a height of 81 differs
    // from the 100 x 80 that the sources have.
    const Case cases[] = {
        {"alpha.bmp", 1, 80, true, nullptr},
        {"alpha.bmp", 1, 81, false, mosk::kAlphaSizeDiffers},
        {"four.bmp", 1, 80, false, mosk::kAlphaNot8Bits},
        {"sixteen.gif", 3, 80, false, mosk::kAlphaNot8Bits},
        {"full.gif", 3, 80, true, nullptr},
        {"alpha.bmp", 3, 80, false, nullptr},  // read as GIF: fails silently
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " via " + std::to_string(c.filterIndex));
        common::ScriptedPrompts script;
        script.openFiles.push_back(common::FileDialogResult{dir.file(c.file), c.filterIndex});
        // The first message is always the opening prompt; a refusal adds a second one.
        auto result = mosk::LoadAlphaSource(script, 100, c.height);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result->has_value(), c.expectImage);
        ASSERT_GE(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].text, mosk::kAlphaSourcePrompt);
        if (c.message != nullptr) {
            ASSERT_EQ(script.messages.size(), 2u);
            EXPECT_EQ(script.messages[1].text, c.message);
        } else {
            EXPECT_EQ(script.messages.size(), 1u);
        }
    }

    // An 8-bit gray PNG is refused; an unreadable PNG is an error; cancel is nothing.
    ASSERT_TRUE(testsupport::fixtureFile(kSuite + "basn0g08.png"));
    ASSERT_TRUE(testsupport::fixtureFile(kSuite + "basn3p08.png"));
    common::ScriptedPrompts gray;
    gray.openFiles.push_back(common::FileDialogResult{kSuite + "basn0g08.png", 2});
    // An 8-bit gray PNG is refused with kAlphaNot8Bits, while an 8-bit indexed PNG is taken.
    auto grayResult = mosk::LoadAlphaSource(gray, 32, 32);
    ASSERT_TRUE(grayResult.ok());
    EXPECT_FALSE(grayResult->has_value());
    ASSERT_FALSE(gray.messages.empty());
    EXPECT_EQ(gray.messages.back().text, mosk::kAlphaNot8Bits);

    common::ScriptedPrompts indexed;
    indexed.openFiles.push_back(common::FileDialogResult{kSuite + "basn3p08.png", 2});
    auto indexedResult = mosk::LoadAlphaSource(indexed, 32, 32);
    ASSERT_TRUE(indexedResult.ok());
    EXPECT_TRUE(indexedResult->has_value());

    common::ScriptedPrompts broken;
    broken.openFiles.push_back(common::FileDialogResult{dir.file("alpha.bmp"), 2});
    // A bitmap read through the PNG entry is an error result, unlike the GIF case above, which
    // only gives no image.
    EXPECT_FALSE(mosk::LoadAlphaSource(broken, 100, 80).ok());

    common::ScriptedPrompts cancel;
    cancel.openFiles.push_back(std::nullopt);
    // Cancelling is a success with no image.
    auto none = mosk::LoadAlphaSource(cancel, 100, 80);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

} // namespace
