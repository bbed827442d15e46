// SPDX-License-Identifier: MIT
// The resize command's work outside the window: path choice, quarter turns,
// the rotation canvas and the Lanczos tables.

#include "ops/resize_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using common::TNkDIB;
using ops::ResizeOptions;
using ops::ResizePath;
using ops::ResampleMethod;

namespace {

// 3 x 2 with a distinct grey level in each pixel: value = 10 * (y * 3 + x) + 10.
TNkDIB numbered(int width = 3, int height = 2)
{
    TNkDIB image(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = std::uint32_t(10 * (y * width + x) + 10);
            // The same level goes into all three bytes, so a grey pixel can be read back from one
            // channel.
            image.setPixel(x, y, v | (v << 8) | (v << 16));
        }
    return image;
}

// Reading only the low byte is enough because every channel holds the same level.
int level(const TNkDIB& image, int x, int y)
{
    return int(image.colorAt(x, y) & 0xFF);
}

// Options that resample to the image's own size with the given method, Lanczos3Ex2 by default;
// rotation keeps its default.
ResizeOptions sameSize(const TNkDIB& image, ResampleMethod method = ResampleMethod::Lanczos3Ex2)
{
    ResizeOptions o;
    o.resize.method = method;
    o.resize.targetWidth = image.width();
    o.resize.targetHeight = image.height();
    return o;
}

} // namespace

// With source rows 10 20 30 / 40 50 60, a clockwise turn reads the left column from bottom to top
// first, giving 40 10. The cases show left 270 acting as right 90, -90 right as 90 left, and 540
// as 180. A 45-degree request, not a multiple of 90, returns the image unchanged.
TEST(TurnRightAngleTest, QuarterAndHalfTurnsMoveEveryPixel)
{
    const TNkDIB src = numbered();  // 10 20 30 / 40 50 60
    struct Case {
        int degrees;
        bool right;
        int width, height;
        std::vector<int> levels;  // row by row
    };
    const std::vector<Case> cases = {
        {90, true, 2, 3, {40, 10, 50, 20, 60, 30}},     // clockwise
        {270, false, 2, 3, {40, 10, 50, 20, 60, 30}},   // left 270 = right 90
        {90, false, 2, 3, {30, 60, 20, 50, 10, 40}},    // counter-clockwise
        {-90, true, 2, 3, {30, 60, 20, 50, 10, 40}},
        {180, true, 3, 2, {60, 50, 40, 30, 20, 10}},
        {540, false, 3, 2, {60, 50, 40, 30, 20, 10}},
        {360, true, 3, 2, {10, 20, 30, 40, 50, 60}},
        {45, true, 3, 2, {10, 20, 30, 40, 50, 60}},     // not a quarter: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.degrees) + (c.right ? " right" : " left"));
        const TNkDIB out = ops::TurnRightAngle(src, c.degrees, c.right);
        ASSERT_EQ(out.width(), c.width);
        ASSERT_EQ(out.height(), c.height);
        EXPECT_EQ(out.bitCount(), 24);
        std::vector<int> levels;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                levels.push_back(level(out, x, y));
        EXPECT_EQ(levels, c.levels);
    }
}

TEST(RotatedCanvasTest, CanvasHoldsTheTurnedRectangle)
{
    const double deg = std::numbers::pi / 180;
    // At 30 degrees, 100 cos + 50 sin is about 111.6 and 100 sin + 50 cos is about 93.3, reported
    // as 112 by 94; a negative angle gives the same size.
    EXPECT_EQ(ops::RotatedCanvasSize(100, 50, 30 * deg), std::make_pair(112, 94));
    EXPECT_EQ(ops::RotatedCanvasSize(100, 50, -30 * deg), std::make_pair(112, 94));
    EXPECT_EQ(ops::RotatedCanvasSize(100, 50, 0), std::make_pair(100, 50));
    EXPECT_EQ(ops::RotatedCanvasSize(100, 50, 45 * deg), std::make_pair(108, 108));
}

// With rotation off the path is Resample. A multiple of 90 at the source size goes to TurnOnly, a
// quarter turn with a size change goes to Resample, and an angle with a fraction goes to
// FreeRotation.
TEST(ResizePathTest, RotationAndSizeChooseThePath)
{
    const TNkDIB src = numbered();
    struct Case {
        bool rotate;
        long double angle;
        int width;
        ResizePath path;
    };
    const std::vector<Case> cases = {
        {false, 30, 3, ResizePath::Resample},
        {true, 90, 3, ResizePath::TurnOnly},
        {true, 0, 3, ResizePath::TurnOnly},
        {true, 90, 6, ResizePath::Resample},        // resample, then the quarter turn
        {true, 90.5L, 3, ResizePath::FreeRotation}, // a fraction always goes to the engine
        {true, 26.6L, 3, ResizePath::FreeRotation},
        {true, 180, 3, ResizePath::TurnOnly},
    };
    for (const Case& c : cases) {
        ResizeOptions o = sameSize(src);
        o.rotate = c.rotate;
        o.angle = c.angle;
        o.resize.targetWidth = c.width;
        EXPECT_EQ(ops::ChooseResizePath(o, src.width(), src.height()), c.path) << double(c.angle);
    }
}

// A bicubic halving to 4x3 and a 180-degree turn must equal the plain halving mirrored on both
// axes, with (x,y) taken from (3-x,2-y).
TEST(ResizeDocumentImageTest, HalfTurnAfterABicubicHalvingIsTheHalvedImageUpsideDown)
{
    TNkDIB src(8, 6, 24);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::uint32_t v = std::uint32_t(x * 30 + y * 5);
            // Each plane gets a different function of v (red v, green 255-v, blue v/2), so a
            // swapped channel would show. The largest v is 7*30+6*5 = 240, which fits a byte.
            src.setPixel(x, y, v | ((255 - v) << 8) | ((v / 2) << 16));
        }
    ResizeOptions o;
    o.resize = {ResampleMethod::Bicubic, 4, 3, std::nullopt};
    const std::optional<TNkDIB> halved = ops::ResizeDocumentImage(src, o, nullptr);
    o.rotate = true;
    o.angle = 180;
    const std::optional<TNkDIB> turned = ops::ResizeDocumentImage(src, o, nullptr);
    ASSERT_TRUE(halved && turned);
    ASSERT_EQ(turned->width(), 4);
    ASSERT_EQ(turned->height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(turned->colorAt(x, y), halved->colorAt(3 - x, 2 - y));
}

// With a callback that always asks for a stop, bilinear resampling to 20 wide gives no image,
// while a 90-degree turn at the source size still returns the 30-wide result.
TEST(ResizeDocumentImageTest, StopDuringResamplingGivesNothingButATurnIgnoresIt)
{
    const TNkDIB src = numbered(40, 30);
    auto stop = [](std::int32_t) -> std::int32_t { return -1; };
    ResizeOptions o = sameSize(src, ResampleMethod::Bilinear);
    o.resize.targetWidth = 20;
    EXPECT_FALSE(ops::ResizeDocumentImage(src, o, stop));
    o = sameSize(src, ResampleMethod::Bilinear);
    o.rotate = true;
    o.angle = 90;
    const std::optional<TNkDIB> turned = ops::ResizeDocumentImage(src, o, stop);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width(), 30);
}

// A constant picture resamples to itself in premultiplied form, so each
// colour comes back as premultiplying to the nearest 8-bit level and
// dividing back to the nearest gives: opaque exactly, clear as 0. Alpha
// stays exact, and a stop gives nothing.
TEST(ResampleRgbaTest, EvenTranslucencySurvivesEveryMethodRoundedToNearest)
{
    // Expected value per channel: premultiply and round, then divide back, round and cap at 255;
    // zero alpha gives 0. For example, green 128 at alpha 37 gives 18.57, rounded to 19, then
    // 19*255/37 = 130.95, rounded to 131.
    const auto roundTrip = [](unsigned sample, unsigned alpha) {
        if (alpha == 0)
            return 0L;
        const long premultiplied = std::lround(sample * alpha / 255.0);
        return std::min(255L, std::lround(premultiplied * 255.0 / alpha));
    };
    // All ten method numbers, 0 to 9, go through ResampleRgbaByMethod.
    for (int method = 0; method < 10; ++method)
        for (const std::uint32_t colour : {0x2080F0u, 0x9A7F10u, 0xFF0001u})
            for (const unsigned alpha : {255u, 254u, 128u, 37u, 3u, 0u}) {
                SCOPED_TRACE(testing::Message() << "method " << method << ", colour " << std::hex << colour
                                                << std::dec << ", alpha " << alpha);
                common::RgbaImage image;
                image.width = 9;
                image.height = 7;
                // Alpha goes in the top byte; the expectations below read red from the low byte
                // and blue from bits 16 to 23.
                image.pixels.assign(63, colour | alpha << 24);
                const ops::ColourPlanes planes =
                    ops::ResampleRgbaByMethod(image, ops::ResizeRequest{ResampleMethod(method), 5, 11, std::nullopt}, nullptr);
                // 5 times 11 gives 55 output pixels, whatever the 9x7 source holds.
                ASSERT_EQ(planes.alpha.size(), 55u);
                ASSERT_EQ(planes.red.size(), 55u);
                for (std::size_t i = 0; i < 55; ++i) {
                    ASSERT_EQ(planes.alpha[i], alpha) << i;
                    ASSERT_EQ(planes.red[i], roundTrip(colour & 0xFF, alpha)) << i;
                    ASSERT_EQ(planes.green[i], roundTrip(colour >> 8 & 0xFF, alpha)) << i;
                    ASSERT_EQ(planes.blue[i], roundTrip(colour >> 16, alpha)) << i;
                }
            }
    auto stop = [](std::int32_t) -> std::int32_t { return -1; };
    common::RgbaImage image;
    image.width = 40;
    image.height = 30;
    image.pixels.assign(1200, 0x80123456u);
    // Stopping during a 40x30 to 20x30 bilinear resize leaves the result empty.
    EXPECT_TRUE(ops::ResampleRgbaByMethod(image, ops::ResizeRequest{ResampleMethod::Bilinear, 20, 30, std::nullopt}, stop).empty());
}
