// SPDX-License-Identifier: MIT
// The alpha-aware quantizer (gyudon_rgba) through the C header only.

#include "kanso_core.h"
#include "quant_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Packs as 0xAABBGGRR, red in the low byte and alpha in the top byte, the layout gyudon_rgba reads
// and writes.
uint32_t rgba(int r, int g, int b, int a)
{
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(a) << 24;
}
int alphaOf(uint32_t c) { return static_cast<int>(c >> 24); }

// Pixels in row-major order, w*h of them.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xAABBGGRR
};

// An icon-like picture: a fully transparent left part whose hidden colours
// are noise, a soft edge of rising alpha, then an opaque gradient.
Picture softEdged(int w, int h)
{
    // For w = 48, columns 0..15 are clear noise (the mask empties the alpha byte), columns 16..23
    // ramp alpha from 28 to 226 without reaching 0 or 255, and columns 24..47 are opaque.
    Picture p{w, h, {}};
    uint32_t seed = 11;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            if (x < w / 3)
                p.px.push_back((seed >> 8) & 0xFFFFFFu);
            else if (x < w / 2)
                p.px.push_back(rgba(200, 40, 30, (x - w / 3 + 1) * 255 / (w / 2 - w / 3 + 1)));
            else
                p.px.push_back(rgba(x * 255 / w, y * 255 / h, 128, 255));
        }
    return p;
}

using kansotest::baseOptions;

// Like the gyudon test's Result, but the palette holds alpha in its top byte, so it is unsigned.
struct Result {
    int32_t rc = 0;
    std::vector<uint8_t> idx;
    std::array<uint32_t, 256> pal{};
    int32_t count = 0;
};

Result run(const Picture& p, const KansoQuantOptions& o, KansoProgressProc progress = nullptr)
{
    Result r;
    // Prefilled with 0xEE so that an index gyudon_rgba leaves unwritten does not pass as entry 0.
    r.idx.assign(p.px.size(), 0xEE);
    r.rc = gyudon_rgba(p.w, p.h, p.px.data(), r.idx.data(), r.pal.data(), &r.count, &o, progress, 0);
    return r;
}

TEST(GyudonRgba, TransparentPixelsOfAnyColourShareOneClearEntry)
{
    const Picture p = softEdged(48, 24);
    for (int size : {4, 16, 256})
        for (int dm = 0; dm <= 4; ++dm) {
            SCOPED_TRACE("size " + std::to_string(size) + " dither " + std::to_string(dm));
            KansoQuantOptions o = baseOptions(size);
            o.DitherMode = dm;
            o.DitherLevel = 10;
            const Result r = run(p, o);
            ASSERT_NE(r.rc, 0);
            ASSERT_GE(r.count, 1);
            ASSERT_LE(r.count, size);
            std::set<int> clearEntries;
            for (int i = 0; i < r.count; ++i)
                if (alphaOf(r.pal[static_cast<std::size_t>(i)]) == 0)
                    clearEntries.insert(i);
            // Exactly one entry with alpha 0, whatever the size or dither mode, even with only
            // four entries.
            ASSERT_EQ(clearEntries.size(), 1u);
            for (std::size_t i = 0; i < p.px.size(); ++i) {
                ASSERT_LT(r.idx[i], r.count);
                if (alphaOf(p.px[i]) == 0) {
                    // Hidden colours differ from pixel to pixel, yet each clear pixel must take
                    // that one entry.
                    ASSERT_EQ(r.idx[i], *clearEntries.begin()) << "pixel " << i;
                }
            }
        }
}

TEST(GyudonRgba, PartialAlphaSurvives)
{
    const Picture p = softEdged(48, 24);
    for (int size : {8, 64, 256}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Result r = run(p, baseOptions(size));
        ASSERT_NE(r.rc, 0);
        std::set<int> levels;
        for (uint8_t i : r.idx)
            levels.insert(alphaOf(r.pal[i]));
        EXPECT_GT(levels.size(), 2u);
        EXPECT_TRUE(levels.count(0) == 1 && levels.count(255) == 1);
    }
}

TEST(GyudonRgba, FewValuesComeBackExactAndPresetsAreOpaque)
{
    // Six values, two of them fully transparent in different colours, fit
    // in five entries: every pixel keeps its value (alpha 0 as 0).
    const std::vector<uint32_t> values = {rgba(10, 20, 30, 255), rgba(10, 20, 30, 128), rgba(250, 0, 0, 17),
                                          rgba(0, 0, 0, 0), rgba(99, 99, 99, 0), rgba(0, 255, 0, 200)};
    Picture p{12, 7, {}};
    for (int i = 0; i < p.w * p.h; ++i)
        p.px.push_back(values[static_cast<std::size_t>(i * 7 % 6)]);
    for (int dm = 0; dm <= 4; ++dm) {
        SCOPED_TRACE("dither " + std::to_string(dm));
        KansoQuantOptions o = baseOptions(6);
        o.DitherMode = dm;
        o.DitherLevel = 10;
        o.PresetCount = 1;
        o.PresetColors[0] = 0x0000FF;
        const Result r = run(p, o);
        ASSERT_NE(r.rc, 0);
        // The preset plus five visible values, the two clear pixels sharing one entry: six,
        // filling the palette.
        ASSERT_EQ(r.count, 6);
        EXPECT_EQ(r.pal[0], rgba(0, 0, 255, 255));
        for (std::size_t i = 0; i < p.px.size(); ++i)
            ASSERT_EQ(r.pal[r.idx[i]], alphaOf(p.px[i]) == 0 ? 0u : p.px[i]) << "pixel " << i;
    }
}

TEST(GyudonRgba, DitheringSpreadsTheAlphaError)
{
    // Black with alpha rising across the picture; the palette can only be
    // opaque black (a preset) and the clear entry. Dithered, each band of
    // columns keeps its mean alpha; undithered, it snaps to 0 or 255.
    Picture p{64, 32, {}};
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            p.px.push_back(rgba(0, 0, 0, x * 255 / (p.w - 1)));
    // For each 8-column band, the mean signed alpha difference over the band; the largest absolute
    // band error is returned.
    auto bandError = [&](const Result& r) {
        double worst = 0;
        for (int band = 0; band < p.w / 8; ++band) {
            double diff = 0;
            for (int y = 0; y < p.h; ++y)
                for (int x = band * 8; x < band * 8 + 8; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y * p.w + x);
                    diff += alphaOf(r.pal[r.idx[i]]) - alphaOf(p.px[i]);
                }
            worst = std::max(worst, std::abs(diff) / (8.0 * p.h));
        }
        return worst;
    };
    KansoQuantOptions o = baseOptions(2);
    o.PresetCount = 1;
    o.PresetColors[0] = 0x000000;
    const Result plain = run(p, o);
    ASSERT_NE(plain.rc, 0);
    ASSERT_EQ(plain.count, 2);
    // Undithered, most bands land wholly on alpha 0 or 255, far from their mean.
    EXPECT_GT(bandError(plain), 60.0);
    // Ordered dithering leaves alone pixels within a quarter of the spacing
    // of an entry, so it only halves the error here.
    const double limits[5] = {0, 20.0, 20.0, 20.0, bandError(plain) / 2};
    for (int dm = 1; dm <= 4; ++dm) {
        SCOPED_TRACE("dither " + std::to_string(dm));
        o.DitherMode = dm;
        o.DitherLevel = 10;
        const Result r = run(p, o);
        ASSERT_NE(r.rc, 0);
        EXPECT_LT(bandError(r), limits[dm]);
    }
}

TEST(GyudonRgba, CornerEntryIsExclusiveAndATransparentCornerIsTheClearEntry)
{
    Picture p = softEdged(40, 20);
    // Only the top-left pixel is changed; the rest of the left third was already clear noise.
    p.px[0] = rgba(1, 2, 3, 0);  // left-top: fully transparent
    // The same opaque colour at row 10, column 30 checks that inner copies share the corner entry.
    p.px[static_cast<std::size_t>(p.w - 1)] = rgba(5, 6, 7, 255);  // right-top: opaque, also inside
    p.px[static_cast<std::size_t>(p.w * 10 + 30)] = rgba(5, 6, 7, 255);
    for (int corner : {0, 2}) {
        SCOPED_TRACE("corner " + std::to_string(corner));
        KansoQuantOptions o = baseOptions(16);
        o.TransparentCorner = corner;
        o.DitherMode = 2;
        o.DitherLevel = 10;
        const Result r = run(p, o);
        ASSERT_NE(r.rc, 0);
        // A clear corner's key is the all-zero clear entry; an opaque corner's key is its own
        // colour.
        const uint32_t key = corner == 0 ? 0u : rgba(5, 6, 7, 255);
        const uint8_t entry = r.idx[corner == 0 ? 0 : static_cast<std::size_t>(p.w - 1)];
        EXPECT_EQ(r.pal[entry], key);
        for (std::size_t i = 0; i < p.px.size(); ++i) {
            // All clear pixels count as key 0, so under corner 0 every clear pixel must take the
            // corner entry and no other pixel may.
            const uint32_t k = alphaOf(p.px[i]) == 0 ? 0u : p.px[i];
            ASSERT_EQ(k == key, r.idx[i] == entry) << "pixel " << i;
        }
    }
}

// Mean squared error per channel of the result drawn over a plain
// background (0 black, 255 white), against the picture drawn the same way.
double compositeError(const Picture& p, const Result& r, double background)
{
    double sum = 0;
    for (std::size_t i = 0; i < p.px.size(); ++i) {
        const uint32_t got = r.pal[r.idx[i]];
        const double a = alphaOf(p.px[i]) / 255.0, b = alphaOf(got) / 255.0;
        for (int shift : {0, 8, 16}) {
            // Straight-alpha blend of the source pixel over the background.
            const double want = ((p.px[i] >> shift) & 0xFF) * a + background * (1 - a);
            const double seen = ((got >> shift) & 0xFF) * b + background * (1 - b);
            sum += (seen - want) * (seen - want);
        }
    }
    return sum / (3.0 * static_cast<double>(p.px.size()));
}

TEST(GyudonRgba, TranslucentPixelsLookRightOverWhiteAndNearlySoOverBlack)
{
    // Colour gradients under a round alpha ramp, few entries. An alpha error
    // shows over white unless the colour error goes with it; a metric that
    // weighs them apart gives a white picture far worse than the black one.
    // White weighs a little more than black, so the picture over white is
    // the better one, but not by much.
    Picture p{96, 96, {}};
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            // d is the distance from the centre in units of 48 pixels. Alpha is 255 up to d = 0.3
            // and falls to 0 at d = 1.
            const double d = std::hypot(x - 47.5, y - 47.5) / 48.0;
            const int a = static_cast<int>(std::lround(255 * std::clamp((1.0 - d) / 0.7, 0.0, 1.0)));
            p.px.push_back(rgba(x * 255 / 95, y * 255 / 95, (x + y) * 255 / 190, a));
        }
    for (int size : {16, 64}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Result r = run(p, baseOptions(size));
        ASSERT_NE(r.rc, 0);
        const double white = compositeError(p, r, 255), black = compositeError(p, r, 0);
        EXPECT_LT(white, black) << "white " << white << " black " << black;
        EXPECT_LT(black, 1.4 * white) << "white " << white << " black " << black;
    }
}

struct OpaqueCase {
    std::string name;
    // The same options go to gyudon and gyudon_rgba.
    KansoQuantOptions options;
};

std::vector<OpaqueCase> opaqueCases()
{
    std::vector<OpaqueCase> cases;
    for (int dm = 0; dm <= 4; ++dm) {
        // Dither mode 3 runs with 256 entries and the others with 16; mode 0 keeps level 0.
        KansoQuantOptions o = baseOptions(dm == 3 ? 256 : 16);
        o.DitherMode = dm;
        o.DitherLevel = dm == 0 ? 0 : 8;
        cases.push_back({"Dither" + std::to_string(dm), o});
    }
    // A single case mixing a coarse grid, 5-bit analysis, a bottom-left corner and presets.
    KansoQuantOptions o = baseOptions(32);
    o.OutLevel = 3;
    o.InLevel = 0;
    o.TransparentCorner = 1;
    o.PresetCount = 2;
    o.PresetColors[0] = 0x123456;
    o.PresetColors[1] = 0xFFFFFF;
    o.DitherMode = 1;
    o.DitherLevel = 10;
    cases.push_back({"PresetsCornerAndGrid", o});
    return cases;
}

class GyudonRgbaOpaque : public testing::TestWithParam<OpaqueCase> {};

TEST_P(GyudonRgbaOpaque, GivesExactlyWhatGyudonGives)
{
    const KansoQuantOptions& o = GetParam().options;
    // Noise with many colours; the top byte of gyudon's input is ignored,
    // so it may hold anything there.
    const int w = 300, h = 230;
    std::vector<int32_t> colours;
    std::vector<uint32_t> pixels;
    uint32_t seed = 3;
    for (int i = 0; i < w * h; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t c = (seed >> 8) & 0xFFFFFFu;
        // Every third gyudon pixel carries 0x5A in its top byte, while every gyudon_rgba pixel is
        // opaque with the same colour.
        colours.push_back(static_cast<int32_t>(c | (i % 3 == 0 ? 0x5A000000u : 0u)));
        pixels.push_back(c | 0xFF000000u);
    }
    std::vector<uint8_t> idx1(pixels.size()), idx2(pixels.size());
    int32_t pal1[256] = {};
    uint32_t pal2[256] = {};
    int32_t count1 = 0, count2 = 0;
    ASSERT_NE(gyudon(w, h, colours.data(), idx1.data(), pal1, &count1, &o, nullptr, 0), 0);
    ASSERT_NE(gyudon_rgba(w, h, pixels.data(), idx2.data(), pal2, &count2, &o, nullptr, 0), 0);
    ASSERT_EQ(count2, count1);
    EXPECT_EQ(idx2, idx1);
    for (int i = 0; i < count1; ++i)
        EXPECT_EQ(pal2[i], static_cast<uint32_t>(pal1[i]) | 0xFF000000u) << "entry " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, GyudonRgbaOpaque, testing::ValuesIn(opaqueCases()),
                         [](const testing::TestParamInfo<OpaqueCase>& info) { return info.param.name; });

// Separate from the gyudon test's globals; each file's anonymous namespace keeps them apart.
std::vector<int32_t> g_calls;
int g_stopAt = -1;

int32_t recordProgress(int32_t v)
{
    g_calls.push_back(v);
    return static_cast<int>(g_calls.size()) == g_stopAt ? -1 : 0;
}

TEST(GyudonRgba, ProgressEndsAtCompletionAndAStopFails)
{
    const Picture p = softEdged(400, 200);
    for (int dm : {0, 1, 2}) {
        SCOPED_TRACE("dither " + std::to_string(dm));
        KansoQuantOptions o = baseOptions(64);
        o.DitherMode = dm;
        o.DitherLevel = 10;
        g_calls.clear();
        g_stopAt = -1;
        ASSERT_NE(run(p, o, recordProgress).rc, 0);
        ASSERT_GE(g_calls.size(), 3u);
        EXPECT_EQ(g_calls.back(), 1000);
        const int calls = static_cast<int>(g_calls.size());
        // Stops at the first, a middle and the last call; each must fail with no further reports.
        for (int stopAt : {1, calls / 2, calls}) {
            SCOPED_TRACE("stop at call " + std::to_string(stopAt));
            g_calls.clear();
            g_stopAt = stopAt;
            EXPECT_EQ(run(p, o, recordProgress).rc, 0);
            EXPECT_EQ(static_cast<int>(g_calls.size()), stopAt);
        }
    }
    g_stopAt = -1;
}

TEST(GyudonRgba, BadArgumentsFail)
{
    const Picture p = softEdged(8, 8);
    std::vector<uint8_t> idx(64);
    uint32_t pal[256];
    int32_t count = 0;
    const KansoQuantOptions good = baseOptions(16);
    KansoQuantOptions bad = good;
    // A one-entry palette falls below the accepted range, as in the gyudon tests.
    bad.PaletteSize = 1;
    ASSERT_NE(gyudon_rgba(8, 8, p.px.data(), idx.data(), pal, &count, &good, nullptr, 0), 0);
    EXPECT_EQ(gyudon_rgba(8, 8, nullptr, idx.data(), pal, &count, &good, nullptr, 0), 0);
    EXPECT_EQ(gyudon_rgba(8, 8, p.px.data(), nullptr, pal, &count, &good, nullptr, 0), 0);
    EXPECT_EQ(gyudon_rgba(8, 8, p.px.data(), idx.data(), nullptr, &count, &good, nullptr, 0), 0);
    EXPECT_EQ(gyudon_rgba(8, 8, p.px.data(), idx.data(), pal, nullptr, &good, nullptr, 0), 0);
    EXPECT_EQ(gyudon_rgba(8, 8, p.px.data(), idx.data(), pal, &count, nullptr, nullptr, 0), 0);
    EXPECT_EQ(gyudon_rgba(0, 8, p.px.data(), idx.data(), pal, &count, &good, nullptr, 0), 0);
    EXPECT_EQ(gyudon_rgba(8, 8, p.px.data(), idx.data(), pal, &count, &bad, nullptr, 0), 0);
}

} // namespace
