// SPDX-License-Identifier: MIT
#include "common/image/png_conversions.h"
#include "png_test_support.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using common::ErrorCode;
using common::PngFilterSet;
using common::TNkDIB;
using common::TPNGObject;

using namespace pngtest;

namespace {

// IHDR, PLTE when given, one IDAT of unfiltered rows, IEND.
Bytes craftedPng(std::uint32_t width, std::uint32_t height, int depth, int colorType, const std::vector<Bytes>& rows,
                 const Bytes& plte = {})
{
    // IHDR holds width, height, depth and colour type, then compression, filter and interlace
    // bytes, all 0.
    Bytes header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {std::uint8_t(depth), std::uint8_t(colorType), 0, 0, 0});
    Bytes raw;
    for (const Bytes& row : rows) {
        // Filter type 0 (None) before every row, so the rows are stored as given.
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // compressBound gives zlib's worst-case size. The buffer is then cut to the size compress
    // reports.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes compressed(size);
    EXPECT_EQ(compress(compressed.data(), &size, raw.data(), uLong(raw.size())), Z_OK);
    compressed.resize(size);

    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // With no PLTE bytes, the empty vector appends nothing, so non-palette files get no PLTE
    // chunk.
    for (const Bytes& c : {chunk("IHDR", header), plte.empty() ? Bytes{} : chunk("PLTE", plte),
                           chunk("IDAT", compressed), chunk("IEND", {})})
        file.insert(file.end(), c.begin(), c.end());
    return file;
}

// Returns the first chunk of that type, or nullptr. The pointer points into `chunks` and is valid
// only while that vector lives.
const Chunk* findChunk(const std::vector<Chunk>& chunks, const std::string& type)
{
    for (const Chunk& c : chunks)
        if (c.type == type)
            return &c;
    return nullptr;
}

// On failure records the message and returns the image untouched.
TNkDIB imageOf(const TPNGObject& png)
{
    TNkDIB image;
    const common::Result<void> result = common::PngToImage(&png, &image);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return image;
}

TPNGObject pngOf(const TNkDIB& image)
{
    TPNGObject png;
    const common::Result<void> result = common::ImageToPng(&image, &png);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return png;
}

// Pixel values are masked to the bit count: 0xFFFFFF for 24 bits, 15 for 4 bits, 1 for 1 bit.
// Indexed images get 2^bitCount random colours, drawn after the pixels.
TNkDIB noiseImage(int width, int height, int bitCount, unsigned seed)
{
    std::mt19937 random(seed);
    TNkDIB image(width, height, bitCount);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random() & (bitCount == 24 ? 0xFFFFFFu : (1u << bitCount) - 1));
    if (image.isIndexed()) {
        std::vector<std::uint32_t> palette(std::size_t(1) << bitCount);
        for (std::uint32_t& c : palette)
            c = random() & 0xFFFFFF;
        image.setPalette(palette);
    }
    return image;
}

std::uint32_t gray(unsigned level)
{
    return level | level << 8 | level << 16;
}

// ------------------------------------------------------------ bit counts

TEST(PngImageBitCountTest, FollowsColourTypeAndDepth)
{
    // Gray and palette depth 2 become 4-bit images. 16-bit gray and gray-alpha become 8-bit. RGB
    // and RGBA at either depth become 24-bit.
    const struct {
        int colorType;
        int depth;
        int bitCount;
    } cases[] = {{0, 1, 1},  {0, 2, 4},  {0, 4, 4},  {0, 8, 8},  {0, 16, 8},  {3, 1, 1},  {3, 2, 4},  {3, 4, 4},
                 {3, 8, 8},  {4, 8, 8},  {4, 16, 8}, {2, 8, 24}, {2, 16, 24}, {6, 8, 24}, {6, 16, 24}};
    // Channels per colour type, indexed by the type number: 0 → 1, 2 → 3, 3 → 1, 4 → 2, 6 → 4.
    // Slots 1 and 5 are no PNG type.
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour type " << c.colorType << ", depth " << c.depth);
        const int width = 5;
        // Row bytes are width × channels × depth rounded up to whole bytes. For example, type 2 at
        // depth 16 is 5 × 48 = 240 bits, so 30 bytes.
        const Bytes row((std::size_t(width) * std::size_t(channels[c.colorType] * c.depth) + 7) / 8, 0);
        // Three PLTE bytes make one entry, which the all-zero indices use.
        const TPNGObject png = loaded(craftedPng(width, 2, c.depth, c.colorType, {row, row},
                                                 c.colorType == 3 ? Bytes{1, 2, 3} : Bytes{}));
        EXPECT_EQ(common::PngImageBitCount(&png), c.bitCount);
        const TNkDIB image = imageOf(png);
        EXPECT_EQ(image.bitCount(), c.bitCount);
        EXPECT_EQ(image.width(), width);
        EXPECT_EQ(image.height(), 2);
    }
    // A null object gives -1.
    EXPECT_EQ(common::PngImageBitCount(nullptr), -1);
}

// ------------------------------------------------------------ round trips

class PngRoundTripTest : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(PngRoundTripTest, ImageToPngAndBackIsExact)
{
    const auto [bitCount, width] = GetParam();
    // The seed depends on both parameters, so each case gets its own noise.
    const TNkDIB image = noiseImage(width, 3, bitCount, unsigned(width * 31 + bitCount));
    const TPNGObject png = pngOf(image);

    // Row byte count: (w-1) div 8 + 1, (w-1) div 2 + 1, w, 3w.
    const std::size_t count = bitCount == 1   ? std::size_t(width - 1) / 8 + 1
                              : bitCount == 4 ? std::size_t(width - 1) / 2 + 1
                              : bitCount == 8 ? std::size_t(width)
                                              : std::size_t(width) * 3;
    ASSERT_EQ(png.rowBytes(), count);
    for (int y = 0; y < 3; ++y)
        EXPECT_TRUE(std::equal(png.row(y), png.row(y) + count, image.scanLine(y))) << "row " << y;

    const Bytes file = saved(png);
    EXPECT_TRUE(passesPngcheck(file));
    // Only indexed images carry PLTE.
    const std::vector<std::string> types = bitCount == 24 ? std::vector<std::string>{"IHDR", "IDAT", "IEND"}
                                                          : std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"};
    EXPECT_EQ(chunkTypes(file), types);
    EXPECT_EQ(imageOf(loaded(file)), image);
}

// Widths 1, 3, 7, 9 and 31 leave the last byte of a packed row partly filled.
INSTANTIATE_TEST_SUITE_P(BitCountsAndWidths, PngRoundTripTest,
                         testing::Combine(testing::Values(1, 4, 8, 24), testing::Values(1, 3, 7, 9, 31)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return "Bits" + std::to_string(std::get<0>(info.param)) + "Width"
                                 + std::to_string(std::get<1>(info.param));
                         });

TEST(ImageToPngTest, ShortPaletteIsFilledWithBlack)
{
    // The noise uses indices 0–255, but only 100 entries are set below.
    TNkDIB image = noiseImage(20, 20, 8, 3);
    std::vector<std::uint32_t> palette(100);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = std::uint32_t(0x010203 * (i + 1));
    image.setPalette(palette);

    const Bytes file = saved(pngOf(image));
    EXPECT_TRUE(passesPngcheck(file));
    const std::vector<Chunk> chunks = chunksOf(file);
    const Chunk* plte = findChunk(chunks, "PLTE");
    ASSERT_NE(plte, nullptr);
    // PLTE still has 256 entries. Those from 100 on are written as black.
    ASSERT_EQ(plte->data.size(), 256u * 3);
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint32_t expected = i < 100 ? palette[i] : 0;
        // Repacks the R, G, B bytes as 0x00BBGGRR to compare with the image palette.
        const std::uint32_t written = plte->data[3 * i] | plte->data[3 * i + 1] << 8 | plte->data[3 * i + 2] << 16;
        EXPECT_EQ(written, expected) << "entry " << i;
    }
    const TNkDIB again = imageOf(loaded(file));
    // Indices come back unchanged even where they point at the black filler.
    EXPECT_EQ(again.bits(), image.bits());
}

TEST(ImageToPngTest, StartsOverButKeepsWriterSettings)
{
    TPNGObject png;
    ASSERT_TRUE(png.setHeader(2, 2, 24).ok());
    // Gives the object an alpha plane, so the test can check that the conversion removes it.
    ASSERT_TRUE(png.addAlphaPlane().ok());
    // The fields are deflate level, filter set and interlace, as the checks below read them.
    png.setWriterSettings({3, PngFilterSet::All, true});
    const TNkDIB image = noiseImage(3, 1, 1, 5);
    // The conversion replaces header, alpha and transparency, but the writer settings survive.
    ASSERT_TRUE(common::ImageToPng(&image, &png).ok());
    EXPECT_EQ(png.header().colorType, TPNGObject::kColorPalette);
    EXPECT_FALSE(png.hasAlpha());
    EXPECT_FALSE(png.hasTransparency());
    EXPECT_EQ(png.writerSettings().deflateLevel, 3);
    EXPECT_TRUE(png.writerSettings().interlace);

    const TNkDIB empty(0, 0, 8);
    // A zero-size image fails.
    EXPECT_FALSE(common::ImageToPng(&empty, &png).ok());
}

// A null on either side returns success and leaves the other argument as it was.
TEST(PngConversionsTest, NullPointersDoNothing)
{
    const TNkDIB image = noiseImage(2, 2, 4, 1);
    TNkDIB target = image;
    EXPECT_TRUE(common::PngToImage(nullptr, &target).ok());
    EXPECT_EQ(target, image);
    TPNGObject png = pngOf(noiseImage(3, 3, 8, 2));
    EXPECT_TRUE(common::PngToImage(&png, nullptr).ok());
    EXPECT_TRUE(common::ImageToPng(nullptr, &png).ok());
    EXPECT_EQ(png.width(), 3);
    EXPECT_TRUE(common::ImageToPng(&image, nullptr).ok());
    common::ApplyPngWriterSettings(nullptr, 1, true, true);
    common::AddTransparentColor(nullptr, 0);

    const TPNGObject empty;
    // An object with no header fails and also leaves the target image untouched.
    EXPECT_FALSE(common::PngToImage(&empty, &target).ok());
    EXPECT_EQ(target, image);
}

// ------------------------------------------------------------ PNG to image

struct DecodeCase {
    std::string name;
    Bytes file;
    TNkDIB expected;
};

// `pixels` is in raster order: index y × width + x.
TNkDIB withPixels(int width, int height, int bitCount, const std::vector<std::uint32_t>& pixels,
                  const std::vector<std::uint32_t>& palette)
{
    TNkDIB image(width, height, bitCount);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, pixels[std::size_t(y * width + x)]);
    image.setPalette(palette);
    return image;
}

// The gray palette that decoded gray files are expected to carry.
std::vector<std::uint32_t> ramp256()
{
    std::vector<std::uint32_t> ramp;
    for (unsigned k = 0; k < 256; ++k)
        ramp.push_back(gray(k));
    return ramp;
}

std::vector<DecodeCase> decodeCases()
{
    // PLTE bytes 1 to 12 make four entries, with entry 0 = 0x030201. In the gray-16 case only the
    // high byte of each sample is kept: 0x00FF → 0x00, 0x8001 → 0x80, 0xFF00 → 0xFF. Alpha bytes
    // are dropped, and R = 10, G = 20, B = 30 pack as 0x1E140A.
    return {
        // 2-bit indices 3 1 0 2 1 / 0 0 3 3 2
        {"Palette2BitTo4BitImage",
         craftedPng(5, 2, 2, 3, {{0xD2, 0x40}, {0x0F, 0x80}}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         withPixels(5, 2, 4, {3, 1, 0, 2, 1, 0, 0, 3, 3, 2}, {0x030201, 0x060504, 0x090807, 0x0C0B0A})},
        {"Gray16To8BitWithRamp", craftedPng(3, 1, 16, 0, {{0x00, 0xFF, 0x80, 0x01, 0xFF, 0x00}}),
         withPixels(3, 1, 8, {0x00, 0x80, 0xFF}, ramp256())},
        {"GrayAlphaTo8BitGray", craftedPng(2, 1, 8, 4, {{40, 0, 90, 255}}), withPixels(2, 1, 8, {40, 90}, ramp256())},
        {"RgbaTo24BitWithoutAlpha", craftedPng(2, 1, 8, 6, {{10, 20, 30, 0, 40, 50, 60, 128}}),
         withPixels(2, 1, 24, {0x1E140A, 0x3C3228}, {})},
        {"Rgb16To24Bit", craftedPng(1, 1, 16, 2, {{0xAB, 0x01, 0xCD, 0x02, 0xEF, 0x03}}),
         withPixels(1, 1, 24, {0xEFCDAB}, {})},
    };
}

class PngToImageTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(PngToImageTest, GivesIndicesPaletteOrColours)
{
    EXPECT_EQ(imageOf(loaded(GetParam().file)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Files, PngToImageTest, testing::ValuesIn(decodeCases()),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// ------------------------------------------------------------ writer settings

TEST(ApplyPngWriterSettingsTest, MapsItemsToLevelsFiltersAndInterlace)
{
    // Item 0 → level 0, 1 → 1, 2 → 6. Item 3 and above, and negative items, map to 9.
    const struct {
        int item;
        int level;
    } levels[] = {{0, 0}, {1, 1}, {2, 6}, {3, 9}, {7, 9}, {-1, 9}};
    const TNkDIB image = noiseImage(17, 9, 8, 6);
    for (const auto& l : levels) {
        for (const bool filter : {false, true}) {
            for (const bool interlace : {false, true}) {
                SCOPED_TRACE(testing::Message() << "item " << l.item << " filter " << filter << " interlace "
                                                << interlace);
                TPNGObject png = pngOf(image);
                common::ApplyPngWriterSettings(&png, l.item, filter, interlace);
                EXPECT_EQ(png.writerSettings().deflateLevel, l.level);
                EXPECT_EQ(png.writerSettings().filters, filter ? PngFilterSet::All : PngFilterSet::Empty);
                EXPECT_EQ(png.writerSettings().interlace, interlace);

                const Bytes file = saved(png);
                const std::vector<Chunk> chunks = chunksOf(file);
                ASSERT_FALSE(chunks.empty());
                // chunks[0] is IHDR. Byte 12 of its 13 data bytes is the interlace method.
                EXPECT_EQ(chunks[0].data[12], interlace ? 1 : 0);
                EXPECT_EQ(imageOf(loaded(file)), image);
            }
        }
    }
}

TEST(ApplyPngWriterSettingsTest, FilterOffWritesFilterTypeNoneOnEveryRow)
{
    // A smooth image, where libpng would pick filters other than None.
    TNkDIB image(64, 16, 24);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, std::uint32_t(x * 4 + y * 0x400));
    TPNGObject png = pngOf(image);
    for (const bool filter : {false, true}) {
        SCOPED_TRACE(filter);
        common::ApplyPngWriterSettings(&png, 2, filter, false);
        Bytes stream;
        for (const Chunk& c : chunksOf(saved(png)))
            if (c.type == "IDAT")
                stream.insert(stream.end(), c.data.begin(), c.data.end());
        // 64 pixels × 3 bytes per row.
        const std::size_t rowBytes = 64 * 3;
        // Each row is preceded by one filter-type byte.
        Bytes raw((rowBytes + 1) * 16);
        uLongf size = uLongf(raw.size());
        ASSERT_EQ(uncompress(raw.data(), &size, stream.data(), uLong(stream.size())), Z_OK);
        // The exact size shows the stream holds 16 non-interlaced rows and nothing more.
        ASSERT_EQ(size, raw.size());
        int unfiltered = 0;
        // Reads the filter byte at the start of each row.
        for (std::size_t at = 0; at < raw.size(); at += rowBytes + 1)
            unfiltered += raw[at] == 0 ? 1 : 0;
        // With filters on, libpng must pick something other than None for at least one row.
        if (filter)
            EXPECT_LT(unfiltered, 16);
        else
            EXPECT_EQ(unfiltered, 16);
    }
}

// ------------------------------------------------------------ transparency

TPNGObject paletteWithTwins()
{
    // Entry i is 0x111111 × i, so entry 0 is black. Entries 2 and 5 share one colour.
    TNkDIB image = noiseImage(4, 4, 8, 4);
    std::vector<std::uint32_t> palette(8, 0x101010);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = std::uint32_t(0x111111 * i);
    palette[2] = 0x00A0B0C0;
    palette[5] = 0x00A0B0C0;
    image.setPalette(palette);
    return pngOf(image);
}

TEST(AddTransparentColorTest, LowestMatchingEntryBecomesTransparent)
{
    TPNGObject png = paletteWithTwins();
    // The existing 7-entry list must be replaced, not extended.
    ASSERT_TRUE(png.setTransparency({1, 2, 3, 4, 5, 6, 7}).ok());
    common::AddTransparentColor(&png, 0x00A0B0C0);
    // The list ends at entry 2, the lowest match: entries before it stay 255 and entry 5 is left
    // out.
    EXPECT_EQ(png.transparency(), (Bytes{255, 255, 0}));

    const Bytes file = saved(png);
    EXPECT_TRUE(passesPngcheck(file));
    const std::vector<Chunk> chunks = chunksOf(file);
    const Chunk* trns = findChunk(chunks, "tRNS");
    ASSERT_NE(trns, nullptr);
    EXPECT_EQ(trns->data, (Bytes{255, 255, 0}));
    EXPECT_EQ(chunkTypes(file), (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));

    common::AddTransparentColor(&png, 0x00000000);  // entry 0
    EXPECT_EQ(png.transparency(), (Bytes{0}));
}

TEST(AddTransparentColorTest, NoMatchLeavesNoTrns)
{
    TPNGObject png = paletteWithTwins();
    ASSERT_TRUE(png.setTransparency({9, 9}).ok());
    // The byte-reversed colour matches no entry, so even the earlier {9, 9} list is removed.
    common::AddTransparentColor(&png, 0x00C0B0A0);
    EXPECT_FALSE(png.hasTransparency());
    const Bytes file = saved(png);
    EXPECT_TRUE(passesPngcheck(file));
    EXPECT_EQ(chunkTypes(file), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
}

TEST(AddTransparentColorTest, LeavesNonPaletteImagesAlone)
{
    TPNGObject png = pngOf(noiseImage(2, 2, 24, 1));
    // For non-palette images the six-byte list stays as it was.
    ASSERT_TRUE(png.setTransparency({0, 1, 0, 2, 0, 3}).ok());
    common::AddTransparentColor(&png, 0);
    EXPECT_EQ(png.transparency(), (Bytes{0, 1, 0, 2, 0, 3}));
}

// ------------------------------------------------------------ alpha outputs

struct AlphaInputs {
    TNkDIB image;
    TNkDIB mask;
};

AlphaInputs alphaInputs()
{
    // A 4-bit image and an 8-bit mask of the same 3×2 size.
    AlphaInputs in{noiseImage(3, 2, 4, 8), TNkDIB(3, 2, 8)};
    // The levels cover both extremes and their neighbours.
    const std::uint32_t levels[] = {0, 255, 17, 128, 1, 254};
    for (int i = 0; i < 6; ++i)
        in.mask.setPixel(i % 3, i / 3, levels[i]);
    return in;
}

TEST(BuildAlphaPngTest, AlphaComesFromTheMaskIndices)
{
    const AlphaInputs in = alphaInputs();
    for (const bool invert : {false, true}) {
        SCOPED_TRACE(invert);
        common::Result<TPNGObject> png = common::BuildAlphaPng(in.image, in.mask, invert);
        ASSERT_TRUE(png.ok()) << png.error().message;
        EXPECT_EQ(png->header().colorType, TPNGObject::kColorRgba);
        const Bytes file = saved(*png);
        EXPECT_TRUE(passesPngcheck(file));
        EXPECT_EQ(chunkTypes(file), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

        const TPNGObject again = loaded(file);
        // The colour channels equal the image converted to full colour.
        EXPECT_EQ(imageOf(again), in.image.toFullColor());
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const std::uint32_t index = in.mask.pixel(x, y);
                // Alpha is the raw mask index, or 255 minus it when inverted. The mask has no
                // palette to look up.
                EXPECT_EQ(again.alphaRow(y)[x], invert ? 255 - index : index) << x << "," << y;
            }
        }
    }
}

TEST(BuildAlphaPngTest, MaskMustBeAn8BitImageOfTheSameSize)
{
    const AlphaInputs in = alphaInputs();
    // Wrong width, wrong height, 4 bits and 24 bits.
    for (const TNkDIB& mask : {TNkDIB(4, 2, 8), TNkDIB(3, 1, 8), TNkDIB(3, 2, 4), TNkDIB(3, 2, 24)}) {
        SCOPED_TRACE(testing::Message() << mask.width() << " x " << mask.height() << " x " << mask.bitCount());
        const common::Result<TPNGObject> png = common::BuildAlphaPng(in.image, mask, false);
        ASSERT_FALSE(png.ok());
        EXPECT_EQ(png.error().code, ErrorCode::InvalidArgument);
        // The BMP builder refuses the same masks.
        EXPECT_FALSE(common::BuildAlphaBmp(in.image, mask, false).ok());
    }
}

TEST(BuildAlphaBmpTest, Writes32BitPixelsWithTheMaskAsAlpha)
{
    const AlphaInputs in = alphaInputs();
    for (const bool invert : {false, true}) {
        SCOPED_TRACE(invert);
        const common::Result<Bytes> bmp = common::BuildAlphaBmp(in.image, in.mask, invert);
        ASSERT_TRUE(bmp.ok()) << bmp.error().message;
        const Bytes& b = *bmp;
        // Reads a little-endian 32-bit value at `at`.
        const auto le = [&b](std::size_t at) {
            return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16
                | std::uint32_t(b[at + 3]) << 24;
        };
        ASSERT_GE(b.size(), 54u);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        // Offsets 18, 22 and 28 lie in the info header that follows the 14-byte file header.
        EXPECT_EQ(le(18), 3u);                   // width
        EXPECT_EQ(le(22), 2u);                   // height, positive: bottom row first
        EXPECT_EQ(le(28) & 0xFFFF, 32u);          // bits per pixel
        // Offset 10 gives where the pixel data starts.
        const std::size_t pixels = le(10);
        // 32-bit rows are always a multiple of 4 bytes, so 3 × 2 pixels take exactly 24 bytes with
        // no padding.
        ASSERT_EQ(b.size(), pixels + 3 * 2 * 4);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                // Bottom row first: image row y sits at file row 1 - y.
                const std::size_t at = pixels + (std::size_t(1 - y) * 3 + std::size_t(x)) * 4;
                const std::uint32_t colour = in.image.colorAt(x, y);
                const std::uint32_t index = in.mask.pixel(x, y);
                // Colours are 0x00BBGGRR, so the bytes go blue, green, red, then alpha.
                EXPECT_EQ(b[at], std::uint8_t(colour >> 16));
                EXPECT_EQ(b[at + 1], std::uint8_t(colour >> 8));
                EXPECT_EQ(b[at + 2], std::uint8_t(colour));
                EXPECT_EQ(b[at + 3], invert ? 255 - index : index) << x << "," << y;
            }
        }
    }
}

} // namespace
