// SPDX-License-Identifier: MIT
// CountColors: distinct colours as the pixels show them, for every bit
// count, with the bit table reaching every one of the 2^24 colour values.

#include "common/image/count_colors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using common::TNkDIB;

// One row of the table: a label that SCOPED_TRACE prints when a check fails, the image to count,
// and the number of distinct colours CountColors must return for it.
struct Case {
    const char* what;
    TNkDIB image;
    int expected;
};

// The image is width pixels wide and pixels.size() / width rows tall, and pixel i goes to column i
// % width, row i / width. For example, six pixels at width 3 make two rows of three. The palette
// is set before any pixel, and the pixel values here are palette indices.
TNkDIB indexed(int bits, std::vector<std::uint32_t> palette, const std::vector<std::uint32_t>& pixels, int width)
{
    TNkDIB image(width, int(pixels.size()) / width, bits);
    image.setPalette(std::move(palette));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        image.setPixel(int(i) % width, int(i) / width, pixels[i]);
    return image;
}

// Like indexed, but at 24 bits with no palette, so each value in pixels is the colour itself.
TNkDIB fullColour(const std::vector<std::uint32_t>& pixels, int width)
{
    TNkDIB image(width, int(pixels.size()) / width, 24);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        image.setPixel(int(i) % width, int(i) / width, pixels[i]);
    return image;
}

std::vector<Case> cases()
{
    // Entry i is i * 0x010101, the same byte in all three channels: 7 becomes 0x070707. So all 256
    // entries are different colours, and index 200 and index 7 never collide.
    std::vector<std::uint32_t> grays(256);
    for (std::uint32_t i = 0; i < 256; ++i)
        grays[i] = i * 0x010101u;
    // 0 and every single-bit colour: each sits in its own bit of the table.
    std::vector<std::uint32_t> singleBits{0};
    // The result is 25 distinct values: 0 and 1 << 0 through 1 << 23. At width 5 they fill five
    // rows exactly.
    for (int k = 0; k < 24; ++k)
        singleBits.push_back(1u << k);

    // Counts follow the colour shown, not the index. Two white entries count once even when both
    // are used. In the out-of-palette case the indices 5, 0, 1 and 9 show black, black, 0x123456
    // and black, which gives 2. In the repeats case the values 0x0000FF, 0x00FF00, 0xFF0000 and
    // 0x010000 give 4. A 0 by 0 image counts 0.
    return {
        {"1 bit, both entries white, all index 0", indexed(1, {0xFFFFFF, 0xFFFFFF}, {0, 0, 0, 0, 0, 0}, 3), 1},
        {"1 bit, both entries white, both used", indexed(1, {0xFFFFFF, 0xFFFFFF}, {0, 1, 1, 0, 1, 0}, 3), 1},
        {"8 bits, 256 entries, 3 used", indexed(8, grays, {7, 7, 200, 7, 0, 200, 200, 0}, 4), 3},
        {"8 bits, two used entries of one colour", indexed(8, {0x0000FF, 0x00FF00, 0x0000FF}, {0, 2, 0, 2}, 2), 1},
        {"4 bits, odd width", indexed(4, {grays.begin(), grays.begin() + 16}, {1, 2, 3, 1, 2, 3, 15, 15, 15}, 3), 4},
        {"index beyond the palette shows black", indexed(8, {0x000000, 0x123456}, {5, 0, 1, 9}, 2), 2},
        {"24 bits, repeats", fullColour({0x0000FF, 0x00FF00, 0x0000FF, 0xFF0000, 0x00FF00, 0x010000}, 3), 4},
        {"24 bits, single-bit colours", fullColour(singleBits, 5), 25},
        {"24 bits, white and black", fullColour({0xFFFFFF, 0, 0xFFFFFF, 0}, 2), 2},
        {"empty", TNkDIB(0, 0, 24), 0},
    };
}

TEST(CountColorsTest, CountsTheColoursThePixelsShow)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        // CountColors takes a pointer; a null pointer gets its own test below.
        EXPECT_EQ(common::CountColors(&c.image), c.expected);
    }
}

TEST(CountColorsTest, NoImageIsMinusOne)
{
    EXPECT_EQ(common::CountColors(nullptr), -1);
}

TEST(CountColorsTest, EveryColourOnceCounts16777216)
{
    // 4096 * 4096 = 16777216 = 2^24 pixels, exactly one for each 24-bit value.
    TNkDIB image(4096, 4096, 24);
    for (int y = 0; y < 4096; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < 4096; ++x) {
            // i runs from 0 to 2^24 - 1 in row-major order, so no two pixels get the same value.
            const std::uint32_t i = std::uint32_t(y) * 4096 + std::uint32_t(x);
            // A 24-bit row packs three bytes per pixel, so pixel x starts at byte 3 * x.
            std::memcpy(row + 3 * x, &i, 3);  // any byte order: still every value once
        }
    }
    EXPECT_EQ(common::CountColors(&image), 16777216);
    // Copying the first pixel's colour onto the last one loses one value and doubles another, so
    // the count drops by exactly one.
    image.setPixel(4095, 4095, image.pixel(0, 0));
    EXPECT_EQ(common::CountColors(&image), 16777215);
}

TEST(CountColorsTest, MessageNamesTheCount)
{
    // The text is the number in decimal followed by " colors", even at the full 2^24.
    EXPECT_EQ(common::colorCountText(3), "3 colors");
    EXPECT_EQ(common::colorCountText(16777216), "16777216 colors");
}

} // namespace

TEST(CountColorsTest, WithAlphaAColourIsItsColourAndAlphaAndClearCountsOnce)
{
    common::RgbaImage image{5, 1, {0x00FF0000u, 0x00123456u, 0x80FF0000u, 0xFFFF0000u, 0xFFFF0000u}};
    // Two clear pixels of different colours are one; red at alpha 128 and
    // at 255 are two.
    EXPECT_EQ(common::CountRgbaColors(image), 3);
    // An image with no pixels counts 0, just as the empty TNkDIB does.
    EXPECT_EQ(common::CountRgbaColors(common::RgbaImage{}), 0);
}
