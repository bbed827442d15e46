// SPDX-License-Identifier: MIT
// encodeGif checked through giflib's own decoder (colour table, flags,
// extensions, raw indices) and through readGif (de-interlaced pixels).

#include "common/image/gif_reader.h"
#include "common/image/gif_writer.h"
#include "support/scatter.h"

#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using common::ErrorCode;
using common::GifWriteOptions;
using common::TNkDIB;
using Bytes = std::vector<std::uint8_t>;
using testsupport::scatter;

// paletteSize distinct colours; pixels use every index of the palette.
TNkDIB indexedImage(int bitCount, int paletteSize, int width, int height)
{
    // Green is 255 - i, so entries are distinct for up to 256 colours. Each pixel's index is
    // scatter(x, y) modulo paletteSize, so it always lies inside the palette.
    TNkDIB image(width, height, bitCount);
    std::vector<std::uint32_t> palette;
    for (int i = 0; i < paletteSize; ++i)
        palette.push_back(std::uint32_t(i * 37 % 256) | std::uint32_t(255 - i) << 8 | std::uint32_t(i * 11 % 256) << 16);
    image.setPalette(palette);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, scatter(x, y) % std::uint32_t(paletteSize));
    return image;
}

// The file as giflib reads it; raster bits are whatever DGifSlurp leaves.
struct Decoded {
    // Deleter that lets the unique_ptr close the giflib handle; the close error code is ignored.
    struct Closer {
        void operator()(GifFileType* gif) const
        {
            int ignored = 0;
            DGifCloseFile(gif, &ignored);
        }
    };
    Bytes bytes;
    // Read cursor into bytes, advanced by readBytes.
    std::size_t pos = 0;
    std::unique_ptr<GifFileType, Closer> gif;
};

// Input callback for DGifOpen; UserData is the Decoded passed there. At the end of the data it
// returns fewer bytes than asked, and 0 once nothing is left.
int readBytes(GifFileType* gif, GifByteType* out, int length)
{
    auto* d = static_cast<Decoded*>(gif->UserData);
    // pos never passes bytes.size(), so the subtraction cannot wrap.
    const std::size_t n = std::min(std::size_t(length), d->bytes.size() - d->pos);
    std::memcpy(out, d->bytes.data() + d->pos, n);
    d->pos += n;
    return int(n);
}

std::unique_ptr<Decoded> slurp(const Bytes& bytes)
{
    // The Decoded lives on the heap so the address given to giflib as UserData stays valid when
    // the pointer is returned. A failed open or slurp returns null.
    auto d = std::make_unique<Decoded>();
    d->bytes = bytes;
    int error = 0;
    d->gif.reset(DGifOpen(d.get(), readBytes, &error));
    if (!d->gif || DGifSlurp(d->gif.get()) != GIF_OK)
        return nullptr;
    return d;
}

std::uint32_t colourOf(const GifColorType& c)
{
    return std::uint32_t(c.Red) | std::uint32_t(c.Green) << 8 | std::uint32_t(c.Blue) << 16;
}

// Colour table as giflib read it, 0x00BBGGRR.
std::vector<std::uint32_t> tableOf(const GifFileType& gif)
{
    std::vector<std::uint32_t> table;
    // Only the global table is read; no table gives an empty vector.
    for (int i = 0; gif.SColorMap != nullptr && i < gif.SColorMap->ColorCount; ++i)
        table.push_back(colourOf(gif.SColorMap->Colors[i]));
    return table;
}

void expectRasterIs(const SavedImage& frame, const TNkDIB& image)
{
    ASSERT_EQ(frame.ImageDesc.Width, image.width());
    ASSERT_EQ(frame.ImageDesc.Height, image.height());
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            wrong += frame.RasterBits[y * image.width() + x] != image.pixel(x, y);
    EXPECT_EQ(wrong, 0);
}

int transparentIndex(const GifFileType& gif)
{
    // Reads the control block saved with the first image; no images or no extension both give
    // NO_TRANSPARENT_COLOR.
    GraphicsControlBlock control{};
    if (gif.ImageCount < 1 || DGifSavedExtensionToGCB(const_cast<GifFileType*>(&gif), 0, &control) != GIF_OK)
        return NO_TRANSPARENT_COLOR;
    return control.TransparentColor;
}

struct RoundTripCase {
    int bitCount;
    int paletteSize;
    int width;
    int height;
    bool interlace;
    int tableSize;  // the palette padded to a power of two
};

class GifWriterRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(GifWriterRoundTrip, KeepsIndicesColoursAndLayout)
{
    const RoundTripCase& c = GetParam();
    const TNkDIB image = indexedImage(c.bitCount, c.paletteSize, c.width, c.height);
    // Options are interlace and then an optional transparent colour; none here, so no extension is
    // expected.
    const auto bytes = common::encodeGif(image, GifWriteOptions{c.interlace, std::nullopt});
    ASSERT_TRUE(bytes) << bytes.error().message;

    const auto decoded = slurp(*bytes);
    ASSERT_NE(decoded, nullptr);
    const GifFileType& gif = *decoded->gif;
    EXPECT_EQ(gif.SWidth, c.width);
    EXPECT_EQ(gif.SHeight, c.height);
    ASSERT_EQ(gif.ImageCount, 1);
    const SavedImage& frame = gif.SavedImages[0];
    EXPECT_EQ(frame.ImageDesc.Left, 0);
    EXPECT_EQ(frame.ImageDesc.Top, 0);
    EXPECT_EQ(bool(frame.ImageDesc.Interlace), c.interlace);
    EXPECT_EQ(transparentIndex(gif), NO_TRANSPARENT_COLOR);

    std::vector<std::uint32_t> expectedTable = image.palette();
    // The table is the palette padded with black to a power of two, e.g. 5 entries become 8 and a
    // single entry becomes 2.
    expectedTable.resize(std::size_t(c.tableSize), 0);
    EXPECT_EQ(tableOf(gif), expectedTable);
    ASSERT_NE(gif.SColorMap, nullptr);
    EXPECT_EQ(1 << gif.SColorMap->BitsPerPixel, c.tableSize);

    // giflib's DGifSlurp puts interlaced rows back in place itself.
    expectRasterIs(frame, image);

    // Cross-check through this library's reader: indices and resolved colours must both survive
    // the round trip.
    const auto ours = common::readGif(*bytes);
    ASSERT_TRUE(ours) << ours.error().message;
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            wrong += ours->image.pixel(x, y) != image.pixel(x, y) || ours->image.colorAt(x, y) != image.colorAt(x, y);
    EXPECT_EQ(wrong, 0);
}

// Cases cover each depth, both interlace settings, palettes that need padding (5 to 8, 20 to 32, 3
// to 4) and a 1 x 1 image with one colour.
INSTANTIATE_TEST_SUITE_P(Depths, GifWriterRoundTrip,
                         testing::Values(RoundTripCase{1, 2, 13, 9, false, 2}, RoundTripCase{1, 2, 13, 9, true, 2},
                                         RoundTripCase{4, 16, 13, 9, true, 16}, RoundTripCase{4, 5, 13, 9, false, 8},
                                         RoundTripCase{8, 256, 13, 9, false, 256},
                                         RoundTripCase{8, 256, 31, 27, true, 256},
                                         RoundTripCase{8, 20, 17, 23, true, 32}, RoundTripCase{8, 1, 1, 1, true, 2},
                                         RoundTripCase{8, 3, 3, 2, false, 4}));

TEST(GifWriter, InterlacedRowsAreStoredPassByPass)
{
    // Row y of a 1-pixel-wide image holds index y; the stored order shows
    // in the raw image data, read here without de-interlacing.
    TNkDIB image(1, 11, 8);
    std::vector<std::uint32_t> palette(16);
    for (std::uint32_t i = 0; i < 16; ++i)
        palette[i] = i * 0x111111u;
    image.setPalette(palette);
    for (int y = 0; y < 11; ++y)
        image.setPixel(0, y, std::uint32_t(y));
    const auto bytes = common::encodeGif(image, GifWriteOptions{true, std::nullopt});
    ASSERT_TRUE(bytes) << bytes.error().message;

    // Reads one line at a time without DGifSlurp, so rows come back in stored order instead of
    // being put back in place.
    Decoded d;
    d.bytes = *bytes;
    int error = 0;
    d.gif.reset(DGifOpen(&d, readBytes, &error));
    ASSERT_TRUE(d.gif);
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    ASSERT_EQ(DGifGetRecordType(d.gif.get(), &type), GIF_OK);
    // With no transparency, the first record must be the image descriptor, with no extension
    // before it.
    ASSERT_EQ(type, IMAGE_DESC_RECORD_TYPE);
    ASSERT_EQ(DGifGetImageDesc(d.gif.get()), GIF_OK);
    std::vector<int> stored;
    for (int i = 0; i < 11; ++i) {
        GifPixelType pixel = 0;
        ASSERT_EQ(DGifGetLine(d.gif.get(), &pixel, 1), GIF_OK);
        stored.push_back(pixel);
    }
    // Eleven rows in pass order: 0, 8, then 4, then 2, 6, 10, then 1, 3, 5, 7, 9.
    EXPECT_EQ(stored, (std::vector<int>{0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9}));
}

struct TransparencyCase {
    const char* name;
    int bitCount;
    int paletteSize;
    std::uint32_t colour;      // 0x00BBGGRR
    int transparentIndex;      // NO_TRANSPARENT_COLOR: no extension
    int tableSize;
    int duplicateAt = -1;      // a later palette entry set to the colour too
};

TEST(GifWriter, TransparentColourPicksOrAppendsAnEntry)
{
    // indexedImage colours have green 255 - index; 0x123456 is none of them.
    const TNkDIB sample = indexedImage(8, 256, 2, 2);
    const std::uint32_t absent = 0x123456;
    // The expected index is the first palette match (5, not the duplicate at 9). Otherwise the
    // colour is appended just past the palette, growing the table to the next power of two: 16
    // becomes 32, 5 fits in 8. A full 256-entry table has no room, so no extension is written.
    const TransparencyCase cases[] = {
        {"present twice in 16", 4, 16, sample.palette()[5], 5, 16, 9},
        {"absent from 16", 4, 16, absent, 16, 32},
        {"absent from 2", 1, 2, absent, 2, 4},
        {"absent from 5", 4, 5, absent, 5, 8},
        {"present in 256", 8, 256, sample.palette()[200], 200, 256},
        {"absent from a full table", 8, 256, absent, NO_TRANSPARENT_COLOR, 256},
    };
    for (const TransparencyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TNkDIB image = indexedImage(c.bitCount, c.paletteSize, 13, 9);
        if (c.duplicateAt >= 0) {
            std::vector<std::uint32_t> palette = image.palette();
            palette[std::size_t(c.duplicateAt)] = c.colour;
            image.setPalette(palette);
        }
        const auto bytes = common::encodeGif(image, GifWriteOptions{false, c.colour});
        ASSERT_TRUE(bytes) << bytes.error().message;
        const auto decoded = slurp(*bytes);
        ASSERT_NE(decoded, nullptr);
        const GifFileType& gif = *decoded->gif;

        EXPECT_EQ(transparentIndex(gif), c.transparentIndex);
        const std::string version(bytes->begin(), bytes->begin() + 6);
        // Writing a control extension needs GIF89a; a file without one is expected to say GIF87a.
        EXPECT_EQ(version, c.transparentIndex == NO_TRANSPARENT_COLOR ? "GIF87a" : "GIF89a");
        const std::vector<std::uint32_t> table = tableOf(gif);
        ASSERT_EQ(int(table.size()), c.tableSize);
        // The image's palette must be an unchanged prefix of the table, so existing indices keep
        // their colours.
        EXPECT_TRUE(std::equal(image.palette().begin(), image.palette().end(), table.begin()));
        if (c.transparentIndex != NO_TRANSPARENT_COLOR) {
            EXPECT_EQ(table[std::size_t(c.transparentIndex)], c.colour);
        }
        ASSERT_EQ(gif.ImageCount, 1);
        expectRasterIs(gif.SavedImages[0], image);
    }
}

TEST(GifWriter, IndicesBeyondThePaletteStayAndReadAsBlack)
{
    TNkDIB image(5, 3, 8);
    image.setPalette({0x0000FF, 0x00FF00, 0xFF0000});
    // Index 6 is past the 3-entry palette, but it must be written unchanged; the padded table
    // gives it black.
    image.setPixel(4, 2, 6);
    const auto bytes = common::encodeGif(image, {});
    ASSERT_TRUE(bytes) << bytes.error().message;
    const auto decoded = slurp(*bytes);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(tableOf(*decoded->gif), (std::vector<std::uint32_t>{0x0000FF, 0x00FF00, 0xFF0000, 0, 0, 0, 0, 0}));
    expectRasterIs(decoded->gif->SavedImages[0], image);
}

TEST(GifWriter, RefusesFullColourAndEmptyImages)
{
    // Only indexed images of up to 8 bits are accepted, and the message is checked exactly. A
    // zero-width image is an invalid argument instead.
    const auto colour = common::encodeGif(TNkDIB(4, 4, 24), {});
    ASSERT_FALSE(colour);
    EXPECT_EQ(colour.error().code, ErrorCode::Unsupported);
    EXPECT_EQ(colour.error().message, "gif: GIF format is for images of up to 8 bits");

    const auto empty = common::encodeGif(TNkDIB(0, 3, 8), {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code, ErrorCode::InvalidArgument);
}

} // namespace
