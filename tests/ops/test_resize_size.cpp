// SPDX-License-Identifier: MIT
// The resize target-size rule of the dialog and VELA_ARC: units, halves to
// even, the 1..32767 range and a side that follows the other.

#include "ops/resize_size.h"

#include <gtest/gtest.h>

namespace {

using ops::ResizeSide;

TEST(ResizeSizeTest, TargetSizesByUnitRoundingAndRange)
{
    struct Case {
        ResizeSide width, height;
        int sourceWidth, sourceHeight;
        int expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {{640, 0}, {480, 0}, 800, 600, 640, 480},            // pixels as given
        {{50, 1}, {25, 1}, 801, 600, 400, 150},              // 400.5 -> 400 (even)
        {{50, 1}, {50, 1}, 803, 5, 402, 2},                  // 401.5 -> 402, 2.5 -> 2
        {{500, 2}, {1500, 2}, 101, 3, 50, 4},                // 50.5 -> 50, 4.5 -> 4
        {{0, 0}, {300, 0}, 800, 600, 400, 300},              // width follows the height
        {{200, 0}, {0, 0}, 800, 600, 200, 150},              // height follows the width
        {{0, 1}, {10, 1}, 1000, 3, 333, 1},                  // 0.3 -> 1, then 333.3 -> 333
        {{0.2L, 0}, {99999, 0}, 10, 10, 1, 32767},           // below 1 and above 32767 are clamped
        {{100, 1}, {0, 2}, 40000, 40000, 32767, 32767},      // a followed side is clamped too
        {{1, 7}, {2, -1}, 10, 10, 1, 2},                     // unknown units count as pixels
    };
    for (const Case& c : cases) {
        const auto [w, h] = ops::ResizeTargetSize(c.width, c.height, c.sourceWidth, c.sourceHeight);
        EXPECT_EQ(w, c.expectedWidth) << double(c.width.value) << " unit " << c.width.unit;
        EXPECT_EQ(h, c.expectedHeight) << double(c.height.value) << " unit " << c.height.unit;
    }
}

TEST(ResizeSizeTest, ShownValuesAndFollowingSides)
{
    EXPECT_EQ(ops::ResizeSideFromPixels(399, 1, 800), 49);   // whole percent, cut toward zero
    EXPECT_EQ(ops::ResizeSideFromPixels(399, 2, 800), 498);  // per mille
    EXPECT_EQ(ops::ResizeSideFromPixels(399, 0, 800), 399);
    EXPECT_EQ(ops::ResizeFollowingSide(5, 2.0L, true), 2);   // 2.5 -> 2
    EXPECT_EQ(ops::ResizeFollowingSide(7, 2.0L, true), 4);   // 3.5 -> 4
    EXPECT_EQ(ops::ResizeFollowingSide(3, 0.5L, false), 2);  // 1.5 -> 2
    EXPECT_EQ(ops::ResizeFollowingSide(40000, 1.0L, false), 32767);
}

} // namespace
