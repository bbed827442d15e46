// SPDX-License-Identifier: MIT
// Transparency through MOSK: a PNG with alpha or tRNS opens with its alpha
// (caption x 32, or the palette depth when tRNS carries it), the view shows
// it over a checkerboard, quantize, gray-scale, resize and trim keep it, a
// normal PNG save writes it back pixel for pixel and the types that cannot
// hold it are laid over the background (white unless the user picks one)
// with a word to the user. Also what the window
// now says: files that cannot be opened, relative command-line names, a
// resize past the pixel limit.

#include "common/image/image_loader.h"
#include "common/image/png_conversions.h"
#include "common/image/rgba_image.h"
#include "common/prompts/scripted_prompts.h"
#include "common_qt/pb_super_spin.h"
#include "mosk/documents/qt_image_document.h"
#include "mosk/operations/qt_gray_scale_dialog.h"
#include "mosk/operations/qt_quantize_dialog.h"
#include "mosk/operations/qt_resize_dialog.h"
#include "mosk/output/save_types.h"
#include "mosk/shell/qt_main_window.h"
#include "ops/picture.h"
#include "support/fixtures.h"
#include "support/main_window.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMdiArea>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using mosk::GrayScaleDialog;
using mosk::ImageDocument;
using mosk::MainWindow;
using mosk::QuantizeDialog;
using mosk::ResizeDialog;

namespace {

// A 24 x 16 picture: a clear left third, a soft edge, an opaque right part.
common::RgbaImage softIcon()
{
    // The pixels are pushed row by row, top row first, so index y * 24 + x holds pixel (x, y).
    common::RgbaImage p{24, 16, {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t colour = 0xDC7828u;  // rgb(40, 120, 220) as 0x00BBGGRR
            // Alpha runs 0 for x 0 to 7, then (x - 7) * 50 for x 8 to 11, giving 50, 100, 150 and
            // 200, then 255 from x 12 on.
            const std::uint32_t a = x < 8 ? 0u : x < 12 ? std::uint32_t(x - 7) * 50u : 255u;
            // Alpha goes in the top byte above the 24-bit colour, so x = 9 gives 0x64DC7828.
            p.pixels.push_back(a << 24 | colour);
        }
    return p;
}

void writeRgbaPng(const common::RgbaImage& picture, const std::string& path)
{
    // The ASSERTs in a void helper only end this helper on failure; the calling test goes on and
    // fails later when the file is missing.
    auto png = ops::PictureToPng(ops::PictureFromRgba(picture));
    ASSERT_TRUE(png.ok());
    ASSERT_TRUE(png->saveToFile(path).ok());
}

class TransparencyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test gets a fresh window over its own temporary folder and scripted prompts, and
        // the icon is written before the test body runs.
        form = testsupport::makeMainWindow(dir, prompts);
        iconPath = dir.file("icon.png");
        writeRgbaPng(softIcon(), iconPath);
    }

    ImageDocument* openIcon()
    {
        // EXPECT rather than ASSERT because the helper returns a value; on failure it still
        // returns whatever document is active, which may be null, so callers ASSERT_NE on the
        // result.
        EXPECT_TRUE(form->openImageFile(iconPath, MainWindow::RecentUpdate::AddNewest));
        return form->activeDocument();
    }

    bool waitForJobEnd()
    {
        // Polls until no job runs, giving up after 10000 ms; false means the job was still running
        // at the timeout.
        return QTest::qWaitFor([this] { return !form->jobRunning(); }, 10000);
    }

    // Quantize with the dialog's settings as they are; true once the job
    // has ended.
    bool quantizeActive()
    {
        // The OK press is registered before the click that brings up the dialog, so it is ready
        // when the dialog appears.
        testsupport::whenShown(form.get(), [this] { return form->quantizeDialog(); },
                               [](QuantizeDialog* dialog) { dialog->findChild<QPushButton*>("Button_OK")->click(); });
        form->reducecolorClick();
        const bool ended = waitForJobEnd();
        // Lets events left by the finished job be handled before the caller reads the active
        // document.
        QApplication::processEvents();
        return ended;
    }

    common::RgbaImage documentRgba(const ImageDocument* document)
    {
        return ops::PictureToRgba(document->picture());
    }

    // Members are destroyed in reverse order, so the window goes first while the folder and
    // prompts it uses still exist.
    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    std::unique_ptr<MainWindow> form;
    std::string iconPath;
};

TEST_F(TransparencyTest, APngOpensWithItsAlphaAndShowsItOverACheckerboard)
{
    ImageDocument* document = openIcon();
    ASSERT_NE(document, nullptr);
    // The caption reads name : (width x height x bits), with 32 bits for a picture carrying alpha.
    EXPECT_EQ(document->windowTitle(), "icon.png : (24 x 16 x 32)");
    EXPECT_EQ(documentRgba(document).pixels, softIcon().pixels);

    // The view: the clear part shows the checkerboard (white or light
    // gray, never black), the opaque part its colour.
    document->ShowOriginalSize();
    QApplication::processEvents();
    // The grab is in device pixels, so logical points are scaled by the ratio; (2, 2) lies in the
    // clear band (x < 8) and (20, 5) in the opaque part (x >= 12).
    const QImage shown = document->imageView()->grab().toImage();
    ASSERT_FALSE(shown.isNull());
    const double ratio = shown.devicePixelRatio();
    const QColor clear = shown.pixelColor(int(2 * ratio), int(2 * ratio));
    EXPECT_TRUE(clear == QColor(255, 255, 255) || clear == QColor(0xCC, 0xCC, 0xCC)) << clear.name().toStdString();
    // QColor(40, 120, 220) is the same colour as 0xDC7828 in the 0x00BBGGRR layout.
    EXPECT_EQ(shown.pixelColor(int(20 * ratio), int(5 * ratio)), QColor(40, 120, 220));

    // A palette PNG with tRNS keeps its depth in the caption.
    ASSERT_TRUE(form->openImageFile(testsupport::fixture("pngsuite/tbbn3p08.png"),
                                    MainWindow::RecentUpdate::AddNewest));
    EXPECT_TRUE(form->activeDocument()->hasAlpha());
    // The depth stays 8 for the palette picture even though it has alpha, unlike the 32 shown for
    // the RGBA icon.
    EXPECT_EQ(form->activeDocument()->windowTitle(), "tbbn3p08.png : (32 x 32 x 8)");
    // An opaque PNG stays as before.
    ASSERT_TRUE(form->openImageFile(testsupport::fixture("pngsuite/basn2c08.png"),
                                    MainWindow::RecentUpdate::AddNewest));
    EXPECT_FALSE(form->activeDocument()->hasAlpha());
    EXPECT_EQ(form->activeDocument()->windowTitle(), "basn2c08.png : (32 x 32 x 24)");
}

TEST_F(TransparencyTest, OperationsKeepAlpha)
{
    ImageDocument* icon = openIcon();
    ASSERT_NE(icon, nullptr);

    // Quantize: the clear pixels share one entry of alpha 0.
    ASSERT_TRUE(quantizeActive());
    ImageDocument* quantized = form->activeDocument();
    ASSERT_NE(quantized, icon);
    ASSERT_TRUE(quantized->hasAlpha());
    EXPECT_TRUE(quantized->image().isIndexed());
    // Index 0 is pixel (0, 0) in the clear band and index 23 is pixel (23, 0) in the opaque part.
    EXPECT_EQ(quantized->alpha()[0], 0);
    EXPECT_EQ(quantized->alpha()[23], 255);
    // The opaque colour comes through quantizing exactly, not just close to it.
    EXPECT_EQ(quantized->image().colorAt(23, 0), 0xDC7828u);
    EXPECT_EQ(form->tabToolTip(quantized), "icon.png, quantized to 256 colours, Floyd-Steinberg");

    // Gray-scale: the same alpha.
    form->mdiArea()->setActiveSubWindow(icon);
    testsupport::whenShown(form.get(), [this] { return form->grayScaleDialog(); },
                           [](GrayScaleDialog* dialog) { dialog->findChild<QPushButton*>("Button_OK")->click(); });
    form->ToolButton_GrayScaleClick();
    ASSERT_TRUE(waitForJobEnd());
    QApplication::processEvents();
    ImageDocument* gray = form->activeDocument();
    ASSERT_NE(gray, icon);
    EXPECT_EQ(gray->alpha(), icon->alpha());
    // Gray-scale gives a caption of "from here" and a depth of 16, and its alpha must still equal
    // the icon's.
    EXPECT_EQ(gray->windowTitle(), "from here : (24 x 16 x 16)");
    EXPECT_EQ(form->tabToolTip(gray), "icon.png, gray-scale (NTSC)");

    // Trim: the selected part's alpha.
    form->mdiArea()->setActiveSubWindow(icon);
    // The corners are inclusive: x 6 to 13 is 8 wide and y 0 to 3 is 4 high, which gives the "8 x
    // 4" tooltip.
    icon->setSelection({6, 0, 13, 3});
    form->ToolButton_trimClick();
    ImageDocument* trimmed = form->activeDocument();
    ASSERT_EQ(trimmed->image().width(), 8);
    EXPECT_EQ(form->tabToolTip(trimmed), "icon.png, trimmed to 8 x 4");
    // Trimmed x 0 is icon x 6, which is clear; trimmed x 7 is icon x 13, which is opaque.
    EXPECT_EQ(trimmed->alpha()[0], 0);
    EXPECT_EQ(trimmed->alpha()[7], 255);
}

TEST_F(TransparencyTest, SavingKeepsAlphaWhereTheFormatCanAndSaysSoWhereItCannot)
{
    ImageDocument* icon = openIcon();
    ASSERT_NE(icon, nullptr);
    const std::string png = dir.file("out.png");
    // Each save dialog takes the next queued result, a path and a save type index, from the
    // scripted prompts.
    prompts.saveFiles.push_back(common::FileDialogResult{png, int(mosk::SaveType::NormalPng)});
    form->ToolButton_saveClick();
    QApplication::processEvents();
    auto back = common::LoadRgbaImageFile(png, nullptr);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->pixels, softIcon().pixels);
    // A PNG save keeps alpha, so it must not add any message.
    EXPECT_TRUE(prompts.messages.empty());

    const std::string jpeg = dir.file("out.jpg");
    prompts.saveFiles.push_back(common::FileDialogResult{jpeg, int(mosk::SaveType::Jpeg)});
    form->ToolButton_saveClick();
    QApplication::processEvents();
    // JPEG drops alpha, so exactly one message is expected; later checks count from this one.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].text.find("JPEG cannot keep transparency"), std::string::npos);
    auto laid = common::LoadImageFile(jpeg, common::FallbackReader::Bitmap, nullptr);
    ASSERT_TRUE(laid.ok());
    // Pixel (0, 0) is fully clear, so in the file it is the background alone, and the low and high
    // colour bytes must both be near 0xFF.
    const std::uint32_t corner = laid->image.colorAt(0, 0);
    EXPECT_GE(corner & 0xFF, 0xF0u);  // white, give or take JPEG
    EXPECT_GE(corner >> 16 & 0xFF, 0xF0u);

    // The alpha types write the picture's own alpha without asking for a
    // second image: an RGBA PNG, and a 32-bit BMP.
    prompts.saveFiles.push_back(common::FileDialogResult{dir.file("alpha.png"), int(mosk::SaveType::AlphaPng)});
    form->ToolButton_saveClick();
    QApplication::processEvents();
    auto alphaPng = common::LoadRgbaImageFile(dir.file("alpha.png"), nullptr);
    ASSERT_TRUE(alphaPng.ok());
    EXPECT_EQ(alphaPng->pixels, softIcon().pixels);
    prompts.saveFiles.push_back(common::FileDialogResult{dir.file("alpha.bmp"), int(mosk::SaveType::AlphaBmp)});
    form->ToolButton_saveClick();
    QApplication::processEvents();
    std::ifstream bmpFile(dir.file("alpha.bmp"), std::ios::binary);
    const std::string bmp{std::istreambuf_iterator<char>(bmpFile), {}};
    // 54 bytes is the 14-byte file header plus the 40-byte info header; offset 28 (14 + 14) is the
    // bits-per-pixel field.
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[28], 32);  // bits per pixel
    // The count is still the single JPEG message, so neither alpha type asked anything.
    EXPECT_EQ(prompts.messages.size(), 1u);  // no question for a second image

    // TIFF keeps it in an alpha sample (JPEG compression aside).
    prompts.saveFiles.push_back(common::FileDialogResult{dir.file("alpha.tif"), int(mosk::SaveType::Tiff)});
    form->ToolButton_saveClick();
    QApplication::processEvents();
    // The count is unchanged, so the TIFF save added no message.
    EXPECT_EQ(prompts.messages.size(), 1u);
    auto tiff = common::LoadPictureFile(dir.file("alpha.tif"), nullptr);
    ASSERT_TRUE(tiff.ok());
    // Read back through libtiff's premultiplied values: alpha exact, colour
    // within what alpha rounds.
    const common::RgbaImage want = softIcon();
    ASSERT_EQ(tiff->rgba.pixels.size(), want.pixels.size());
    // The allowed colour error is 255 / a + 1, for example 6 levels at a = 50 and 2 at a = 255;
    // colour is skipped at a = 0, where premultiplying leaves none.
    for (std::size_t i = 0; i < want.pixels.size(); ++i) {
        const std::uint32_t a = common::alphaOf(want.pixels[i]);
        ASSERT_EQ(common::alphaOf(tiff->rgba.pixels[i]), a) << i;
        for (int k = 0; a != 0 && k < 3; ++k)
            EXPECT_LE(std::abs(int(want.pixels[i] >> (8 * k) & 0xFF) - int(tiff->rgba.pixels[i] >> (8 * k) & 0xFF)),
                      int(255 / a) + 1)
                << i;
    }

    // The one-button PNG keeps alpha too.
    // Its caption names the file once it is written.
    const std::string before = icon->label();
    // The label changes only once the file is written, so the test waits up to 10000 ms for it and
    // then reads the file by that name from the temporary folder.
    form->menuitem_saveUniqueNameClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return icon->label() != before; }, 10000));
    auto unique = common::LoadRgbaImageFile(dir.file(icon->label()), nullptr);
    ASSERT_TRUE(unique.ok()) << icon->label();
    EXPECT_EQ(unique->pixels, softIcon().pixels);
}

TEST_F(TransparencyTest, ATransparentGifOpensAndSavesBackWithItsClearEntry)
{
    ASSERT_TRUE(form->openImageFile(testsupport::fixture("gif/half_clear.gif"), MainWindow::RecentUpdate::AddNewest));
    ImageDocument* gif = form->activeDocument();
    ASSERT_TRUE(gif->hasAlpha());
    // In the GIF, pixel 0 uses the clear palette entry and pixel 7 is opaque.
    EXPECT_EQ(gif->alpha()[0], 0);
    EXPECT_EQ(gif->alpha()[7], 255);

    const std::string path = dir.file("again.gif");
    prompts.saveFiles.push_back(common::FileDialogResult{path, int(mosk::SaveType::NormalGif)});
    form->ToolButton_saveClick();
    QApplication::processEvents();
    // A GIF with only fully clear or opaque pixels can keep its alpha, so no message is given.
    EXPECT_TRUE(prompts.messages.empty());
    const auto again = common::LoadPictureFile(path, nullptr);
    ASSERT_TRUE(again.ok());
    // Compares the whole alpha plane of the reloaded file with the document's, entry for entry.
    EXPECT_EQ(ops::AlphaPlane(again->rgba), gif->alpha());

    ImageDocument* icon = openIcon();
    ASSERT_TRUE(quantizeActive());
    ImageDocument* quantized = form->activeDocument();
    ASSERT_NE(quantized, icon);
    // Partial alpha cannot go to GIF: the user chooses to lay the picture
    // over the background (Yes), to write it without alpha (No) or not to
    // save (Cancel).
    const auto saveGif = [&](const std::string& name, common::PromptAnswer answer) {
        // Messages are cleared on each call so the count check sees only this save; the answer is
        // queued before the click that shows the question.
        prompts.messages.clear();
        prompts.answers.push_back(answer);
        prompts.saveFiles.push_back(common::FileDialogResult{dir.file(name), int(mosk::SaveType::NormalGif)});
        form->ToolButton_saveClick();
        QApplication::processEvents();
        ASSERT_EQ(prompts.messages.size(), 1u);
        // An rfind at position 0 that returns 0 means the text starts with the sentence.
        EXPECT_EQ(prompts.messages[0].text.rfind("GIF cannot keep partial transparency.", 0), 0u);
        EXPECT_NE(prompts.messages[0].text.find("background colour (white)"), std::string::npos);
        EXPECT_EQ(prompts.messages[0].buttons, common::PromptButtons::YesNoCancel);
    };
    saveGif("cancelled.gif", common::PromptAnswer::Cancel);
    // Cancel must leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("cancelled.gif")));

    saveGif("over.gif", common::PromptAnswer::Yes);
    const auto over = common::LoadPictureFile(dir.file("over.gif"), nullptr);
    ASSERT_TRUE(over.ok());
    // An empty rgba means the reloaded file carries no alpha at all.
    EXPECT_TRUE(over->rgba.empty());  // nothing clear is left
    const common::TNkDIB flat = ops::CompositeOver(quantized->picture(), 0xFFFFFF);
    // x 0 is clear, x 8 to 11 are the soft edge and x 23 is opaque; each must match the picture
    // laid over white.
    for (int x : {0, 8, 9, 10, 11, 23})
        EXPECT_EQ(over->image.colorAt(x, 0), flat.colorAt(x, 0)) << x;

    saveGif("without.gif", common::PromptAnswer::No);
    const auto without = common::LoadPictureFile(dir.file("without.gif"), nullptr);
    ASSERT_TRUE(without.ok());
    EXPECT_TRUE(without->rgba.empty());
    // Saving without alpha keeps the opaque colour as it is.
    EXPECT_EQ(without->image.colorAt(23, 0), quantized->image().colorAt(23, 0));
}

// Each transparent fixture saved as each type: alpha survives where the
// format holds it (sample for sample, colours exact where opaque) and is laid
// over the background, with a word to the user, where it cannot.
TEST_F(TransparencyTest, EveryFixtureAndSaveTypeKeepsOrLaysOverAlpha)
{
    // keepsAlpha decides which set of checks runs on the file read back.
    struct Saved {
        mosk::SaveType type;
        const char* name;
        bool keepsAlpha;
    };
    const Saved types[] = {
        {mosk::SaveType::NormalPng, "a.png", true},  {mosk::SaveType::AlphaPng, "b.png", true},
        {mosk::SaveType::AlphaBmp, "c.bmp", true},   {mosk::SaveType::Tiff, "d.tif", true},
        {mosk::SaveType::Jpeg2000, "e.jp2", true},   {mosk::SaveType::NormalBmp, "f.bmp", false},
        {mosk::SaveType::Jpeg, "g.jpg", false},
    };
    // The three sources are the 32-bit icon, the palette PNG with tRNS and the GIF; each must open
    // with alpha.
    for (const std::string& fixture :
         {iconPath, testsupport::fixture("pngsuite/tbbn3p08.png"), testsupport::fixture("gif/half_clear.gif")}) {
        ASSERT_TRUE(form->openImageFile(fixture, MainWindow::RecentUpdate::AddNewest)) << fixture;
        ImageDocument* document = form->activeDocument();
        ASSERT_TRUE(document->hasAlpha()) << fixture;
        const common::RgbaImage want = documentRgba(document);
        for (const Saved& saved : types) {
            SCOPED_TRACE(fixture + " as " + saved.name);
            prompts.messages.clear();
            const std::string path = dir.file(saved.name);
            // Removing the file stops one left by the previous fixture from passing the checks.
            std::filesystem::remove(path);
            prompts.saveFiles.push_back(common::FileDialogResult{path, int(saved.type)});
            // The alpha types ask first whether a palette picture may be
            // written in full colour.
            const bool asked = mosk::SaveFullColourQuestion(saved.type, document->image().bitCount()).has_value();
            if (asked)
                prompts.answers.push_back(common::PromptAnswer::Ok);
            form->ToolButton_saveClick();
            QApplication::processEvents();
            // Must stay 0 for every save.
            EXPECT_EQ(prompts.unexpected, 0);
            if (asked)
                prompts.messages.erase(prompts.messages.begin());
            auto back = common::LoadPictureFile(path, nullptr);
            ASSERT_TRUE(back.ok()) << back.error().message;
            // When the loader gives no rgba, the plain image is converted so both branches compare
            // the same layout.
            const common::RgbaImage got = back->rgba.empty() ? common::ImageToRgba(back->image) : back->rgba;
            ASSERT_EQ(got.pixels.size(), want.pixels.size());
            if (saved.keepsAlpha) {
                EXPECT_TRUE(prompts.messages.empty());
                for (std::size_t i = 0; i < want.pixels.size(); ++i) {
                    ASSERT_EQ(common::alphaOf(got.pixels[i]), common::alphaOf(want.pixels[i])) << i;
                    // Colour is compared only where alpha is 255, since partly clear pixels may
                    // come back with rounded colour.
                    if (common::alphaOf(want.pixels[i]) == 255) {
                        ASSERT_EQ(common::colourOf(got.pixels[i]), common::colourOf(want.pixels[i])) << i;
                    }
                }
                continue;
            }
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_NE(prompts.messages[0].text.find("laid over white"), std::string::npos);
            // A type without alpha must give back a file with no alpha.
            EXPECT_TRUE(back->rgba.empty());
            const common::TNkDIB flat = ops::CompositeOver(document->picture(), 0xFFFFFF);
            // Exact for BMP; for JPEG, a mean difference far below what
            // another background would give (a 32 x 32 pattern of sharp
            // palette edges costs JPEG about 10 levels on average).
            int worst = 0;
            // The mean is taken over all channels, 3 * width * height values; BMP needs a worst
            // error of 0, JPEG a mean of at most 16.
            double total = 0;
            for (int y = 0; y < flat.height(); ++y)
                for (int x = 0; x < flat.width(); ++x)
                    for (int k = 0; k < 3; ++k) {
                        const int d = std::abs(int(flat.colorAt(x, y) >> (8 * k) & 0xFF) -
                                               int(back->image.colorAt(x, y) >> (8 * k) & 0xFF));
                        worst = std::max(worst, d);
                        total += d;
                    }
            if (saved.type == mosk::SaveType::Jpeg)
                EXPECT_LE(total / (3.0 * flat.width() * flat.height()), 16.0);
            else
                EXPECT_EQ(worst, 0);
        }
    }
}

// The background the user picks shows behind transparency in the view and
// is what the types without alpha lay the picture over.
TEST_F(TransparencyTest, ThePickedBackgroundShowsAndIsLaidUnder)
{
    ImageDocument* icon = openIcon();
    ASSERT_NE(icon, nullptr);
    icon->ShowOriginalSize();
    // 0x0000FF is red in the 0x00BBGGRR layout, which the message shows as #FF0000.
    prompts.colours.push_back(0x0000FFu);  // red
    form->findChild<QAction*>("MenuItem_BackgroundColour")->trigger();
    QApplication::processEvents();
    QImage shown = icon->imageView()->grab().toImage();
    const double ratio = shown.devicePixelRatio();
    EXPECT_EQ(shown.pixelColor(int(2 * ratio), int(2 * ratio)), QColor(255, 0, 0));

    prompts.saveFiles.push_back(common::FileDialogResult{dir.file("red.bmp"), int(mosk::SaveType::NormalBmp)});
    form->ToolButton_saveClick();
    QApplication::processEvents();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].text.find("laid over #FF0000"), std::string::npos) << prompts.messages[0].text;
    auto bmp = common::LoadImageFile(dir.file("red.bmp"), common::FallbackReader::Bitmap, nullptr);
    ASSERT_TRUE(bmp.ok());
    // The clear corner is laid over the picked red, not over white.
    EXPECT_EQ(bmp->image.colorAt(0, 0), 0x0000FFu);

    // Back to the checkerboard: light squares again, files over white.
    form->findChild<QAction*>("MenuItem_Checkerboard")->trigger();
    QApplication::processEvents();
    shown = icon->imageView()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(int(2 * ratio), int(2 * ratio)), QColor(255, 255, 255));
    // After the checkerboard is chosen, -1 is stored as the background setting.
    EXPECT_EQ(form->ToolOptions().AlphaBackground, -1);
}

TEST_F(TransparencyTest, UnreadableFilesAreNamedWithTheirReasonAndTheRestOpen)
{
    {
        std::ofstream cut(dir.file("cut.png"), std::ios::binary);
        // The file holds only the 8-byte PNG signature and no chunks, so it cannot be read.
        cut << "\x89PNG\r\n\x1a\n";
    }
    std::vector<std::string> failures;
    // The failure is collected in the list and not shown at once; the next open, which succeeds,
    // adds nothing to the list.
    EXPECT_FALSE(form->openImageFile(dir.file("cut.png"), MainWindow::RecentUpdate::AddNewest,
                                     MainWindow::ReadVia::PlugInLoader, &failures));
    EXPECT_TRUE(form->openImageFile(iconPath, MainWindow::RecentUpdate::AddNewest, MainWindow::ReadVia::PlugInLoader,
                                    &failures));
    ASSERT_EQ(failures.size(), 1u);
    // Each failure starts with the file name followed by ": ".
    EXPECT_EQ(failures[0].rfind("cut.png: ", 0), 0u) << failures[0];
    form->reportOpenFailures(failures);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].text.find("cut.png: "), std::string::npos);
    // Only the icon is open; the unreadable file leaves no document.
    EXPECT_EQ(form->documents().size(), 1u);
}

TEST(CommandLineNames, RelativeNamesAreTakenFromTheStartingFolder)
{
    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    std::filesystem::create_directory(dir.path() / "pics");
    writeRgbaPng(softIcon(), dir.file("pics/a.png"));
    mosk::MoskEnvironment env = testsupport::mainWindowEnvironment(dir, prompts);
    // Relative command-line names are resolved against this folder, so "a.png" finds pics/a.png.
    env.workingDir = dir.file("pics");
    env.commandLineFiles = {"a.png", "missing.png"};
    MainWindow form(env);
    form.show();
    QApplication::processEvents();
    ASSERT_EQ(form.documents().size(), 1u);
    EXPECT_EQ(form.documents()[0]->label(), "a.png");
    ASSERT_EQ(prompts.messages.size(), 1u);
    // The missing file is reported in one message while the other file still opens.
    EXPECT_NE(prompts.messages[0].text.find("missing.png: no such file"), std::string::npos);
}

TEST_F(TransparencyTest, AResizePastThePixelLimitIsRefusedBeforeAnyWork)
{
    common::TNkDIB tiny(1, 1, 24);
    form->AddDocument(tiny, "/t/tiny", ".png", "tiny.png");
    testsupport::whenShown(form.get(), [this] { return form->resizeDialog(); }, [](ResizeDialog* dialog) {
        dialog->findChild<QCheckBox*>("CheckBox_fixAspectRate")->setChecked(false);
        // 16385 x 16385 is refused before any work is done, so no new document appears and the
        // message names the size.
        dialog->findChild<TPBSuperSpin*>("PBSuperSpin_width")->setValue(16385);
        dialog->findChild<TPBSuperSpin*>("PBSuperSpin_height")->setValue(16385);
        dialog->findChild<QPushButton*>("Button_OK")->click();
    });
    form->ToolButton_resizeClick();
    ASSERT_TRUE(waitForJobEnd());
    QApplication::processEvents();
    EXPECT_EQ(form->documents().size(), 1u);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].text.find("Resize: the new size 16385 x 16385"), std::string::npos)
        << prompts.messages[0].text;
}

} // namespace

namespace {

TEST_F(TransparencyTest, ZoomKeysStatusLineAndLargeDocumentsStayInTheWorkspace)
{
    // The window size is fixed first so the later checks against the workspace size do not depend
    // on the default size.
    form->resize(800, 600);
    QApplication::processEvents();
    ImageDocument* icon = openIcon();
    ASSERT_NE(icon, nullptr);
    form->activateWindow();
    // The window is made active so the key clicks below reach the document.
    QApplication::setActiveWindow(form.get());
    QApplication::processEvents();
    EXPECT_EQ(form->viewStatusText(), "100 %");

    QTest::keyClick(icon->widget(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_GT(icon->zoom(), 100);
    // The status line must start with the current zoom followed by " %".
    EXPECT_EQ(form->viewStatusText().toStdString().rfind(std::to_string(icon->zoom()) + " %", 0), 0u);
    // Ctrl+0 always brings the zoom back to exactly 100.
    QTest::keyClick(icon->widget(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(icon->zoom(), 100);
    QTest::keyClick(icon->widget(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_LT(icon->zoom(), 100);

    // The pixel under the pointer and the selection's size.
    QTest::keyClick(icon->widget(), Qt::Key_0, Qt::ControlModifier);
    // At 100 % a view point is an image pixel, so (20, 3) is opaque and #2878dc is rgb(40, 120,
    // 220).
    QTest::mouseMove(icon->imageView(), QPoint(20, 3));
    QApplication::processEvents();
    EXPECT_NE(form->viewStatusText().indexOf("20, 3: #2878dc alpha 255"), -1) << form->viewStatusText().toStdString();
    // Inclusive corners again: x 2 to 11 is 10 wide and y 1 to 5 is 5 high.
    icon->setSelection({2, 1, 11, 5});
    EXPECT_NE(form->viewStatusText().indexOf("selection 10 x 5"), -1) << form->viewStatusText().toStdString();
    // A drag shows the selection in the main title; once cleared it is gone.
    icon->Image_dibMouseDown(Qt::LeftButton, mosk::ViewPoint{2, 2});
    // While the drag is under way the main title differs from the plain title; clearing the
    // selection brings the plain title back.
    icon->Image_dibMouseMove(Qt::LeftButton, Qt::NoModifier, mosk::ViewPoint{10, 8});
    EXPECT_NE(form->windowTitle(), "Pavona");
    icon->ClearSelection();
    EXPECT_EQ(form->windowTitle(), "Pavona");

    // A document larger than the workspace scrolls inside it; fit in window
    // shows all of it.
    form->AddDocument(common::TNkDIB(3000, 2000, 24), "/p/big", ".png", "big.png");
    ImageDocument* big = form->activeDocument();
    const QSize room = form->mdiArea()->viewport()->size();
    EXPECT_LE(big->width(), room.width());
    EXPECT_LE(big->height(), room.height());
    // The view's size is the image size divided by the view scale.
    EXPECT_EQ(big->imageView()->size(), QSize(3000, 2000) / big->viewScale());
    form->MenuItem_FitInWindowClick();
    EXPECT_LT(big->zoom(), 100);
    EXPECT_LE(big->width(), room.width());
    EXPECT_LE(big->imageView()->width(), room.width());
}

} // namespace

namespace {

TEST(HelpKey, F1OpensTheManualWhenTheHelpFileIsMissingAndSaysSoWhenThereIsNone)
{
    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    mosk::MoskEnvironment env = testsupport::mainWindowEnvironment(dir, prompts);
    std::vector<std::string> launched;
    // The launcher only records what it is asked to open, so nothing is really started.
    env.launch = [&launched](const std::string& what) { launched.push_back(what); };
    // The manual names are tried in order; the first does not exist, so the second is the one
    // expected to open.
    env.manualFiles = {dir.file("missing.md"), dir.file("manual.md")};
    {
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement.
        std::ofstream(dir.file("manual.md")) << "# Pavona\n";
    }
    {
        // The inner block destroys this window before the second one is built.
        MainWindow form(env);
        form.MenuItem_HelpFileClick();
        ASSERT_EQ(launched.size(), 1u);
        EXPECT_EQ(launched[0], dir.file("manual.md"));
        EXPECT_TRUE(prompts.messages.empty());
    }
    env.manualFiles = {dir.file("missing.md")};
    MainWindow form(env);
    form.MenuItem_HelpFileClick();
    // With no manual present nothing is launched, so the count stays at 1, and the user gets a
    // message instead.
    EXPECT_EQ(launched.size(), 1u);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].text.find("No user manual"), std::string::npos);
}

} // namespace

namespace {

TEST_F(TransparencyTest, CopyAndPasteKeepAlpha)
{
    ImageDocument* icon = openIcon();
    ASSERT_NE(icon, nullptr);
    // Copy then paste opens a new document from the clipboard that must hold the same RGBA pixels
    // and show depth 32.
    form->ToolButton_copyClick();
    form->ToolButton_pasteClick();
    ImageDocument* pasted = form->activeDocument();
    ASSERT_NE(pasted, icon);
    EXPECT_EQ(documentRgba(pasted).pixels, softIcon().pixels);
    EXPECT_EQ(pasted->windowTitle(), "from clipboard : (24 x 16 x 32)");
}

} // namespace
