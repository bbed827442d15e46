// SPDX-License-Identifier: MIT
// TIFF saving: the continuous pixel stream and padded palette handed to the
// engine, the JPEG switch to full colour, and the message on a failed write.

#include "common/prompts/scripted_prompts.h"
#include "ops/kanso_records.h"
#include "ops/tiff_out.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace ops;

namespace {

// values are indices (colour values 0x00BBGGRR for 24 bits), rows top first.
common::TNkDIB makeImage(int w, int h, int bits, const std::vector<std::uint32_t>& values,
                         std::vector<std::uint32_t> palette = {})
{
    common::TNkDIB image(w, h, bits);
    if (bits != 24)
        image.setPalette(std::move(palette));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, values[std::size_t(y) * w + x]);
    return image;
}

} // namespace

TEST(TiffBuffers, PixelStreamHasNothingAtRowEnds)
{
    struct Case {
        const char* name;
        common::TNkDIB image;
        std::vector<std::uint8_t> pixels;
        int bits;
    };
    const Case cases[] = {
        // Rows 101 / 110 / 011: row 0 in bits 7..5, row 1 in 4..2, row 2 in
        // bits 1, 0 and bit 7 of the next byte.
        {"1 bit 3x3", makeImage(3, 3, 1, {1, 0, 1, 1, 1, 0, 0, 1, 1}), {0b1011'1001, 0b1000'0000}, 1},
        // The second row starts with the low nibble of byte 1.
        {"4 bits 3x2", makeImage(3, 2, 4, {1, 2, 3, 4, 5, 6}), {0x12, 0x34, 0x56}, 4},
        {"8 bits 3x2", makeImage(3, 2, 8, {7, 0, 255, 1, 2, 3}), {7, 0, 255, 1, 2, 3}, 8},
        // The image holds blue, green, red; the stream red, green, blue.
        {"24 bits 2x1", makeImage(2, 1, 24, {0x00332211, 0x00CCBBAA}), {0x11, 0x22, 0x33, 0xAA, 0xBB, 0xCC}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const engine::TiffPicture b = engine::tiffPictureOf(c.image);
        EXPECT_EQ(b.pixels, c.pixels);
        EXPECT_EQ(b.bits, c.bits);
    }
}

TEST(TiffBuffers, PaletteIsPaddedToTheFullCount)
{
    struct Case {
        int bits, count;
    };
    for (const Case c : {Case{1, 2}, Case{4, 16}, Case{8, 256}}) {
        SCOPED_TRACE(c.bits);
        const engine::TiffPicture b = engine::tiffPictureOf(makeImage(1, 1, c.bits, {0}, {0x00112233}));
        std::vector<std::uint32_t> expected(std::size_t(c.count), 0);
        expected[0] = 0x00112233;
        EXPECT_EQ(b.palette, expected);
    }
    const engine::TiffPicture full = engine::tiffPictureOf(makeImage(1, 1, 24, {0}));
    EXPECT_TRUE(full.palette.empty());
}

TEST(TiffBuffers, JpegTurnsIndexedImagesIntoFullColour)
{
    const common::TNkDIB image = makeImage(2, 1, 8, {1, 0}, {0x00030201, 0x00060504});
    const engine::TiffPicture jpeg = engine::tiffPictureOf(TiffImageFor(image, TiffCompression::Jpeg));
    EXPECT_EQ(jpeg.bits, 24);
    EXPECT_TRUE(jpeg.palette.empty());
    EXPECT_EQ(jpeg.pixels, (std::vector<std::uint8_t>{4, 5, 6, 1, 2, 3}));

    // Other compressions keep the indices.
    const engine::TiffPicture lzw = engine::tiffPictureOf(TiffImageFor(image, TiffCompression::Lzw));
    EXPECT_EQ(lzw.bits, 8);
    EXPECT_EQ(lzw.pixels, (std::vector<std::uint8_t>{1, 0}));
}

TEST(TVxTiffOut, FailedWriteSaysSoAndSuccessSaysNothing)
{
    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    TVxTiffOut out;
    out.AssignImage(makeImage(3, 3, 1, {1, 0, 1, 1, 1, 0, 0, 1, 1}, {0, 0x00FFFFFF}));
    out.SetCompression(TiffCompression::PackBits);

    EXPECT_FALSE(out.WriteTiff(dir.file("missing/x.tif"), prompts));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, kTiffCannotWrite);
    EXPECT_EQ(prompts.messages[0].buttons, common::PromptButtons::Ok);

    prompts.messages.clear();
    out.SetCompression(TiffCompression::Jpeg);
    out.Quality = 80;
    EXPECT_TRUE(out.WriteTiff(dir.file("x.tif"), prompts));
    EXPECT_TRUE(prompts.messages.empty());
    const std::string head = dir.read("x.tif").substr(0, 4);
    EXPECT_TRUE(head == std::string("II*\0", 4) || head == std::string("MM\0*", 4));
}
