// SPDX-License-Identifier: MIT
// CopyArea: exact copies of a rectangle for every bit count, packed rows cut
// at any pixel, the palette kept, and nothing read outside the image.

#include "mosk/documents/copy_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using common::TNkDIB;
using mosk::SelectionRect;

// Every pixel different from its neighbours within the bit count.
TNkDIB patterned(int w, int h, int bits)
{
    // Palette images get all 2^bits entries. Each pixel value mixes x and y by multiplication,
    // then is shifted and masked to the bit count, so neighbouring pixels rarely match.
    TNkDIB image(w, h, bits);
    if (bits != 24) {
        std::vector<std::uint32_t> palette;
        for (std::uint32_t i = 0; i < (1u << bits); ++i)
            palette.push_back(0x010203u * i ^ 0x00A05000u);
        image.setPalette(palette);
    }
    // The mask keeps values in range: 1 for 1 bit, 15 for 4, 255 for 8, 0xFFFFFF for 24.
    const std::uint32_t mask = bits == 24 ? 0xFFFFFFu : (1u << bits) - 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, (std::uint32_t(x) * 2654435761u + std::uint32_t(y) * 40503u) >> 3 & mask);
    return image;
}

// Built pixel by pixel, so its row padding is zero.
TNkDIB expectedArea(const TNkDIB& source, int left, int top, int right, int bottom)
{
    // The edges are inclusive. The palette is copied so the comparison below depends only on
    // pixels and padding.
    TNkDIB out(right - left + 1, bottom - top + 1, source.bitCount());
    out.setPalette(source.palette());
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            out.setPixel(x - left, y - top, source.pixel(x, y));
    return out;
}

// Width 37 makes 1- and 4-bit rows end inside a byte. Lefts of 3, 5 and 7 start copies mid-byte,
// and column 36 is the last one. The expected image is built from ordered corners, so "corners
// swapped" must match the ordered copy.
TEST(CopyAreaTest, CopiesEveryBitCountExactly)
{
    struct Rect {
        const char* what;
        SelectionRect area;
    };
    const Rect rects[] = {
        {"whole", {0, 0, 36, 8}},
        {"odd left", {3, 1, 20, 5}},
        {"odd left, odd width", {5, 2, 15, 2}},
        {"left 7, one byte", {7, 0, 14, 3}},
        {"to the right edge", {9, 4, 36, 8}},
        {"one pixel", {17, 6, 17, 6}},
        {"corners swapped", {20, 5, 3, 1}},
    };
    for (int bits : {1, 4, 8, 24}) {
        const TNkDIB source = patterned(37, 9, bits);
        for (const Rect& r : rects) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + r.what);
            const TNkDIB out = mosk::CopyArea(source, r.area);
            const TNkDIB expected =
                expectedArea(source, std::min(r.area.left, r.area.right), std::min(r.area.top, r.area.bottom),
                             std::max(r.area.left, r.area.right), std::max(r.area.top, r.area.bottom));
            EXPECT_EQ(out.bitCount(), bits);
            EXPECT_EQ(out.palette(), source.palette());
            // `==` here compares row padding as well as pixels, so stray bits after a cut row make
            // it fail.
            EXPECT_TRUE(out == expected) << "pixels or row padding differ";
        }
    }
}

// In 4-bit rows two pixels share a byte, high nibble first. Columns 1 to 5 of row 0 (2, 3, 4, 5,
// 6) pack to bytes 0x23, 0x45 and 0x60, which leaves the last low nibble zero.
TEST(CopyAreaTest, FourBitsFromAnOddLeftKeepPaletteAndIndices)
{
    TNkDIB source(7, 2, 4);
    std::vector<std::uint32_t> palette;
    for (std::uint32_t i = 0; i < 16; ++i)
        palette.push_back(i * 0x0F0F0Fu);
    source.setPalette(palette);
    const std::uint32_t rows[2][7] = {{1, 2, 3, 4, 5, 6, 7}, {15, 14, 13, 12, 11, 10, 9}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 7; ++x)
            source.setPixel(x, y, rows[y][x]);

    const TNkDIB out = mosk::CopyArea(source, {1, 0, 5, 1});
    ASSERT_EQ(out.width(), 5);
    ASSERT_EQ(out.height(), 2);
    EXPECT_EQ(out.bitCount(), 4);
    EXPECT_EQ(out.palette(), palette);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(out.pixel(x, y), rows[y][x + 1]) << x << ", " << y;
    EXPECT_EQ(out.scanLine(0)[2], 0x60) << "the nibble after the last pixel is clear";
}

// A three-entry palette on an 8-bit image is kept at three entries, not padded to 256.
TEST(CopyAreaTest, KeepsAShortPalette)
{
    TNkDIB source = patterned(5, 5, 8);
    source.setPalette({0x0000FF, 0x00FF00, 0xFF0000});
    EXPECT_EQ(mosk::CopyArea(source, {1, 1, 2, 2}).palette(), source.palette());
}

// The 10 x 6 source clips {6, 3, 40, 90} to columns 6..9 and rows 3..5, giving 4 x 3. It clips
// {-5, -2, 2, 1} to 0..2 by 0..1, giving 3 x 2. A rectangle starting at column 12 yields an empty
// image that still keeps the bit count and palette.
TEST(CopyAreaTest, LeavesOutWhatLiesOutsideTheImage)
{
    const TNkDIB source = patterned(10, 6, 4);
    struct Case {
        const char* what;
        SelectionRect area;
        int width, height;  // 0 x 0: nothing left
        int left, top;
    };
    const Case cases[] = {
        {"past the right and bottom", {6, 3, 40, 90}, 4, 3, 6, 3},
        {"before the left and top", {-5, -2, 2, 1}, 3, 2, 0, 0},
        {"entirely outside", {12, 0, 20, 5}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TNkDIB out = mosk::CopyArea(source, c.area);
        ASSERT_EQ(out.width(), c.width);
        ASSERT_EQ(out.height(), c.height);
        EXPECT_EQ(out.bitCount(), 4);
        EXPECT_EQ(out.palette(), source.palette());
        if (c.width > 0) {
            EXPECT_TRUE(out == expectedArea(source, c.left, c.top, c.left + c.width - 1, c.top + c.height - 1));
        }
    }
}

// The base name "/pictures/catq" gains a "t", and the image is the same inclusive area CopyArea
// would give.
TEST(CopyAreaTest, TrimmingNamesTheCopyWithATrailingT)
{
    const TNkDIB source = patterned(8, 8, 24);
    const mosk::TrimResult trimmed = mosk::trimSelection(source, {2, 3, 5, 7}, "/pictures/catq");
    EXPECT_EQ(trimmed.baseName, "/pictures/catqt");
    EXPECT_TRUE(trimmed.image == expectedArea(source, 2, 3, 5, 7));
}

} // namespace

// The plane is row-major, 4 wide. {1, 1, 3, 1} takes columns 1..3 of row 1. Swapped corners {3, 1,
// 1, 0} span columns 1..3 of rows 0..1. {2, -5, 9, 0} clips to columns 2..3 of row 0. Rectangles
// off the plane give an empty result, and so does an empty plane.
TEST(CopyAreaTest, AlphaOfTheSameAreaCornersEitherWayAndClipped)
{
    // A 4 x 2 plane: row 0 is 0 255 128 255, row 1 is 1 2 3 4.
    const std::vector<std::uint8_t> alpha{0, 255, 128, 255, 1, 2, 3, 4};
    EXPECT_EQ(mosk::CopyAlphaArea(alpha, 4, 2, {1, 1, 3, 1}), (std::vector<std::uint8_t>{2, 3, 4}));
    EXPECT_EQ(mosk::CopyAlphaArea(alpha, 4, 2, {3, 1, 1, 0}), (std::vector<std::uint8_t>{255, 128, 255, 2, 3, 4}));
    EXPECT_EQ(mosk::CopyAlphaArea(alpha, 4, 2, {2, -5, 9, 0}), (std::vector<std::uint8_t>{128, 255}));
    EXPECT_TRUE(mosk::CopyAlphaArea(alpha, 4, 2, {5, 0, 7, 1}).empty());
    EXPECT_TRUE(mosk::CopyAlphaArea({}, 4, 2, {0, 0, 1, 1}).empty());
}
