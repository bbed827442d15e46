// SPDX-License-Identifier: MIT
// The colour quantizer through the C header only.

#include "kanso_core.h"
#include "quant_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// A picture as gyudon takes it: w*h pixels in row-major order, each packed with red in the low
// byte.
struct Image {
    int w = 0, h = 0;
    std::vector<int32_t> px;  // 0x00BBGGRR
};

// bgr puts red in the low byte, so bgr(200, 30, 90) is 0x5A1EC8. rgbToBgr swaps the outer bytes of
// a 0xRRGGBB preset value into that layout: 0x123456 becomes 0x563412.
int32_t bgr(int r, int g, int b) { return r | (g << 8) | (b << 16); }
int32_t rgbToBgr(int32_t rgb) { return bgr((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Red runs across, green down and blue along the diagonal, each from 0 to 255; for gradient(48,
// 40) the bottom-right pixel is bgr(255, 255, 255). w and h must both be at least 2, or the
// divisions by w - 1 and h - 1 divide by zero.
Image gradient(int w, int h)
{
    Image im{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            im.px.push_back(bgr(x * 255 / (w - 1), y * 255 / (h - 1), (x + y) * 255 / (w + h - 2)));
    return im;
}

// A linear congruential generator: bits 8..31 of each new state give one 24-bit colour, so a seed
// always yields the same picture and the top byte stays zero.
Image noise(int w, int h, uint32_t seed)
{
    Image im{w, h, {}};
    for (int i = 0; i < w * h; ++i) {
        seed = seed * 1664525u + 1013904223u;
        im.px.push_back(static_cast<int32_t>((seed >> 8) & 0xFFFFFF));
    }
    return im;
}

// A gradient whose four corners carry one colour that also appears inside.
Image cornered(int w, int h)
{
    // The top byte of every pixel is zero, so corner comparisons against bgr values are exact.
    Image im = gradient(w, h);
    const int32_t mark = bgr(200, 30, 90);
    // The four corners (top-left, top-right, bottom-left, bottom-right) and two inner pixels; for
    // 40x33 these are 0, 39, 1280, 1319, 41 and 660. The inner copies let the invariant test check
    // that a pixel away from the corners also takes the corner entry.
    for (int i : {0, w - 1, (h - 1) * w, h * w - 1, w + 1, (h / 2) * w + w / 2})
        im.px[static_cast<std::size_t>(i)] = mark;
    return im;
}

// Each pixel draws k in 0..colors-1 from a fixed seed, so the picture holds at most `colors`
// distinct values; blue 255 - 13k keeps them apart for k up to 19.
Image fewColors(int w, int h, int colors)
{
    Image im{w, h, {}};
    uint32_t seed = 7;
    for (int i = 0; i < w * h; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int k = static_cast<int>((seed >> 16) % static_cast<uint32_t>(colors));
        im.px.push_back(bgr(k * 37 % 256, k * 91 % 256, 255 - k * 13));
    }
    return im;
}

using kansotest::baseOptions;

// Gyudon's return code, one index per pixel, a full 256-entry palette buffer and the entry count
// it reports.
struct Result {
    int32_t rc = 0;
    std::vector<uint8_t> idx;
    std::array<int32_t, 256> pal{};
    int32_t count = 0;
};

Result run(const Image& im, const KansoQuantOptions& o, KansoProgressProc progress = nullptr)
{
    Result r;
    // Prefilled with 0xEE so that an index gyudon leaves unwritten does not pass as entry 0.
    r.idx.assign(im.px.size(), 0xEE);
    r.rc = gyudon(im.w, im.h, im.px.data(), r.idx.data(), r.pal.data(), &r.count, &o, progress, 0);
    return r;
}

// True when every channel lies on the grid that OutLevel allows. Level 0 allows multiples of 51
// (six steps per channel), levels 1..7 allow n-bit values widened by bit replication, and level 8
// allows anything. Example at level 5, green (n = 6): 130 is 10000010, q = 32, and replication
// gives 128 | 2 = 130, so it is on the grid.
bool onGrid(int32_t c, int outLevel)
{
    // One row per OutLevel 1..7, with columns for red, green and blue (ch[0] is the low byte):
    // level 1 is 3-3-2 bits and level 5 is 5-6-5.
    static const int bits[7][3] = {{3, 3, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}, {5, 6, 5}, {6, 6, 6}, {7, 7, 7}};
    const int ch[3] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
    for (int k = 0; k < 3; ++k) {
        if (outLevel == 0) {
            if (ch[k] % 51 != 0)
                return false;
        } else if (outLevel < 8) {
            // An n-bit value expanded by bit replication.
            const int n = bits[outLevel - 1][k];
            const int q = ch[k] >> (8 - n);
            int v = 0;
            // The loop lays copies of q downward from bit 8 - n and keeps the high bits of the
            // last partial copy. For n = 3 and q = 5: 5 << 5 = 160, 5 << 2 = 20 and 5 >> 1 = 2
            // give 182, and 182 >> 5 is 5 again.
            for (int s = 8 - n; s > -n; s -= n)
                v |= s >= 0 ? q << s : q >> -s;
            if ((v & 0xFF) != ch[k])
                return false;
        }
    }
    return true;
}

// Numbering used by TransparentCorner: bit 1 picks the right column and bit 0 the bottom row, so 0
// is top-left, 1 bottom-left, 2 top-right and 3 bottom-right.
int32_t cornerPixel(const Image& im, int corner)
{
    const int x = corner >= 2 ? im.w - 1 : 0;
    const int y = (corner & 1) != 0 ? im.h - 1 : 0;
    return im.px[static_cast<std::size_t>(y * im.w + x)];
}

// The image is a factory, so each parameterised run builds its own picture.
struct Case {
    std::string name;
    std::function<Image()> image;
    KansoQuantOptions options;
};

std::vector<Case> invariantCases()
{
    std::vector<Case> cases;
    const std::function<Image()> grad = [] { return gradient(48, 40); };
    const std::function<Image()> rnd = [] { return noise(37, 29, 99); };
    const std::function<Image()> marked = [] { return cornered(40, 33); };
    // Nine output levels times undithered and dither mode 2, all on noise with 16 entries: 18
    // cases.
    for (int level = 0; level <= 8; ++level)
        for (int dm : {0, 2}) {
            KansoQuantOptions o = baseOptions(16);
            o.OutLevel = level;
            o.DitherMode = dm;
            o.DitherLevel = 10;
            cases.push_back({"Out" + std::to_string(level) + "Dither" + std::to_string(dm), rnd, o});
        }
    for (int inLevel = 0; inLevel <= 3; ++inLevel) {
        KansoQuantOptions o = baseOptions(64);
        o.InLevel = inLevel;
        cases.push_back({"In" + std::to_string(inLevel), grad, o});
    }
    {
        // Presets off the output grid stay exact.
        KansoQuantOptions o = baseOptions(8);
        o.PresetCount = 3;
        o.PresetColors[0] = 0x123456;
        o.PresetColors[1] = 0xFF0000;
        o.PresetColors[2] = 0x0000FE;
        // At OutLevel 1 blue has 2 bits (0, 85, 170, 255), so presets such as 0xFE blue lie off
        // the grid and must still appear unchanged.
        o.OutLevel = 1;
        cases.push_back({"PresetsOffGrid", grad, o});
        o.OutLevel = 8;
        o.DitherMode = 1;
        o.DitherLevel = 7;
        cases.push_back({"PresetsHilbert", rnd, o});
    }
    for (int c = 0; c < 4; ++c)
        for (int dm = 0; dm <= 4; ++dm) {
            // Even corners get 4 entries and odd corners 32. Corner 3 also uses the OutLevel 0
            // grid, so corner handling is checked against both grid kinds.
            KansoQuantOptions o = baseOptions(c % 2 == 0 ? 4 : 32);
            o.TransparentCorner = c;
            o.DitherMode = dm;
            o.DitherLevel = 10;
            o.OutLevel = c == 3 ? 0 : 8;
            cases.push_back({"Corner" + std::to_string(c) + "Dither" + std::to_string(dm), marked, o});
        }
    {
        // With two entries and a transparent corner, only one entry is left for the rest of the
        // picture.
        KansoQuantOptions o = baseOptions(2);
        o.TransparentCorner = 0;
        o.DitherMode = 3;
        o.DitherLevel = 10;
        cases.push_back({"CornerInTwoEntries", rnd, o});
        // Two presets plus the corner need three entries but only two exist. The check at 510 then
        // requires only the presets that fit in PaletteSize - 1 entries, here preset 0.
        o.PresetCount = 2;
        o.PresetColors[0] = 0x00FF00;
        o.PresetColors[1] = 0x0000FF;
        cases.push_back({"CornerWithFullPresets", marked, o});
    }
    {
        // WeightCR 20 is the largest weight accepted; BadArgumentsFail expects 21 to fail.
        KansoQuantOptions o = baseOptions(24);
        o.WeightYB = 0;
        o.WeightCR = 20;
        o.WeightGM = 3;
        o.DitherMode = 4;
        o.DitherLevel = 5;
        cases.push_back({"SkewedWeights", rnd, o});
        o.WeightWB = 0;
        o.DitherMode = 2;
        cases.push_back({"NoLuminanceWeight", grad, o});
    }
    return cases;
}

// Lets gtest print a parameter as its name in failure messages instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class GyudonInvariants : public testing::TestWithParam<Case> {};

TEST_P(GyudonInvariants, PaletteAndIndicesObeyTheOptions)
{
    const Case& c = GetParam();
    const Image im = c.image();
    const KansoQuantOptions& o = c.options;
    const Result r = run(im, o);
    // These tests read a nonzero return as success and 0 as failure.
    ASSERT_NE(r.rc, 0);
    ASSERT_GE(r.count, 1);
    ASSERT_LE(r.count, o.PaletteSize);
    for (uint8_t i : r.idx)
        ASSERT_LT(i, r.count);
    const std::vector<int32_t> pal(r.pal.begin(), r.pal.begin() + r.count);

    // Presets and the corner colour are kept exactly and may lie off the output grid, so they are
    // left out of the grid check at 522.
    std::set<int32_t> exempt;
    for (int i = 0; i < o.PresetCount; ++i) {
        const int32_t p = rgbToBgr(o.PresetColors[i]);
        exempt.insert(p);
        // A transparent corner takes one entry for itself, so only the first PaletteSize - 1
        // presets are sure of a place.
        if (o.TransparentCorner < 0 || i < o.PaletteSize - 1) {
            EXPECT_NE(std::find(pal.begin(), pal.end(), p), pal.end()) << "preset " << i;
        }
    }
    if (o.TransparentCorner >= 0) {
        const int32_t corner = cornerPixel(im, o.TransparentCorner);
        exempt.insert(corner);
        // The corner colour must own exactly one entry, even when a preset or the grid could have
        // produced the same value.
        ASSERT_EQ(std::count(pal.begin(), pal.end(), corner), 1);
        const auto entry = static_cast<uint8_t>(std::find(pal.begin(), pal.end(), corner) - pal.begin());
        // Both ways: every pixel of the corner colour takes the corner entry, and no other pixel
        // does, whatever the dither mode.
        for (std::size_t i = 0; i < im.px.size(); ++i)
            ASSERT_EQ(im.px[i] == corner, r.idx[i] == entry) << "pixel " << i;
    }
    for (int32_t p : pal) {
        if (exempt.count(p) == 0) {
            EXPECT_TRUE(onGrid(p, o.OutLevel)) << std::hex << p;
        }
    }
}

// The generator uses each Case name as the test name, so the names must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, GyudonInvariants, testing::ValuesIn(invariantCases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Six presets but four entries: the first four fill the palette in the order given, converted to
// the low-red layout, and nothing else is added.
TEST(Gyudon, MorePresetsThanEntriesGiveThePaletteInOrder)
{
    KansoQuantOptions o = baseOptions(4);
    o.PresetCount = 6;
    const int32_t presets[6] = {0x102030, 0xA0B0C0, 0x00FF00, 0xFFFFFF, 0x000000, 0x808080};
    std::copy(presets, presets + 6, o.PresetColors);
    const Result r = run(gradient(20, 20), o);
    ASSERT_NE(r.rc, 0);
    ASSERT_EQ(r.count, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.pal[static_cast<std::size_t>(i)], rgbToBgr(presets[i]));
}

TEST(Gyudon, FewColorsComeBackExactWithEveryDither)
{
    // At most twelve colours fit in both 12 and 200 entries, so there is no error to spread and
    // each dither mode must return every pixel exactly.
    const Image im = fewColors(31, 23, 12);
    for (int dm = 0; dm <= 4; ++dm)
        for (int size : {12, 200}) {
            SCOPED_TRACE("dither " + std::to_string(dm) + " size " + std::to_string(size));
            KansoQuantOptions o = baseOptions(size);
            o.DitherMode = dm;
            o.DitherLevel = 10;
            // Dither mode 3 is also run with a transparent top-right corner, whose colour must
            // still come back exactly.
            o.TransparentCorner = dm == 3 ? 2 : -1;
            const Result r = run(im, o);
            ASSERT_NE(r.rc, 0);
            ASSERT_LE(r.count, size);
            for (std::size_t i = 0; i < im.px.size(); ++i)
                ASSERT_EQ(r.pal[r.idx[i]], im.px[i]) << "pixel " << i;
        }
}

TEST(Gyudon, ExactAreasStayCleanNextToDitheredOnes)
{
    // The palette is four greys: 64, 125, 128 and 131. The left half (grey
    // 96) dithers between 64 and 125; the right half is exactly 128, and any
    // error leaking into it would flip pixels to 125 or 131.
    Image im{64, 32, {}};
    const int32_t flat = bgr(128, 128, 128);
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x)
            im.px.push_back(x < 32 ? bgr(96, 96, 96) : flat);
    // Mode 0 is left out: without dithering the grey-96 half would not need to use two entries.
    for (int dm = 1; dm <= 4; ++dm) {
        SCOPED_TRACE("dither " + std::to_string(dm));
        KansoQuantOptions o = baseOptions(4);
        o.PresetCount = 4;
        o.PresetColors[0] = 0x404040;
        o.PresetColors[1] = 0x7D7D7D;
        o.PresetColors[2] = 0x808080;
        o.PresetColors[3] = 0x838383;
        o.DitherMode = dm;
        o.DitherLevel = 10;
        const Result r = run(im, o);
        ASSERT_NE(r.rc, 0);
        std::set<int32_t> used;
        for (std::size_t i = 0; i < im.px.size(); ++i) {
            if (im.px[i] == flat) {
                ASSERT_EQ(r.pal[r.idx[i]], flat) << "pixel " << i;
            } else {
                used.insert(r.pal[r.idx[i]]);
            }
        }
        // Shows the left half really dithered, so a clean right half is not a trivial pass.
        EXPECT_GE(used.size(), 2u) << "the grey 96 half is dithered";
    }
}

TEST(Gyudon, AxisWeightsSteerTheMapping)
{
    // Palette fixed to black and blue; which of them a yellow and a sky-blue
    // pixel take depends on the axes weighed (worked out by hand from the
    // luminance and opponent projections).
    const int32_t black = bgr(0, 0, 0), blue = bgr(0, 0, 255);
    Image im{4, 1, {bgr(200, 200, 0), bgr(0, 200, 255), black, blue}};
    struct Row {
        int wb, yb, cr, gm;
        int32_t yellow, sky;
    };
    // Expected entries for each weighting: the yellow pixel moves to blue when only luminance
    // counts, and the sky-blue pixel moves to black when only the GM axis counts.
    const Row rows[] = {{10, 10, 10, 10, black, blue}, {10, 0, 0, 0, blue, blue},
                        {0, 10, 0, 0, black, blue},    {0, 0, 0, 10, black, black}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "weights " << row.wb << " " << row.yb << " " << row.cr << " " << row.gm);
        KansoQuantOptions o = baseOptions(2);
        o.PresetCount = 2;
        o.PresetColors[0] = 0x000000;
        o.PresetColors[1] = 0x0000FF;
        o.WeightWB = row.wb;
        o.WeightYB = row.yb;
        o.WeightCR = row.cr;
        o.WeightGM = row.gm;
        const Result r = run(im, o);
        ASSERT_NE(r.rc, 0);
        EXPECT_EQ(r.pal[r.idx[0]], row.yellow);
        EXPECT_EQ(r.pal[r.idx[1]], row.sky);
    }
}

TEST(Gyudon, ASmallDistinctGroupPullsItsEntryTowardsIt)
{
    // A grey ramp with a small cluster of reds, in too few entries for the
    // reds to have one of their own. Their entry is not the plain mean of
    // the pixels it serves: it lies nearer the reds than that mean does,
    // since far pixels weigh more than under least squares.
    const int w = 64, h = 64;
    Image im{w, h, {}};
    for (int i = 0; i < w * h; ++i) {
        // Columns step by 4 and rows add 0..3, so the ramp spans 0..255 and every grey appears in
        // the picture.
        const int g = (i % w) * 4 + (i / w) % 4;
        im.px.push_back(bgr(g, g, g));
    }
    std::vector<int> reds;
    // 96 reds fill a 16x6 block at rows 8..13 and columns 40..55; j = i*7 % 24 spreads red over
    // 215..238, with green and blue varying less.
    for (int i = 0; i < 96; ++i) {
        const int j = i * 7 % 24;
        const int at = (8 + i / 16) * w + 40 + i % 16;
        im.px[static_cast<std::size_t>(at)] = bgr(215 + j, 30 + j / 2, 40 + j / 3);
        reds.push_back(at);
    }
    const Result r = run(im, baseOptions(4));
    ASSERT_NE(r.rc, 0);
    std::array<int, 256> votes{};
    for (int at : reds)
        ++votes[r.idx[static_cast<std::size_t>(at)]];
    // The entry most of the reds map to; ties go to the lower index.
    const int entry = static_cast<int>(std::max_element(votes.begin(), votes.end()) - votes.begin());

    auto channels = [](int32_t c) { return std::array<double, 3>{double(c & 0xFF), double((c >> 8) & 0xFF), double((c >> 16) & 0xFF)}; };
    std::array<double, 3> redMean{}, memberMean{};
    int members = 0;
    for (int at : reds)
        for (int k = 0; k < 3; ++k)
            redMean[k] += channels(im.px[static_cast<std::size_t>(at)])[k] / reds.size();
    for (std::size_t i = 0; i < im.px.size(); ++i)
        if (r.idx[i] == entry) {
            ++members;
            for (int k = 0; k < 3; ++k)
                memberMean[k] += channels(im.px[i])[k];
        }
    // If the reds had an entry to themselves, the weighting claim could not be tested.
    ASSERT_GT(members, static_cast<int>(reds.size())) << "the reds share their entry with greys";
    for (double& v : memberMean)
        v /= members;
    auto distance = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    };
    const std::array<double, 3> e = channels(r.pal[static_cast<std::size_t>(entry)]);
    // The entry must be more than 4 units nearer the red mean than the plain mean of all its
    // pixels is.
    EXPECT_LT(distance(e, redMean), distance(memberMean, redMean) - 4.0);
}

TEST(Gyudon, InLevelReducesTheColoursAnalysed)
{
    // 512 colours, every channel in 64..71: one 5-bit step, two 6-bit steps.
    Image im{32, 16, {}};
    // Red and green take the low three bits of i and blue the next three, so i = 0..511 gives each
    // of the 512 colours in 64..71 once.
    for (int i = 0; i < 512; ++i)
        im.px.push_back(bgr(64 + (i & 7), 64 + ((i >> 3) & 7), 64 + (i >> 6)));
    for (int inLevel = 0; inLevel <= 3; ++inLevel) {
        SCOPED_TRACE("in level " + std::to_string(inLevel));
        KansoQuantOptions o = baseOptions(4);
        o.InLevel = inLevel;
        const Result r = run(im, o);
        ASSERT_NE(r.rc, 0);
        // At InLevel 0 (5 bits) all 512 colours collapse to one, so a single entry is expected.
        // Higher levels keep at least eight colours, enough to fill four entries.
        if (inLevel == 0) {
            // 64..71 read at 5 bits is 01000, replicated to 01000010 = 66.
            ASSERT_EQ(r.count, 1);
            EXPECT_EQ(r.pal[0], bgr(66, 66, 66));
        } else {
            EXPECT_EQ(r.count, 4);
        }
    }
}

// Shared with recordProgress, which as a plain callback has no other way to reach the test.
// Entries are the values reported, and g_stopAt -1 means never stop.
std::vector<int32_t> g_progress;
int g_stopAt = -1;

int32_t recordProgress(int32_t v)
{
    g_progress.push_back(v);
    // Returns -1 on the g_stopAt-th call; the test expects gyudon then to fail with 0 and make no
    // further calls.
    return static_cast<int>(g_progress.size()) == g_stopAt ? -1 : 0;
}

TEST(Gyudon, ProgressRisesToCompletionAndAStopFails)
{
    const Image im = noise(400, 200, 5);
    for (int dm = 0; dm <= 4; ++dm) {
        SCOPED_TRACE("dither " + std::to_string(dm));
        KansoQuantOptions o = baseOptions(64);
        o.DitherMode = dm;
        o.DitherLevel = 10;
        g_progress.clear();
        g_stopAt = -1;
        // The noise picture (80000 pixels) is large enough to give at least three reports for each
        // dither mode.
        ASSERT_NE(run(im, o, recordProgress).rc, 0);
        ASSERT_GE(g_progress.size(), 3u);
        EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));
        EXPECT_GE(g_progress.front(), 0);
        EXPECT_EQ(g_progress.back(), 1000);
        const int calls = static_cast<int>(g_progress.size());
        // Stopping at the last call, the one reporting 1000, must still make the whole run fail.
        for (int stopAt : {1, calls / 2, calls - 1, calls}) {
            SCOPED_TRACE("stop at call " + std::to_string(stopAt));
            g_progress.clear();
            g_stopAt = stopAt;
            EXPECT_EQ(run(im, o, recordProgress).rc, 0);
            EXPECT_EQ(static_cast<int>(g_progress.size()), stopAt);
        }
    }
    // Resets the stop so a later callback use does not cancel by accident.
    g_stopAt = -1;
}

TEST(Gyudon, BadArgumentsFail)
{
    const Image im = gradient(8, 8);
    std::vector<uint8_t> idx(64);
    int32_t pal[256];
    int32_t count = 0;
    const KansoQuantOptions good = baseOptions(16);
    ASSERT_NE(gyudon(8, 8, im.px.data(), idx.data(), pal, &count, &good, nullptr, 0), 0);

    // Each null pointer and each nonpositive width or height is rejected on its own, with the
    // other arguments left valid.
    EXPECT_EQ(gyudon(8, 8, nullptr, idx.data(), pal, &count, &good, nullptr, 0), 0);
    EXPECT_EQ(gyudon(8, 8, im.px.data(), nullptr, pal, &count, &good, nullptr, 0), 0);
    EXPECT_EQ(gyudon(8, 8, im.px.data(), idx.data(), nullptr, &count, &good, nullptr, 0), 0);
    EXPECT_EQ(gyudon(8, 8, im.px.data(), idx.data(), pal, nullptr, &good, nullptr, 0), 0);
    EXPECT_EQ(gyudon(8, 8, im.px.data(), idx.data(), pal, &count, nullptr, nullptr, 0), 0);
    EXPECT_EQ(gyudon(0, 8, im.px.data(), idx.data(), pal, &count, &good, nullptr, 0), 0);
    EXPECT_EQ(gyudon(8, -1, im.px.data(), idx.data(), pal, &count, &good, nullptr, 0), 0);

    // Each entry puts one field just past an edge the other tests stay within, so every bound is
    // checked separately from the rest.
    const std::vector<std::pair<const char*, std::function<void(KansoQuantOptions&)>>> bad = {
        {"size 1", [](KansoQuantOptions& o) { o.PaletteSize = 1; }},
        {"size 257", [](KansoQuantOptions& o) { o.PaletteSize = 257; }},
        {"presets -1", [](KansoQuantOptions& o) { o.PresetCount = -1; }},
        {"presets 257", [](KansoQuantOptions& o) { o.PresetCount = 257; }},
        {"dither mode 5", [](KansoQuantOptions& o) { o.DitherMode = 5; }},
        {"dither level 11", [](KansoQuantOptions& o) { o.DitherLevel = 11; }},
        {"weight 21", [](KansoQuantOptions& o) { o.WeightCR = 21; }},
        {"weight -1", [](KansoQuantOptions& o) { o.WeightYB = -1; }},
        {"out level 9", [](KansoQuantOptions& o) { o.OutLevel = 9; }},
        {"in level 4", [](KansoQuantOptions& o) { o.InLevel = 4; }},
        {"corner 4", [](KansoQuantOptions& o) { o.TransparentCorner = 4; }},
        {"corner -2", [](KansoQuantOptions& o) { o.TransparentCorner = -2; }},
    };
    for (const auto& [name, spoil] : bad) {
        SCOPED_TRACE(name);
        KansoQuantOptions o = good;
        spoil(o);
        EXPECT_EQ(gyudon(8, 8, im.px.data(), idx.data(), pal, &count, &o, nullptr, 0), 0);
    }
}

// Mean of the squared per-channel differences over all pixels and the three channels, without any
// blur.
double channelMse(const Image& im, const Result& r)
{
    double s = 0;
    for (std::size_t i = 0; i < im.px.size(); ++i) {
        const int32_t a = im.px[i], b = r.pal[r.idx[i]];
        for (int sh : {0, 8, 16}) {
            const double d = ((a >> sh) & 0xFF) - ((b >> sh) & 0xFF);
            s += d * d;
        }
    }
    return s / (3.0 * static_cast<double>(im.px.size()));
}

TEST(Gyudon, GradientErrorNearTheCellBound)
{
    // The colours of gradient(128,128) fill a plane patch of area
    // 255^2 * sqrt(1.5) ~ 79600 in RGB. Split into 256 square cells of side s
    // (s^2 ~ 311), each pixel errs s^2/6 ~ 52 summed over the channels, 17
    // per channel. Allow half as much again.
    const Image im = gradient(128, 128);
    const Result r = run(im, baseOptions(256));
    ASSERT_NE(r.rc, 0);
    EXPECT_LT(channelMse(im, r), 26.0);

    // With 16 entries the same reasoning gives 16 times the error.
    const Result r16 = run(im, baseOptions(16));
    ASSERT_NE(r16.rc, 0);
    EXPECT_LT(channelMse(im, r16), 16 * 26.0);
}

// Mean squared error after a 3x3 box blur of both images.
double blurredMse(const Image& im, const Result& r)
{
    // Only interior pixels are summed, so the 3x3 window never leaves the picture.
    double s = 0;
    for (int y = 1; y + 1 < im.h; ++y)
        for (int x = 1; x + 1 < im.w; ++x)
            for (int sh : {0, 8, 16}) {
                double d = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const std::size_t i = static_cast<std::size_t>((y + dy) * im.w + x + dx);
                        d += ((im.px[i] >> sh) & 0xFF) - ((r.pal[r.idx[i]] >> sh) & 0xFF);
                    }
                // d adds nine differences, so d/9 is the blurred difference and d*d/81 is its
                // square.
                s += d * d / 81.0;
            }
    // A total rather than a mean; only ratios between runs on the same picture are compared.
    return s;
}

TEST(Gyudon, DitherLevelZeroIsNoDitherAndFullDitherLowersBlurredError)
{
    const Image im = gradient(96, 64);
    const Result plain = run(im, baseOptions(8));
    ASSERT_NE(plain.rc, 0);
    for (int dm = 1; dm <= 4; ++dm) {
        SCOPED_TRACE("dither " + std::to_string(dm));
        KansoQuantOptions o = baseOptions(8);
        o.DitherMode = dm;
        // DitherLevel is still 0 from baseOptions, so every mode must give exactly the undithered
        // indices and palette.
        const Result off = run(im, o);
        ASSERT_NE(off.rc, 0);
        EXPECT_EQ(off.idx, plain.idx);
        EXPECT_EQ(off.pal, plain.pal);
        o.DitherLevel = 10;
        const Result on = run(im, o);
        ASSERT_NE(on.rc, 0);
        // At full level the blurred error must drop below 70% of the undithered one.
        EXPECT_LT(blurredMse(im, on), 0.7 * blurredMse(im, plain));
    }
}

} // namespace
