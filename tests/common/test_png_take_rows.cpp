// SPDX-License-Identifier: MIT
// Taking over a PNG object's rows gives the same image as copying them.

#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <string>

// Each listed file is decoded twice, once through the pointer overload of PngToImage and once
// through the overload that takes the object by move; the two images must be equal and the
// moved-from object must end up empty.
TEST(PngToImageTakingRows, MatchesTheCopyForEveryColourTypeAndOddWidths)
{
    const std::string suite = testsupport::fixture("pngsuite/");
    // Widths 32 and 1..7 (s0*), gray, palette, RGB, alpha, 2 and 16 bits, interlaced.
    for (const char* name : {"basn0g01.png", "basn0g02.png", "basn0g16.png", "basn2c08.png", "basn3p02.png",
                             "basn3p04.png", "basn4a16.png", "basn6a08.png", "basi2c16.png", "s01n3p01.png",
                             "s03i3p01.png", "s05n3p02.png", "s07n3p02.png", "g03n2c08.png"}) {
        SCOPED_TRACE(name);
        // Asserting that the fixture exists first makes a missing file fail here rather than look
        // like a load error.
        ASSERT_TRUE(testsupport::fixtureFile(suite + name));
        common::TPNGObject png;
        ASSERT_TRUE(png.loadFromFile(suite + name).ok());
        common::TNkDIB copied;
        // The copying conversion has to run before the move, because after the move png is
        // expected to be empty.
        ASSERT_TRUE(common::PngToImage(&png, &copied).ok());
        common::TNkDIB taken;
        ASSERT_TRUE(common::PngToImage(std::move(png), &taken).ok());
        EXPECT_TRUE(taken == copied);
        // Reading png after std::move is intended here; the moving overload must leave it empty.
        EXPECT_TRUE(png.empty());
    }
}

TEST(PngTwoBitDepth, FourColourImagesWriteAtTwoBitsAndReadBackTheSame)
{
    // None of these widths fill whole bytes at 2 bits per pixel (2, 6, 14 and 18 bits), so the
    // last, partly used byte of each row gets packed and read back.
    for (int width : {1, 3, 7, 9}) {
        SCOPED_TRACE(width);
        common::TNkDIB image(width, 3, 4);
        image.setPalette({0x000000, 0x0000FF, 0x00FF00, 0xFF0000});
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, std::uint32_t(x + y) % 4);
        common::TPNGObject png;
        ASSERT_TRUE(common::ImageToPng(&image, &png).ok());
        // This can succeed only because no index is above 3.
        ASSERT_TRUE(png.useTwoBitDepth().ok());
        auto bytes = png.saveToBytes();
        ASSERT_TRUE(bytes.ok());
        common::TPNGObject back;
        ASSERT_TRUE(back.loadFromBytes(*bytes).ok());
        EXPECT_EQ(back.header().bitDepth, 2);
        common::TNkDIB read;
        ASSERT_TRUE(common::PngToImage(&back, &read).ok());
        EXPECT_TRUE(read == image);
    }
    // An index above 3 does not fit.
    common::TNkDIB wide(2, 1, 4);
    // Index 9 needs 4 bits, so the narrowing must be refused.
    wide.setPixel(1, 0, 9);
    common::TPNGObject png;
    ASSERT_TRUE(common::ImageToPng(&wide, &png).ok());
    EXPECT_FALSE(png.useTwoBitDepth().ok());
    // The refusal must leave the header at its original depth of 4.
    EXPECT_EQ(png.header().bitDepth, 4);
}
