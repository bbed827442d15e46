// SPDX-License-Identifier: MIT
#include "common/image/png_compact.h"
#include "common/image/nkdib.h"
#include "common/image/png_conversions.h"
#include "png_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using common::ErrorCode;
using common::TNkDIB;
using common::TPNGObject;

using namespace pngtest;

namespace {

// Colour (0x00BBGGRR) and alpha << 24 of every pixel of a palette object, as
// a viewer shows them.
std::vector<std::uint32_t> decodedPixels(const TPNGObject& png)
{
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < png.height(); ++y) {
        const std::uint8_t* row = png.row(y);
        for (int x = 0; x < png.width(); ++x) {
            // 8 bits take the whole byte. 4 bits take the high nibble for even x, so x = 3 reads
            // the low nibble of row[1]. Any other count is read as one bit per pixel, most
            // significant bit first.
            const unsigned index = png.pixelBitCount() == 8 ? row[x]
                : png.pixelBitCount() == 4                  ? (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15u
                                                            : (row[x / 8] >> (7 - x % 8)) & 1u;
            // An index outside the palette records a failure and returns the pixels decoded so
            // far. A comparison with another object's pixels then fails too, instead of reading
            // past the palette.
            EXPECT_LT(index, png.palette().size()) << "at " << x << ", " << y;
            if (index >= png.palette().size())
                return pixels;
            // Entries beyond the end of the transparency list count as fully opaque.
            const std::uint32_t alpha = index < png.transparency().size() ? png.transparency()[index] : 255;
            pixels.push_back(png.palette()[index] | alpha << 24);
        }
    }
    return pixels;
}

// Writes an index into a packed row using the layout decodedPixels reads. It clears only the
// target nibble or bit, so neighbouring pixels survive. For example, at 4 bits and x = 1 it keeps
// the high nibble of row[0] (mask 0xF0) and ORs the index into the low nibble. The index is not
// masked, so callers pass values that fit the bit count.
void setIndex(TPNGObject& png, int x, int y, unsigned index)
{
    std::uint8_t* row = png.row(y);
    if (png.pixelBitCount() == 8)
        row[x] = std::uint8_t(index);
    else if (png.pixelBitCount() == 4)
        row[x / 2] = std::uint8_t((row[x / 2] & (x % 2 == 0 ? 0x0F : 0xF0)) | index << (x % 2 == 0 ? 4 : 0));
    else
        row[x / 8] = std::uint8_t((row[x / 8] & ~(0x80u >> (x % 8))) | index << (7 - x % 8));
}

// Records a failure with the encoder's message and returns empty bytes when encoding fails, so
// callers can stop on an empty file.
Bytes compact(const TPNGObject& png)
{
    common::Result<Bytes> bytes = common::EncodeIndexedPngCompact(png);
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().message);
    return bytes.ok() ? *bytes : Bytes{};
}

// ------------------------------------------------------------ round trips

enum class Alpha {
    Opaque,   // every entry 255
    Partial,  // every third entry between 1 and 254
    Zero,     // every third entry 0
    Mixed,    // every third entry, 0 and partial in turn
};

// One parameter set: what testObject builds, and the bit depth the compact writer should choose
// for that many used entries.
struct RoundTripCase {
    std::string name;
    int colours;    // distinct entries the pixels use
    int inputBits;  // held bits of the object handed over: 1, 4 or 8
    Alpha alpha;
    int width;
    int height;
    int depth;      // IHDR depth expected
};

// Entry k of the test palettes; the alpha depends on the case.
std::uint32_t testColour(int k)
{
    // Red is k, green is 7k mod 256 and blue is 255 - k, so all 256 entries differ. For example, k
    // = 3 gives 0x00FC1503.
    return std::uint32_t(k) | std::uint32_t((k * 7) & 255) << 8 | std::uint32_t(255 - k) << 16;
}

std::uint8_t testAlpha(Alpha alpha, int k)
{
    // Only multiples of 3 get an alpha below 255. Entry 0 is always one of them unless the case is
    // Opaque.
    if (alpha == Alpha::Opaque || k % 3 != 0)
        return 255;
    // 1 + (37k mod 254) stays within 1 to 254. For example, k = 3 gives 112.
    const std::uint8_t partial = std::uint8_t(1 + (k * 37) % 254);
    switch (alpha) {
    case Alpha::Partial:
        return partial;
    case Alpha::Zero:
        return 0;
    default:
        // Mixed makes even multiples of 3 (0, 6, 12, …) transparent and odd ones (3, 9, …)
        // partial.
        return k % 2 == 0 ? 0 : partial;
    }
}

// An object whose pixels use entries 0 to colours - 1 of a full 2^bits
// palette: each once in raster order, then a noisy diagonal ramp.
TPNGObject testObject(const RoundTripCase& c)
{
    TPNGObject png;
    EXPECT_TRUE(png.setHeader(c.width, c.height, c.inputBits).ok());
    // The palette covers all 2^inputBits entries even when fewer are used, so the encoder has
    // unused entries to drop.
    const int size = 1 << c.inputBits;
    std::vector<std::uint32_t> palette;
    Bytes alphas;
    for (int k = 0; k < size; ++k) {
        palette.push_back(testColour(k));
        alphas.push_back(testAlpha(c.alpha, k));
    }
    EXPECT_TRUE(png.setPalette(palette).ok());
    // Opaque cases carry no transparency list at all.
    if (c.alpha != Alpha::Opaque) {
        EXPECT_TRUE(png.setTransparency(alphas).ok());
    }
    // Seeded from the case, so each case builds the same pixels on every run.
    std::mt19937 random(unsigned(c.colours * 31 + c.inputBits));
    int i = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x, ++i) {
            // (x + y) * colours / (width + height) rises from 0 towards colours along the
            // diagonal, and the random term adds 0 to 2. The modulo keeps the result inside 0 to
            // colours - 1.
            const int ramp = (x + y) * c.colours / (c.width + c.height) + int(random() % 3);
            // The first `colours` pixels in raster order take entries 0, 1, 2, … so every entry is
            // used. Every case has at least that many pixels.
            setIndex(png, x, y, unsigned(i < c.colours ? i : ramp % c.colours));
        }
    return png;
}

// Counts used entries with alpha below 255. This is the transparency length expected once
// translucent entries come first and trailing opaque ones are left out.
int translucentEntries(const RoundTripCase& c)
{
    int count = 0;
    for (int k = 0; k < c.colours; ++k)
        count += testAlpha(c.alpha, k) < 255 ? 1 : 0;
    return count;
}

class PngCompactRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PngCompactRoundTripTest, KeepsEveryPixelAndPutsTranslucentEntriesFirst)
{
    const RoundTripCase& c = GetParam();
    const TPNGObject input = testObject(c);
    const Bytes file = compact(input);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(passesPngcheck(file));

    const TPNGObject output = loaded(file);
    EXPECT_EQ(output.width(), c.width);
    EXPECT_EQ(output.height(), c.height);
    EXPECT_EQ(output.header().colorType, TPNGObject::kColorPalette);
    EXPECT_EQ(output.header().bitDepth, c.depth);
    EXPECT_EQ(output.header().interlaceMethod, 0);
    // Colours and alphas are compared, not indices, so the encoder may reorder and merge entries.
    EXPECT_EQ(decodedPixels(output), decodedPixels(input));

    // All test colours differ, so nothing merges and the palette shrinks to exactly the used
    // entries.
    EXPECT_EQ(output.palette().size(), std::size_t(c.colours));
    const int translucent = translucentEntries(c);
    // A list exactly as long as the translucent count, with no 255 inside it, shows that the
    // translucent entries were moved to the front.
    EXPECT_EQ(output.transparency().size(), std::size_t(translucent));
    for (std::uint8_t alpha : output.transparency()) {
        EXPECT_LT(alpha, 255);
    }
    // tRNS appears only when an entry is translucent, and sits between PLTE and IDAT.
    const std::vector<std::string> expected =
        translucent > 0 ? std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}
                        : std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"};
    EXPECT_EQ(chunkTypes(file), expected);
}

// The expected depth follows the used count, not the input bits: 1–2 colours give 1, 3–4 give 2,
// 5–16 give 4, and more give 8. For example, TwoOneTransparent arrives at 8 bits and leaves at 1.
INSTANTIATE_TEST_SUITE_P(
    Palettes, PngCompactRoundTripTest,
    testing::Values(RoundTripCase{"OnePixel", 1, 8, Alpha::Opaque, 1, 1, 1},
                    RoundTripCase{"OneTransparentColour", 1, 1, Alpha::Zero, 9, 3, 1},
                    RoundTripCase{"Two", 2, 1, Alpha::Opaque, 61, 19, 1},
                    RoundTripCase{"TwoOneTransparent", 2, 8, Alpha::Zero, 61, 19, 1},
                    RoundTripCase{"Three", 3, 4, Alpha::Opaque, 61, 19, 2},
                    RoundTripCase{"ThreePartial", 3, 8, Alpha::Partial, 13, 7, 2},
                    RoundTripCase{"ThreeLarge", 3, 4, Alpha::Zero, 401, 200, 2},
                    RoundTripCase{"Sixteen", 16, 4, Alpha::Opaque, 61, 19, 4},
                    RoundTripCase{"SixteenMixed", 16, 4, Alpha::Mixed, 61, 19, 4},
                    RoundTripCase{"Seventeen", 17, 8, Alpha::Opaque, 61, 19, 8},
                    RoundTripCase{"SeventeenPartial", 17, 8, Alpha::Partial, 33, 40, 8},
                    RoundTripCase{"All256", 256, 8, Alpha::Opaque, 61, 19, 8},
                    RoundTripCase{"All256Zero", 256, 8, Alpha::Zero, 61, 19, 8},
                    RoundTripCase{"All256MixedLarge", 256, 8, Alpha::Mixed, 300, 241, 8}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST(PngCompactTest, MergesEqualEntriesDropsUnusedOnesAndKeepsTransparentColours)
{
    TPNGObject input;
    ASSERT_TRUE(input.setHeader(5, 2, 8).ok());
    // 0x123456 fills the unused entries.
    std::vector<std::uint32_t> palette(256, 0x123456);
    palette[0] = 0x0000FF;
    palette[5] = 0x0000FF;    // the same as entry 0
    palette[9] = 0x0000FF;    // the same colour, transparent
    palette[10] = 0xFF0000;   // another colour, transparent
    palette[11] = 0xFF0000;   // the same colour, half transparent
    palette[200] = 0x00FF00;
    ASSERT_TRUE(input.setPalette(palette).ok());
    Bytes alphas(12, 255);
    alphas[9] = 0;
    alphas[10] = 0;
    alphas[11] = 128;
    ASSERT_TRUE(input.setTransparency(alphas).ok());
    // Entries 0 and 5 share colour and opacity and merge. Entry 9 has that colour but alpha 0, and
    // entries 10 and 11 share a colour but differ in alpha, so all three stay apart. Together with
    // 200 this leaves 5 entries, too many for 2 bits, hence depth 4.
    const Bytes indices = {0, 5, 9, 10, 11, 200, 200, 5, 0, 9};
    for (int i = 0; i < 10; ++i)
        input.row(i / 5)[i % 5] = indices[std::size_t(i)];

    const Bytes file = compact(input);
    const TPNGObject output = loaded(file);
    EXPECT_EQ(decodedPixels(output), decodedPixels(input));
    EXPECT_EQ(output.palette().size(), 5u);
    EXPECT_EQ(output.header().bitDepth, 4);
    Bytes alphasWritten = output.transparency();
    // Sorted, because the entry order is the encoder's choice.
    std::sort(alphasWritten.begin(), alphasWritten.end());
    EXPECT_EQ(alphasWritten, (Bytes{0, 0, 128}));
}

TEST(PngCompactTest, TwoBitInputsStayExact)
{
    // A 2-bit file with a 3-entry PLTE, read back as the object the tools hold.
    TPNGObject png;
    // Built at 4 bits with 3 entries, then saved and loaded so the input object comes from a real
    // 2-bit file.
    ASSERT_TRUE(png.setHeader(7, 3, 4).ok());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            setIndex(png, x, y, unsigned((x + y) % 3));
    ASSERT_TRUE(png.setPaletteEntries(std::vector<std::uint32_t>{0x101010, 0x202020, 0x303030}).ok());
    // Only entry 1 is transparent.
    ASSERT_TRUE(png.setTransparency({255, 0}).ok());
    ASSERT_TRUE(png.useTwoBitDepth().ok());
    const TPNGObject input = loaded(saved(png));
    ASSERT_EQ(input.header().bitDepth, 2);

    const TPNGObject output = loaded(compact(input));
    EXPECT_EQ(decodedPixels(output), decodedPixels(input));
    // The single transparent entry must move to index 0, leaving a one-entry list.
    EXPECT_EQ(output.transparency(), Bytes{0});
    // Three colours still need 2 bits.
    EXPECT_EQ(output.header().bitDepth, 2);
}

TEST(PngCompactTest, RefusesWhatIsNoPalettePicture)
{
    TPNGObject rgb;
    ASSERT_TRUE(rgb.setHeader(2, 2, 24).ok());
    TPNGObject shortPalette;
    ASSERT_TRUE(shortPalette.setHeader(4, 1, 8).ok());
    ASSERT_TRUE(shortPalette.setPaletteEntries(std::vector<std::uint32_t>{1, 2}).ok());
    // Two entries, so index 2 has no colour.
    shortPalette.row(0)[3] = 2;  // no entry 2

    const struct {
        const char* name;
        const TPNGObject* png;
    } cases[] = {{"empty", nullptr}, {"rgb", &rgb}, {"index beyond the palette", &shortPalette}};
    const TPNGObject empty;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const common::Result<Bytes> bytes = common::EncodeIndexedPngCompact(c.png != nullptr ? *c.png : empty);
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(bytes.error().code, ErrorCode::InvalidArgument);
        // rfind at position 0 returning 0 means the message starts with the prefix.
        EXPECT_EQ(bytes.error().message.rfind("png compact: ", 0), 0u) << bytes.error().message;
    }
}

TEST(PngCompactTest, ReordersAShuffledPaletteSoThatFiltersPay)
{
    // A noisy gray ramp over a shuffled 256-entry palette: unfiltered, or
    // filtered in the given order, every row is close to random bytes; with
    // the entries in gray order, Up leaves small differences only.
    std::mt19937 random(17);
    // entryOfLevel[level] is the shuffled palette entry that holds gray level `level`.
    std::vector<int> entryOfLevel(256);
    std::iota(entryOfLevel.begin(), entryOfLevel.end(), 0);
    std::shuffle(entryOfLevel.begin(), entryOfLevel.end(), random);
    std::vector<std::uint32_t> palette(256);
    for (int level = 0; level < 256; ++level)
        palette[std::size_t(entryOfLevel[std::size_t(level)])] = std::uint32_t(level) * 0x010101u;
    TPNGObject plain;
    ASSERT_TRUE(plain.setHeader(256, 64, 8).ok());
    ASSERT_TRUE(plain.setPalette(palette).ok());
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            // Level x ± 1, clamped to 0–255, so neighbouring rows hold almost the same levels.
            const int level = std::clamp(x + int(random() % 3) - 1, 0, 255);
            plain.row(y)[x] = std::uint8_t(entryOfLevel[std::size_t(level)]);
        }

    const Bytes plainFile = saved(plain);
    const Bytes compactFile = compact(plain);
    EXPECT_EQ(decodedPixels(loaded(compactFile)), decodedPixels(plain));
    // The compact file must be under half the plain writer's size. That only happens if entries
    // are put back in gray order.
    EXPECT_LT(compactFile.size() * 2, plainFile.size());
}

// ------------------------------------------------------------ photographs

// A photograph cut to a palette of levels^3 colours, with an ordered dither
// so that it looks like a quantizer's output rather than posterized flats.
TNkDIB crudelyQuantized(const TPNGObject& rgb, int levels)
{
    // 2 levels give 8 colours and fit 4 bits. 6 levels give 216 and need 8.
    const int bitCount = levels * levels * levels <= 16 ? 4 : 8;
    TNkDIB image(rgb.width(), rgb.height(), bitCount);
    // Entries past levels^3 stay black and unused.
    std::vector<std::uint32_t> palette(std::size_t(1) << bitCount, 0);
    for (int r = 0; r < levels; ++r)
        for (int g = 0; g < levels; ++g)
            for (int b = 0; b < levels; ++b)
                palette[std::size_t((r * levels + g) * levels + b)] =
                    std::uint32_t(r * 255 / (levels - 1)) | std::uint32_t(g * 255 / (levels - 1)) << 8
                    | std::uint32_t(b * 255 / (levels - 1)) << 16;
    image.setPalette(palette);
    // A 2×2 ordered-dither threshold matrix.
    static const int kBayer[2][2] = {{0, 2}, {3, 1}};
    for (int y = 0; y < rgb.height(); ++y) {
        const std::uint8_t* bgr = rgb.row(y);
        std::uint8_t* out = image.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            // The Bayer values 0, 1, 2, 3 give offsets 31, 95, 159 and 223.
            const int offset = (2 * kBayer[y % 2][x % 2] + 1) * 255 / 8;
            // For example, with 2 levels and v = 128, offset 95 gives 223 / 255 = 0 and offset 159
            // gives 287 / 255 = 1. The min keeps v = 255 with a large offset at the top level.
            auto level = [&](int v) { return std::min(levels - 1, (v * (levels - 1) + offset) / 255); };
            // The source row is read with blue first, so red is the third byte of each pixel.
            const int r = level(bgr[3 * x + 2]);
            const int g = level(bgr[3 * x + 1]);
            const int b = level(bgr[3 * x]);
            const int index = (r * levels + g) * levels + b;
            if (bitCount == 8)
                out[x] = std::uint8_t(index);
            else
                out[x / 2] = std::uint8_t(out[x / 2] | index << (x % 2 == 0 ? 4 : 0));
        }
    }
    return image;
}

TEST(PngCompactTest, PhotographsAreNeverLargerThanThePlainWriterMakesThem)
{
    // Photo crops are loaded from the fixture directory's photos folder.
    for (const char* name : {"kodim01_crop.png", "kodim03_crop.png", "kodim05_crop.png", "kodim23_crop.png"}) {
        TPNGObject photo;
        ASSERT_TRUE(photo.loadFromFile(std::string(PAVONA_FIXTURE_DIR) + "/photos/" + name).ok()) << name;
        for (int levels : {2, 6}) {
            SCOPED_TRACE(testing::Message() << name << ", " << levels * levels * levels << " colours");
            const TNkDIB image = crudelyQuantized(photo, levels);
            TPNGObject plain;
            ASSERT_TRUE(common::ImageToPng(&image, &plain).ok());
            const Bytes plainFile = saved(plain);
            const Bytes compactFile = compact(plain);
            // Equal size is allowed, but never larger.
            EXPECT_LE(compactFile.size(), plainFile.size());
            EXPECT_EQ(decodedPixels(loaded(compactFile)), decodedPixels(plain));
        }
    }
}

} // namespace
