// SPDX-License-Identifier: MIT
#include "common/image/bmp_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using common::ErrorCode;
using common::TNkDIB;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<std::vector<std::uint32_t>>;  // top row first

// Values of the header's compression field as the tests write them: plain, run-length with 8 and
// with 4 bits, and bit masks.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitfields = 3;

// Little-endian, low byte first, the BMP byte order; the casts keep only the low 16 bits of v.
void put16(Bytes& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void put32(Bytes& out, std::uint32_t v)
{
    // The low half goes first, so the four bytes come out least significant first.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::uint32_t get16(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8;
}

std::uint32_t get32(const Bytes& b, std::size_t at)
{
    return get16(b, at) | get16(b, at + 2) << 16;
}

// The left operand is taken by value, so the copy is extended and returned, leaving both arguments
// unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Colour table entries (colours 0x00BBGGRR) as RGBQUAD or RGBTRIPLE.
Bytes quads(const std::vector<std::uint32_t>& colours)
{
    Bytes out;
    for (std::uint32_t c : colours)
        out.insert(out.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 0});
    return out;
}

Bytes triples(const std::vector<std::uint32_t>& colours)
{
    Bytes out;
    // The same order without the reserved byte, the three-byte entries that follow a 12-byte core
    // header.
    for (std::uint32_t c : colours)
        out.insert(out.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
    return out;
}

// The fields of a DIB header as a test wants to write them.
struct Dib {
    // The defaults describe a 2 x 2, 8-bit, uncompressed image with the 40-byte info header.
    std::uint32_t headerSize = 40;
    std::int32_t width = 2;
    std::int32_t height = 2;
    std::uint32_t planes = 1;
    std::uint32_t bitCount = 8;
    std::uint32_t compression = kRgb;
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> headerMasks;  // red, green, blue (, alpha) at byte 40
    Bytes table;                             // masks after a 40-byte header, colour table
    Bytes pixels;
};

// A 12-byte core header has 16-bit width and height and no compression field; every other size
// writes the 40-byte fields, then any header masks from byte 40.
Bytes dibBytes(const Dib& d)
{
    Bytes out;
    put32(out, d.headerSize);
    if (d.headerSize == 12) {
        put16(out, std::uint32_t(d.width));
        put16(out, std::uint32_t(d.height));
        put16(out, d.planes);
        put16(out, d.bitCount);
    } else {
        put32(out, std::uint32_t(d.width));
        put32(out, std::uint32_t(d.height));
        put16(out, d.planes);
        put16(out, d.bitCount);
        put32(out, d.compression);
        // Image size, both resolutions and the important-colours count are written as zero, so
        // readers must not depend on them.
        put32(out, 0);  // image size
        put32(out, 0);
        put32(out, 0);
        put32(out, d.colorsUsed);
        put32(out, 0);
        for (std::uint32_t m : d.headerMasks)
            put32(out, m);
        // Pads a 52, 56, 108 or 124-byte header with zeros up to its declared size; masks that
        // don't fit the size would be cut off.
        out.resize(d.headerSize, 0);
    }
    return out + d.table + d.pixels;
}

// The 14-byte file header: "BM", total size, reserved zero and the pixel offset. By default the
// offset is everything before the pixels; for goodDib that is 14 + 40 + 8 = 62.
Bytes bmpBytes(const Dib& d, std::optional<std::uint32_t> pixelOffset = std::nullopt)
{
    const Bytes dib = dibBytes(d);
    Bytes out = {'B', 'M'};
    put32(out, std::uint32_t(14 + dib.size()));
    put32(out, 0);
    put32(out, pixelOffset.value_or(std::uint32_t(14 + dib.size() - d.pixels.size())));
    return out + dib;
}

// Values as pixel() gives them, top row first: indices for palette images, colours for direct
// ones.
Rows rowsOf(const TNkDIB& image)
{
    Rows rows(std::size_t(image.height()), std::vector<std::uint32_t>(std::size_t(image.width())));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            rows[std::size_t(y)][std::size_t(x)] = image.pixel(x, y);
    return rows;
}

// On an error the failure is recorded and an empty image is returned, so the test goes on and its
// comparisons fail.
TNkDIB readOk(const Bytes& bytes)
{
    common::Result<TNkDIB> read = common::readBmp(bytes);
    if (!read) {
        ADD_FAILURE() << read.error().message;
        return TNkDIB();
    }
    return *read;
}

TNkDIB readDibOk(const Bytes& bytes)
{
    common::Result<TNkDIB> read = common::readDib(bytes);
    if (!read) {
        ADD_FAILURE() << read.error().message;
        return TNkDIB();
    }
    return *read;
}

// ---------------------------------------------------------------- writing

struct Format {
    int bitCount;
    std::size_t paletteSize;
};

// Each case pairs a bit depth and palette size with a width.
class BmpRoundTripTest : public testing::TestWithParam<std::tuple<Format, int>> {};

TEST_P(BmpRoundTripTest, WriteThenReadGivesTheSameImage)
{
    const auto [format, width] = GetParam();
    const int height = 3;
    TNkDIB image(width, height, format.bitCount);
    std::vector<std::uint32_t> palette;
    for (std::size_t i = 0; i < format.paletteSize; ++i)
        palette.push_back(std::uint32_t(i * 0x030507 + 0x102030) & 0xFFFFFF);
    image.setPalette(palette);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, std::uint32_t(x * 37 + y * 101 + 11) * 0x010101u);

    // The widths 1, 3, 7, 9 and 31 give partial last bytes at 1 and 4 bits and different amounts
    // of padding up to each row's rowBytes().
    const Bytes file = common::writeBmp(image);
    // 54 is the 14-byte file header plus the 40-byte info header; each table entry takes 4 bytes,
    // so 8 bits with 5 colours puts the pixels at 74.
    const std::size_t pixelOffset = 54 + 4 * format.paletteSize;
    const std::size_t imageBytes = image.rowBytes() * height;
    ASSERT_EQ(file.size(), pixelOffset + imageBytes);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(get32(file, 2), file.size());
    EXPECT_EQ(get32(file, 10), pixelOffset);
    EXPECT_EQ(get32(file, 14), 40u);
    EXPECT_EQ(get32(file, 18), std::uint32_t(width));
    EXPECT_EQ(get32(file, 22), std::uint32_t(height));
    EXPECT_EQ(get16(file, 26), 1u);
    EXPECT_EQ(get16(file, 28), std::uint32_t(format.bitCount));
    EXPECT_EQ(get32(file, 30), kRgb);
    EXPECT_EQ(get32(file, 34), imageBytes);
    for (std::size_t at : {38u, 42u})
        EXPECT_TRUE(get32(file, at) == 0 || get32(file, at) == 2835);
    // The colours-used field equals the real palette size, even for 256 entries, where zero would
    // also mean 256.
    EXPECT_EQ(get32(file, 46), format.paletteSize);
    EXPECT_EQ(get32(file, 50), 0u);
    // Bottom-up: the file starts with the last row.
    const Bytes firstRow(file.begin() + std::ptrdiff_t(pixelOffset),
                         file.begin() + std::ptrdiff_t(pixelOffset + image.rowBytes()));
    EXPECT_EQ(firstRow, Bytes(image.scanLine(height - 1), image.scanLine(height - 1) + image.rowBytes()));

    EXPECT_EQ(readOk(file), image);

    const Bytes dib = common::writeDib(image);
    // The DIB form is the file without its 14-byte file header, and it must read back to the same
    // image.
    EXPECT_EQ(dib, Bytes(file.begin() + 14, file.end()));
    EXPECT_EQ(readDibOk(dib), image);
}

INSTANTIATE_TEST_SUITE_P(
    FormatsAndWidths, BmpRoundTripTest,
    testing::Combine(testing::Values(Format{1, 2}, Format{1, 1}, Format{4, 3}, Format{4, 16},
                                     Format{8, 5}, Format{8, 256}, Format{24, 0}),
                     testing::Values(1, 3, 7, 9, 31)),
    [](const testing::TestParamInfo<std::tuple<Format, int>>& info) {
        // Names cases like bits4_colours16_width9, so a failure shows which combination broke.
        const Format format = std::get<0>(info.param);
        return "bits" + std::to_string(format.bitCount) + "_colours"
            + std::to_string(format.paletteSize) + "_width" + std::to_string(std::get<1>(info.param));
    });

TEST(BmpWriteTest, EmptyPaletteIsWrittenAsOneBlackEntry)
{
    TNkDIB image(3, 1, 8);
    image.setPalette({});
    image.setPixel(1, 0, 4);
    const Bytes file = common::writeBmp(image);
    // A palette image must carry at least one table entry, so an empty palette goes out as one
    // black colour.
    EXPECT_EQ(get32(file, 46), 1u);
    const TNkDIB back = readOk(file);
    EXPECT_EQ(back.palette(), std::vector<std::uint32_t>{0});
    EXPECT_EQ(rowsOf(back), rowsOf(image));
}

TEST(BmpWriteTest, Bmp32CarriesColoursAndAlphaBottomUp)
{
    TNkDIB image(2, 2, 4);
    // Colours are given as 0x00BBGGRR, so 0x00112233 is written as the bytes 11 22 33.
    image.setPalette({0x00112233, 0x00AABBCC});
    image.setPixel(1, 0, 1);
    image.setPixel(0, 1, 1);
    // One alpha byte per pixel, top row first: 10 and 20 on top, 30 and 40 on the bottom, which is
    // why 30 and 40 come first in the file.
    const Bytes alpha = {10, 20, 30, 40};
    common::Result<Bytes> written = common::writeBmp32(image, alpha);
    ASSERT_TRUE(written) << written.error().message;
    const Bytes& file = *written;
    // 54 header bytes plus 2 x 2 pixels of 4 bytes, with no colour table and no row padding.
    ASSERT_EQ(file.size(), 54u + 16u);
    EXPECT_EQ(get32(file, 2), file.size());
    EXPECT_EQ(get32(file, 10), 54u);
    EXPECT_EQ(get32(file, 22), 2u);
    EXPECT_EQ(get16(file, 28), 32u);
    EXPECT_EQ(get32(file, 30), kRgb);
    const Bytes pixels(file.begin() + 54, file.end());
    const Bytes expected = {
        0xAA, 0xBB, 0xCC, 30, 0x11, 0x22, 0x33, 40,  // bottom row: blue, green, red, alpha
        0x11, 0x22, 0x33, 10, 0xAA, 0xBB, 0xCC, 20,  // top row
    };
    EXPECT_EQ(pixels, expected);
    // Reading the 32-bit file gives the full-colour form of the 4-bit image.
    EXPECT_EQ(readOk(file), image.toFullColor());

    // Three alpha bytes for four pixels are refused as an invalid argument.
    const Bytes shortAlpha = {1, 2, 3};
    common::Result<Bytes> refused = common::writeBmp32(image, shortAlpha);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::InvalidArgument);
}

TEST(BmpFileTest, WritesAndReadsFiles)
{
    TNkDIB image(5, 2, 24);
    image.setPixel(4, 1, 0x00123456);
    const std::string path = testing::TempDir() + "pavona_bmp_file_test.bmp";
    ASSERT_TRUE(common::writeBmpFile(image, path));
    common::Result<TNkDIB> back = common::readBmpFile(path);
    // The file is removed before the result is checked, so a failed read leaves nothing behind in
    // the temp folder.
    std::remove(path.c_str());
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, image);

    common::Result<TNkDIB> missing = common::readBmpFile(testing::TempDir() + "pavona_no_such_file.bmp");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::IoError);
    // A folder passed as the path fails the same way as a missing file.
    common::Result<TNkDIB> folder = common::readBmpFile(testing::TempDir());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, ErrorCode::IoError);

    // An empty image cannot be written; the error code says the argument was at fault.
    common::Result<void> empty = common::writeBmpFile(TNkDIB(), path);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code, ErrorCode::InvalidArgument);
}

// ---------------------------------------------------------------- reading

TEST(BmpReadTest, RowOrderFollowsTheSignOfTheHeight)
{
    // Three 8-bit pixels plus one padding byte make a 4-byte row.
    const Bytes rowA = {1, 2, 3, 0};
    const Bytes rowB = {0, 1, 2, 0};
    // The info header and its longer 52, 56, 108 and 124-byte forms; the colour table must be
    // found after whichever size is declared.
    for (std::uint32_t headerSize : {40u, 52u, 56u, 108u, 124u}) {
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(headerSize) + (topDown ? " top-down" : " bottom-up"));
            Dib d;
            d.headerSize = headerSize;
            d.width = 3;
            // A negative height marks a top-down file, so rowA, stored first, is the top row; with
            // a positive height the first stored row is the bottom one.
            d.height = topDown ? -2 : 2;
            d.colorsUsed = 4;
            d.table = quads({0, 0x0000FF, 0x00FF00, 0xFF0000});
            d.pixels = rowA + rowB;
            const TNkDIB image = readOk(bmpBytes(d));
            const Rows expected = topDown ? Rows{{1, 2, 3}, {0, 1, 2}} : Rows{{0, 1, 2}, {1, 2, 3}};
            EXPECT_EQ(rowsOf(image), expected);
            EXPECT_EQ(image.palette(), (std::vector<std::uint32_t>{0, 0x0000FF, 0x00FF00, 0xFF0000}));
            EXPECT_EQ(image.pixelFormat(), TNkDIB::nkPf8bit);
        }
    }
}

TEST(BmpReadTest, UnpacksOneAndFourBitPixelsMostSignificantFirst)
{
    Dib mono;
    mono.width = 10;
    mono.height = 1;
    mono.bitCount = 1;
    mono.table = quads({0x00112233, 0x00FFFFFF});
    // 0xA0 gives the first eight pixels 1 0 1 0 0 0 0 0, and the top two bits of 0x7F give 0 1 for
    // pixels nine and ten.
    mono.pixels = {0xA0, 0x7F, 0, 0};  // bits past the tenth pixel are junk
    const TNkDIB monoImage = readOk(bmpBytes(mono));
    EXPECT_EQ(rowsOf(monoImage), (Rows{{1, 0, 1, 0, 0, 0, 0, 0, 0, 1}}));
    EXPECT_EQ(monoImage.palette(), (std::vector<std::uint32_t>{0x00112233, 0x00FFFFFF}));
    // colorAt resolves index 1 through the palette to its colour.
    EXPECT_EQ(monoImage.colorAt(0, 0), 0x00FFFFFFu);

    Dib nibbles;
    nibbles.width = 3;
    nibbles.height = 1;
    nibbles.bitCount = 4;
    nibbles.colorsUsed = 4;
    nibbles.table = quads({0, 1, 2, 3});
    // 0x12 gives pixels 1 and 2 and the high nibble of 0x3F gives 3.
    nibbles.pixels = {0x12, 0x3F, 0xEE, 0xEE};  // low nibble of 0x3F and the padding are junk
    const TNkDIB nibbleImage = readOk(bmpBytes(nibbles));
    EXPECT_EQ(rowsOf(nibbleImage), (Rows{{1, 2, 3}}));
    // Junk past the last pixel is not kept, so the image equals a clean one.
    TNkDIB clean(3, 1, 4);
    clean.setPalette({0, 1, 2, 3});
    clean.setPixel(0, 0, 1);
    clean.setPixel(1, 0, 2);
    clean.setPixel(2, 0, 3);
    EXPECT_EQ(nibbleImage, clean);
}

TEST(BmpReadTest, ReadsCoreHeaderWithThreeByteColours)
{
    Dib mono;
    mono.headerSize = 12;
    mono.width = 3;
    mono.height = 2;
    mono.bitCount = 1;
    mono.table = triples({0x00010203, 0x00A0B0C0});
    // Each one-pixel row is padded to 4 bytes. The first stored row, 0x40, is the bottom row 0 1
    // 0; 0xA0 is the top row 1 0 1.
    mono.pixels = {0x40, 0, 0, 0, 0xA0, 0, 0, 0};
    const TNkDIB image = readOk(bmpBytes(mono));
    EXPECT_EQ(rowsOf(image), (Rows{{1, 0, 1}, {0, 1, 0}}));
    EXPECT_EQ(image.palette(), (std::vector<std::uint32_t>{0x00010203, 0x00A0B0C0}));
    // readDib takes the same header without the file header and must agree with readBmp.
    EXPECT_EQ(readDibOk(dibBytes(mono)), image);

    Dib rgb;
    rgb.headerSize = 12;
    rgb.width = 2;
    rgb.height = 1;
    rgb.bitCount = 24;
    // Two 3-byte pixels plus 2 bytes of padding; the bytes 11 22 33 read back as the colour
    // 0x00112233.
    rgb.pixels = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0};
    EXPECT_EQ(rowsOf(readOk(bmpBytes(rgb))), (Rows{{0x00112233, 0x00445566}}));
}

TEST(BmpReadTest, Reads24BitPixelsAsBlueGreenRed)
{
    Dib d;
    d.width = 2;
    // A negative height, so the first stored row is the top row.
    d.height = -2;
    d.bitCount = 24;
    d.pixels = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0,
                0xFF, 0x00, 0x00, 0x01, 0x02, 0x03, 0, 0};
    const TNkDIB image = readOk(bmpBytes(d));
    EXPECT_EQ(image.bitCount(), 24);
    EXPECT_EQ(rowsOf(image), (Rows{{0x000000FF, 0x0000FF00}, {0x00FF0000, 0x00010203}}));
}

TEST(BmpReadTest, Reads16BitPixelsWithDefaultAndExplicitMasks)
{
    // Channels are scaled to 0..255 with rounding: round(v * 255 / max).
    Bytes rgb555;
    // With the default 5-5-5 layout, 0x7C00 is full red (0x000000FF) and 0x0010 is blue 16 of 31:
    // round(16 * 255 / 31) = 132 = 0x84. The top bit 0x8000 is in no channel and reads as black.
    for (std::uint32_t v : {0x7FFFu, 0x7C00u, 0x03E0u, 0x0010u, 0x8000u})
        put16(rgb555, v);
    // Five 2-byte pixels take 10 bytes, padded to 12.
    rgb555.resize(12, 0);
    Dib plain;
    plain.width = 5;
    plain.height = 1;
    plain.bitCount = 16;
    plain.pixels = rgb555;
    const TNkDIB image = readOk(bmpBytes(plain));
    // 16-bit pixels are widened into a 24-bit image.
    EXPECT_EQ(image.bitCount(), 24);
    EXPECT_EQ(rowsOf(image), (Rows{{0x00FFFFFF, 0x000000FF, 0x0000FF00, 0x00840000, 0}}));

    Bytes rgb565;
    for (std::uint32_t v : {0xF800u, 0x0020u, 0x07E0u, 0x001Fu})
        put16(rgb565, v);
    // 0x0020 is green 1 of 63, and round(255 / 63) = 4 gives 0x00000400.
    const Rows expected565 = {{0x000000FF, 0x00000400, 0x0000FF00, 0x00FF0000}};
    Bytes masks;
    for (std::uint32_t m : {0xF800u, 0x07E0u, 0x001Fu})
        put32(masks, m);
    for (std::uint32_t headerSize : {40u, 52u, 56u, 108u, 124u}) {
        SCOPED_TRACE(headerSize);
        Dib d;
        d.headerSize = headerSize;
        d.width = 4;
        d.height = 1;
        d.bitCount = 16;
        d.compression = kBitfields;
        // After a 40-byte header the three masks follow as a table; the longer headers hold them
        // themselves from byte 40.
        if (headerSize == 40)
            d.table = masks;
        else
            d.headerMasks = {0xF800, 0x07E0, 0x001F};
        d.pixels = rgb565;
        EXPECT_EQ(rowsOf(readOk(bmpBytes(d))), expected565);
        EXPECT_EQ(rowsOf(readDibOk(dibBytes(d))), expected565);
    }
}

TEST(BmpReadTest, Reads32BitPixelsWithDefaultAndExplicitMasks)
{
    Dib plain;
    plain.width = 2;
    plain.height = 1;
    plain.bitCount = 32;
    // Without bit masks a 32-bit pixel is blue, green, red and an unused byte, so 0xFF and 0x00 in
    // the fourth byte make no difference.
    plain.pixels = {0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFE, 0xFD, 0x00};  // fourth byte ignored
    EXPECT_EQ(rowsOf(readOk(bmpBytes(plain))), (Rows{{0x00112233, 0x00FFFEFD}}));

    // 10 bits per channel, red at the top; blue has no mask and reads 0.
    Dib wide;
    wide.headerSize = 108;
    wide.width = 3;
    wide.height = 1;
    wide.bitCount = 32;
    wide.compression = kBitfields;
    wide.headerMasks = {0x3FF00000, 0x000FFC00, 0};
    for (std::uint32_t v : {0x3FF00000u | (512u << 10), 3u << 20, 1u << 10})
        put32(wide.pixels, v);
    // round(512 * 255 / 1023) = 128, round(3 * 255 / 1023) = 1, round(255 / 1023) = 0
    EXPECT_EQ(rowsOf(readOk(bmpBytes(wide))), (Rows{{0x000080FF, 0x00000001, 0}}));
}

TEST(BmpReadTest, ColourTableEndsAtThePixelOffset)
{
    // clrUsed 0 declares 256 entries, but the pixels start after two.
    Dib d;
    d.width = 2;
    d.height = 1;
    d.table = quads({0x000000FF, 0x0000FF00});
    d.pixels = {1, 0, 0, 0};
    // bmpBytes sets the pixel offset right after the two entries, so the reader must stop the
    // table there and not take the 256 that clrUsed 0 implies.
    const TNkDIB image = readOk(bmpBytes(d));
    EXPECT_EQ(image.palette(), (std::vector<std::uint32_t>{0x000000FF, 0x0000FF00}));
    EXPECT_EQ(rowsOf(image), (Rows{{1, 0}}));
}

TEST(BmpReadTest, DibSkipsTheOptionalTableOfDirectColourImages)
{
    Dib d;
    d.width = 1;
    d.height = 1;
    d.bitCount = 24;
    // A 24-bit image may still declare a table; readDib has no pixel offset, so it must skip
    // colorsUsed entries to find the pixels.
    d.colorsUsed = 2;
    d.table = quads({0x00FFFFFF, 0x00FFFFFF});
    d.pixels = {0x01, 0x02, 0x03, 0};
    EXPECT_EQ(rowsOf(readDibOk(dibBytes(d))), (Rows{{0x00010203}}));
    EXPECT_EQ(rowsOf(readOk(bmpBytes(d))), (Rows{{0x00010203}}));
}

// ------------------------------------------------------------ run-length

struct RleCase {
    std::string name;
    std::uint32_t bitCount;
    int width;
    int height;
    Bytes stream;
    Rows expected;
};

// Lets gtest print a case by its name rather than its bytes.
std::ostream& operator<<(std::ostream& os, const RleCase& c)
{
    return os << c.name;
}

class BmpRleTest : public testing::TestWithParam<RleCase> {};

TEST_P(BmpRleTest, DecodesStream)
{
    const RleCase& c = GetParam();
    Dib d;
    d.width = c.width;
    d.height = c.height;
    d.bitCount = c.bitCount;
    // Each case's bit depth picks the run-length scheme: RLE8 for 8 bits, RLE4 for 4.
    d.compression = c.bitCount == 8 ? kRle8 : kRle4;
    d.colorsUsed = 16;
    // All entries are the same grey, so the comparisons only check the decoded indices.
    d.table = quads(std::vector<std::uint32_t>(16, 0x00808080));
    d.pixels = c.stream;
    const TNkDIB image = readOk(bmpBytes(d));
    EXPECT_EQ(rowsOf(image), c.expected);
    // The image must record that it was decoded from run-length data, and which kind.
    EXPECT_TRUE(image.rleSource());
    EXPECT_EQ(image.pixelFormat(), c.bitCount == 8 ? TNkDIB::nkPf8bitRLE : TNkDIB::nkPf4bitRLE);
    EXPECT_EQ(rowsOf(readDibOk(dibBytes(d))), c.expected);
}

// Streams are read bottom row first; expected rows are listed top first.
INSTANTIATE_TEST_SUITE_P(
    Streams, BmpRleTest,
    testing::Values(
        RleCase{"Rle8AllCommands", 8, 6, 4,
                {0x03, 0x07,                          // run: 7 7 7
                 0x00, 0x03, 0x01, 0x02, 0x03, 0x00,  // absolute 1 2 3, padded
                 0x00, 0x00,                          // end of line
                 0x00, 0x02, 0x02, 0x01,              // delta: 2 right, 1 up
                 0x02, 0x05,                          // run: 5 5
                 0x00, 0x00,                          // end of line
                 0x00, 0x04, 0x09, 0x08, 0x07, 0x06,  // absolute, even: no padding
                 0x00, 0x01,                          // end of bitmap
                 0x06, 0x0B},                         // after the end: ignored
                {{9, 8, 7, 6, 0, 0}, {0, 0, 5, 5, 0, 0}, {0, 0, 0, 0, 0, 0}, {7, 7, 7, 1, 2, 3}}},
        RleCase{"Rle4Nibbles", 4, 7, 2,
                {0x03, 0xAB,                    // run alternates nibbles: A B A
                 0x00, 0x03, 0x45, 0x60,        // absolute 4 5 6 (two bytes, no padding)
                 0x01, 0xF0,                    // run of one: F
                 0x00, 0x00,
                 0x00, 0x05, 0x12, 0x34, 0x50, 0x00,  // absolute 1 2 3 4 5, padded
                 0x02, 0x77,
                 0x00, 0x01},
                {{1, 2, 3, 4, 5, 7, 7}, {0xA, 0xB, 0xA, 4, 5, 6, 0xF}}},
        RleCase{"RunPastRightEdgeIsClipped", 8, 4, 2,
                {0x06, 0x03, 0x01, 0x05, 0x00, 0x00, 0x01, 0x09, 0x00, 0x01},
                {{9, 0, 0, 0}, {3, 3, 3, 3}}},
        RleCase{"AbsoluteRunPastRightEdgeIsClipped", 4, 3, 2,
                {0x00, 0x05, 0x12, 0x34, 0x56, 0x00, 0x00, 0x00, 0x01, 0x70, 0x00, 0x01},
                {{7, 0, 0}, {1, 2, 3}}},
        RleCase{"DeltaPastRightEdgeDropsTheRestOfTheRow", 8, 3, 2,
                {0x00, 0x02, 0x09, 0x00, 0x01, 0x05, 0x00, 0x00, 0x01, 0x06, 0x00, 0x01},
                {{6, 0, 0}, {0, 0, 0}}},
        RleCase{"DeltaPastTheTopEndsDecoding", 8, 3, 2,
                {0x01, 0x04, 0x00, 0x02, 0x00, 0x05, 0x03, 0x06, 0x00, 0x01},
                {{0, 0, 0}, {4, 0, 0}}},
        RleCase{"RowsPastTheTopAreIgnored", 8, 2, 1,
                {0x02, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x02, 0x03},
                {{1, 1}}},
        RleCase{"MissingEndOfBitmap", 8, 3, 2, {0x02, 0x01}, {{0, 0, 0}, {1, 1, 0}}},
        RleCase{"MissingPaddingAtTheEnd", 8, 3, 1, {0x00, 0x03, 0x04, 0x05, 0x06}, {{4, 5, 6}}}),
    [](const testing::TestParamInfo<RleCase>& info) { return info.param.name; });

// ------------------------------------------------------------ bad input

struct BadCase {
    std::string name;
    Bytes bytes;
    ErrorCode code;
    // Selects the reader in IsRefusedWithAnError.
    bool dib = false;  // read with readDib instead of readBmp
};

std::ostream& operator<<(std::ostream& os, const BadCase& c)
{
    return os << c.name;
}

// A valid 8-bit 2 x 2 file that the bad cases are variations of.
Dib goodDib()
{
    Dib d;
    d.colorsUsed = 2;
    d.table = quads({0, 0x00FFFFFF});
    // Each row holds two pixels plus two padding bytes; the first stored row is the bottom one, 0
    // 1.
    d.pixels = {0, 1, 0, 0, 1, 0, 0, 0};
    return d;
}

// Applies one edit to a fresh goodDib, so each bad case differs from the valid file in just the
// fields it sets.
template <class Change>
Dib changed(Change change)
{
    Dib d = goodDib();
    change(d);
    return d;
}

Bytes truncated(Bytes bytes, std::size_t size)
{
    // Cuts the bytes off at size, dropping everything from there on.
    bytes.resize(size);
    return bytes;
}

// The colour table stays the two goodDib entries; only the compression, sizes and stream change.
Dib rle8(Bytes stream, int width = 4, int height = 2)
{
    return changed([&](Dib& d) {
        d.compression = kRle8;
        d.width = width;
        d.height = height;
        d.pixels = std::move(stream);
    });
}

// A 56-byte header holding the three masks, with green and blue fixed at 5 bits and only the red
// mask varied.
Dib masks16(std::uint32_t red)
{
    return changed([&](Dib& d) {
        d.headerSize = 56;
        d.bitCount = 16;
        d.compression = kBitfields;
        d.colorsUsed = 0;
        d.table = {};
        d.headerMasks = {red, 0x03E0, 0x001F};
    });
}

std::vector<BadCase> badCases()
{
    const Bytes good = bmpBytes(goodDib());
    // The end of the file header plus the 40-byte info header, used both as a pixel offset that
    // leaves no room for a table and as the point where the masks are cut.
    const std::size_t headerEnd = 14 + 40;
    return {
        {"Empty", {}, ErrorCode::Truncated},
        {"TruncatedFileHeader", truncated(good, 10), ErrorCode::Truncated},
        {"NotBm", Bytes{'X', 'M'} + Bytes(good.begin() + 2, good.end()), ErrorCode::BadFormat},
        {"TruncatedInfoHeader", truncated(good, 14 + 20), ErrorCode::Truncated},
        {"TruncatedHeaderSize", truncated(good, 16), ErrorCode::Truncated},
        {"UnknownHeaderSize", bmpBytes(changed([](Dib& d) { d.headerSize = 64; })), ErrorCode::Unsupported},
        {"PixelOffsetPastEnd", bmpBytes(goodDib(), std::uint32_t(good.size() + 1)), ErrorCode::Truncated},
        {"PixelOffsetHuge", bmpBytes(goodDib(), 0xFFFFFFF0u), ErrorCode::Truncated},
        {"PixelOffsetInsideHeader", bmpBytes(goodDib(), 20), ErrorCode::BadFormat},
        {"PixelDataTruncated", truncated(good, good.size() - 1), ErrorCode::Truncated},
        {"WidthZero", bmpBytes(changed([](Dib& d) { d.width = 0; })), ErrorCode::BadFormat},
        {"WidthNegative", bmpBytes(changed([](Dib& d) { d.width = -2; })), ErrorCode::BadFormat},
        {"HeightZero", bmpBytes(changed([](Dib& d) { d.height = 0; })), ErrorCode::BadFormat},
        {"HeightMostNegative",
         bmpBytes(changed([](Dib& d) { d.height = std::numeric_limits<std::int32_t>::min(); })),
         ErrorCode::TooLarge},
        {"WidthBeyondMaxSide", bmpBytes(changed([](Dib& d) { d.width = TNkDIB::kMaxSide + 1; })),
         ErrorCode::TooLarge},
        {"WidthTimesHeightOverflows32Bits", bmpBytes(changed([](Dib& d) {
             // 0x40000000 x 4 = 2^32, which would wrap to zero in 32 bits, so the product must be
             // refused as too large.
             d.width = 0x40000000;
             d.height = 4;
         })),
         ErrorCode::TooLarge},
        {"PixelCountBeyondMax", bmpBytes(changed([](Dib& d) {
             d.bitCount = 24;
             d.colorsUsed = 0;
             d.table = {};
             // Each side is within kMaxSide on its own; only the pixel count is over the limit.
             d.width = TNkDIB::kMaxSide;
             d.height = TNkDIB::kMaxSide;
         })),
         ErrorCode::TooLarge},
        {"HugeWidthTinyFile", bmpBytes(changed([](Dib& d) {
             d.bitCount = 24;
             d.colorsUsed = 0;
             d.table = {};
             // 60000 pixels of 3 bytes make 180000-byte rows, 720000000 bytes for 4000 rows
             // against a file of a few dozen bytes, which must be reported as cut short.
             d.width = 60000;
             d.height = 4000;
         })),
         ErrorCode::Truncated},
        {"PlanesZero", bmpBytes(changed([](Dib& d) { d.planes = 0; })), ErrorCode::BadFormat},
        {"PlanesTwo", bmpBytes(changed([](Dib& d) { d.planes = 2; })), ErrorCode::BadFormat},
        {"BitCount7", bmpBytes(changed([](Dib& d) { d.bitCount = 7; })), ErrorCode::Unsupported},
        {"BitCount0", bmpBytes(changed([](Dib& d) { d.bitCount = 0; })), ErrorCode::Unsupported},
        {"CoreHeader32Bits", bmpBytes(changed([](Dib& d) {
             d.headerSize = 12;
             // The 12-byte core header has no 32-bit form.
             d.bitCount = 32;
             d.table = {};
         })),
         ErrorCode::Unsupported},
        {"CompressionJpeg", bmpBytes(changed([](Dib& d) { d.compression = 4; })), ErrorCode::Unsupported},
        {"Rle8With4Bits", bmpBytes(changed([](Dib& d) {
             // RLE8 is only valid with 8 bits per pixel.
             d.bitCount = 4;
             d.compression = kRle8;
         })),
         ErrorCode::Unsupported},
        {"BitfieldsWith24Bits", bmpBytes(changed([](Dib& d) {
             d.bitCount = 24;
             // Bit masks are accepted only for 16 and 32-bit pixels.
             d.compression = kBitfields;
             d.headerSize = 56;
             d.headerMasks = {0xFF0000, 0xFF00, 0xFF};
         })),
         ErrorCode::Unsupported},
        {"PaletteCount1000", bmpBytes(changed([](Dib& d) { d.colorsUsed = 1000; })), ErrorCode::BadFormat},
        {"PaletteCount17For4Bits", bmpBytes(changed([](Dib& d) {
             d.bitCount = 4;
             // 17 entries are more than 4 bits can index.
             d.colorsUsed = 17;
         })),
         ErrorCode::BadFormat},
        {"NoColourTable", bmpBytes(goodDib(), std::uint32_t(headerEnd)), ErrorCode::BadFormat},
        {"NegativeHeightWithRle", bmpBytes(rle8({0x00, 0x01}, 4, -2)), ErrorCode::BadFormat},
        {"RleImageTooLargeForItsData", bmpBytes(rle8({0x00, 0x01}, TNkDIB::kMaxSide, 4096)),
         ErrorCode::TooLarge},
        {"RleAbsoluteRunTruncated", bmpBytes(rle8({0x00, 0x05, 0x01, 0x02})), ErrorCode::Truncated},
        {"RleDeltaTruncated", bmpBytes(rle8({0x00, 0x02, 0x01})), ErrorCode::Truncated},
        {"BitfieldMasksTruncated", truncated(bmpBytes(changed([](Dib& d) {
             d.bitCount = 16;
             d.compression = kBitfields;
             d.colorsUsed = 0;
             // Only the first of the three 4-byte masks is present, and the cut at headerEnd + 4
             // leaves the other two out.
             d.table = {0x00, 0xF8, 0x00, 0x00};
             d.pixels = {};
         })), headerEnd + 4),
         ErrorCode::Truncated},
        {"MaskWithGaps", bmpBytes(masks16(0x0F0F)), ErrorCode::BadFormat},
        {"MaskWiderThan16Bits", bmpBytes(masks16(0x1F0000)), ErrorCode::BadFormat},
        {"DibTruncatedHeader", truncated(dibBytes(goodDib()), 30), ErrorCode::Truncated, true},
        {"DibTruncatedColourTable", dibBytes(changed([](Dib& d) {
             d.colorsUsed = 0;  // 256 entries declared, 2 present
             d.pixels = {};
         })),
         ErrorCode::Truncated, true},
        {"DibTruncatedPixelData", truncated(dibBytes(goodDib()), 40 + 8 + 7), ErrorCode::Truncated, true},
        {"DibHugeTableOfDirectColours", dibBytes(changed([](Dib& d) {
             d.bitCount = 24;
             // A 24-bit image declaring 0xFFFFFFFF table entries must fail as truncated, however
             // large that table would be.
             d.colorsUsed = 0xFFFFFFFF;
         })),
         ErrorCode::Truncated, true},
    };
}

class BmpBadInputTest : public testing::TestWithParam<BadCase> {};

TEST_P(BmpBadInputTest, IsRefusedWithAnError)
{
    const BadCase& c = GetParam();
    // Every case must be refused by the reader it names, with the expected error code.
    common::Result<TNkDIB> read = c.dib ? common::readDib(c.bytes) : common::readBmp(c.bytes);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, c.code) << read.error().message;
    // Every error message from the readers starts with "bmp: ".
    EXPECT_EQ(read.error().message.rfind("bmp: ", 0), 0u) << read.error().message;
}

INSTANTIATE_TEST_SUITE_P(Cases, BmpBadInputTest, testing::ValuesIn(badCases()),
                         [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

TEST(BmpBadInputTest, BaseOfTheBadCasesIsValid)
{
    // The bad cases differ from this file in one field each.
    EXPECT_EQ(rowsOf(readOk(bmpBytes(goodDib()))), (Rows{{1, 0}, {0, 1}}));
    // The same base read through readDib, so the DIB cases are also variations of a valid header.
    EXPECT_EQ(rowsOf(readDibOk(dibBytes(goodDib()))), (Rows{{1, 0}, {0, 1}}));
}

} // namespace
