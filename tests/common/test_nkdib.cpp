// SPDX-License-Identifier: MIT
#include "common/image/nkdib.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using common::TNkDIB;

namespace {

// A value that fits the pixel: palette index for indexed images, a colour
// for 24 bits. Neighbouring pixels get different values.
std::uint32_t patternValue(int x, int y, int bitCount)
{
    // Moving one step in x adds 7 and one step in y adds 13, so neighbours differ.
    const std::uint32_t v = std::uint32_t(x * 7 + y * 13 + 5);
    if (bitCount == 24)
        return (v * 0x010203u + 0x00405060u) & 0x00FFFFFFu;
    // Keeps the low bitCount bits. At 1 bit the odd step of 7 makes pixels alternate along a row:
    // 5 gives 1, 12 gives 0.
    return v & ((1u << bitCount) - 1);
}

TEST(NkDibTest, NewImageIsZeroFilledWithBlackPalette)
{
    for (int bitCount : {1, 4, 8, 24}) {
        SCOPED_TRACE(bitCount);
        const TNkDIB image(5, 3, bitCount);
        EXPECT_EQ(image.width(), 5);
        EXPECT_EQ(image.height(), 3);
        EXPECT_EQ(image.bitCount(), bitCount);
        // The buffer holds exactly height rows of rowBytes, with no extra bytes.
        EXPECT_EQ(image.bits().size(), image.rowBytes() * 3);
        for (std::uint8_t b : image.bits())
            ASSERT_EQ(b, 0);
        if (bitCount == 24) {
            EXPECT_FALSE(image.isIndexed());
            EXPECT_TRUE(image.palette().empty());
        } else {
            EXPECT_TRUE(image.isIndexed());
            // Indexed images start with 2^bitCount black entries: 2, 16 or 256.
            EXPECT_EQ(image.palette(), std::vector<std::uint32_t>(std::size_t(1) << bitCount, 0));
        }
    }
}

TEST(NkDibTest, RowBytesArePaddedToFourBytes)
{
    struct Case { int width; int bitCount; std::size_t rowBytes; };
    // For example, 33 one-bit pixels need 5 bytes, padded to 8. Five 24-bit pixels need 15 bytes,
    // padded to 16. Width 0 needs none.
    const Case cases[] = {
        {1, 1, 4}, {32, 1, 4}, {33, 1, 8}, {7, 4, 4}, {8, 4, 4}, {9, 4, 8},
        {3, 8, 4}, {4, 8, 4}, {5, 8, 8}, {1, 24, 4}, {3, 24, 12}, {5, 24, 16}, {0, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " px at " + std::to_string(c.bitCount) + " bits");
        EXPECT_EQ(TNkDIB::rowBytesFor(c.width, c.bitCount), c.rowBytes);
        // The instance value must agree with the static rowBytesFor.
        EXPECT_EQ(TNkDIB(c.width, 2, c.bitCount).rowBytes(), c.rowBytes);
    }
}

TEST(NkDibTest, RejectsBadSizesAndBitCounts)
{
    EXPECT_THROW(TNkDIB(-1, 1, 8), std::length_error);
    EXPECT_THROW(TNkDIB(1, -1, 8), std::length_error);
    EXPECT_THROW(TNkDIB(TNkDIB::kMaxSide + 1, 1, 8), std::length_error);
    EXPECT_THROW(TNkDIB(1, TNkDIB::kMaxSide + 1, 8), std::length_error);
    // Each side is within the limit, yet the total size is still refused, while the single row
    // below is accepted.
    EXPECT_THROW(TNkDIB(TNkDIB::kMaxSide, TNkDIB::kMaxSide, 1), std::length_error);
    // Only depths 1, 4, 8 and 24 are accepted. Any other depth throws invalid_argument rather than
    // length_error.
    for (int bitCount : {0, 2, 7, 16, 32})
        EXPECT_THROW(TNkDIB(2, 2, bitCount), std::invalid_argument) << bitCount;
    EXPECT_NO_THROW(TNkDIB(TNkDIB::kMaxSide, 1, 1));
}

TEST(NkDibTest, SetPixelRoundTripsAtEveryDepthAndOddWidth)
{
    for (int bitCount : {1, 4, 8, 24}) {
        // Odd widths leave a partly used last byte at 1 and 4 bits.
        for (int width : {1, 3, 7, 9, 31}) {
            SCOPED_TRACE(std::to_string(width) + " px at " + std::to_string(bitCount) + " bits");
            TNkDIB image(width, 3, bitCount);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x)
                    image.setPixel(x, y, patternValue(x, y, bitCount));
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(image.pixel(x, y), patternValue(x, y, bitCount)) << x << "," << y;
                // Bits past the last pixel stay clear.
                const std::size_t used = (std::size_t(width) * bitCount + 7) / 8;
                const std::uint8_t* row = image.scanLine(y);
                for (std::size_t i = used; i < image.rowBytes(); ++i)
                    ASSERT_EQ(row[i], 0) << "padding byte " << i;
                if (width * bitCount % 8 != 0) {
                    // Pixels fill from the high bit down, so the unused bits are the low ones. For
                    // example, width 3 at 1 bit uses 3 bits and the mask 0x1F checks the other
                    // five.
                    EXPECT_EQ(row[used - 1] & (0xFF >> (width * bitCount % 8)), 0);
                }
            }
        }
    }
}

TEST(NkDibTest, OverwritingAPixelLeavesItsNeighboursAlone)
{
    for (int bitCount : {1, 4}) {
        SCOPED_TRACE(bitCount);
        // All bits set: 1 at one bit and 15 at four bits.
        const std::uint32_t high = (1u << bitCount) - 1;
        // With 9 pixels the last one sits alone in its byte. Pixel 4 is the high nibble of byte 2
        // at 4 bits, which shares its byte with pixel 5.
        TNkDIB image(9, 1, bitCount);
        for (int x = 0; x < 9; ++x)
            image.setPixel(x, 0, high);
        image.setPixel(4, 0, 0);
        image.setPixel(8, 0, 0);
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(image.pixel(x, 0), (x == 4 || x == 8) ? 0u : high) << x;
    }
}

TEST(NkDibTest, StorageIsTopRowFirstMsbFirstAndBgr)
{
    TNkDIB mono(10, 2, 1);
    mono.setPixel(0, 1, 1);
    mono.setPixel(9, 1, 1);
    // Rows run top first: row 1 starts one padded row, here 4 bytes, after row 0.
    EXPECT_EQ(mono.scanLine(1), mono.bits().data() + mono.rowBytes());
    // Pixel 0 is the top bit (0x80) of row 1's first byte, and pixel 9 is the second bit (0x40) of
    // the following byte.
    EXPECT_EQ(mono.bits()[4], 0x80);
    EXPECT_EQ(mono.bits()[5], 0x40);

    TNkDIB nibbles(3, 1, 4);
    nibbles.setPixel(0, 0, 0xA);
    nibbles.setPixel(2, 0, 0x5);
    // Even pixels take the high nibble: pixel 0 gives 0xA0 in byte 0 and pixel 2 gives 0x50 in
    // byte 1.
    EXPECT_EQ(nibbles.bits()[0], 0xA0);
    EXPECT_EQ(nibbles.bits()[1], 0x50);

    TNkDIB rgb(2, 1, 24);
    rgb.setPixel(1, 0, 0x00332211);  // red 0x11, green 0x22, blue 0x33
    // Pixel 1 takes bytes 3 to 5 in blue, green, red order, and the 6 used bytes are padded to 8.
    const std::vector<std::uint8_t> expected = {0, 0, 0, 0x33, 0x22, 0x11, 0, 0};
    EXPECT_EQ(rgb.bits(), expected);
}

TEST(NkDibTest, ColorAtGoesThroughThePalette)
{
    TNkDIB image(4, 1, 4);
    // Three entries are accepted for a 4-bit image, fewer than its 16 slots.
    image.setPalette({0x000000FF, 0x0000FF00, 0x00123456});
    const std::uint32_t indices[] = {2, 0, 1, 9};  // 9 is beyond the palette
    for (int x = 0; x < 4; ++x)
        image.setPixel(x, 0, indices[x]);
    EXPECT_EQ(image.colorAt(0, 0), 0x00123456u);
    EXPECT_EQ(image.colorAt(1, 0), 0x000000FFu);
    EXPECT_EQ(image.colorAt(2, 0), 0x0000FF00u);
    // An index beyond the palette reads as colour 0.
    EXPECT_EQ(image.colorAt(3, 0), 0u);

    TNkDIB rgb(1, 1, 24);
    rgb.setPixel(0, 0, 0x00ABCDEF);
    EXPECT_EQ(rgb.colorAt(0, 0), 0x00ABCDEFu);
}

TEST(NkDibTest, ToFullColorExpandsThePalette)
{
    TNkDIB image(3, 2, 8);
    image.setPalette({0x00102030, 0x00FFFFFF});
    // Set so the test can check that toFullColor drops the flag.
    image.setRleSource(true);
    // Index 7 is beyond the 2-entry palette, so it expands to 0.
    const std::uint32_t indices[2][3] = {{1, 0, 1}, {0, 7, 1}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, indices[y][x]);

    const TNkDIB full = image.toFullColor();
    ASSERT_EQ(full.bitCount(), 24);
    ASSERT_EQ(full.width(), 3);
    ASSERT_EQ(full.height(), 2);
    EXPECT_TRUE(full.palette().empty());
    EXPECT_FALSE(full.rleSource());
    const std::uint32_t expected[2][3] = {{0x00FFFFFF, 0x00102030, 0x00FFFFFF},
                                          {0x00102030, 0, 0x00FFFFFF}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(full.pixel(x, y), expected[y][x]) << x << "," << y;
}

TEST(NkDibTest, PixelFormatDependsOnDepthAndRleSource)
{
    struct Case { int bitCount; bool rle; TNkDIB::PixelFormat format; };
    // Only 4 and 8 bits have RLE formats. At 1 and 24 bits the flag does not change the format.
    const Case cases[] = {
        {1, false, TNkDIB::nkPf1bit},     {1, true, TNkDIB::nkPf1bit},
        {4, false, TNkDIB::nkPf4bit},     {4, true, TNkDIB::nkPf4bitRLE},
        {8, false, TNkDIB::nkPf8bit},     {8, true, TNkDIB::nkPf8bitRLE},
        {24, false, TNkDIB::nkPf24bit},   {24, true, TNkDIB::nkPf24bit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bitCount) + (c.rle ? " rle" : ""));
        TNkDIB image(2, 2, c.bitCount);
        image.setRleSource(c.rle);
        EXPECT_EQ(image.pixelFormat(), c.format);
    }
}

TEST(NkDibTest, SetPaletteChecksSizeAndClearsTopByte)
{
    TNkDIB mono(1, 1, 1);
    // Three entries exceed the 2 that one bit can index.
    EXPECT_THROW(mono.setPalette({1, 2, 3}), std::invalid_argument);
    // The top byte of each entry is cleared: 0xFF123456 is stored as 0x00123456.
    mono.setPalette({0xFF123456, 0x00FFFFFF});
    EXPECT_EQ(mono.palette(), (std::vector<std::uint32_t>{0x00123456, 0x00FFFFFF}));

    TNkDIB rgb(1, 1, 24);
    // A 24-bit image takes no palette, not even one entry.
    EXPECT_THROW(rgb.setPalette({0}), std::invalid_argument);
    TNkDIB eight(1, 1, 8);
    EXPECT_NO_THROW(eight.setPalette(std::vector<std::uint32_t>(256, 1)));
    EXPECT_THROW(eight.setPalette(std::vector<std::uint32_t>(257, 1)), std::invalid_argument);
}

TEST(NkDibTest, CopiesAreIndependentAndCompareByValue)
{
    TNkDIB original(3, 2, 4);
    original.setPalette({0x00FF0000, 0x0000FF00});
    original.setPixel(2, 1, 1);

    // A copy owns its own pixels: writing to it leaves the original unchanged.
    TNkDIB copy = original;
    EXPECT_EQ(copy, original);
    copy.setPixel(0, 0, 1);
    EXPECT_EQ(original.pixel(0, 0), 0u);
    EXPECT_NE(copy, original);

    TNkDIB assigned;
    assigned = original;
    EXPECT_EQ(assigned, original);
    // A change in a single palette entry makes the images unequal.
    assigned.setPalette({0x00FF0000, 0x0000FF01});
    EXPECT_NE(assigned, original);
    assigned = original;
    // The RLE flag is part of equality.
    assigned.setRleSource(true);
    EXPECT_NE(assigned, original);
    EXPECT_NE(TNkDIB(3, 2, 4), TNkDIB(3, 2, 8));
    // 3 x 2 and 2 x 3 have the same pixel count but still compare unequal, as do the two depths
    // above.
    EXPECT_NE(TNkDIB(3, 2, 4), TNkDIB(2, 3, 4));
}

} // namespace
