// SPDX-License-Identifier: MIT
// "Save as a new file": types, extension rules, refusals and questions,
// every writer read back by another reader, and the document's new name.

#include "common/image/bmp_codec.h"
#include "common/image/gif_reader.h"
#include "common/image/jp2_reader.h"
#include "common/image/jpeg_reader.h"
#include "common/image/png_conversions.h"
#include "common/png_test_support.h"
#include "common/prompts/scripted_prompts.h"
#include "common_qt/qt_prompts.h"
#include "mosk/documents/qt_image_document.h"
#include "mosk/documents/qt_picker_dialog.h"
#include "mosk/output/load_alpha_source.h"
#include "mosk/output/save_types.h"
#include "mosk/shell/qt_main_window.h"
#include "mosk/shell/qt_tool_options_dialog.h"
#include "support/main_window.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>

using mosk::PickerDialog;
using mosk::ToolOptionsDialog;

using mosk::SaveType;
using mosk::MainWindow;
using mosk::ImageDocument;

namespace fs = std::filesystem;

namespace {

// Builds an 8-bit paletted image whose 256 palette entries all differ, because the red byte equals
// the index while green is 255 minus it and blue is index times 7 mod 256. Pixel (x, y) takes
// index (13x + 29y) mod 256, so pixel (1, 1) uses index 42. Readers are compared by colour, so a
// writer may reorder or shrink the palette and still pass.
common::TNkDIB palette8(int width, int height)
{
    common::TNkDIB image(width, height, 8);
    std::vector<std::uint32_t> palette;
    for (std::uint32_t i = 0; i < 256; ++i)
        palette.push_back(i | ((255 - i) << 8) | ((i * 7 % 256) << 16));
    image.setPalette(palette);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, std::uint32_t((x * 13 + y * 29) % 256));
    return image;
}

// Fills a 24-bit image with red = 8x, green = 6y and blue fixed at 128; for the 21 x 13 images
// used below, red runs 0 to 160 and green 0 to 72.
common::TNkDIB rgb24(int width, int height)
{
    common::TNkDIB image(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, std::uint32_t(x * 8) | (std::uint32_t(y * 6) << 8) | (std::uint32_t(128) << 16));
    return image;
}

// Compares size and then every pixel's colour, so bit depth and palette order are ignored: an
// 8-bit original matches a 24-bit readback that shows the same colours.
bool sameColours(const common::TNkDIB& a, const common::TNkDIB& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.colorAt(x, y) != b.colorAt(x, y))
                return false;
    return true;
}

// Uses EXPECT rather than ASSERT, so a load or conversion failure is recorded and the caller still
// gets whatever image results, which then fails the colour comparison.
common::TNkDIB readPng(const std::string& path)
{
    common::TPNGObject png;
    EXPECT_TRUE(png.loadFromFile(path).ok()) << path;
    common::TNkDIB image;
    EXPECT_TRUE(common::PngToImage(&png, &image).ok());
    return image;
}

// Returns a default image if the file cannot be opened or decoded. libtiff's RGBA reader converts
// any stored layout, paletted or not, into packed pixels with row 0 at the top. Each pixel is
// repacked as R | G<<8 | B<<16 into a 24-bit image so it can be compared with colorAt.
common::TNkDIB readTiff(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return {};
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<std::uint32_t> raster(std::size_t(w) * h);
    common::TNkDIB image;
    if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        image = common::TNkDIB(int(w), int(h), 24);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t p = raster[std::size_t(y) * w + x];
                image.setPixel(int(x), int(y), TIFFGetR(p) | (TIFFGetG(p) << 8) | (TIFFGetB(p) << 16));
            }
    }
    TIFFClose(tif);
    return image;
}

std::string fileText(const std::string& path)
{
    // Binary mode keeps the bytes exactly as written, for byte comparisons and PNG parsing.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh temporary folder, scripted prompt answers and a main window. Members are
// destroyed in reverse order, so the window goes before the prompts and folder it was built with.
class SaveDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = testsupport::makeMainWindow(dir, prompts);
    }

    ImageDocument* open(const common::TNkDIB& image, const std::string& name, const std::string& extension)
    {
        // The document's base path is inside the test folder, with the extension kept separately
        // and name plus extension as its caption; the newest document is the one the save command
        // acts on.
        return form->AddDocument(image, dir.file(name), extension, name + extension);
    }

    // Saves the active document, answering the dialog with path and type.
    void save(const std::string& path, SaveType type)
    {
        // The type's integer value is used as the filter index, so SaveType's order has to follow
        // kSaveFilter's entries; the dialog test below checks positions 0, 5 and 9.
        prompts.saveFiles.push_back(common::FileDialogResult{path, int(type)});
        form->ToolButton_saveClick();
    }

    // Accepts the picker once it shows, with the colour it starts with.
    void acceptPicker()
    {
        // The picker runs modally inside the save, so this has to be called before save(); it
        // polls until the picker shows and then clicks OK without changing the colour.
        testsupport::whenShown(form.get(), [this] { return form->pickerDialog(); }, [](PickerDialog* picker) {
            picker->findChild<QPushButton*>("Button_OK")->click();
        });
    }

    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    std::unique_ptr<MainWindow> form;
};

} // namespace

// Every case opens a new document, so each save acts on a fresh image. The readers' value() calls
// end the test if a file cannot be read back.
TEST_F(SaveDocumentTest, LosslessTypesReadBackAsTheDocument)
{
    struct Case {
        SaveType type;
        int bits;
        const char* name;
        std::function<common::TNkDIB(const std::string&)> read;
    };
    const std::vector<Case> cases = {
        {SaveType::NormalPng, 8, "p8.png", readPng},
        {SaveType::NormalPng, 24, "p24.png", readPng},
        {SaveType::NormalGif, 8, "g8.gif",
         [](const std::string& p) { return common::readGifFile(p).value().image; }},
        {SaveType::NormalBmp, 8, "b8.bmp", [](const std::string& p) { return common::readBmpFile(p).value(); }},
        {SaveType::NormalBmp, 24, "b24.bmp", [](const std::string& p) { return common::readBmpFile(p).value(); }},
        {SaveType::Tiff, 8, "t8.tif", readTiff},
        {SaveType::Tiff, 24, "t24.tif", readTiff},
        {SaveType::Jpeg2000, 24, "j24.jp2",
         [](const std::string& p) { return common::readJp2FamilyFile(p).value(); }},
        {SaveType::Jpeg2000, 8, "j8.jp2", [](const std::string& p) { return common::readJp2FamilyFile(p).value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The odd width 21 gives rows of 21 or 63 bytes, which are not multiples of four, so
        // writers that pad their rows are exercised.
        const common::TNkDIB image = c.bits == 8 ? palette8(21, 13) : rgb24(21, 13);
        open(image, "doc", ".bmp");
        save(dir.file(c.name), c.type);
        ASSERT_TRUE(fs::exists(dir.file(c.name)));
        EXPECT_TRUE(sameColours(c.read(dir.file(c.name)), image));
        // PNG files are also checked for structure, beyond whether they decode.
        if (c.type == SaveType::NormalPng) {
            const std::string bytes = fileText(dir.file(c.name));
            EXPECT_TRUE(pngtest::passesPngcheck(pngtest::Bytes(bytes.begin(), bytes.end())));
        }
    }
    // None of these saves should show a refusal, question or error.
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(SaveDocumentTest, JpegIsFullColourWithinATolerance)
{
    const common::TNkDIB image = rgb24(40, 30);
    open(image, "doc", ".bmp");
    // The name has no extension, so the JPEG writer's .jpg is expected to be appended, as the read
    // on the next line assumes.
    save(dir.file("photo"), SaveType::Jpeg);
    auto read = common::readJpegFile(dir.file("photo.jpg"));
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->width(), 40);
    long total = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            for (int s = 0; s < 24; s += 8)
                total += std::abs(int((read->colorAt(x, y) >> s) & 0xFF) - int((image.colorAt(x, y) >> s) & 0xFF));
    // The mean absolute error over 40 x 30 pixels and 3 channels (3600 samples) must stay below 3
    // levels.
    EXPECT_LT(double(total) / (40 * 30 * 3), 3.0);
}

// Transparent PNG and both GIF types accept only an indexed image, so a 24-bit document gets one
// titled message and no file.
TEST_F(SaveDocumentTest, TypesThatNeedAnIndexedImageRefuseFullColour)
{
    open(rgb24(8, 8), "doc", ".png");
    const std::vector<std::pair<SaveType, std::string>> cases = {
        {SaveType::TransparentPng, "PNG format attention"},
        {SaveType::NormalGif, "GIF format attention"},
        {SaveType::TransparentGif, "GIF format attention"},
    };
    for (const auto& [type, title] : cases) {
        prompts.messages.clear();
        save(dir.file("refused"), type);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].title, title);
        // Passes if nothing was written at all, or at least no refused.png exists.
        EXPECT_TRUE(fs::is_empty(dir.path()) || !fs::exists(dir.file("refused.png")));
        EXPECT_FALSE(fs::exists(dir.file("refused.gif")));
    }
}

TEST_F(SaveDocumentTest, FullColourTypesAskFirstForAnIndexedImage)
{
    // The document is 8-bit, which is what makes the full-colour types ask before going on.
    ImageDocument* doc = open(palette8(8, 8), "doc", ".png");
    const std::vector<std::tuple<SaveType, std::string, std::string>> cases = {
        {SaveType::Jpeg, "JPEG format attention", "asked.jpg"},
        {SaveType::AlphaPng, "PNG format attention", "asked.png"},
        {SaveType::AlphaBmp, "BMP format attention", "asked.bmp"},
    };
    for (const auto& [type, title, file] : cases) {
        prompts.messages.clear();
        // The answer is queued before saving because the question is asked during the save; Cancel
        // must leave no file behind.
        prompts.answers.push_back(common::PromptAnswer::Cancel);
        save(dir.file("asked"), type);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].title, title);
        EXPECT_EQ(prompts.messages[0].buttons, common::PromptButtons::OkCancel);
        EXPECT_FALSE(fs::exists(dir.file(file)));
    }
    // OK goes on: the JPEG is written in full colour.
    prompts.answers.push_back(common::PromptAnswer::Ok);
    save(dir.file("asked"), SaveType::Jpeg);
    // After OK the indexed image is written as a 24-bit JPEG, and the document takes the saved
    // name, without its extension, as its base name.
    EXPECT_EQ(common::readJpegFile(dir.file("asked.jpg")).value().bitCount(), 24);
    EXPECT_EQ(doc->baseName(), dir.file("asked"));
}

TEST_F(SaveDocumentTest, SavedNameBecomesTheDocumentsAndTheNextDialogStartsThere)
{
    ImageDocument* doc = open(palette8(8, 6), "pic", ".bmp");
    // .bmp is not a PNG extension, so .png is appended and pic.bmp.png is written. The checked
    // base name is still dir/pic, while the caption shows the whole written name and the size 8 x
    // 6 x 8.
    save(dir.file("pic.bmp"), SaveType::NormalPng);
    EXPECT_TRUE(fs::exists(dir.file("pic.bmp.png")));
    EXPECT_EQ(doc->baseName(), dir.file("pic"));
    EXPECT_EQ(doc->extension(), ".png");
    EXPECT_EQ(doc->windowTitle().toStdString(), "pic.bmp.png : (8 x 6 x 8)");

    save(dir.file("pic"), SaveType::Tiff);
    EXPECT_EQ(doc->extension(), ".tif");
    // An empty result stands for the user cancelling, so this second dialog only serves to capture
    // the request it was opened with.
    prompts.saveFiles.push_back(std::nullopt);  // cancel
    form->ToolButton_saveClick();
    const common::FileDialogRequest& request = prompts.saveRequests.back();
    // The next dialog opens on the type used last (TIFF) at the document's base path, with the
    // save filter list and the flag that strips the name when the type changes.
    EXPECT_EQ(request.filterIndex, int(SaveType::Tiff));
    EXPECT_EQ(request.initialPath, dir.file("pic"));
    EXPECT_EQ(request.filter, mosk::kSaveFilter);
    EXPECT_TRUE(request.stripNameOnTypeChange);
}

TEST_F(SaveDocumentTest, OverwriteQuestionAndWriterFailuresKeepFileAndName)
{
    ImageDocument* doc = open(palette8(8, 6), "pic", ".bmp");
    dir.write("taken.png", "precious");
    // Cancel answers the overwrite question, so the existing file's contents and the document's
    // name must stay as they were.
    prompts.answers.push_back(common::PromptAnswer::Cancel);
    save(dir.file("taken.png"), SaveType::NormalPng);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].title, "overwrite attention");
    EXPECT_EQ(prompts.messages[0].text, "A file with same name already exists.");
    EXPECT_EQ(fileText(dir.file("taken.png")), "precious");
    EXPECT_EQ(doc->baseName(), dir.file("pic"));

    // A folder that does not exist: the error is shown, the name stays.
    for (SaveType type : {SaveType::NormalPng, SaveType::NormalGif, SaveType::NormalBmp, SaveType::Jpeg2000,
                          SaveType::Tiff}) {
        prompts.messages.clear();
        // The folder "missing" is never created, so every writer fails. Each failure must show
        // exactly one message and leave both base name and extension unchanged.
        save(dir.file("missing/out"), type);
        EXPECT_EQ(prompts.messages.size(), 1u) << int(type);
        EXPECT_EQ(doc->baseName(), dir.file("pic"));
        EXPECT_EQ(doc->extension(), ".bmp");
    }
    // The last loop case is TIFF, and its failure text is checked here.
    EXPECT_EQ(prompts.messages.back().text, "cannot write.");
}

TEST_F(SaveDocumentTest, TransparentTypesUseThePickedColour)
{
    common::TNkDIB image = palette8(6, 4);
    // The picker starts at the top-left pixel, so accepting it unchanged makes palette index 7 the
    // transparent one.
    image.setPixel(0, 0, 7);  // the picker starts at the top-left pixel
    open(image, "doc", ".png");
    acceptPicker();
    save(dir.file("t.png"), SaveType::TransparentPng);
    const std::string png = fileText(dir.file("t.png"));
    const common::TPNGObject loaded = pngtest::loaded(pngtest::Bytes(png.begin(), png.end()));
    // The PNG transparency table covers indices 0 to 7 only, and index 7 is fully transparent.
    ASSERT_EQ(loaded.transparency().size(), 8u);
    EXPECT_EQ(loaded.transparency()[7], 0);

    acceptPicker();
    save(dir.file("t.gif"), SaveType::TransparentGif);
    GifFileType* gif = DGifOpenFileName(dir.file("t.gif").c_str(), nullptr);
    ASSERT_NE(gif, nullptr);
    // DGifSlurp reads the whole file, including extension blocks, so the graphics control block of
    // image 0 can then be read for its transparent index.
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    GraphicsControlBlock gcb{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, 0, &gcb), GIF_OK);
    EXPECT_EQ(gcb.TransparentColor, 7);
    DGifCloseFile(gif, nullptr);
}

TEST_F(SaveDocumentTest, AlphaTypesTakeTheAlphaFromASecondImage)
{
    const common::TNkDIB image = rgb24(6, 4);
    open(image, "doc", ".png");
    common::TNkDIB alpha = palette8(6, 4);
    ASSERT_TRUE(common::writeBmpFile(alpha, dir.file("alpha.bmp")).ok());
    common::TNkDIB small = palette8(3, 4);
    ASSERT_TRUE(common::writeBmpFile(small, dir.file("small.bmp")).ok());

    // The open dialog is answered with alpha.bmp, whose size (6 x 4) matches the document.
    prompts.openFiles.push_back(common::FileDialogResult{dir.file("alpha.bmp"), 1});
    save(dir.file("a.png"), SaveType::AlphaPng);
    const std::string bytes = fileText(dir.file("a.png"));
    const common::TPNGObject written = pngtest::loaded(pngtest::Bytes(bytes.begin(), bytes.end()));
    EXPECT_EQ(written.header().colorType, common::TPNGObject::kColorRgba);
    // The expected alpha is built from the same two images with the option currently set, so the
    // test checks that the save uses the same alpha rule rather than fixing the rule's values.
    auto expected = common::BuildAlphaPng(image, alpha, form->ToolOptions().AlphaBlackTransPNG);
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(written.alpha(), expected->alpha());

    prompts.openFiles.push_back(common::FileDialogResult{dir.file("alpha.bmp"), 1});
    save(dir.file("a.bmp"), SaveType::AlphaBmp);
    const std::string bmp = fileText(dir.file("a.bmp"));
    auto expectedBmp = common::BuildAlphaBmp(image, alpha, form->ToolOptions().AlphaBlackTransBMP32);
    ASSERT_TRUE(expectedBmp.ok());
    // The 32-bit BMP must match the reference builder byte for byte.
    EXPECT_EQ(bmp, std::string(expectedBmp->begin(), expectedBmp->end()));

    // A cancelled choice or an alpha image of another size writes nothing.
    prompts.openFiles.push_back(std::nullopt);
    save(dir.file("none.png"), SaveType::AlphaPng);
    // small.bmp is 3 x 4 against the document's 6 x 4, so the size check refuses it; a cancelled
    // open (std::nullopt) just before it writes nothing and shows no particular text.
    prompts.openFiles.push_back(common::FileDialogResult{dir.file("small.bmp"), 1});
    save(dir.file("none.bmp"), SaveType::AlphaBmp);
    EXPECT_FALSE(fs::exists(dir.file("none.png")));
    EXPECT_FALSE(fs::exists(dir.file("none.bmp")));
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages.back().text, mosk::kAlphaSizeDiffers);
}

TEST_F(SaveDocumentTest, OptionButtonChangesApplyToTheSaveUnderWay)
{
    open(palette8(8, 6), "pic", ".bmp");
    // This hook runs while the save dialog is open. The options dialog is modal, so whenShown is
    // set up before the option button's action opens it; ticking interlace and clicking OK has to
    // affect the file being saved.
    prompts.whileSaveDialogOpen = [this](const common::FileDialogRequest& request) {
        EXPECT_EQ(request.extraButtonText, "option");
        testsupport::whenShown(form.get(), [this] { return form->toolOptionsDialog(); }, [](ToolOptionsDialog* options) {
            options->findChild<QCheckBox*>("CheckBox_InterlacePNG")->setChecked(true);
            options->findChild<QPushButton*>("Button_OK")->click();
        });
        request.extraButtonAction();
    };
    save(dir.file("opt.png"), SaveType::NormalPng);
    EXPECT_TRUE(form->ToolOptions().InterlacePNG);
    const std::string bytes = fileText(dir.file("opt.png"));
    // PNG interlace method 1 is Adam7, showing that the option changed during the dialog reached
    // the writer.
    EXPECT_EQ(pngtest::loaded(pngtest::Bytes(bytes.begin(), bytes.end())).header().interlaceMethod, 1);
}

TEST(SaveDialogTest, TypeChangeStripsTheNameAndTheOptionButtonRunsWhileOpen)
{
    testsupport::TempDir dir;
    int optionClicks = 0;
    common::FileDialogRequest request;
    request.filter = mosk::kSaveFilter;
    request.initialPath = dir.file("shot");
    request.filterIndex = int(SaveType::Tiff);
    request.extraButtonText = "option";
    request.extraButtonAction = [&] { ++optionClicks; };
    request.stripNameOnTypeChange = true;
    QFileDialog dialog;
    // The real Qt dialog is configured from a request built by hand, with no main window, to check
    // the wiring directly.
    commonqt::configureFileDialog(dialog, request, QFileDialog::AcceptSave);
    EXPECT_EQ(dialog.windowTitle(), "Save As");
    // Filter index int(SaveType::Tiff) selects the TIF entry.
    EXPECT_EQ(dialog.selectedNameFilter(), "TIF (*.tif *.tiff)");
    // The list's size, type and date columns hold their usual values whole.
    auto* list = dialog.findChild<QTreeView*>("treeView");
    ASSERT_NE(list, nullptr);
    const QFontMetrics metrics = list->fontMetrics();
    // Sample texts for the name, size, type and date columns; the date is a late, two-digit-day
    // time in the locale's short format, so it is about as wide as the column's values get.
    const QString widest[] = {"long_file_name.png", "999.9 KiB", "JPEG 2000 image",
                              QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat)};
    for (int column = 0; column < 4; ++column)
        EXPECT_GT(list->header()->sectionSize(column), metrics.horizontalAdvance(widest[column])) << column;
    const QStringList filters = commonqt::qtFilterList(mosk::kSaveFilter);
    ASSERT_EQ(filters.size(), 10);
    EXPECT_EQ(filters[0], "normal PNG (*.png)");
    EXPECT_EQ(filters[5], "JPEG (*.jpg *.jpeg)");
    EXPECT_EQ(filters[9], "JPEG2000 (*.jp2)");
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // The initial path's file part fills the name field.
    EXPECT_EQ(name->text(), "shot");
    name->setText("shot.bmp");
    // Emitting the signal directly acts as the user picking another type; with
    // stripNameOnTypeChange the typed extension is removed.
    emit dialog.filterSelected(QStringLiteral("normal PNG (*.png)"));
    EXPECT_EQ(name->text(), "shot");
    auto* option = dialog.findChild<QPushButton*>("ToolButton_option");
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->text(), "option");
    // Clicking the extra button runs the request's action while the dialog stays open, counted
    // exactly once.
    option->click();
    EXPECT_EQ(optionClicks, 1);
}
