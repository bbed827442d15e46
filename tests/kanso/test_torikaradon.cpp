// SPDX-License-Identifier: MIT
// The resampler and rotation (`torikaradon`) through the C header: Lanczos
// results against a plain double-precision reference, constant images,
// the transparent-colour rule, quarter turns, canvas fill, progress and stop,
// and argument checks.

#include "kanso_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// This is the windowed sinc sin(pi x)/(pi x) * sin(pi x/L)/(pi x/L) written as one fraction. It is
// zero at and beyond `lobes`, and equals 1 at 0, where the fraction would be 0/0. For example,
// lanczos(1, 3) is 0 because sin(pi) = 0.
double lanczos(double x, int lobes)
{
    x = std::fabs(x);
    if (x >= lobes)
        return 0.0;
    if (x == 0.0)
        return 1.0;
    return lobes * std::sin(kPi * x) * std::sin(kPi * x / lobes) / (kPi * kPi * x * x);
}

// The 1024 x 1024 product table the application passes.
const int32_t* table(int lobes)
{
    // Each table is built once per lobe count and cached in the static map, so later calls return
    // the same pointer. Entry [i][j] is the product of the kernel at i*step and at j*step, scaled
    // by 16384 and rounded. For example, entry [0][0] is 16384.
    static std::map<int, std::vector<int32_t>> tables;
    std::vector<int32_t>& t = tables[lobes];
    if (t.empty()) {
        // The 1024 samples cover [0, lobes). For example, at 3 lobes, index 512 is x = 1.5.
        const double step = lobes / 1024.0;
        std::vector<double> l(1024);
        for (int i = 0; i < 1024; ++i)
            l[i] = lanczos(i * step, lobes);
        t.resize(1024 * 1024);
        for (int i = 0; i < 1024; ++i)
            for (int j = 0; j < 1024; ++j)
                t[i * 1024 + j] = static_cast<int32_t>(std::nearbyint(l[i] * l[j] * 16384.0));
    }
    return t.data();
}

// Stores three separate row-major planes. at() packs a pixel as 0xRRGGBB so it can be compared
// with colour constants.
struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> r, g, b;
    Image(int width, int height) : w(width), h(height), r(w * h), g(w * h), b(w * h) {}
    uint32_t at(int x, int y) const
    {
        const int i = y * w + x;
        return uint32_t(r[i]) << 16 | uint32_t(g[i]) << 8 | b[i];
    }
};

// Fills the red, green and blue planes from different bit ranges of the same generator state,
// which changes once per pixel.
Image noise(int w, int h, uint32_t seed)
{
    Image im(w, h);
    for (int i = 0; i < w * h; ++i) {
        seed = seed * 1664525u + 1013904223u;
        im.r[i] = uint8_t(seed >> 24);
        im.g[i] = uint8_t(seed >> 16);
        im.b[i] = uint8_t(seed >> 8);
    }
    return im;
}

Image filled(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    Image im(w, h);
    std::fill(im.r.begin(), im.r.end(), r);
    std::fill(im.g.begin(), im.g.end(), g);
    std::fill(im.b.begin(), im.b.end(), b);
    return im;
}

// The defaults are code 6 with a 1x1 target and flag 0. `colour` uses the same 0xRRGGBB layout as
// Image::at(), as the rotation fill test shows with 0x123456.
struct Call {
    int code = 6;
    int dw = 1, dh = 1;
    int flag = 0;
    int32_t colour = 0;
    KansoProgressProc progress = nullptr;
    double angle = 0.0;
    int cw = 0, ch = 0;  // canvas, rotations only (0: the target size)
};

// Runs the engine with the parameter record each code expects; ok receives
// its return value.
Image resample(const Image& src, const Call& c, int32_t* ok = nullptr)
{
    // Codes from 256 up are rotations. Their output is sized by the canvas, which falls back to
    // the target size when cw or ch is 0.
    const bool turn = c.code >= 256;
    const int cw = turn && c.cw > 0 ? c.cw : c.dw;
    const int ch = turn && c.ch > 0 ? c.ch : c.dh;
    Image out(turn ? cw : c.dw, turn ? ch : c.dh);
    const KansoLanczosParams l8{8, 10, table(8)};
    const KansoLanczosParams l16{16, 10, table(16)};
    const KansoRotateParams rot{table(3), cw, ch, 0, c.angle};
    // The record depends on the code: code 7 gets the 8-lobe record, code 8 the 16-lobe record,
    // and rotations a rotate record holding the 3-lobe table. Any other code, including 6, 9 and
    // unknown codes, gets the bare 3-lobe table.
    const void* params = c.code == 7 ? static_cast<const void*>(&l8)
                         : c.code == 8 ? static_cast<const void*>(&l16)
                         : turn        ? static_cast<const void*>(&rot)
                                       : static_cast<const void*>(table(3));
    const int32_t result = torikaradon(src.r.data(), src.g.data(), src.b.data(), src.w, src.h, out.r.data(),
                                       out.g.data(), out.b.data(), c.dw, c.dh, c.flag, c.colour, c.progress,
                                       c.code, params);
    // When no `ok` is given, a zero return counts as a test failure.
    if (ok != nullptr)
        *ok = result;
    else
        EXPECT_NE(result, 0) << "code " << c.code;
    return out;
}

// ------------------------------------------------------------ reference

double toLinear(int v)
{
    // This is the sRGB decoding curve. For example, level 128 gives about 0.216 in linear light.
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

int fromLinear(double v)
{
    // Clamps first, because Lanczos overshoot at edges can push the sum outside [0, 1].
    v = std::clamp(v, 0.0, 1.0);
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return int(std::lround(std::clamp(s * 255.0, 0.0, 255.0)));
}

// Weights of one axis: widened support when shrinking, edge indices clamped,
// normalised to sum 1.
std::vector<std::map<int, double>> referenceWeights(int srcN, int dstN, int lobes)
{
    // When shrinking, the kernel is widened by the ratio, and `centre` maps the centre of output
    // pixel d into source coordinates. For example, going from 37 to 11 at 3 lobes, d = 0 gives a
    // centre of 1.18 and a span of ±10.09, so i runs from -8 to 11.
    const double ratio = double(srcN) / dstN;
    const double stretch = std::max(1.0, ratio);
    std::vector<std::map<int, double>> out(dstN);
    for (int d = 0; d < dstN; ++d) {
        const double centre = (d + 0.5) * ratio - 0.5;
        double sum = 0;
        for (int i = int(std::ceil(centre - lobes * stretch)); i <= int(std::floor(centre + lobes * stretch)); ++i) {
            const double w = lanczos((i - centre) / stretch, lobes);
            // Taps outside the source are clamped to the edge pixel, and the map adds their
            // weights together there. Normalising afterwards makes every pixel's weights sum to 1,
            // including near edges.
            out[d][std::clamp(i, 0, srcN - 1)] += w;
            sum += w;
        }
        for (auto& [i, w] : out[d])
            w /= sum;
    }
    return out;
}

// Only pixels whose coordinates are multiples of step are computed.
Image referenceLanczos(const Image& src, int dw, int dh, int lobes, bool linear, int step)
{
    // Each output value is a double sum over products of row and column weights. Linear mode
    // converts samples to linear light before summing and converts the result back afterwards.
    const auto wx = referenceWeights(src.w, dw, lobes);
    const auto wy = referenceWeights(src.h, dh, lobes);
    Image out(dw, dh);
    const std::vector<uint8_t>* in[3] = {&src.r, &src.g, &src.b};
    std::vector<uint8_t>* to[3] = {&out.r, &out.g, &out.b};
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < dh; y += step)
            for (int x = 0; x < dw; x += step) {
                double v = 0;
                for (const auto& [j, a] : wy[y])
                    for (const auto& [i, b] : wx[x]) {
                        const int s = (*in[p])[j * src.w + i];
                        v += a * b * (linear ? toLinear(s) : s);
                    }
                (*to[p])[y * dw + x] =
                    uint8_t(linear ? fromLinear(v) : std::lround(std::clamp(v, 0.0, 255.0)));
            }
    return out;
}

// ------------------------------------------------------------ tests

TEST(Torikaradon, LanczosWithinOneLevelOfDoubleReference)
{
    struct Size {
        int sw, sh, dw, dh, step;
    };
    // The last two are large enough to be split in bands shared by threads;
    // they are checked on a grid of pixels.
    const Size sizes[] = {{37, 23, 11, 7, 1}, {9, 5, 31, 17, 1},  {1, 1, 5, 3, 1},         {7, 1, 3, 1, 1},
                          {1, 9, 1, 20, 1},   {12, 8, 12, 8, 1},  {40, 6, 13, 19, 1},      {1200, 800, 600, 390, 7},
                          {500, 300, 1100, 700, 13}};
    struct Code {
        int code, lobes;
        bool linear;
    };
    // Based on the lobes and modes used by the reference, codes 6, 7 and 8 filter sRGB values with
    // 3, 8 and 16 lobes, and code 9 filters in linear light with 3 lobes.
    const Code codes[] = {{6, 3, false}, {7, 8, false}, {8, 16, false}, {9, 3, true}};
    for (const Code& c : codes)
        for (const Size& s : sizes) {
            // The seed depends on the sizes, so each case resamples different noise.
            const Image src = noise(s.sw, s.sh, 7u + uint32_t(s.sw * 31 + s.dw));
            const Image got = resample(src, {.code = c.code, .dw = s.dw, .dh = s.dh});
            const Image want = referenceLanczos(src, s.dw, s.dh, c.lobes, c.linear, s.step);
            int worst = 0;
            for (int y = 0; y < s.dh; y += s.step)
                for (int x = 0; x < s.dw; x += s.step) {
                    const int i = y * s.dw + x;
                    worst = std::max({worst, std::abs(got.r[i] - want.r[i]), std::abs(got.g[i] - want.g[i]),
                                      std::abs(got.b[i] - want.b[i])});
                }
            EXPECT_LE(worst, 1) << "code " << c.code << ", " << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
        }
}

TEST(Torikaradon, ConstantImageStaysConstantUnderEveryCode)
{
    // Covers every resampling code and five rotation codes at angle 0, with the canvas equal to
    // the target size. All 256 levels are tried with distinct red, green and blue values, with and
    // without flag -1. Every output pixel must equal the input exactly, so any rounding or
    // clipping at 0 or 255 shows up.
    const int codes[] = {6, 7, 8, 9, 256, 257, 258, 262, 265};
    struct Size {
        int sw, sh, dw, dh;
    };
    const Size sizes[] = {{13, 7, 5, 11}, {6, 9, 17, 4}};
    for (int code : codes)
        for (const Size& s : sizes)
            for (int flag : {0, -1})
                for (int v = 0; v < 256; ++v) {
                    const uint8_t r = uint8_t(v), g = uint8_t(255 - v), b = uint8_t(v * 7);
                    const Image out = resample(filled(s.sw, s.sh, r, g, b),
                                               {.code = code, .dw = s.dw, .dh = s.dh, .flag = flag, .colour = 0x00FF00FF});
                    for (std::size_t i = 0; i < out.r.size(); ++i)
                        ASSERT_TRUE(out.r[i] == r && out.g[i] == g && out.b[i] == b)
                            << "code " << code << " level " << v << " flag " << flag << " pixel " << i << ": "
                            << int(out.r[i]) << "," << int(out.g[i]) << "," << int(out.b[i]);
                }
}

TEST(Torikaradon, KeptTransparentColourNeverBlends)
{
    // Left half magenta (the transparent colour), right half green.
    Image src = filled(16, 10, 0, 200, 0);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < 8; ++x) {
            src.r[y * 16 + x] = 255;
            src.g[y * 16 + x] = 0;
            src.b[y * 16 + x] = 255;
        }
    struct Case {
        int code, dw, dh;
        double angle;
    };
    // Covers shrinking and enlarging with each resampling code, plus rotations at angle 0, 0.5 and
    // -0.3 radians.
    const Case cases[] = {{6, 7, 5, 0},   {6, 37, 23, 0},  {7, 7, 5, 0},     {8, 37, 23, 0},   {9, 7, 5, 0},
                          {9, 37, 23, 0}, {257, 9, 6, 0},  {258, 30, 20, 0}, {262, 11, 7, 0.5}, {265, 30, 20, -0.3}};
    for (const Case& c : cases) {
        Call call{.code = c.code, .dw = c.dw, .dh = c.dh, .colour = 0xFF00FF, .angle = c.angle};
        // A turned image gets a canvas 8 pixels larger in each direction. With flag -1, the
        // uncovered area is filled with `colour`, which is magenta here, so it still passes the
        // two-colour check.
        if (c.angle != 0.0) {
            call.cw = c.dw + 8;
            call.ch = c.dh + 8;
        }
        call.flag = -1;
        // With flag -1 and colour magenta, every pixel must be either pure magenta or the source
        // green 0x00C800 (0, 200, 0), and both colours must appear.
        const Image kept = resample(src, call);
        int magenta = 0, green = 0;
        for (int y = 0; y < kept.h; ++y)
            for (int x = 0; x < kept.w; ++x) {
                const uint32_t p = kept.at(x, y);
                magenta += p == 0xFF00FF;
                green += p == 0x00C800;
                EXPECT_TRUE(p == 0xFF00FF || p == 0x00C800) << "code " << c.code << " at " << x << "," << y << ": " << std::hex << p;
            }
        EXPECT_GT(magenta, 0) << "code " << c.code;
        EXPECT_GT(green, 0) << "code " << c.code;

        // Plain resampling of the same image does blend the two at the seam
        // (so the check above can fail).
        call.flag = 0;
        // Counts pixels whose red and green both exceed 20. Neither pure colour has that, so such
        // pixels can only come from mixing.
        const Image plain = resample(src, call);
        int blends = 0;
        for (int y = 0; y < plain.h; ++y)
            for (int x = 0; x < plain.w; ++x)
                blends += plain.r[y * plain.w + x] > 20 && plain.g[y * plain.w + x] > 20;
        EXPECT_GT(blends, 0) << "code " << c.code;
    }
}

TEST(Torikaradon, QuarterTurnsMovePixelsExactly)
{
    const Image src = noise(5, 3, 99);
    struct Case {
        int code;
        double angle;
        bool clockwise;
    };
    // All quarter-turn cases use a 5x3 source, a 3x5 canvas and angles of ±pi/2. Every kernel, not
    // only code 256, must move pixels without changing any value.
    const Case cases[] = {{256, kPi / 2, true},  {257, kPi / 2, true},  {258, kPi / 2, true}, {262, kPi / 2, true},
                          {265, kPi / 2, true},  {256, -kPi / 2, false}, {262, -kPi / 2, false}};
    for (const Case& c : cases) {
        const Image out = resample(src, {.code = c.code, .dw = 5, .dh = 3, .angle = c.angle, .cw = 3, .ch = 5});
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 3; ++x) {
                // A clockwise turn maps out(x, y) to src(y, 2 - x), so the source's top-left pixel
                // lands at out(2, 0). The other turn maps to src(4 - y, x), which puts that pixel
                // at out(0, 4).
                const uint32_t want = c.clockwise ? src.at(y, 3 - 1 - x) : src.at(5 - 1 - y, x);
                EXPECT_EQ(out.at(x, y), want) << "code " << c.code << " angle " << c.angle << " at " << x << "," << y;
            }
    }
}

TEST(Torikaradon, RotationFillsUncoveredCanvas)
{
    const Image src = filled(20, 12, 10, 200, 30);
    for (int code : {256, 257, 258, 262, 265})
        for (int flag : {0, -1}) {
            // Turns a 24x14 target by pi/6 on a 36x30 canvas. The four canvas corners stay
            // uncovered, while the centre (18, 15) is covered by the image colour 0x0AC81E, which
            // is (10, 200, 30).
            const Image out = resample(src, {.code = code, .dw = 24, .dh = 14, .flag = flag, .colour = 0x123456,
                                             .angle = kPi / 6, .cw = 36, .ch = 30});
            // Uncovered canvas takes `colour` with flag -1 and white otherwise.
            const uint32_t fill = flag == -1 ? 0x123456u : 0xFFFFFFu;
            for (auto [x, y] : {std::pair{0, 0}, {35, 0}, {0, 29}, {35, 29}})
                EXPECT_EQ(out.at(x, y), fill) << "code " << code << " flag " << flag;
            EXPECT_EQ(out.at(18, 15), 0x0AC81Eu) << "code " << code << " flag " << flag;
            int edge = 0;  // pixels that are neither the image colour nor the fill
            for (int y = 0; y < out.h; ++y)
                for (int x = 0; x < out.w; ++x)
                    edge += out.at(x, y) != fill && out.at(x, y) != 0x0AC81Eu;
            // Flag -1 and code 256 must leave no intermediate colours at the rotated border. The
            // other kernels blend the border with the white fill, so more than 10 such pixels must
            // appear.
            if (flag == -1 || code == 256) {
                EXPECT_EQ(edge, 0) << "code " << code << " flag " << flag;  // hard edges
            } else {
                EXPECT_GT(edge, 10) << "code " << code << " flag " << flag;  // edges blended with white
            }
        }
}

// record() receives only the percentage, so its state lives in this global, which each test resets
// before use.
struct Recorder {
    std::vector<int> values;
    bool otherThread = false;
    int stopAt = -1;  // call index answering -1
    std::thread::id caller;
};
Recorder recorder;

int32_t record(int32_t percent)
{
    if (std::this_thread::get_id() != recorder.caller)
        recorder.otherThread = true;
    recorder.values.push_back(percent);
    // Answers -1 on call number stopAt, counting from 0, and 0 on every other call. The default
    // stopAt of -1 never matches.
    return int(recorder.values.size()) - 1 == recorder.stopAt ? -1 : 0;
}

TEST(Torikaradon, ProgressIsMonotoneOnTheCallingThreadAndEndsAt100)
{
    // The image is large enough for the work to be split into bands. Progress must still be
    // reported only on the calling thread, must never decrease within 0..100, and must end at
    // exactly 100.
    const Image src = noise(640, 400, 5);
    for (int code : {6, 8, 9, 262}) {
        recorder = {};
        recorder.caller = std::this_thread::get_id();
        // The angle only reaches the rotation record, so it affects code 262 alone.
        resample(src, {.code = code, .dw = 900, .dh = 500, .progress = record, .angle = 0.2});
        ASSERT_FALSE(recorder.values.empty()) << "code " << code;
        EXPECT_FALSE(recorder.otherThread) << "code " << code;
        for (std::size_t i = 0; i < recorder.values.size(); ++i) {
            EXPECT_GE(recorder.values[i], 0);
            EXPECT_LE(recorder.values[i], 100);
            if (i > 0) {
                EXPECT_GE(recorder.values[i], recorder.values[i - 1]) << "code " << code;
            }
        }
        EXPECT_EQ(recorder.values.back(), 100) << "code " << code;
    }
}

TEST(Torikaradon, StopRequestReturnsZero)
{
    const Image src = noise(3000, 2000, 11);
    struct Case {
        int code, stopAt;
    };
    // A stopAt of 0 requests the stop on the first progress call, and 3 requests it on the fourth.
    // The engine must then return 0 and make no further progress calls.
    for (const Case& c : {Case{6, 0}, Case{8, 0}, Case{265, 0}, Case{6, 3}, Case{262, 3}}) {
        recorder = {};
        recorder.caller = std::this_thread::get_id();
        recorder.stopAt = c.stopAt;
        // Starting at 1 means the required zero can only come from the engine's return value.
        int32_t ok = 1;
        resample(src, {.code = c.code, .dw = 5000, .dh = 3500, .progress = record, .angle = 0.3}, &ok);
        EXPECT_EQ(ok, 0) << "code " << c.code;
        EXPECT_EQ(int(recorder.values.size()), c.stopAt + 1) << "no call after the stop answer, code " << c.code;
        EXPECT_FALSE(recorder.otherThread);
    }
}

TEST(Torikaradon, BadArgumentsFail)
{
    // `in` holds 16 bytes, one 4x4 plane, shared by all source planes, and `out` is large enough
    // for each target.
    uint8_t in[16] = {};
    uint8_t out[64] = {};
    const int32_t* t3 = table(3);
    const KansoLanczosParams wrongLobes{16, 10, table(16)};
    const KansoLanczosParams noTable{8, 10, nullptr};
    const KansoRotateParams rotNoTable{nullptr, 4, 4, 0, 0.0};
    const KansoRotateParams rotNoCanvas{t3, 0, 4, 0, 0.0};
    const KansoRotateParams rotNan{t3, 4, 4, 0, std::nan("")};
    const KansoRotateParams rot{t3, 4, 4, 0, 0.0};
    struct Case {
        const char* what;
        int sw, sh, dw, dh, code;
        const void* params;
        bool nullPlane;
    };
    // Each case changes one argument from a valid 4x4 call. The bad arguments are: a null or
    // mismatched parameter record, an empty canvas, a NaN angle, an unknown code, a zero or
    // negative size, and a null blue source plane.
    const Case cases[] = {
        {"null table", 4, 4, 4, 4, 6, nullptr, false},
        {"null table, linear", 4, 4, 4, 4, 9, nullptr, false},
        {"Lanczos8 record with 16 lobes", 4, 4, 4, 4, 7, &wrongLobes, false},
        {"record without table", 4, 4, 4, 4, 7, &noTable, false},
        {"rotation without table", 4, 4, 4, 4, 256, &rotNoTable, false},
        {"empty canvas", 4, 4, 4, 4, 257, &rotNoCanvas, false},
        {"angle not a number", 4, 4, 4, 4, 262, &rotNan, false},
        {"unknown code 5", 4, 4, 4, 4, 5, t3, false},
        {"unknown code 300", 4, 4, 4, 4, 300, t3, false},
        {"unknown rotation kernel", 4, 4, 4, 4, 256 + 3, &rot, false},
        {"zero source width", 0, 4, 4, 4, 6, t3, false},
        {"negative target height", 4, 4, 4, -2, 6, t3, false},
        {"zero target width", 4, 4, 0, 4, 9, t3, false},
        {"null plane", 4, 4, 4, 4, 6, t3, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(torikaradon(in, in, c.nullPlane ? nullptr : in, c.sw, c.sh, out, out, out, c.dw, c.dh, 0, 0,
                              nullptr, c.code, c.params),
                  0)
            << c.what;
    }
}

} // namespace
