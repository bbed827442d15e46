// SPDX-License-Identifier: MIT
// Pictures with their transparency from TIFF and GIF files. TIFF: colours
// and alpha as the same picture's PNG holds them, a palette TIFF, and
// damaged or missing files named with libtiff's reason. GIF: the
// transparent index as alpha that follows the palette.

#include "common/image/bmp_codec.h"
#include "common/image/gif_reader.h"
#include "common/image/image_loader.h"
#include "common/image/rgba_image.h"
#include "common/image/tiff_reader.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

TEST(TiffReader, AlphaAndColoursMatchThePng)
{
    const auto tiff = common::readTiffFile(testsupport::fixture("tiff/alpha_icon.tif"));
    ASSERT_TRUE(tiff.ok()) << tiff.error().message;
    const auto png = common::LoadRgbaImageFile(testsupport::fixture("tiff/alpha_icon.png"), nullptr);
    ASSERT_TRUE(png.ok());
    ASSERT_EQ(tiff->width, png->width);
    ASSERT_EQ(tiff->pixels.size(), png->pixels.size());
    EXPECT_TRUE(tiff->hasTransparency());
    for (std::size_t i = 0; i < png->pixels.size(); ++i) {
        const std::uint32_t a = common::alphaOf(png->pixels[i]);
        ASSERT_EQ(common::alphaOf(tiff->pixels[i]), a) << i;
        if (a == 0)
            continue;
        // Through libtiff's premultiplied values: within what alpha rounds.
        for (int k = 0; k < 3; ++k) {
            const int want = int(png->pixels[i] >> (8 * k) & 0xFF);
            const int got = int(tiff->pixels[i] >> (8 * k) & 0xFF);
            EXPECT_LE(std::abs(want - got), int(255 / a) + 1) << i;
        }
    }

    // Opened as a picture, the alpha comes along; the image loader gives
    // the colours.
    const auto picture = common::LoadPictureFile(testsupport::fixture("tiff/alpha_icon.tif"), nullptr);
    ASSERT_TRUE(picture.ok());
    EXPECT_FALSE(picture->rgba.empty());
    EXPECT_EQ(picture->image.bitCount(), 24);
}

TEST(TiffReader, PaletteTiffGivesThePngsColours)
{
    const auto tiff = common::LoadImageFile(testsupport::fixture("tiff/palette.tif"),
                                            common::FallbackReader::Bitmap, nullptr);
    const auto png = common::LoadImageFile(testsupport::fixture("tiff/palette.png"),
                                           common::FallbackReader::Bitmap, nullptr);
    ASSERT_TRUE(tiff.ok() && png.ok());
    ASSERT_EQ(tiff->image.width(), png->image.width());
    // The TIFF's colour map has 16 bits a sample: libtiff takes the high
    // byte where the PNG was made by rounding, so a level may differ by one.
    for (int y = 0; y < png->image.height(); ++y)
        for (int x = 0; x < png->image.width(); ++x)
            for (int k = 0; k < 3; ++k) {
                const int want = int(png->image.colorAt(x, y) >> (8 * k) & 0xFF);
                const int got = int(tiff->image.colorAt(x, y) >> (8 * k) & 0xFF);
                ASSERT_LE(std::abs(want - got), 1) << x << "," << y;
            }
}

TEST(TiffReader, DamagedAndMissingFilesSayWhy)
{
    testsupport::TempDir dir;
    std::ifstream in(testsupport::fixture("tiff/alpha_icon.tif"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::string cut = dir.file("cut.tif");
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, 200);
    const auto damaged = common::readTiffFile(cut);
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error().message.rfind("TIFF: ", 0), 0u) << damaged.error().message;

    const auto missing = common::readTiffFile(dir.file("none.tif"));
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("none.tif"), std::string::npos) << missing.error().message;
}

// A GIF's transparent index opens as alpha that follows the palette.
TEST(GifTransparency, ClearPixelsTakeTheTransparentIndexAndAlphaZero)
{
    const auto gif = common::readGifFile(testsupport::fixture("gif/half_clear.gif"));
    ASSERT_TRUE(gif.ok());
    ASSERT_GE(gif->transparentIndex, 0);
    ASSERT_EQ(gif->clear.size(), 32u);
    EXPECT_EQ(gif->clear[0], 1);
    EXPECT_EQ(gif->clear[7], 0);

    const auto picture = common::LoadPictureFile(testsupport::fixture("gif/half_clear.gif"), nullptr);
    ASSERT_TRUE(picture.ok());
    ASSERT_FALSE(picture->rgba.empty());
    EXPECT_EQ(common::alphaOf(picture->rgba.at(0, 0)), 0);
    EXPECT_EQ(picture->rgba.at(7, 3), 0xFFDC7828u);
    EXPECT_EQ(picture->image.pixel(0, 0), std::uint32_t(gif->transparentIndex));
    EXPECT_GT(picture->sourceBitDepth, 0);

    // A GIF without a transparent index stays opaque.
    const auto opaque = common::LoadPictureFile(testsupport::fixture("gif_seeds/global16_8x6.gif"), nullptr);
    ASSERT_TRUE(opaque.ok());
    EXPECT_TRUE(opaque->rgba.empty());
}

// A 32-bit BMP whose header names an alpha mask opens with its alpha, and
// so does one with a plain 40-byte header whose fourth bytes are used; one
// that leaves them all 0 stays opaque.
TEST(BmpAlpha, AnAlphaMaskInTheHeaderGivesAlpha)
{
    const auto bmp = common::LoadPictureFile(testsupport::fixture("bmp/alpha_v5.bmp"), nullptr);
    const auto png = common::LoadRgbaImageFile(testsupport::fixture("tiff/alpha_icon.png"), nullptr);
    ASSERT_TRUE(bmp.ok() && png.ok());
    ASSERT_FALSE(bmp->rgba.empty());
    for (std::size_t i = 0; i < png->pixels.size(); ++i) {
        ASSERT_EQ(common::alphaOf(bmp->rgba.pixels[i]), common::alphaOf(png->pixels[i])) << i;
        if (common::alphaOf(png->pixels[i]) == 255) {
            ASSERT_EQ(bmp->rgba.pixels[i], png->pixels[i]) << i;
        }
    }

    const auto plain = common::LoadPictureFile(testsupport::fixture("bmp_seeds/bits32_alpha_2x2.bmp"), nullptr);
    ASSERT_TRUE(plain.ok());
    ASSERT_EQ(plain->rgba.pixels.size(), 4u);
    // Rows bottom first in the file: a0, ff / 00, 50.
    std::vector<unsigned> alpha;
    for (std::uint32_t pixel : plain->rgba.pixels)
        alpha.push_back(common::alphaOf(pixel));
    EXPECT_EQ(alpha, (std::vector<unsigned>{0x00, 0x50, 0xA0, 0xFF}));

    const testsupport::TempDir dir;
    common::TNkDIB colours(2, 1, 24);
    auto unused = common::writeBmp32(colours, std::vector<std::uint8_t>{0, 0});
    ASSERT_TRUE(unused.ok());
    std::ofstream(dir.file("unused.bmp"), std::ios::binary)
        .write(reinterpret_cast<const char*>(unused->data()), std::streamsize(unused->size()));
    const auto opaque = common::LoadPictureFile(dir.file("unused.bmp"), nullptr);
    ASSERT_TRUE(opaque.ok());
    EXPECT_TRUE(opaque->rgba.empty());
}
