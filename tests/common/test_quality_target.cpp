// SPDX-License-Identifier: MIT
// The quality scale and the search for the fewest colours reaching a quality.

#include "common/image/quality_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using common::RgbaImage;
using common::TPNGObject;

constexpr int kStripes = 8;

// 64 x 16: eight vertical stripes of gray, 0, 4, ... 28, opaque.
RgbaImage stripes()
{
    RgbaImage picture{64, 16, {}};
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t level = std::uint32_t(x / 8) * 4;
            picture.pixels.push_back(0xFF000000u | level * 0x010101u);
        }
    return picture;
}

// The stripes with only the first n gray levels: stripe k shows level
// min(k, n - 1). Records how many colour counts were asked for.
TPNGObject reducedStripes(int n, std::vector<int>& asked)
{
    asked.push_back(n);
    TPNGObject png;
    EXPECT_TRUE(png.setHeader(64, 16, 8).ok());
    std::vector<std::uint32_t> colours;
    for (int k = 0; k < kStripes; ++k)
        colours.push_back(std::uint32_t(k) * 4 * 0x010101u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x)
            png.row(y)[x] = std::uint8_t(std::min(x / 8, n - 1));
    EXPECT_TRUE(png.setPaletteEntries(colours).ok());
    return png;
}

} // namespace

TEST(QualityTarget, RangesParseAsMinDashMax)
{
    struct Case {
        const char* text;
        bool valid;
        int min;
        int max;
    };
    const Case cases[] = {
        {"65-80", true, 65, 80}, {"0-100", true, 0, 100}, {"-90", true, 0, 90}, {"70-70", true, 70, 70},
        {"80-65", false, 0, 0},  {"0-101", false, 0, 0},  {"80", false, 0, 0},  {"a-90", false, 0, 0},
        {"10-", false, 0, 0},    {"", false, 0, 0},       {"1-2-3", false, 0, 0}, {"+5-9", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<common::QualityRange> range = common::ParseQualityRange(c.text);
        ASSERT_EQ(range.has_value(), c.valid);
        if (range) {
            EXPECT_EQ(range->min, c.min);
            EXPECT_EQ(range->max, c.max);
        }
    }
}

TEST(QualityTarget, ScaleFollowsTheBlurredErrorOverBothBackgrounds)
{
    const RgbaImage source = stripes();
    EXPECT_EQ(common::QualityFromPsnr(common::BlurredCompositedPsnr(source, source)), 100);

    // Every value 8 too high: the blur keeps a flat error as it is.
    RgbaImage brighter = source;
    for (std::uint32_t& p : brighter.pixels)
        p += 0x080808;
    const double psnr = common::BlurredCompositedPsnr(source, brighter);
    EXPECT_NEAR(psnr, 20 * std::log10(255.0 / 8), 1e-3);
    // 30.03 dB lies a fifth of the way from the 28 dB knot (0) to 33 dB (10).
    EXPECT_EQ(common::QualityFromPsnr(psnr), 4);
    struct Point {
        double psnr;
        int quality;
    };
    for (const Point& p : {Point{10, 0}, Point{28, 0}, Point{35.5, 31}, Point{42, 78}, Point{44, 84}, Point{51.9, 99},
                           Point{52, 100}, Point{99, 100}})
        EXPECT_EQ(common::QualityFromPsnr(p.psnr), p.quality) << p.psnr;
    for (double db = 20; db < 60; db += 0.25)
        EXPECT_LE(common::QualityFromPsnr(db), common::QualityFromPsnr(db + 0.25)) << db;

    // A checkerboard of +-16 is mostly blurred away; the same error as a
    // flat shift is not.
    const RgbaImage gray{16, 16, std::vector<std::uint32_t>(256, 0xFF808080u)};
    RgbaImage dithered = gray;
    RgbaImage shifted = gray;
    for (std::size_t i = 0; i < gray.pixels.size(); ++i) {
        dithered.pixels[i] = (i % 16 + i / 16) % 2 == 0 ? 0xFF909090u : 0xFF707070u;
        shifted.pixels[i] = 0xFF909090u;
    }
    EXPECT_GT(common::BlurredCompositedPsnr(gray, dithered), common::BlurredCompositedPsnr(gray, shifted) + 10);

    // Alpha counts: a picture made fully transparent differs from its
    // opaque source at least over one of the backgrounds.
    RgbaImage cleared = source;
    for (std::uint32_t& p : cleared.pixels)
        p &= 0x00FFFFFF;
    EXPECT_LT(common::QualityFromPsnr(common::BlurredCompositedPsnr(source, cleared)), 20);
    // The colour under a fully transparent pixel does not.
    RgbaImage clear = cleared;
    for (std::uint32_t& p : clear.pixels)
        p = 0x00123456;
    EXPECT_EQ(common::QualityFromPsnr(common::BlurredCompositedPsnr(cleared, clear)), 100);
}

TEST(QualityTarget, SearchFindsTheFewestColoursThatReachMax)
{
    const RgbaImage source = stripes();
    std::vector<int> asked;
    auto quantizeAt = [&](int n) -> common::Result<TPNGObject> { return reducedStripes(n, asked); };

    // Only all eight levels are exact; seven leave one stripe 4 off.
    const common::Result<common::QualityChoice> exact =
        common::ChooseColoursForQuality(source, 256, common::QualityRange{0, 100}, quantizeAt);
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->colours, kStripes);
    EXPECT_EQ(exact->quality, 100);
    EXPECT_TRUE(exact->reachesMin);
    EXPECT_LE(asked.size(), 10u) << "found by halving";

    // A low maximum is reached with fewer colours.
    asked.clear();
    const common::Result<common::QualityChoice> rough =
        common::ChooseColoursForQuality(source, 256, common::QualityRange{0, 30}, quantizeAt);
    ASSERT_TRUE(rough.ok());
    EXPECT_LT(rough->colours, kStripes);
    EXPECT_GE(rough->quality, 30);
    std::vector<int> fewer;
    EXPECT_LT(*common::PictureQuality(source, reducedStripes(rough->colours - 1, fewer)), 30);

    // Below max at the most colours allowed: that result, no search.
    asked.clear();
    const common::Result<common::QualityChoice> capped =
        common::ChooseColoursForQuality(source, 4, common::QualityRange{0, 100}, quantizeAt);
    ASSERT_TRUE(capped.ok());
    EXPECT_EQ(capped->colours, 4);
    EXPECT_EQ(asked, std::vector<int>{4});
    EXPECT_TRUE(capped->reachesMin);
    // ... which misses a minimum above its quality.
    const common::Result<common::QualityChoice> missed =
        common::ChooseColoursForQuality(source, 4, common::QualityRange{capped->quality + 1, 100}, quantizeAt);
    ASSERT_TRUE(missed.ok());
    EXPECT_FALSE(missed->reachesMin);

    // A failing reduction is passed on.
    auto failing = [](int) -> common::Result<TPNGObject> {
        return common::makeError(common::ErrorCode::InvalidArgument, "no");
    };
    EXPECT_FALSE(common::ChooseColoursForQuality(source, 256, common::QualityRange{}, failing).ok());
}
