// SPDX-License-Identifier: MIT
// The six built-in resamplers: exact cases, rounding, the transparent
// colour, progress and stop.

#include "ops/resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

using common::TNkDIB;
using ops::makeResize;
using ops::TLmSResize;

namespace {

// Defaulted equality lets whole output vectors be compared in one EXPECT_EQ.
struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Builds a 24-bit image from row-major pixels, packing red into the low byte, green into the next
// and blue into the third before calling setPixel.
TNkDIB makeImage(int width, int height, const std::vector<Rgb>& pixels)
{
    TNkDIB image(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb& p = pixels[std::size_t(y) * width + x];
            image.setPixel(x, y, std::uint32_t(p.r) | (std::uint32_t(p.g) << 8) | (std::uint32_t(p.b) << 16));
        }
    return image;
}

// Zips the resizer's three separate output planes into one vector of pixels, index by index.
std::vector<Rgb> outputOf(const TLmSResize& r)
{
    std::vector<Rgb> out;
    for (std::size_t i = 0; i < r.OutputRed().size(); ++i)
        out.push_back({r.OutputRed()[i], r.OutputGreen()[i], r.OutputBlue()[i]});
    return out;
}

// Runs a method with no progress callback. makeResize takes height before width, so the order is
// swapped here.
std::vector<Rgb> resize(int method, const TNkDIB& image, int width, int height, bool transparent = false,
                        std::uint32_t colour = 0)
{
    std::optional<ops::Rgb> kept;
    if (transparent)  // colour is 0x00RRGGBB
        kept = ops::Rgb{std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), std::uint8_t(colour)};
    const auto r = makeResize(ops::ResampleMethod(method), image, kept, nullptr, height, width);
    return outputOf(*r);
}

std::vector<Rgb> gray(const std::vector<int>& values)
{
    std::vector<Rgb> out;
    for (int v : values)
        out.push_back({v, v, v});
    return out;
}

// 4 x 3, every pixel different in every plane.
const std::vector<Rgb> kPattern = {
    {0, 255, 17},  {200, 3, 90},  {45, 128, 250}, {255, 0, 1},
    {12, 77, 199}, {99, 99, 98},  {7, 240, 33},   {180, 60, 120},
    {250, 5, 130}, {64, 192, 32}, {1, 2, 3},      {128, 127, 126},
};

} // namespace

// A flat image must come out exactly flat from every method, on upscales and downscales, with and
// without a transparent key.
TEST(ResizeMethods, ConstantImagesSurviveEveryMethod)
{
    const Rgb colour{200, 100, 7};
    const int sizes[][4] = {{5, 4, 3, 7}, {5, 4, 13, 2}, {1, 1, 4, 3}, {2, 2, 1, 1}, {3, 5, 3, 5}};
    for (int method : {0, 1, 2, 3, 4, 5}) {
        for (bool transparent : {false, true}) {
            for (const auto& s : sizes) {
                SCOPED_TRACE(testing::Message() << "method " << method << " transparent " << transparent << " "
                                                << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3]);
                const TNkDIB image = makeImage(s[0], s[1], std::vector<Rgb>(std::size_t(s[0] * s[1]), colour));
                // 0x010203 is a key no pixel has, so the transparent path must leave an image
                // without the key untouched.
                const auto out = resize(method, image, s[2], s[3], transparent, 0x010203);
                EXPECT_EQ(out, std::vector<Rgb>(std::size_t(s[2] * s[3]), colour));
            }
        }
    }
}

TEST(ResizeMethods, SameSizeGivesTheSourceBack)
{
    // Every plane of the pattern differs between pixels, so any mixing at the same size would
    // show.
    const TNkDIB image = makeImage(4, 3, kPattern);
    for (int method : {0, 1, 2, 3, 5}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(resize(method, image, 4, 3), kPattern);
    }
}

TEST(ResizeMethods, NearestPicksSourcePixelsOnIntegerScales)
{
    const TNkDIB image = makeImage(4, 3, kPattern);
    struct Case {
        int width, height;
        int fx, fy; // output (x, y) reads source (x / fx, y / fy)
    };
    // For 8x9 from 4x3, fx is 2 and fy is 3, so output (5,7) must equal source (2,2).
    for (const Case& c : {Case{8, 9, 2, 3}, Case{12, 3, 3, 1}, Case{4, 6, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const auto out = resize(0, image, c.width, c.height);
        ASSERT_EQ(out.size(), std::size_t(c.width * c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(out[std::size_t(y * c.width + x)], kPattern[std::size_t((y / c.fy) * 4 + x / c.fx)])
                    << x << "," << y;
    }
    // Halving reads the second pixel of each pair: trunc((x + 0.5) * 2).
    EXPECT_EQ(resize(0, image, 2, 3), (std::vector<Rgb>{kPattern[1], kPattern[3], kPattern[5], kPattern[7],
                                                       kPattern[9], kPattern[11]}));
}

// A one-pixel-wide column widened to 5 must repeat each row's pixel; no row may bleed into
// another.
TEST(ResizeMethods, OnePixelWideUpscaleRepeatsThePixel)
{
    const std::vector<Rgb> column = {{10, 20, 30}, {250, 128, 0}, {3, 200, 77}};
    const TNkDIB image = makeImage(1, 3, column);
    for (int method : {0, 1, 2, 5}) {
        SCOPED_TRACE(method);
        const auto out = resize(method, image, 5, 3);
        std::vector<Rgb> expected;
        for (const Rgb& p : column)
            expected.insert(expected.end(), 5, p);
        EXPECT_EQ(out, expected);
    }
}

// Worked: bilinear {0,90,30} to 2 samples at source x 0.25 and 1.75, giving 22.5 rounded to 23 and
// 22.5+22.5=45; area to 2 covers 1.5 sources each, giving (0+45)/1.5=30 and (45+30)/1.5=50; the
// spline line {0,10} gives 2.5, 7.5 and 12.5, which round to 2, 8 and 12.
TEST(ResizeMethods, RoundingOnSmallRows)
{
    struct Case {
        const char* name;
        int method;
        std::vector<int> source;
        int width;
        std::vector<int> expected;
    };
    const Case cases[] = {
        // Bilinear and area average round halves away from zero.
        {"bilinear 0.5", 1, {0, 1}, 1, {1}},
        {"bilinear 2.5", 1, {2, 3}, 1, {3}},
        {"bilinear quarter weights", 1, {0, 90, 30}, 2, {23, 45}},
        {"area 2.5", 3, {2, 3}, 1, {3}},
        {"area thirds", 3, {0, 90, 30}, 2, {30, 50}},
        {"integral bilinear", 4, {0, 90, 30}, 2, {30, 50}},
        {"integral bilinear upscale", 4, {0, 200}, 4, {0, 50, 150, 200}},
        // Two knots: a straight line; halves go to even, then clamp.
        {"spline halves to even", 5, {0, 10}, 4, {0, 2, 8, 12}},
        {"spline line", 5, {0, 100}, 4, {0, 25, 75, 125}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a single-row grey image, so only the horizontal direction is exercised.
        const TNkDIB image = makeImage(int(c.source.size()), 1, gray(c.source));
        EXPECT_EQ(resize(c.method, image, c.width, 1), gray(c.expected));
    }
}

TEST(ResizeMethods, BicubicOvershootIsClampedAtEachEdge)
{
    const TNkDIB image = makeImage(4, 1, gray({0, 0, 255, 255}));
    // Outputs 2 and 5 sit on each side of the step, where the cubic weights overshoot below 0 and
    // above 255.
    const auto out = resize(2, image, 8, 1);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[2], (Rgb{0, 0, 0}));       // weighted sum -35.86
    EXPECT_EQ(out[5], (Rgb{255, 255, 255})); // weighted sum 290.86
}

TEST(ResizeMethods, IntegralBilinearDarkensLargeUpscales)
{
    // The footprint is 0.000001 short of sx on each axis.
    const TNkDIB image = makeImage(10, 1, std::vector<Rgb>(10, Rgb{255, 255, 255}));
    // 32767 is the widest target tested. Every sampled output of an all-white row comes out one
    // level low, checked at every 4093rd pixel.
    const auto out = resize(4, image, 32767, 1);
    ASSERT_EQ(out.size(), 32767u);
    for (std::size_t i = 0; i < out.size(); i += 4093)
        EXPECT_EQ(out[i], (Rgb{254, 254, 254})) << i;
}

// makeResize throws invalid_argument for the Lanczos3Ex and Lanczos16 methods, and for an empty
// default-constructed image with methods 0 to 5.
TEST(ResizeMethods, RefusesEmptySourcesAndTheEnginesMethods)
{
    const TNkDIB image(2, 2, 24);
    for (auto method : {ops::ResampleMethod::Lanczos3Ex, ops::ResampleMethod::Lanczos16})
        EXPECT_THROW(makeResize(method, image, std::nullopt, nullptr, 2, 2), std::invalid_argument);
    for (int method : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(method);
        EXPECT_THROW(makeResize(ops::ResampleMethod(method), TNkDIB(), std::nullopt, nullptr, 2, 2),
                     std::invalid_argument);
    }
}

// The key colour wins only when its weight is strictly above half. At exactly half it is dropped,
// and the other pixels are averaged without it.
TEST(ResizeTransparent, ColourWinsOnlyAboveHalfTheWeight)
{
    const Rgb key{0x10, 0x20, 0x30};
    const std::uint32_t keyValue = 0x102030; // 0x00RRGGBB
    const Rgb a{200, 100, 50}, b{40, 80, 120};
    const Rgb nearKey{0x10, 0x20, 0x31}; // one byte off: an ordinary pixel
    struct Case {
        const char* name;
        int method;
        std::vector<Rgb> source;
        int width;
        std::vector<Rgb> expected;
    };
    // Worked: "area one third" leaves a and b, averaged to (120, 90, 85); "bilinear above half"
    // ends with 0.25 a + 0.75 b = (80, 85, 102.5), with 102.5 rounded to 103; with nearKey, which
    // is not the key, blue is (49+50)/2 = 49.5, rounded to 50.
    const Case cases[] = {
        // Weights 0.5 / 0.5: averaged over the other pixel.
        {"bilinear exactly half", 1, {key, a}, 1, {a}},
        // Weights 0.75 / 0.25.
        {"bilinear above half", 1, {key, a, b}, 2, {key, {80, 85, 103}}},
        {"bilinear below half", 1, {a, key, b}, 2, {a, b}},
        {"bilinear near key is not key", 1, {nearKey, a}, 1, {{108, 66, 50}}},
        {"area exactly half", 3, {key, a}, 1, {a}},
        {"area two thirds", 3, {key, key, a}, 1, {key}},
        {"area one third", 3, {key, a, b}, 1, {{120, 90, 85}}},
        {"bicubic same size keeps key", 2, {key, a, b}, 3, {key, a, b}},
        {"bicubic halving", 2, {key, key, a, b}, 2, {key, {129, 91, 81}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TNkDIB image = makeImage(int(c.source.size()), 1, c.source);
        EXPECT_EQ(resize(c.method, image, c.width, 1, true, keyValue), c.expected);
    }
}

// The callback returns -1 from its stopAtCall-th call onward. Whichever call that is, the resizer
// must report Stopped and leave all three planes empty.
TEST(ResizeStop, StopFromTheCallbackEmptiesTheOutput)
{
    const TNkDIB image = makeImage(4, 3, kPattern);
    for (int method : {0, 1, 2, 3, 4, 5}) {
        // Stop at the first, a middle and the last chance to stop.
        for (int stopAtCall : {2, 4, 7}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " call " << stopAtCall);
            int calls = 0;
            // A negative return asks for a stop; 0 lets the work go on.
            auto progress = [&](int) { return ++calls >= stopAtCall ? -1 : 0; };
            const auto r = makeResize(ops::ResampleMethod(method), image, std::nullopt, progress, 5, 6);
            EXPECT_TRUE(r->Stopped());
            EXPECT_TRUE(r->OutputRed().empty());
            EXPECT_TRUE(r->OutputGreen().empty());
            EXPECT_TRUE(r->OutputBlue().empty());
        }
    }
}

// The first report is 0 and values never fall. The last report lies between 90 and 100 (80 and 100
// for method 4), and method 5 ends at exactly 100.
TEST(ResizeStop, ProgressRisesFromZeroAndNeverPassesHundred)
{
    const TNkDIB image = makeImage(4, 3, kPattern);
    for (int method : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(method);
        std::vector<int> seen;
        auto progress = [&](int percent) {
            seen.push_back(percent);
            return 0;
        };
        const auto r = makeResize(ops::ResampleMethod(method), image, std::nullopt, progress, 5, 6);
        EXPECT_FALSE(r->Stopped());
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen.front(), 0);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_LE(seen.back(), 100);
        EXPECT_GE(seen.back(), method == 4 ? 80 : 90);
        if (method == 5) {
            EXPECT_EQ(seen.back(), 100);
        }
    }
}
