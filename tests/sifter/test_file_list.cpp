// SPDX-License-Identifier: MIT
#include "sifter/file_list.h"

#include "common/image/bmp_codec.h"
#include "common/image/nkdib.h"
#include "common/image/png_conversions.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using common::TNkDIB;
using Strings = std::vector<std::string>;

void put16(Bytes& out, std::uint32_t v)
{
    // Bytes are written little-endian, low byte first, so 0x1234 gives 0x34 then 0x12; bits above
    // 16 are dropped.
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void put32(Bytes& out, std::uint32_t v)
{
    // The value is written as two 16-bit halves, low half first: 12 gives 0C 00 00 00.
    put16(out, v);
    put16(out, v >> 16);
}

// The image as an old-style DIB: 12-byte core header, a colour table of
// three-byte entries, rows bottom up.
Bytes coreDib(const TNkDIB& image)
{
    Bytes out;
    // A header size of 12 marks the core form; width and height take 16 bits each, followed by one
    // plane and the bit count.
    put32(out, 12);
    put16(out, std::uint32_t(image.width()));
    put16(out, std::uint32_t(image.height()));
    put16(out, 1);
    put16(out, std::uint32_t(image.bitCount()));
    // Each palette entry becomes three bytes, taken from bits 16–23, 8–15 and 0–7 in that order.
    for (std::uint32_t colour : image.palette()) {
        out.push_back(std::uint8_t(colour >> 16));
        out.push_back(std::uint8_t(colour >> 8));
        out.push_back(std::uint8_t(colour));
    }
    for (int y = image.height() - 1; y >= 0; --y)
        out.insert(out.end(), image.scanLine(y), image.scanLine(y) + image.rowBytes());
    return out;
}

// A small picture whose every pixel differs from its neighbours.
TNkDIB testImage(int bitCount)
{
    // 5 by 3 pixels give pixel numbers 0 to 14, which fit even a 4-bit palette of 16 entries.
    TNkDIB image(5, 3, bitCount);
    if (image.isIndexed()) {
        std::vector<std::uint32_t> palette;
        // The palette gets 2^bitCount entries, with an extra term on odd indices so that
        // neighbouring entries differ.
        for (std::uint32_t i = 0; i < (1u << bitCount); ++i)
            palette.push_back(0x00102030u * i + 0x0000FF00u * (i & 1));
        image.setPalette(palette);
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // n numbers the pixels row by row, so pixel (x, y) gets y*5+x, used directly as the
            // palette index; direct-colour images get a colour computed from n instead.
            const std::uint32_t n = std::uint32_t(y * image.width() + x);
            image.setPixel(x, y, image.isIndexed() ? n : 0x00010203u * (n + 1) + (n << 20));
        }
    }
    return image;
}

std::tm at(int year, int month, int day, int hour, int minute, int second)
{
    // The struct starts zeroed, so fields not set here, such as tm_isdst, are 0; std::tm counts
    // years from 1900 and months from 0.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(FileListNames, ListableExtensionsInAnyCase)
{
    // The extensions png, bmp, jpg, jpeg, dib and gif pass in any letter case, and only the
    // extension of the last path component counts, so folders named x.tif or d.png change nothing.
    // tif, jpe, an empty extension and one with a blank inside are rejected.
    const struct {
        const char* path;
        bool listable;
    } cases[] = {
        {"a.png", true},       {"A.PNG", true},        {"b.Bmp", true},         {"c.jpg", true},
        {"d.JPEG", true},      {"e.dIb", true},        {"f.GIF", true},         {"/x.tif/g.jpeg", true},
        {"a.tif", false},      {"a.pngx", false},      {"a.jpe", false},        {"a.png.txt", false},
        {"png", false},        {"a.", false},          {"/d.png/readme", false}, {"a.p ng", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sifter::IsListableImageName(c.path), c.listable) << c.path;
}

TEST(FileListNames, CommandLineKeepsImagesOnceInOrder)
{
    Strings list;
    // Non-images are dropped and repeats skipped while order is kept; a.PNG and a.png both stay,
    // so repeats are matched case-sensitively.
    sifter::AddCommandLineFiles(list, {"a.PNG", "b.txt", "a.PNG", "c.gif", "a.png", "c.gif"});
    EXPECT_EQ(list, (Strings{"a.PNG", "c.gif", "a.png"}));

    // Names listed before the arguments are not listed again.
    sifter::AddCommandLineFiles(list, {"d.bmp", "c.gif"});
    EXPECT_EQ(list, (Strings{"a.PNG", "c.gif", "a.png", "d.bmp"}));

    // A folder expands as a drop does.
    testsupport::TempDir dir;
    fs::create_directories(dir.path() / "batch2" / "sub");
    std::ofstream((dir.path() / "batch2" / "x.png").string()) << "x";
    std::ofstream((dir.path() / "batch2" / "sub" / "y.jpg").string()) << "y";
    sifter::AddCommandLineFiles(list, {dir.file("batch2"), "d.bmp"});
    // The folder's images come sorted by full path, so sub/y.jpg comes before x.png, and the
    // repeated d.bmp is not added again.
    EXPECT_EQ(list, (Strings{"a.PNG", "c.gif", "a.png", "d.bmp", dir.file("batch2/sub/y.jpg"), dir.file("batch2/x.png")}));
}

TEST(FileListNames, DropsAddFilesAsTheyAreAndFolderImagesSorted)
{
    testsupport::TempDir dir;
    // A folder named like an image is not listed itself, but its contents are searched.
    fs::create_directories(dir.path() / "shots" / "a.png");  // a folder, not an image
    for (const char* name : {"listed.png", "notes.txt", "shots/b.png", "shots/a.png/z.gif", "shots/B.JPG",
                             "shots/readme.txt", "shots/a.png/raw.tif", "shots/a.dib"})
        dir.write(name, "x");

    Strings list = {dir.file("listed.png"), dir.file("shots/b.png")};
    sifter::AddDroppedPaths(list, {dir.file("listed.png"), dir.file("notes.txt"), dir.file("shots"),
                                   dir.file("notes.txt"), dir.file("shots") + "/"});
    // Files dropped directly are added whatever their extension, notes.txt only once, and names
    // already listed are skipped. A folder adds only the images under it, sorted by byte order so
    // B.JPG comes before a.dib. Dropping the same folder again with a trailing slash adds nothing
    // new.
    EXPECT_EQ(list, (Strings{dir.file("listed.png"), dir.file("shots/b.png"), dir.file("notes.txt"),
                             dir.file("shots/B.JPG"), dir.file("shots/a.dib"), dir.file("shots/a.png/z.gif")}));
}

TEST(FileListNames, TimeStampedNameTakesTheFirstFreeNumber)
{
    testsupport::TempDir dir;
    const std::tm july = at(2009, 7, 2, 9, 5, 7);
    // Names are the base name, an underscore, two digits each of year, month, day, hour, minute
    // and second, one counter digit, then the extension. The counter is the first free digit from
    // 0, so a gap at 0 is reused; the base name's own extension is replaced, while a dot in a
    // folder name is kept.
    const struct {
        std::string name;
        std::tm now;
        Strings existing;
        std::string expected;
    } cases[] = {
        {"clipboard", july, {}, "clipboard_0907020905070.png"},
        {"clipboard", july, {"clipboard_0907020905070.png"}, "clipboard_0907020905071.png"},
        {"clipboard", july, {"clipboard_0907020905070.png", "clipboard_0907020905071.png"},
         "clipboard_0907020905072.png"},
        {"clipboard", july, {"clipboard_0907020905071.png"}, "clipboard_0907020905070.png"},
        {"clip.bmp", july, {}, "clip_0907020905070.png"},
        {"v1.2/clip", july, {}, "v1.2/clip_0907020905070.png"},
        {"clipboard", at(2010, 12, 31, 23, 59, 58), {}, "clipboard_1012312359580.png"},
        {"clipboard", at(2000, 1, 1, 0, 0, 0), {}, "clipboard_0001010000000.png"},
    };
    // The folder with a dot in its name must exist so the name for that case can be built inside
    // it.
    fs::create_directories(dir.path() / "v1.2");
    // Existing names are created before each case and removed after it, so no case sees another's
    // files.
    for (const auto& c : cases) {
        for (const std::string& name : c.existing)
            dir.write(name, "x");
        EXPECT_EQ(sifter::TimeStampedFileName(dir.file(c.name), ".png", c.now), dir.file(c.expected)) << c.name;
        for (const std::string& name : c.existing)
            fs::remove(dir.path() / name);
    }
}

// A capture must decode and be written with deflate level 1, no filters and no interlace; decoding
// it back must give the same size, bit count and colour at every pixel.
void expectCapture(const common::Result<common::TPNGObject>& png, const TNkDIB& expected, int colorType)
{
    ASSERT_TRUE(png.ok()) << png.error().message;
    EXPECT_EQ(png->header().colorType, colorType);
    EXPECT_EQ(png->writerSettings().deflateLevel, 1);
    EXPECT_EQ(png->writerSettings().filters, common::PngFilterSet::Empty);
    EXPECT_FALSE(png->writerSettings().interlace);

    TNkDIB back;
    ASSERT_TRUE(common::PngToImage(&*png, &back).ok());
    ASSERT_EQ(back.width(), expected.width());
    ASSERT_EQ(back.height(), expected.height());
    EXPECT_EQ(back.bitCount(), expected.bitCount());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x)
            EXPECT_EQ(back.colorAt(x, y), expected.colorAt(x, y)) << x << "," << y;
    }
}

TEST(ClipboardCapture, InfoAndCoreHeadersBecomePngs)
{
    const TNkDIB full = testImage(24);
    const TNkDIB indexed = testImage(8);
    const TNkDIB nibbles = testImage(4);
    {
        SCOPED_TRACE("24 bits, info header");
        const Bytes dib = common::writeDib(full);
        // writeDib emits the 40-byte info header, so this case covers that form; coreDib supplies
        // the 12-byte form below.
        ASSERT_EQ(dib[0], 40);
        expectCapture(sifter::ClipboardDibToPng(dib), full, common::TPNGObject::kColorRgb);
    }
    {
        SCOPED_TRACE("8 bits with palette, info header");
        expectCapture(sifter::ClipboardDibToPng(common::writeDib(indexed)), indexed,
                      common::TPNGObject::kColorPalette);
    }
    {
        SCOPED_TRACE("24 bits, core header");
        // Both header forms are accepted for direct and palette images, and the colour type
        // follows whether the image has a palette.
        expectCapture(sifter::ClipboardDibToPng(coreDib(full)), full, common::TPNGObject::kColorRgb);
    }
    {
        SCOPED_TRACE("4 bits with three-byte palette, core header");
        expectCapture(sifter::ClipboardDibToPng(coreDib(nibbles)), nibbles, common::TPNGObject::kColorPalette);
    }
}

// The DIB with its 40-byte header grown to size bytes (zeros appended to
// the header), which the BMP reader itself would accept.
Bytes withHeaderSize(Bytes dib, std::uint32_t size)
{
    // Zeros go in right after the 40-byte header and only byte 0 is updated, which works for sizes
    // from 40 to 255; for 108 that is 68 zero bytes.
    dib.insert(dib.begin() + 40, size - 40, 0);
    dib[0] = std::uint8_t(size);
    return dib;
}

TEST(ClipboardCapture, OtherHeadersAreInvalidClipboardData)
{
    const Bytes good = common::writeDib(testImage(24));
    // readDib accepts the 108-byte form, so the rejections below come from ClipboardDibToPng's own
    // check of the header size.
    ASSERT_TRUE(common::readDib(withHeaderSize(good, 108)).ok());  // so only the header size is to blame

    Bytes fileHeader = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    fileHeader.insert(fileHeader.end(), good.begin(), good.end());
    // All six inputs must give the one fixed kInvalidClipboardData message: header sizes other
    // than 40 and 12, a BMP file header in front, random bytes, input too short for the size
    // field, and no bytes at all.
    const struct {
        const char* what;
        Bytes dib;
    } cases[] = {
        {"108-byte header", withHeaderSize(good, 108)},
        {"56-byte header", withHeaderSize(good, 56)},
        {"file header first", fileHeader},
        {"garbage", Bytes{0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"three bytes", Bytes{40, 0, 0}},
        {"nothing", Bytes{}},
    };
    for (const auto& c : cases) {
        const common::Result<common::TPNGObject> png = sifter::ClipboardDibToPng(c.dib);
        ASSERT_FALSE(png.ok()) << c.what;
        EXPECT_EQ(png.error().message, sifter::kInvalidClipboardData) << c.what;
    }
}

TEST(ClipboardCapture, BrokenInfoDibReportsTheReadersError)
{
    Bytes dib = common::writeDib(testImage(24));
    // Dropping the last four bytes leaves a valid 40-byte header with too little pixel data.
    dib.erase(dib.end() - 4, dib.end());  // the last row cut short
    const common::Result<common::TPNGObject> png = sifter::ClipboardDibToPng(dib);
    ASSERT_FALSE(png.ok());
    // In this case the reader's own error is passed through instead of the fixed clipboard
    // message.
    EXPECT_EQ(png.error().message, common::readDib(dib).error().message);
    EXPECT_NE(png.error().message, sifter::kInvalidClipboardData);
}

TEST(NewFileFolder, FirstFreeNameAfterSP)
{
    // The first free name is SP, then SP_0, SP_1 and so on; a gap at SP_0 is taken before SP_2,
    // and a plain file named SP blocks that name just as a folder does.
    const struct {
        Strings folders;
        Strings files;
        const char* expected;
    } cases[] = {
        {{}, {}, "SP"},
        {{"SP"}, {}, "SP_0"},
        {{"SP", "SP_0"}, {}, "SP_1"},
        {{"SP", "SP_1"}, {}, "SP_0"},
        {{}, {"SP"}, "SP_0"},
    };
    for (const auto& c : cases) {
        // A fresh temp folder for each case keeps names from earlier cases out.
        testsupport::TempDir dir;
        for (const std::string& name : c.folders)
            fs::create_directory(dir.path() / name);
        for (const std::string& name : c.files)
            dir.write(name, "x");
        EXPECT_EQ(sifter::UniqueNewFileFolder(dir.path().string()), dir.file(c.expected));
        // The same folder given with a trailing separator must give the same result.
        EXPECT_EQ(sifter::UniqueNewFileFolder(dir.dir()), dir.file(c.expected)) << "with a trailing separator";
    }
}

TEST(NewFileFolder, MadeWithMissingParentsOrReportedWhenImpossible)
{
    testsupport::TempDir dir;
    const std::string deep = dir.file("one/two");
    // one/two does not exist yet, so MakeNewFileFolder must create the missing parents along with
    // SP.
    const common::Result<std::string> made = sifter::MakeNewFileFolder(deep);
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_EQ(*made, deep + "/SP");
    EXPECT_TRUE(fs::is_directory(*made));

    // The second call finds SP taken and makes SP_0.
    const common::Result<std::string> second = sifter::MakeNewFileFolder(deep);
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_EQ(*second, deep + "/SP_0");
    EXPECT_TRUE(fs::is_directory(*second));

    dir.write("plain", "x");
    // A regular file cannot hold a folder, so creation fails with a message and nothing is left
    // behind under it.
    const common::Result<std::string> blocked = sifter::MakeNewFileFolder(dir.file("plain/sub"));
    ASSERT_FALSE(blocked.ok());
    EXPECT_FALSE(blocked.error().message.empty());
    EXPECT_FALSE(fs::exists(dir.file("plain/sub")));
}

} // namespace
