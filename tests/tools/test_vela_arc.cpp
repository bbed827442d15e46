// SPDX-License-Identifier: MIT
// The console tool VELA_ARC, run as a program.

#include "common/image/bmp_codec.h"
#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "common/image/rgba_image.h"
#include "common/png_test_support.h"
#include "rgba_fixture.h"
#include "support/bad_runs.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using pngtest::Bytes;

// VELA_ARC's arguments, in order: input, width, wunit, height, hunit, method, protect, position,
// output.
const std::string kVelaArc = std::string(PAVONA_BIN_DIR) + "/VELA_ARC";

// Colour values 0x00BBGGRR, as images hold them.
constexpr std::uint32_t kTeal = 0x9A7F10;
// Each of these colours differs from the others in every channel, so a blend of any two is a value
// that none of them has.
constexpr std::uint32_t kOrange = 0x2080F0;
constexpr std::uint32_t kPlum = 0x803070;
constexpr std::uint32_t kSand = 0x90C0D0;

// An RGB tRNS holding one colour value: red, green, blue as 16-bit samples.
Bytes rgbTrns(std::uint32_t colour)
{
    // The low byte of a colour value is red. Each sample is big-endian with a high byte of 0, so
    // kTeal 0x9A7F10 gives {0, 0x10, 0, 0x7F, 0, 0x9A}.
    return {0, std::uint8_t(colour), 0, std::uint8_t(colour >> 8), 0, std::uint8_t(colour >> 16)};
}

// A failed ASSERT in this void helper ends only the helper; the calling test goes on and then
// fails when it reads the file.
void writePng(const common::TNkDIB& image, const std::string& path, const Bytes& trns = {})
{
    common::TPNGObject png;
    ASSERT_TRUE(common::ImageToPng(&image, &png).ok());
    ASSERT_TRUE(png.setTransparency(trns).ok());
    ASSERT_TRUE(png.saveToFile(path).ok());
}

// A 24-bit image, so colours are stored as given and no palette is involved.
common::TNkDIB filled(int width, int height, std::uint32_t colour)
{
    common::TNkDIB image(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colour);
    return image;
}

// A hand-made 8-bit or 16-bit gray PNG with a gray tRNS (TPNGObject writes
// no gray files). Every sample is level, except the first, which is corner.
Bytes grayPng(int bitDepth, unsigned level, unsigned corner, unsigned trnsLevel)
{
    const int width = 3;
    const int height = 2;
    // Sample size in bytes: 1 for 8-bit, 2 for 16-bit.
    const int bytes = bitDepth / 8;
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        // Each scanline starts with filter type 0, so raw is the exact inflated image data: 2 × (1
        // + 3) = 8 bytes at 8-bit and 2 × (1 + 6) = 14 at 16-bit.
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const unsigned v = (x == 0 && y == 0) ? corner : level;
            // 16-bit samples are big-endian: the high byte goes first.
            if (bytes == 2)
                raw.push_back(std::uint8_t(v >> 8));
            raw.push_back(std::uint8_t(v));
        }
    }
    // compressBound gives zlib's worst-case size; compress then writes the real size into
    // packedSize and the buffer is cut to it.
    Bytes packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    EXPECT_EQ(compress(packed.data(), &packedSize, raw.data(), uLong(raw.size())), Z_OK);
    packed.resize(packedSize);

    Bytes header;
    pngtest::put32(header, width);
    pngtest::put32(header, height);
    // Bit depth, then colour type 0 (gray), compression 0, filter 0 and interlace 0.
    header.insert(header.end(), {std::uint8_t(bitDepth), 0, 0, 0, 0});
    Bytes file = pngtest::kSignature;
    // A gray tRNS is one 16-bit sample. The file's chunks come in the order IHDR, tRNS, IDAT,
    // IEND.
    for (const Bytes& c : {pngtest::chunk("IHDR", header),
                           pngtest::chunk("tRNS", {std::uint8_t(trnsLevel >> 8), std::uint8_t(trnsLevel)}),
                           pngtest::chunk("IDAT", packed), pngtest::chunk("IEND", {})})
        file.insert(file.end(), c.begin(), c.end());
    return file;
}

// png keeps the header and tRNS as they were read; image holds the decoded pixels that the checks
// compare.
struct Output {
    common::TPNGObject png;
    common::TNkDIB image;
};

// Reads a written file and checks that it is an 8-bit RGB PNG.
Output readOutput(const std::string& path)
{
    Output out;
    // These are EXPECTs, so a bad file is reported and the test goes on with whatever was decoded.
    EXPECT_TRUE(out.png.loadFromFile(path).ok());
    EXPECT_EQ(out.png.header().colorType, common::TPNGObject::kColorRgb);
    EXPECT_EQ(out.png.header().bitDepth, 8);
    EXPECT_TRUE(common::PngToImage(&out.png, &out.image).ok());
    return out;
}

// Reads a written file, checks that it is an 8-bit RGBA PNG without tRNS and
// gives its picture.
common::RgbaImage readRgbaOutput(const std::string& path)
{
    common::TPNGObject png;
    EXPECT_TRUE(png.loadFromFile(path).ok());
    EXPECT_EQ(png.header().colorType, common::TPNGObject::kColorRgba);
    EXPECT_EQ(png.header().bitDepth, 8);
    EXPECT_FALSE(png.hasTransparency());
    // On failure an empty image is returned, so the caller's width and height checks report the
    // failure instead of reading pixels.
    auto rgba = common::PngToRgba(png);
    EXPECT_TRUE(rgba.ok());
    return rgba.ok() ? rgba.value() : common::RgbaImage{};
}

// The largest difference of red, green or blue between two colour values.
int channelDistance(std::uint32_t a, std::uint32_t b)
{
    // For 0x2080F0 against 0x2084F0 only green differs, by 4, so the result is 4.
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return most;
}

} // namespace

// The source is 640 × 480, so a side given as 0 follows the 4:3 ratio.
TEST(VelaArc, SizesFollowUnitsAspectRatioAndLimits)
{
    testsupport::TempDir dir;
    const std::string input = dir.file("wide.png");
    writePng(filled(640, 480, kTeal), input);
    struct Case {
        std::vector<std::string> size;  // width wunit height hunit
        int width;
        int height;
    };
    // Unit 1 is a percent: 50 of 640 is 320. Unit 2 scales by thousandths: 500 gives 320 and 250
    // of 480 gives 120. A size that rounds to 0.4 comes out as 1, and 40000 is held at 32767.
    const Case cases[] = {
        {{"320", "0", "0", "0"}, 320, 240},
        {{"0", "0", "120", "0"}, 160, 120},
        {{"50", "1", "100", "1"}, 320, 480},
        {{"25", "1", "0", "1"}, 160, 120},
        {{"500", "2", "0", "0"}, 320, 240},
        {{"100", "1", "240", "0"}, 640, 240},
        {{"0", "2", "250", "2"}, 160, 120},
        // Half to even: 50.5 -> 50, then 50 * 3/4 = 37.5 -> 38; 6 * 3/4 = 4.5 -> 4.
        {{"50.5", "0", "0", "0"}, 50, 38},
        {{"6", "0", "0", "1"}, 6, 4},
        {{"0.4", "0", "0", "0"}, 1, 1},
        {{"40000", "0", "1", "0"}, 32767, 1},
        {{"1e9", "1", "0.1", "2"}, 32767, 1},
    };
    // Every case writes the same out.png; readOutput checks it right after each run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size[0] + " " + c.size[1] + " " + c.size[2] + " " + c.size[3]);
        const std::string out = dir.file("out.png");
        const auto run = testsupport::runProgram(
            kVelaArc, {input, c.size[0], c.size[1], c.size[2], c.size[3], "0", "0", "-1", out});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const Output written = readOutput(out);
        EXPECT_EQ(written.png.width(), c.width);
        EXPECT_EQ(written.png.height(), c.height);
        // With protect off, no tRNS is written.
        EXPECT_FALSE(written.png.hasTransparency());
    }
}

class VelaArcMethod : public ::testing::TestWithParam<int> {};

// Methods 6 to 9 run in the engine.
TEST_P(VelaArcMethod, KeepsAConstantColourWhenScalingBothWays)
{
    testsupport::TempDir dir;
    const std::string input = dir.file("plain.png");
    writePng(filled(7, 5, kOrange), input);
    const std::string out = dir.file("out.png");
    const auto run =
        testsupport::runProgram(kVelaArc, {input, "4", "0", "9", "0", std::to_string(GetParam()), "0", "-1", out});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const Output written = readOutput(out);
    ASSERT_EQ(written.image.width(), 4);
    ASSERT_EQ(written.image.height(), 9);
    // Exact equality: any kernel whose weights do not keep a constant colour would show up here.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(written.image.colorAt(x, y), kOrange) << x << "," << y;
}

// Methods 0 to 9, the whole valid range; 10 is refused in the bad-run test.
INSTANTIATE_TEST_SUITE_P(AllMethods, VelaArcMethod, ::testing::Range(0, 10));

// An 8 x 4 palette image, three columns of a transparent entry on the left
// and five opaque columns on the right, halved: the output column 1 lies
// across the edge.
TEST(VelaArc, PaletteTransparencyIsKeptAndMarked)
{
    testsupport::TempDir dir;
    common::TNkDIB source(8, 4, 8);
    // Entry 0 sand, entry 1 teal, entry 2 orange. Only entries 1 and 2 are used.
    source.setPalette({kSand, kTeal, kOrange});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            source.setPixel(x, y, x < 3 ? 1 : 2);
    const std::string input = dir.file("palette.png");
    // Entry 0 half transparent, entry 1 clear, entry 2 opaque.
    writePng(source, input, {128, 0, 255});

    struct Case {
        int method;
        // Nearest neighbour picks source pixels and methods 1 to 3 and the
        // Lanczos family keep the colour exact: no blend anywhere. Methods 4
        // and 5 blend; the tRNS still marks the colour.
        bool onlySourceColours;
    };
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, true}, Case{4, false},
                          Case{5, false}, Case{6, true}, Case{7, true}, Case{8, true}, Case{9, true}}) {
        SCOPED_TRACE(c.method);
        const std::string out = dir.file("out.png");
        // The right-bottom corner names another colour; the file's tRNS wins.
        const auto run = testsupport::runProgram(
            kVelaArc, {input, "50", "1", "50", "1", std::to_string(c.method), "1", "3", out});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const Output written = readOutput(out);
        // The written tRNS names teal, the colour of the clear palette entry, as an RGB sample.
        EXPECT_EQ(written.png.transparency(), rgbTrns(kTeal));
        // 8 × 50% = 4 columns; the height is 4 × 50% = 2 rows, which the loop below relies on.
        ASSERT_EQ(written.image.width(), 4);
        if (!c.onlySourceColours)
            continue;
        for (int y = 0; y < 2; ++y) {
            // Output column 0 comes from source columns 0 and 1, both teal.
            EXPECT_EQ(written.image.colorAt(0, y), kTeal);
            for (int x = 0; x < 4; ++x) {
                const std::uint32_t colour = written.image.colorAt(x, y);
                EXPECT_TRUE(colour == kTeal || colour == kOrange) << x << "," << y << ": " << std::hex << colour;
            }
        }
    }

    // Without protection the edge blends, which shows the case above is not
    // kept exact by chance.
    const std::string out = dir.file("plain.png");
    // The same sizes with method 1 and protect 0.
    const auto run = testsupport::runProgram(kVelaArc, {input, "50", "1", "50", "1", "1", "0", "3", out});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const Output written = readOutput(out);
    EXPECT_FALSE(written.png.hasTransparency());
    const std::uint32_t edge = written.image.colorAt(1, 0);
    // Column 1 lies across the teal–orange edge, so an unprotected method 1 gives a colour between
    // the two.
    EXPECT_TRUE(edge != kTeal && edge != kOrange) << std::hex << edge;
}

TEST(VelaArc, TransparentColourComesFromTheFileOrTheCorner)
{
    testsupport::TempDir dir;
    // Four corners of four colours, teal everywhere else.
    common::TNkDIB corners = filled(6, 4, kTeal);
    // The corners are (0,0) left-top, (0,3) left-bottom, (5,0) right-top and (5,3) right-bottom;
    // the cases below show positions 0 to 3 map to them in that order.
    corners.setPixel(0, 0, kOrange);
    corners.setPixel(0, 3, kPlum);
    corners.setPixel(5, 0, kSand);
    corners.setPixel(5, 3, 0x000001);
    const std::string bmp = dir.file("corners.bmp");
    // A BMP has no tRNS, so only the corner can name the colour.
    ASSERT_TRUE(common::writeBmpFile(corners, bmp).ok());
    const std::string rgb = dir.file("rgb.png");
    // The same picture with a tRNS naming teal, which no corner has.
    writePng(corners, rgb, rgbTrns(kTeal));
    // A palette file whose tRNS has no clear entry names no colour itself.
    // Its half-transparent entry is unused: the picture is opaque.
    common::TNkDIB indexed(6, 4, 8);
    // Pixel (0,0) is entry 1, plum, which is why position 0 gives plum for this file.
    indexed.setPalette({kTeal, kPlum, kSand});
    indexed.setPixel(0, 0, 1);
    const std::string halfClear = dir.file("half_clear.png");
    // Only entry 2 (sand) is partly transparent and no entry is fully clear, so the corner
    // decides.
    writePng(indexed, halfClear, {255, 255, 100});
    dir.write("gray8.png", [] {
        // tRNS 0x40 matches the level, not the 0xC0 corner, so a corner pick would give 0xC0C0C0
        // instead of the expected 0x404040.
        const Bytes b = grayPng(8, 0x40, 0xC0, 0x40);
        return std::string(b.begin(), b.end());
    }());
    dir.write("gray16.png", [] {
        // tRNS 0x4011 is expected as 0x404040: the written colour follows the sample's high byte.
        const Bytes b = grayPng(16, 0x4011, 0xC000, 0x4011);
        return std::string(b.begin(), b.end());
    }());

    struct Case {
        const char* name;
        std::string input;
        const char* protect;
        const char* position;
        std::optional<std::uint32_t> transparent;
    };
    // The expected colour is the one the tRNS names, or else the chosen corner's colour; nothing
    // is expected when protect is 0 or position is -1.
    const Case cases[] = {
        {"left-top", bmp, "1", "0", kOrange},
        {"left-bottom", bmp, "1", "1", kPlum},
        {"right-top", bmp, "1", "2", kSand},
        {"right-bottom", bmp, "1", "3", 0x000001},
        {"no corner", bmp, "1", "-1", std::nullopt},
        {"not protected", bmp, "0", "3", std::nullopt},
        {"RGB tRNS before the corner", rgb, "1", "0", kTeal},
        {"palette without a clear entry", halfClear, "1", "0", kPlum},
        {"gray tRNS", dir.file("gray8.png"), "1", "0", 0x404040},
        {"16-bit gray tRNS", dir.file("gray16.png"), "1", "0", 0x404040},
        {"tRNS but not protected", rgb, "0", "0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file("out.png");
        // A 2 × 2 output in pixels with method 1; only the tRNS is checked.
        const auto run =
            testsupport::runProgram(kVelaArc, {c.input, "2", "0", "2", "0", "1", c.protect, c.position, out});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const Output written = readOutput(out);
        // An empty Bytes stands for "no tRNS written".
        EXPECT_EQ(written.png.transparency(), c.transparent ? rgbTrns(*c.transparent) : Bytes{});
    }
}

// Method and scale in percent.
class VelaArcAlpha : public ::testing::TestWithParam<std::tuple<int, int>> {};

// The clear area's vivid colours would bleed into the edge without
// premultiplying. Protect is on: it does not apply to a picture with alpha.
TEST_P(VelaArcAlpha, KeepsAlphaAndTheColourOfWhatShows)
{
    using namespace toolstest;
    // Method is 0–9 and percent is the scale on both sides, in unit 1.
    const auto [method, percent] = GetParam();
    testsupport::TempDir dir;
    const std::string input = dir.file("soft.png");
    writeRgbaFixture(input);
    const std::string out = dir.file("out.png");
    const std::string size = std::to_string(percent);
    // Protect 1 with corner 0, which the comment above says has no effect on a picture with alpha.
    const auto run =
        testsupport::runProgram(kVelaArc, {input, size, "1", size, "1", std::to_string(method), "1", "0", out});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const common::RgbaImage written = readRgbaOutput(out);
    // Integer division floors: a width of 25 at 150% gives 37.
    ASSERT_EQ(written.width, kRgbaWidth * percent / 100);
    ASSERT_EQ(written.height, kRgbaHeight * percent / 100);

    // Source columns this far from the edge are out of every kernel's reach
    // (Lanczos16 halving reaches 20).
    constexpr double kReach = 24;
    for (int y = 0; y < written.height; ++y) {
        int softPixels = 0;
        for (int x = 0; x < written.width; ++x) {
            const std::uint32_t p = written.at(x, y);
            const int alpha = common::alphaOf(p);
            const std::uint32_t colour = common::colourOf(p);
            // The centre of output pixel x mapped into source columns: at 50%, x = 3 gives 7; at
            // 150%, x = 3 gives about 2.33.
            const double source = (x + 0.5) * 100 / percent;
            SCOPED_TRACE(testing::Message() << x << "," << y << ": " << std::hex << p);
            // Well inside the clear area, no kernel reaches an opaque pixel, so alpha must stay 0.
            if (source < kClearColumns - kReach) {
                EXPECT_EQ(alpha, 0);
            }
            // Well past the edge columns, only opaque edge colour is in reach, so the pixel must
            // be exactly opaque kEdgeColour.
            if (source > kClearColumns + kEdgeColumns + kReach) {
                EXPECT_EQ(p, 0xFF000000u | kEdgeColour);
            }
            // Clear pixels must hold colour 0, not a leftover of the vivid clear colours.
            if (alpha == 0) {
                EXPECT_EQ(colour, 0u);
            }
            // The engine's 8-bit passes cost a few levels near the edge.
            if (alpha >= 64) {
                EXPECT_LE(channelDistance(colour, kEdgeColour), 12);
            }
            // Every row needs at least one pixel with alpha from 16 to 239, so the soft edge
            // survives resampling and is not cut to 0 or 255.
            if (alpha >= 16 && alpha < 240)
                ++softPixels;
        }
        EXPECT_GE(softPixels, 1) << "row " << y;
    }
}

// Twenty cases: each method at half and at one and a half times the size.
INSTANTIATE_TEST_SUITE_P(MethodsAndScales, VelaArcAlpha,
                         ::testing::Combine(::testing::Range(0, 10), ::testing::Values(50, 150)));

// A 6 x 2 palette image: two columns each of entries 1, 2 and 0, halved by
// nearest neighbour, so each output pixel shows one entry.
TEST(VelaArc, PaletteTransparencyBeyondOneClearColourIsResampledWithAlpha)
{
    testsupport::TempDir dir;
    common::TNkDIB source(6, 2, 8);
    // Entry 0 teal, entry 1 plum, entry 2 sand.
    source.setPalette({kTeal, kPlum, kSand});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            source.setPixel(x, y, x < 2 ? 1 : x < 4 ? 2 : 0);
    struct Case {
        const char* name;
        Bytes trns;
    };
    // In the first case entry 1 has alpha 100; in the second, entries 1 and 2 are both clear,
    // which a single tRNS colour in the output could not hold.
    for (const Case& c : {Case{"a half-transparent entry", {255, 100, 255}}, Case{"two clear colours", {255, 0, 0}}}) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.file("palette.png");
        writePng(source, input, c.trns);
        const std::string out = dir.file("out.png");
        // 3 × 1 in pixels, method 0 (nearest neighbour), protect on, corner 0.
        const auto run = testsupport::runProgram(kVelaArc, {input, "3", "0", "1", "0", "0", "1", "0", out});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const common::RgbaImage written = readRgbaOutput(out);
        ASSERT_EQ(written.width, 3);
        ASSERT_EQ(written.height, 1);
        const std::uint32_t colours[3] = {kPlum, kSand, kTeal};
        // Entry 0 is opaque in both cases, so the third pixel's alpha is 255.
        const std::uint8_t alphas[3] = {c.trns[1], c.trns[2], 255};
        for (int x = 0; x < 3; ++x) {
            const std::uint32_t p = written.at(x, 0);
            SCOPED_TRACE(testing::Message() << x << ": " << std::hex << p);
            EXPECT_EQ(common::alphaOf(p), alphas[x]);
            const int distance = channelDistance(common::colourOf(p), alphas[x] == 0 ? 0 : colours[x]);
            // A clear pixel must be exactly colour 0; a partly transparent one may be off by 2
            // levels per channel.
            EXPECT_LE(distance, alphas[x] == 0 ? 0 : 2);
        }
    }
}

// Pictures without a transparent pixel write the file an RGB input of the
// same colours writes.
TEST(VelaArc, OpaquePicturesWriteWhatRgbWrites)
{
    using namespace toolstest;
    testsupport::TempDir dir;
    common::TNkDIB colours(kRgbaWidth, kRgbaHeight, 24);
    for (int y = 0; y < kRgbaHeight; ++y)
        for (int x = 0; x < kRgbaWidth; ++x)
            colours.setPixel(x, y, rgbaFixtureColour(x, y));
    const std::string rgb = dir.file("rgb.png");
    writePng(colours, rgb);
    common::TPNGObject opaque;
    ASSERT_TRUE(common::ImageToPng(&colours, &opaque).ok());
    // The same colours with an alpha plane added; the message below expects it to be all 255.
    ASSERT_TRUE(opaque.addAlphaPlane().ok());
    const std::string rgba = dir.file("rgba.png");
    ASSERT_TRUE(opaque.saveToFile(rgba).ok());
    // A tRNS colour that no pixel has.
    const std::string unused = dir.file("unused_trns.png");
    // 0x010203 is not one of the fixture's colours, so this tRNS matches no pixel.
    writePng(colours, unused, rgbTrns(0x010203));

    // Method 2, and method 7, which runs in the engine.
    for (const char* method : {"2", "7"}) {
        SCOPED_TRACE(method);
        const auto resized = [&](const std::string& input) {
            const std::string out = dir.file("out.png");
            // Width 75% with height 0, so the height follows the aspect ratio.
            const auto run = testsupport::runProgram(kVelaArc, {input, "75", "1", "0", "0", method, "0", "-1", out});
            EXPECT_EQ(run.exitCode, 0) << run.standardError;
            // The raw bytes of the output, compared byte for byte below.
            return dir.read("out.png");
        };
        const std::string expected = resized(rgb);
        ASSERT_FALSE(expected.empty());
        // out.png still holds the RGB input's result here; readOutput checks that it is 8-bit RGB.
        readOutput(dir.file("out.png"));
        EXPECT_TRUE(resized(rgba) == expected) << "alpha plane all 255";
        EXPECT_TRUE(resized(unused) == expected) << "unused tRNS colour";
    }
}

TEST(VelaArc, SameFileMayBeInputAndOutput)
{
    testsupport::TempDir dir;
    const std::string file = dir.file("photo.png");
    writePng(filled(10, 6, kPlum), file);
    // The input path is also the output: width 5 pixels from 10, height 0 follows the ratio, 6 ×
    // 5/10 = 3, method 3.
    const auto run = testsupport::runProgram(kVelaArc, {file, "5", "0", "0", "0", "3", "0", "-1", file});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const Output written = readOutput(file);
    EXPECT_EQ(written.image.width(), 5);
    EXPECT_EQ(written.image.height(), 3);
    // (4, 2) is the bottom-right pixel of the 5 × 3 result.
    EXPECT_EQ(written.image.colorAt(4, 2), kPlum);
}

TEST(VelaArc, BadInvocationsFailClearlyAndLeaveTheOutputAlone)
{
    testsupport::TempDir dir;
    const std::string input = dir.file("in.png");
    writePng(filled(4, 4, kSand), input);
    const std::string out = testsupport::prepareBadRuns(dir);
    // A good run with argument `at` replaced: 0 input, 1 width, 2 wunit,
    // 3 height, 4 hunit, 5 method, 6 protect, 7 position, 8 output.
    const auto with = [&](std::size_t at, const std::string& value) {
        // A valid run: 2 × 2 pixels, method 1, no protection. Each case below changes one
        // argument.
        std::vector<std::string> arguments = {input, "2", "0", "2", "0", "1", "0", "-1", out};
        arguments[at] = value;
        return arguments;
    };
    // Each entry gives a name, the arguments, text the error must contain and the exit code: 2 for
    // a bad argument, and 1 for a file that cannot be read or written and for a size too large.
    testsupport::expectBadRuns(kVelaArc, dir, {
        {"too few arguments", {input, "2", "0", "2", "0", "1", "0", out}, "VELA_ARC: 9 arguments are needed, not 8", 2},
        {"too many arguments", {input, "2", "0", "2", "0", "1", "0", "-1", out, out},
         "VELA_ARC: 9 arguments are needed, not 10", 2},
        {"width not a number", with(1, "wide"), "VELA_ARC: width", 2},
        {"width negative", with(1, "-2"), "VELA_ARC: width", 2},
        {"width infinite", with(1, "inf"), "VELA_ARC: width", 2},
        {"height not a number", with(3, "nan"), "VELA_ARC: height", 2},
        {"height with trailing text", with(3, "2px"), "VELA_ARC: height", 2},
        {"unit 3", with(2, "3"), "VELA_ARC: width unit", 2},
        {"unit -1", with(4, "-1"), "VELA_ARC: height unit", 2},
        {"both sides 0", {input, "0", "0", "0", "1", "1", "0", "-1", out}, "VELA_ARC: width and height", 2},
        {"method 10", with(5, "10"), "VELA_ARC: method", 2},
        {"method not whole", with(5, "1.5"), "VELA_ARC: method", 2},
        {"protect 2", with(6, "2"), "VELA_ARC: protect", 2},
        {"position 4", {input, "2", "0", "2", "0", "1", "1", "4", out}, "VELA_ARC: position", 2},
        {"position -2", {input, "2", "0", "2", "0", "1", "1", "-2", out}, "VELA_ARC: position", 2},
        {"missing input", with(0, dir.file("none.png")), "VELA_ARC: cannot read", 1},
        {"unreadable input", with(0, dir.file("junk.png")), "VELA_ARC: cannot read", 1},
        {"too many pixels", {input, "32767", "0", "32767", "0", "1", "0", "-1", out}, "VELA_ARC: the new size", 1},
        {"unwritable output", with(8, dir.file("no/folder/x.png")), "VELA_ARC: cannot write", 1},
    });


    // --help exits 0, prints the usage line to standard output and writes nothing to standard
    // error.
    const auto help = testsupport::runProgram(kVelaArc, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.standardOutput.find("VELA_ARC \"input\" width wunit height hunit method protect position"),
              std::string::npos);
    EXPECT_TRUE(help.standardError.empty());
}
