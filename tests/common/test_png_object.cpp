// SPDX-License-Identifier: MIT
#include "common/image/png_object.h"
#include "png_test_support.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using common::ErrorCode;
using common::PngFilterSet;
using common::TPNGObject;

using namespace pngtest;

namespace {

// Tests TPNGObject's reading, writing and setters on PNG files built here byte by byte: ihdr,
// deflated (zlib compress2), scanlines (filter 0 rows) and pngFile (signature plus chunks) make up
// simplePng. Decoded files are compared through heldRows, the object's own layout: palette indices
// packed at 1, 4 or 8 bits, or 24-bit BGR, with alpha kept in a separate plane. Bad files must
// give a set ErrorCode and a "png: " message and leave the object as it was. The writer tests
// check chunk order, IDAT splitting, filters, zlib level, strategy and memory level, and
// interlacing. noiseObject clears the spare bits after the last pixel so that round trips compare
// equal.
Bytes ihdr(std::uint32_t width, std::uint32_t height, int depth, int colorType, int interlace = 0)
{
    Bytes data;
    put32(data, width);
    put32(data, height);
    // The 13 IHDR bytes: width, height, depth, colour type, zero compression and filter methods,
    // then the interlace method.
    data.insert(data.end(), {std::uint8_t(depth), std::uint8_t(colorType), 0, 0, std::uint8_t(interlace)});
    return chunk("IHDR", data);
}

Bytes deflated(const Bytes& raw)
{
    // compressBound gives the worst-case size, so compress2 at level 9 always has room; the buffer
    // is then cut to the real length.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

// Unfiltered scanlines: filter byte 0 before each row.
Bytes scanlines(const std::vector<Bytes>& rows)
{
    Bytes raw;
    for (const Bytes& row : rows) {
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    return raw;
}

Bytes pngFile(const std::vector<Bytes>& chunks)
{
    Bytes out = kSignature;
    for (const Bytes& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

// A plain file: IHDR, the given chunks before the image data, one IDAT, IEND.
Bytes simplePng(std::uint32_t width, std::uint32_t height, int depth, int colorType, const std::vector<Bytes>& rows,
                const std::vector<Bytes>& before = {})
{
    std::vector<Bytes> chunks = {ihdr(width, height, depth, colorType)};
    chunks.insert(chunks.end(), before.begin(), before.end());
    // All rows go into a single IDAT chunk.
    chunks.push_back(chunk("IDAT", deflated(scanlines(rows))));
    chunks.push_back(chunk("IEND", {}));
    return pngFile(chunks);
}

Bytes gamaChunk(std::uint32_t gamma)
{
    Bytes data;
    put32(data, gamma);
    return chunk("gAMA", data);
}

Bytes heldRows(const TPNGObject& png)
{
    Bytes rows;
    // Copies rowBytes per row, the spare bits of the last byte included, so those bits take part
    // in every comparison.
    for (int y = 0; y < png.height(); ++y)
        rows.insert(rows.end(), png.row(y), png.row(y) + png.rowBytes());
    return rows;
}

std::uint32_t gray(unsigned level)
{
    // Puts the level in each of the three low bytes, e.g. 0x80 gives 0x808080, with the top byte
    // left zero.
    return level | level << 8 | level << 16;
}

std::vector<std::uint32_t> grayRamp(int entries)
{
    std::vector<std::uint32_t> ramp;
    for (int k = 0; k < entries; ++k)
        ramp.push_back(gray(unsigned(std::lround(k * 255.0 / (entries - 1)))));
    return ramp;
}

// A palette-image object of the given depth filled with noise.
TPNGObject noiseObject(int width, int height, int bitCount, unsigned seed)
{
    TPNGObject png;
    EXPECT_TRUE(png.setHeader(width, height, bitCount).ok());
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (std::size_t i = 0; i < png.rowBytes(); ++i)
            png.row(y)[i] = std::uint8_t(random());
    if (bitCount != 24) {
        // 1 << bitCount entries with random 24-bit colours; a 24-bit object gets no palette.
        std::vector<std::uint32_t> colours(std::size_t(1) << bitCount);
        for (std::uint32_t& c : colours)
            c = random() & 0xFFFFFF;
        EXPECT_TRUE(png.setPalette(colours).ok());
    }
    // Bits after the last pixel read back as zero.
    const int used = int((std::size_t(width) * std::size_t(bitCount)) % 8);
    if (used != 0)
        for (int y = 0; y < height; ++y)
            png.row(y)[png.rowBytes() - 1] &= std::uint8_t(0xFF00u >> used);
    return png;
}

// ------------------------------------------------------------ decoding

struct LayoutCase {
    std::string name;
    Bytes file;
    // The bit count the object reports, which can differ from the file depth: 2-bit files are held
    // at 4 bits and 16-bit files at 8 or 24.
    int pixelBitCount;
    Bytes rows;  // held rows, all of them
    // Empty when the picture has no alpha plane; the test also derives hasAlpha() from this.
    Bytes alpha;
    std::vector<std::uint32_t> palette;
    Bytes transparency;
};

std::vector<LayoutCase> layoutCases()
{
    const Bytes plte = chunk("PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90});
    // Colours are held as 0xBBGGRR: the first PLTE entry 10, 20, 30 becomes 30 << 16 | 20 << 8 |
    // 10 = 0x1E140A.
    const std::vector<std::uint32_t> plteColours = {0x1E140A, 0x3C3228, 0x5A5046};
    // 2-bit samples 0 1 2 3 1 / 3 2 1 0 2
    const std::vector<Bytes> twoBitRows = {{0x1B, 0x40}, {0xE4, 0x80}};
    // The same samples two to a byte, 3 bytes per row at 5 pixels: 0x01 0x23 0x10 and 0x32 0x10
    // 0x20, with the spare nibble zero.
    const Bytes twoBitHeld = {0x01, 0x23, 0x10, 0x32, 0x10, 0x20};
    // Traced cases: width 10 at 1 bit keeps only two bits of 0xFF, giving 0xC0. 16-bit samples
    // keep their high bytes (0x12, 0xFE), while tRNS keeps the full 16-bit value. RGB is held
    // reversed as BGR, and RGBA moves its alpha samples into the separate plane.
    return {
        {"Gray1BitPaddingCleared", simplePng(10, 1, 1, 0, {{0xA5, 0xFF}}), 1, {0xA5, 0xC0}, {}, grayRamp(2), {}},
        {"Gray2BitHeldAt4", simplePng(5, 2, 2, 0, twoBitRows), 4, twoBitHeld, {}, grayRamp(4), {}},
        {"Palette2BitHeldAt4", simplePng(5, 2, 2, 3, twoBitRows, {plte}), 4, twoBitHeld, {}, plteColours, {}},
        {"Palette4Bit", simplePng(3, 1, 4, 3, {{0x12, 0x00}}, {plte, chunk("tRNS", {0, 128})}), 4, {0x12, 0x00}, {},
         plteColours, {0, 128}},
        {"Gray16HighByte", simplePng(2, 1, 16, 0, {{0x12, 0x34, 0xFE, 0x01}}, {chunk("tRNS", {0x12, 0x34})}), 8,
         {0x12, 0xFE}, {}, grayRamp(256), {0x12, 0x34}},
        {"GrayAlpha8", simplePng(2, 1, 8, 4, {{10, 200, 20, 100}}), 8, {10, 20}, {200, 100}, grayRamp(256), {}},
        {"GrayAlpha16", simplePng(2, 1, 16, 4, {{10, 1, 200, 2, 20, 3, 100, 4}}), 8, {10, 20}, {200, 100},
         grayRamp(256), {}},
        {"Rgb8AsBgr", simplePng(2, 1, 8, 2, {{1, 2, 3, 4, 5, 6}}, {chunk("tRNS", {0, 1, 0, 2, 0, 3})}), 24,
         {3, 2, 1, 6, 5, 4}, {}, {}, {0, 1, 0, 2, 0, 3}},
        {"Rgb16HighBytes", simplePng(1, 2, 16, 2, {{1, 9, 2, 9, 3, 9}, {4, 0, 5, 0, 6, 0}}), 24, {3, 2, 1, 6, 5, 4},
         {}, {}, {}},
        {"Rgba8", simplePng(2, 1, 8, 6, {{1, 2, 3, 4, 5, 6, 7, 8}}), 24, {3, 2, 1, 7, 6, 5}, {4, 8}, {}, {}},
        {"Rgba16", simplePng(1, 1, 16, 6, {{1, 0, 2, 0, 3, 0, 4, 0}}), 24, {3, 2, 1}, {4}, {}, {}},
    };
}

class PngLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(PngLayoutTest, DecodesIntoTheBitmapLayout)
{
    const LayoutCase& c = GetParam();
    // loaded parses the file into a new object; the case's file must be valid.
    const TPNGObject png = loaded(c.file);
    EXPECT_EQ(png.pixelBitCount(), c.pixelBitCount);
    EXPECT_EQ(heldRows(png), c.rows);
    EXPECT_EQ(png.alpha(), c.alpha);
    EXPECT_EQ(png.hasAlpha(), !c.alpha.empty());
    EXPECT_EQ(png.palette(), c.palette);
    EXPECT_EQ(png.transparency(), c.transparency);
    // None of these files holds a gAMA chunk, so the reported gamma is 0.
    EXPECT_EQ(png.fileGamma(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ColourTypes, PngLayoutTest, testing::ValuesIn(layoutCases()),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(PngObjectTest, HeaderIsTheFileHeader)
{
    // A 3×2 RGBA file at 16 bits has 8 bytes per pixel. Adam7 gives passes 1, 4 and 6 one pixel
    // each (9 bytes with the filter byte) and pass 7 the three pixels of row 1 (25 bytes): 3 × 9 +
    // 25 = 52.
    const TPNGObject png = loaded(pngFile({ihdr(3, 2, 16, 6, 1),
                                           chunk("IDAT", deflated(Bytes(52, 0))),  // passes 1, 4, 6, 7
                                           chunk("IEND", {})}));
    EXPECT_EQ(png.header().width, 3);
    EXPECT_EQ(png.header().height, 2);
    EXPECT_EQ(png.header().bitDepth, 16);
    EXPECT_EQ(png.header().colorType, 6);
    EXPECT_EQ(png.header().interlaceMethod, 1);
}

double expectedGamma(unsigned v, std::uint32_t gamma)
{
    // Corrects by 1 / (file gamma × 2.2), where the file gamma is the gAMA value over 100000. For
    // 45455 the exponent is about 1, so values barely change; for 100000 it is 1 / 2.2.
    return std::round(255.0 * std::pow(v / 255.0, 1.0 / (gamma / 100000.0 * 2.2)));
}

class PngGammaTest : public testing::TestWithParam<std::uint32_t> {};

TEST_P(PngGammaTest, ColourValuesPassTheGammaTableButIndicesAndAlphaDoNot)
{
    const std::uint32_t g = GetParam();
    const auto corrected = [g](unsigned v) { return std::uint8_t(expectedGamma(v, g)); };

    // Two RGBA pixels: the colour samples come back corrected and reversed to BGR, while the alpha
    // samples 77 and 99 stay raw.
    const TPNGObject rgba = loaded(simplePng(2, 1, 8, 6, {{0, 64, 128, 77, 200, 255, 1, 99}}, {gamaChunk(g)}));
    EXPECT_EQ(rgba.fileGamma(), g);
    EXPECT_EQ(heldRows(rgba), (Bytes{corrected(128), corrected(64), corrected(0), corrected(1), corrected(255),
                                     corrected(200)}));
    EXPECT_EQ(rgba.alpha(), (Bytes{77, 99}));

    const Bytes plte = chunk("PLTE", {9, 99, 199, 50, 150, 250});
    // The palette indices 1, 0 pass unchanged, while the PLTE colours are corrected; entry 1 comes
    // from 50, 150, 250.
    const TPNGObject palette = loaded(simplePng(2, 1, 8, 3, {{1, 0}}, {gamaChunk(g), plte}));
    EXPECT_EQ(heldRows(palette), (Bytes{1, 0}));
    ASSERT_EQ(palette.palette().size(), 2u);
    EXPECT_EQ(palette.palette()[1], std::uint32_t(corrected(50)) | corrected(150) << 8 | corrected(250) << 16);

    // Two 4-bit gray samples packed in 0x5A stay as indices; the gamma goes into the 16-entry ramp
    // of levels k × 17.
    const TPNGObject grayFile = loaded(simplePng(2, 1, 4, 0, {{0x5A}}, {gamaChunk(g)}));
    EXPECT_EQ(heldRows(grayFile), (Bytes{0x5A}));
    ASSERT_EQ(grayFile.palette().size(), 16u);
    for (unsigned k = 0; k < 16; ++k)
        EXPECT_EQ(grayFile.palette()[k], gray(corrected(k * 17))) << "ramp entry " << k;
}

INSTANTIATE_TEST_SUITE_P(Values, PngGammaTest, testing::Values(45455u, 100000u, 250000u, 35000u));

TEST(PngObjectTest, ZeroGammaIsNoGamma)
{
    // A zero gAMA counts as absent: fileGamma stays 0 and the samples are only reordered to BGR.
    const TPNGObject png = loaded(simplePng(1, 1, 8, 2, {{10, 128, 250}}, {gamaChunk(0)}));
    EXPECT_EQ(png.fileGamma(), 0u);
    EXPECT_EQ(heldRows(png), (Bytes{250, 128, 10}));
}

TEST(PngObjectTest, InterlacedFilesDecodeLikePlainOnes)
{
    for (const int bitCount : {1, 4, 8, 24}) {
        SCOPED_TRACE(bitCount);
        TPNGObject png = noiseObject(13, 11, bitCount, 7);
        // The settings are the deflate level, the filter set and interlacing; with interlacing on,
        // the written file is Adam7.
        png.setWriterSettings({7, PngFilterSet::All, true});
        const Bytes file = saved(png);
        const TPNGObject again = loaded(file);
        EXPECT_EQ(again.header().interlaceMethod, 1);
        EXPECT_EQ(heldRows(again), heldRows(png));
        EXPECT_EQ(again.palette(), png.palette());
    }
}

// ------------------------------------------------------------ bad input

struct BadCase {
    std::string name;
    Bytes file;
    ErrorCode code;
};

Bytes withByteChanged(Bytes file, std::size_t at)
{
    // Flips only the lowest bit, so one byte differs.
    file[at] ^= 0x01;
    return file;
}

std::vector<BadCase> badCases()
{
    const std::vector<Bytes> rows(4, Bytes{1, 2, 3, 4});
    const Bytes idat = chunk("IDAT", deflated(scanlines(rows)));
    const Bytes iend = chunk("IEND", {});
    const Bytes good = pngFile({ihdr(4, 4, 8, 0), idat, iend});
    Bytes garbage = deflated(scanlines(rows));
    // Corrupts byte 4 of the stream, inside the deflate data just past the 2-byte zlib header.
    garbage[4] ^= 0xFF;
    Bytes badAdler = deflated(scanlines(rows));
    // The last four bytes of a zlib stream are its Adler-32 checksum.
    badAdler.back() ^= 0xFF;
    const Bytes plte = chunk("PLTE", {1, 2, 3});
    // The IDAT's length field promises 6 bytes more than the file holds
    // before IEND.
    Bytes idatCut = idat;
    // Cuts off the 4 CRC bytes and 2 data bytes while the length field still counts them.
    idatCut.resize(idatCut.size() - 6);
    // 4096 x 4096 pixels with image data for only the first five rows: too
    // little to decode the image, enough to pass the inflate-ratio check.
    std::vector<Bytes> noiseRows(5, Bytes(4096));
    // A linear congruential sequence makes noise that deflate cannot shrink much, so five
    // 4096-byte rows stay about 20 KB.
    std::uint32_t seed = 1;
    for (Bytes& row : noiseRows)
        for (std::uint8_t& sample : row) {
            seed = seed * 1103515245u + 12345u;
            sample = std::uint8_t(seed >> 16);
        }
    const Bytes fewRows = chunk("IDAT", deflated(scanlines(noiseRows)));
    // Byte 1 lies inside the signature. The IHDR chunk starts at 8 and is 4 + 4 + 13 = 21 bytes
    // before its CRC, so 8 + 21 is a CRC byte. The IDAT starts at 8 + 25, so 8 + 25 + idat.size()
    // − 1 is its last CRC byte. The side limit is 65535, so 70000 and 65536 are refused, while
    // 20000 × 20000 breaks the pixel limit.
    return {
        {"Empty", {}, ErrorCode::Truncated},
        {"SignatureOnly", kSignature, ErrorCode::Truncated},
        {"BadSignature", withByteChanged(good, 1), ErrorCode::BadFormat},
        {"IhdrCrc", withByteChanged(good, 8 + 21), ErrorCode::BadFormat},
        {"IdatCrc", withByteChanged(good, 8 + 25 + idat.size() - 1), ErrorCode::BadFormat},
        {"WidthZero", pngFile({ihdr(0, 4, 8, 0), idat, iend}), ErrorCode::BadFormat},
        {"BitDepth3", pngFile({ihdr(4, 4, 3, 0), idat, iend}), ErrorCode::BadFormat},
        {"ColourType1", pngFile({ihdr(4, 4, 8, 1), idat, iend}), ErrorCode::BadFormat},
        {"Palette16Bit", pngFile({ihdr(4, 4, 16, 3), plte, idat, iend}), ErrorCode::BadFormat},
        {"PaletteWithoutPlte", pngFile({ihdr(4, 4, 8, 3), idat, iend}), ErrorCode::BadFormat},
        {"NoIdat", pngFile({ihdr(4, 4, 8, 0), iend}), ErrorCode::BadFormat},
        {"NoIend", pngFile({ihdr(4, 4, 8, 0), idat}), ErrorCode::Truncated},
        {"ZlibGarbage", pngFile({ihdr(4, 4, 8, 0), chunk("IDAT", garbage), iend}), ErrorCode::BadFormat},
        {"ZlibChecksum", pngFile({ihdr(4, 4, 8, 0), chunk("IDAT", badAdler), iend}), ErrorCode::BadFormat},
        {"TooFewRows", pngFile({ihdr(4, 5, 8, 0), idat, iend}), ErrorCode::BadFormat},
        {"WidthBeyondMaxSide", pngFile({ihdr(70000, 1, 8, 0), idat, iend}), ErrorCode::BadFormat},
        {"HeightBeyondMaxSide", pngFile({ihdr(1, 65536, 8, 0), idat, iend}), ErrorCode::BadFormat},
        {"PixelsBeyondMax", pngFile({ihdr(20000, 20000, 1, 0), idat, iend}), ErrorCode::TooLarge},
        // 65535 x 4096 pixels fit the limits, but not in a few dozen bytes.
        {"HugeImageTinyData", pngFile({ihdr(65535, 4096, 16, 6), idat, iend}), ErrorCode::Truncated},
        {"IdatCutShort", pngFile({ihdr(4, 4, 8, 0), idatCut, iend}), ErrorCode::Truncated},
        {"LargeImageDataForFiveRows", pngFile({ihdr(4096, 4096, 8, 0), fewRows, iend}), ErrorCode::BadFormat},
    };
}

class PngBadInputTest : public testing::TestWithParam<BadCase> {};

TEST_P(PngBadInputTest, IsAnErrorAndLeavesTheObjectAlone)
{
    // The object is filled first, so a failed load can be shown to leave its width and rows as
    // they were.
    TPNGObject png = noiseObject(3, 2, 8, 1);
    const Bytes before = heldRows(png);
    const common::Result<void> result = png.loadFromBytes(GetParam().file);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, GetParam().code) << result.error().message;
    // Every error message starts with "png: ".
    EXPECT_EQ(result.error().message.rfind("png: ", 0), 0u) << result.error().message;
    EXPECT_EQ(png.width(), 3);
    EXPECT_EQ(heldRows(png), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, PngBadInputTest, testing::ValuesIn(badCases()),
                         [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

TEST(PngBadInputTest, EveryShorterPrefixOfAFileIsAnError)
{
    const TPNGObject source = noiseObject(5, 3, 4, 3);
    const Bytes file = saved(source);
    // Sizes run from 0 to one byte short of the file, and each must fail.
    for (std::size_t size = 0; size < file.size(); ++size) {
        TPNGObject png;
        EXPECT_FALSE(png.loadFromBytes(std::span(file.data(), size)).ok()) << "first " << size << " bytes";
    }
    // The whole file still loads and matches the source.
    EXPECT_EQ(heldRows(loaded(file)), heldRows(source));
}

TEST(PngBadInputTest, ImageDataBeyondTheLastRowIsIgnored)
{
    // One gray pixel 0x7B, its zlib stream going on for 8 MiB of zeros (in
    // 8 KB of IDAT chunks).
    TPNGObject png;
    const common::Result<void> read =
        png.loadFromFile(std::string(PAVONA_FIXTURE_DIR) + "/gray_1x1_then_8mib_more_image_data.png");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(png.width(), 1);
    EXPECT_EQ(heldRows(png), (Bytes{0x7B}));

    // The layouts whose last row is still converted after libpng stops.
    struct Case {
        const char* name;
        int depth;
        int colorType;
        int interlace;
        Bytes row;
        Bytes held;
        Bytes alpha;
    };
    // These 1×1 cases need extra work for the last row: gray-alpha splits level from alpha, 16-bit
    // RGB keeps the high bytes 1, 3, 5 as BGR, and interlaced RGBA has only pass 1.
    const Case cases[] = {
        {"GrayAlpha", 8, 4, 0, {0x40, 0x90}, {0x40}, {0x90}},
        {"Rgb16", 16, 2, 0, {1, 2, 3, 4, 5, 6}, {5, 3, 1}, {}},
        {"RgbaInterlaced", 8, 6, 1, {1, 2, 3, 4}, {3, 2, 1}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes raw = scanlines({c.row});
        // 8 MiB of zeros after the single row; decoding must stop at the last row and still
        // succeed.
        raw.resize(raw.size() + (8u << 20), 0);
        const Bytes data = deflated(raw);
        std::vector<Bytes> chunks = {ihdr(1, 1, c.depth, c.colorType, c.interlace)};
        // The stream is spread over IDAT chunks of at most 2048 bytes, with a shorter last one.
        for (std::size_t at = 0; at < data.size(); at += 2048)
            chunks.push_back(chunk("IDAT", Bytes(data.begin() + std::ptrdiff_t(at),
                                                 data.begin() + std::ptrdiff_t(std::min(at + 2048, data.size())))));
        chunks.push_back(chunk("IEND", {}));
        const TPNGObject decoded = loaded(pngFile(chunks));
        EXPECT_EQ(heldRows(decoded), c.held);
        EXPECT_EQ(decoded.alpha(), c.alpha);
    }
}

TEST(PngBadInputTest, AncillaryChunkCrcErrorsAreIgnored)
{
    Bytes text = chunk("tEXt", {'a', 0, 'b'});
    // Flipping a CRC byte damages each ancillary chunk, and the load must still succeed.
    text.back() ^= 0x01;
    Bytes gama = gamaChunk(100000);
    gama.back() ^= 0x01;
    const TPNGObject png = loaded(simplePng(1, 1, 8, 2, {{1, 2, 3}}, {text, gama}));
    EXPECT_EQ(heldRows(png), (Bytes{3, 2, 1}));
    EXPECT_EQ(png.fileGamma(), 0u);  // the damaged gAMA is dropped
}

TEST(PngBadInputTest, LargeAncillaryChunksAreSkipped)
{
    const Bytes big(8'400'000, 0x5A);  // an ICC profile or XMP packet can be this large
    const TPNGObject png = loaded(simplePng(1, 1, 8, 0, {{42}}, {chunk("iTXt", big)}));
    EXPECT_EQ(heldRows(png), (Bytes{42}));
}

TEST(PngObjectTest, LoadFromFileReadsAndReportsMissingFiles)
{
    testsupport::TempDir dir;
    const Bytes file = simplePng(2, 1, 8, 0, {{7, 9}});
    // TempDir writes a real file, so the loadFromFile path is the one tested.
    dir.write("a.png", std::string(file.begin(), file.end()));
    TPNGObject png;
    ASSERT_TRUE(png.loadFromFile(dir.file("a.png")).ok());
    EXPECT_EQ(heldRows(png), (Bytes{7, 9}));

    const common::Result<void> missing = png.loadFromFile(dir.file("missing.png"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ErrorCode::IoError);
    EXPECT_EQ(missing.error().message.rfind("png: ", 0), 0u) << missing.error().message;
}

// ------------------------------------------------------------ writing

struct SequenceCase {
    std::string name;
    int bitCount;
    bool transparency;
    bool alpha;
    std::vector<std::string> types;
    int colorType;
};

class PngWrittenChunksTest : public testing::TestWithParam<SequenceCase> {};

TEST_P(PngWrittenChunksTest, HoldExactlyTheImageChunks)
{
    const SequenceCase& c = GetParam();
    TPNGObject png = noiseObject(9, 5, c.bitCount, 11);
    if (c.transparency) {
        // Three tRNS entries, fewer than the palette has; the cases with this flag set are palette
        // cases.
        ASSERT_TRUE(png.setTransparency({0, 255, 7}).ok());
    }
    if (c.alpha) {
        ASSERT_TRUE(png.addAlphaPlane().ok());
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x)
                png.alphaRow(y)[x] = std::uint8_t(x * 20 + y);
    }
    const Bytes file = saved(png);
    EXPECT_TRUE(passesPngcheck(file));
    EXPECT_EQ(chunkTypes(file), c.types);
    const std::vector<Chunk> chunks = chunksOf(file);
    ASSERT_FALSE(chunks.empty());
    // IHDR byte 8 is the depth and byte 9 the colour type; 24-bit objects are written at depth 8.
    EXPECT_EQ(chunks[0].data[8], c.bitCount == 24 ? 8 : c.bitCount);
    EXPECT_EQ(chunks[0].data[9], c.colorType);

    const TPNGObject again = loaded(file);
    EXPECT_EQ(heldRows(again), heldRows(png));
    EXPECT_EQ(again.palette(), png.palette());
    EXPECT_EQ(again.transparency(), png.transparency());
    EXPECT_EQ(again.alpha(), png.alpha());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PngWrittenChunksTest,
    testing::Values(SequenceCase{"Palette1", 1, false, false, {"IHDR", "PLTE", "IDAT", "IEND"}, 3},
                    SequenceCase{"Palette4Trns", 4, true, false, {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}, 3},
                    SequenceCase{"Palette8Trns", 8, true, false, {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}, 3},
                    SequenceCase{"Rgb", 24, false, false, {"IHDR", "IDAT", "IEND"}, 2},
                    SequenceCase{"Rgba", 24, false, true, {"IHDR", "IDAT", "IEND"}, 6}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

TEST(PngWriterTest, LargeImagesSplitIdatAt65535Bytes)
{
    // 300 × 300 × 3 = 270,000 bytes at level 0 with no filtering stay stored, which is too much
    // for four chunks of 65535 bytes.
    TPNGObject png = noiseObject(300, 300, 24, 5);
    png.setWriterSettings({0, PngFilterSet::Empty, false});
    const Bytes file = saved(png);
    std::size_t idats = 0;
    for (const Chunk& c : chunksOf(file)) {
        if (c.type == "IDAT") {
            ++idats;
            EXPECT_LE(c.data.size(), TPNGObject::kMaxIdatBytes);
        }
    }
    EXPECT_GE(idats, 4u);  // 270 kB of stored pixels
    EXPECT_TRUE(passesPngcheck(file));
    EXPECT_EQ(heldRows(loaded(file)), heldRows(png));
}

// Filter type byte of each row of a non-interlaced file.
std::vector<int> filterBytes(const Bytes& file, std::size_t rowBytes, int height)
{
    const Bytes raw = inflatedImageData(file);
    std::vector<int> filters;
    EXPECT_EQ(raw.size(), (rowBytes + 1) * std::size_t(height));
    for (std::size_t at = 0; at < raw.size(); at += rowBytes + 1)
        filters.push_back(raw[at]);
    return filters;
}

TEST(PngWriterTest, FilterSetDecidesTheRowFilters)
{
    // Identical noisy rows: Up makes every row after the first all zero.
    TPNGObject png = noiseObject(40, 6, 24, 9);
    for (int y = 1; y < png.height(); ++y)
        std::copy(png.row(0), png.row(0) + png.rowBytes(), png.row(y));

    // The default filter set is Sub, so every row gets filter type 1.
    png.setWriterSettings({});
    EXPECT_EQ(filterBytes(saved(png), 3 * 40, 6), std::vector<int>(6, 1));
    png.setWriterSettings({7, PngFilterSet::Empty, false});
    EXPECT_EQ(filterBytes(saved(png), 3 * 40, 6), std::vector<int>(6, 0));
    png.setWriterSettings({7, PngFilterSet::All, false});
    const std::vector<int> chosen = filterBytes(saved(png), 3 * 40, 6);
    ASSERT_EQ(chosen.size(), 6u);
    // Row 0 has no row above it, so its filter is not checked; every later row matches its
    // neighbour, so Up (2) must win.
    EXPECT_EQ(std::vector<int>(chosen.begin() + 1, chosen.end()), std::vector<int>(5, 2));
}

TEST(PngWriterTest, SingleFilterSetsUseThatFilterOnEveryRow)
{
    const struct {
        PngFilterSet filters;
        int type;
    } cases[] = {{PngFilterSet::Empty, 0}, {PngFilterSet::Sub, 1}, {PngFilterSet::Up, 2},
                 {PngFilterSet::Average, 3}, {PngFilterSet::Paeth, 4}};
    // 21 palette indices per row at 8 bits, with random values.
    TPNGObject png = noiseObject(21, 5, 8, 12);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        png.setWriterSettings({9, c.filters, false});
        const Bytes file = saved(png);
        EXPECT_EQ(filterBytes(file, 21, 5), std::vector<int>(5, c.type));
        EXPECT_EQ(heldRows(loaded(file)), heldRows(png));
    }
}

TEST(PngWriterTest, StrategyReachesZlibAndAutomaticKeepsLibpngsChoice)
{
    // Short random matches: Filtered drops those Default keeps.
    TPNGObject png = noiseObject(128, 64, 8, 3);
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x)
            png.row(y)[x] &= 3;
    auto encoded = [&](PngFilterSet filters, common::PngDeflateStrategy strategy) {
        png.setWriterSettings({9, filters, false, strategy});
        return saved(png);
    };
    using common::PngDeflateStrategy;
    for (PngFilterSet filters : {PngFilterSet::Empty, PngFilterSet::Sub}) {
        SCOPED_TRACE(int(filters));
        const Bytes byDefault = encoded(filters, PngDeflateStrategy::Default);
        const Bytes byFiltered = encoded(filters, PngDeflateStrategy::Filtered);
        // Default and Filtered must give different files, which shows that the strategy reaches
        // zlib.
        EXPECT_NE(byDefault, byFiltered);
        // libpng takes Filtered for filtered rows and Default for unfiltered ones.
        EXPECT_EQ(encoded(filters, PngDeflateStrategy::Automatic),
                  filters == PngFilterSet::Empty ? byDefault : byFiltered);
        for (PngDeflateStrategy strategy : {PngDeflateStrategy::Filtered, PngDeflateStrategy::HuffmanOnly,
                                            PngDeflateStrategy::Rle}) {
            const Bytes file = encoded(filters, strategy);
            EXPECT_EQ(heldRows(loaded(file)), heldRows(png));
        }
    }

    // A repeated 5-byte pattern: only string matching at a distance shrinks it.
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x)
            png.row(y)[x] = std::uint8_t((x + y * 128) % 5 * 40);
    auto imageData = [&](PngDeflateStrategy strategy) {
        std::size_t bytes = 0;
        for (const Chunk& c : chunksOf(encoded(PngFilterSet::Empty, strategy)))
            bytes += c.type == "IDAT" ? c.data.size() : 0;
        return bytes;
    };
    const std::size_t matched = imageData(PngDeflateStrategy::Default);
    EXPECT_GT(imageData(PngDeflateStrategy::HuffmanOnly), 4 * matched);
    EXPECT_GT(imageData(PngDeflateStrategy::Rle), 4 * matched);
}

TEST(PngWriterTest, MemoryLevelOutsideOneToNineIsRefused)
{
    TPNGObject png = noiseObject(16, 16, 8, 6);
    // 0 and 10 lie outside the range; 1 and 9 are its edges and must work.
    for (const int memLevel : {0, 1, 9, 10}) {
        SCOPED_TRACE(memLevel);
        // The fifth field is the deflate memory level.
        png.setWriterSettings({9, PngFilterSet::Empty, false, common::PngDeflateStrategy::Default, memLevel});
        const common::Result<Bytes> bytes = png.saveToBytes();
        ASSERT_EQ(bytes.ok(), memLevel >= 1 && memLevel <= 9);
        if (bytes.ok()) {
            EXPECT_EQ(heldRows(loaded(*bytes)), heldRows(png));
        } else {
            EXPECT_EQ(bytes.error().code, ErrorCode::InvalidArgument);
        }
    }
}

TEST(PngWriterTest, DefaultSettings)
{
    const TPNGObject png;
    EXPECT_EQ(png.writerSettings().deflateLevel, 7);
    EXPECT_EQ(png.writerSettings().filters, PngFilterSet::Sub);
    EXPECT_FALSE(png.writerSettings().interlace);
    EXPECT_EQ(png.writerSettings().strategy, common::PngDeflateStrategy::Automatic);
    EXPECT_EQ(png.writerSettings().deflateMemLevel, 8);
}

TEST(PngWriterTest, DeflateLevelReachesTheZlibStream)
{
    // zlib's FLEVEL: 0 for levels 0-1, 1 for 2-5, 2 for 6, 3 for 7-9.
    const struct {
        int level;
        int flevel;
    } cases[] = {{0, 0}, {1, 0}, {4, 1}, {6, 2}, {7, 3}, {9, 3}};
    TPNGObject png = noiseObject(64, 64, 8, 2);
    for (int y = 0; y < png.height(); ++y)  // compressible, so only level 0 stores
        for (int x = 0; x < png.width(); ++x)
            png.row(y)[x] = std::uint8_t((x / 4 + y / 8) % 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        png.setWriterSettings({c.level, PngFilterSet::Sub, false});
        const Bytes file = saved(png);
        const std::vector<Chunk> chunks = chunksOf(file);
        ASSERT_GE(chunks.size(), 3u);
        // For an 8-bit palette the chunks are IHDR, PLTE, IDAT, so index 2 is the first IDAT.
        ASSERT_EQ(chunks[2].type, "IDAT");
        const Bytes& stream = chunks[2].data;
        // FLEVEL is the top two bits of the second zlib header byte.
        EXPECT_EQ(stream[1] >> 6, c.flevel);
        // Byte 2 opens the first deflate block, and its bits 1 and 2 are the block type, where 0
        // means stored.
        const bool stored = ((stream[2] >> 1) & 3) == 0;
        EXPECT_EQ(stored, c.level == 0);
    }
    // Level 10 is refused when saving.
    png.setWriterSettings({10, PngFilterSet::Sub, false});
    EXPECT_FALSE(png.saveToBytes().ok());
}

TEST(PngWriterTest, InterlaceSettingWritesAdam7)
{
    TPNGObject png = noiseObject(5, 5, 8, 4);
    png.setWriterSettings({7, PngFilterSet::Sub, true});
    const Bytes file = saved(png);
    // IHDR byte 12 is the interlace method: 1 is Adam7, 0 is none.
    EXPECT_EQ(chunksOf(file)[0].data[12], 1);
    EXPECT_TRUE(passesPngcheck(file));
    png.setWriterSettings({});
    EXPECT_EQ(chunksOf(saved(png))[0].data[12], 0);
}

TEST(PngWriterTest, WritesNoGammaEvenAfterReadingOne)
{
    const Bytes plte = chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // A 2-bit palette file read with a gAMA: its 2-bit depth survives, and no gAMA chunk is
    // written.
    const TPNGObject png = loaded(simplePng(2, 1, 2, 3, {{0x1B}}, {gamaChunk(100000), plte}));
    const Bytes file = saved(png);
    EXPECT_EQ(chunkTypes(file), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    EXPECT_EQ(chunksOf(file)[0].data[8], 2);  // stays a 2-bit file
    const TPNGObject again = loaded(file);
    EXPECT_EQ(heldRows(again), heldRows(png));
    EXPECT_EQ(again.palette(), png.palette());
}

TEST(PngWriterTest, RefusesPlainGray)
{
    // Plain 8-bit gray is read but cannot be written; the test expects Unsupported. A default
    // object with no header cannot be saved either.
    const TPNGObject png = loaded(simplePng(1, 1, 8, 0, {{1}}));
    const common::Result<Bytes> bytes = png.saveToBytes();
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().code, ErrorCode::Unsupported);
    EXPECT_FALSE(TPNGObject().saveToBytes().ok());
}

// Gray with alpha goes out as 8-bit samples, level then alpha: a filled new
// object, and files read at 8 and 16 bits and with gAMA (the levels as
// read, gamma applied, the 16-bit samples' high bytes).
TEST(PngWriterTest, GrayAlphaRoundTripsAtEightBits)
{
    TPNGObject fresh;
    // Settings given before setGrayAlphaHeader survive it, as the interlace check below shows.
    fresh.setWriterSettings({7, PngFilterSet::All, true});
    ASSERT_TRUE(fresh.setGrayAlphaHeader(5, 3).ok());
    EXPECT_EQ(fresh.header().colorType, TPNGObject::kColorGrayAlpha);
    // A new gray-alpha object starts with every pixel opaque (255) and a 256-level gray ramp as
    // its palette.
    EXPECT_EQ(fresh.alpha(), Bytes(15, 255));
    EXPECT_EQ(fresh.palette(), grayRamp(256));
    EXPECT_TRUE(fresh.writerSettings().interlace);
    std::mt19937 random(3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            fresh.row(y)[x] = std::uint8_t(random());
            fresh.alphaRow(y)[x] = std::uint8_t(random());
        }
    const std::uint32_t g = 45455;
    const auto corrected = [g](unsigned v) { return std::uint8_t(expectedGamma(v, g)); };

    struct Case {
        const char* name;
        TPNGObject png;
        Bytes levels;  // as the written file holds them
        Bytes alpha;
    };
    // Samples split as level then alpha: 0, 9, 128, 200, 255, 0 give levels 0, 128, 255 and alpha
    // 9, 200, 0. At 16 bits only the high bytes remain (0x12, 0xFE and 0xAB, 0x01).
    const Case cases[] = {
        {"new object", fresh, heldRows(fresh), fresh.alpha()},
        {"8-bit file", loaded(simplePng(3, 1, 8, 4, {{0, 9, 128, 200, 255, 0}})), {0, 128, 255}, {9, 200, 0}},
        {"16-bit file", loaded(simplePng(2, 1, 16, 4, {{0x12, 0x34, 0xAB, 0xCD, 0xFE, 0xFF, 0x01, 0x02}})),
         {0x12, 0xFE}, {0xAB, 0x01}},
        {"file with gAMA", loaded(simplePng(2, 1, 8, 4, {{64, 1, 200, 2}}, {gamaChunk(g)})),
         {corrected(64), corrected(200)}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = saved(c.png);
        EXPECT_TRUE(passesPngcheck(file));
        EXPECT_EQ(chunkTypes(file), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        const std::vector<Chunk> chunks = chunksOf(file);
        ASSERT_FALSE(chunks.empty());
        EXPECT_EQ(chunks[0].data[8], 8);
        EXPECT_EQ(chunks[0].data[9], TPNGObject::kColorGrayAlpha);

        const TPNGObject again = loaded(file);
        EXPECT_EQ(again.header().colorType, TPNGObject::kColorGrayAlpha);
        EXPECT_EQ(again.header().bitDepth, 8);
        EXPECT_EQ(heldRows(again), c.levels);
        EXPECT_EQ(again.alpha(), c.alpha);
        EXPECT_EQ(again.palette(), grayRamp(256));
    }
}

TEST(PngWriterTest, SaveToFileReplacesWholeFilesOnly)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("out.png");
    const TPNGObject png = noiseObject(4, 4, 24, 8);
    ASSERT_TRUE(png.saveToFile(path).ok());
    TPNGObject again;
    ASSERT_TRUE(again.loadFromFile(path).ok());
    EXPECT_EQ(heldRows(again), heldRows(png));

    // Kept so the failed save below can be shown to leave the old file byte for byte.
    const std::string before = dir.read("out.png");
    const TPNGObject grayImage = loaded(simplePng(1, 1, 8, 0, {{1}}));
    // The gray object cannot be written, and the earlier file at the path must remain.
    EXPECT_FALSE(grayImage.saveToFile(path).ok());
    EXPECT_EQ(dir.read("out.png"), before);

    const common::Result<void> noFolder = png.saveToFile(dir.file("missing/out.png"));
    ASSERT_FALSE(noFolder.ok());
    EXPECT_EQ(noFolder.error().code, ErrorCode::IoError);
    EXPECT_EQ(noFolder.error().message.rfind("png: ", 0), 0u) << noFolder.error().message;
}

// ------------------------------------------------------------ filling

TEST(PngObjectTest, SetHeaderStartsABlankImage)
{
    const struct {
        int bitCount;
        int depth;
        int colorType;
        std::size_t rowBytes;
    } cases[] = {{1, 1, 3, 2}, {4, 4, 3, 5}, {8, 8, 3, 9}, {24, 8, 2, 27}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitCount);
        // The object starts filled, with settings and tRNS, so setHeader visibly zeroes the rows,
        // gives 1 << bitCount black palette entries, drops tRNS and keeps the writer settings.
        TPNGObject png = noiseObject(3, 3, 8, 1);
        png.setWriterSettings({2, PngFilterSet::All, true});
        ASSERT_TRUE(png.setTransparency({1}).ok());
        ASSERT_TRUE(png.setHeader(9, 2, c.bitCount).ok());
        EXPECT_EQ(png.header().bitDepth, c.depth);
        EXPECT_EQ(png.header().colorType, c.colorType);
        EXPECT_EQ(png.rowBytes(), c.rowBytes);
        EXPECT_EQ(heldRows(png), Bytes(c.rowBytes * 2, 0));
        EXPECT_EQ(png.palette(), std::vector<std::uint32_t>(c.bitCount == 24 ? 0 : 1u << c.bitCount, 0));
        EXPECT_FALSE(png.hasTransparency());
        EXPECT_EQ(png.writerSettings().deflateLevel, 2);
    }
}

TEST(PngObjectTest, SetHeaderRefusesBadSizesAndBitCounts)
{
    const struct {
        int width;
        int height;
        int bitCount;
        ErrorCode code;
    } cases[] = {{0, 1, 8, ErrorCode::InvalidArgument},     {1, 0, 8, ErrorCode::InvalidArgument},
                 {1, 1, 2, ErrorCode::InvalidArgument},     {1, 1, 32, ErrorCode::InvalidArgument},
                 {65536, 1, 24, ErrorCode::TooLarge},       {1, 65536, 24, ErrorCode::TooLarge},
                 {65535, 65535, 1, ErrorCode::TooLarge}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bitCount);
        TPNGObject png;
        const common::Result<void> result = png.setHeader(c.width, c.height, c.bitCount);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, c.code);
    }
}

TEST(PngObjectTest, SetPaletteFillsUpWithBlack)
{
    TPNGObject png;
    ASSERT_TRUE(png.setHeader(1, 1, 4).ok());
    // The top byte (0xFF) is dropped, and the 4-bit palette is filled up to 16 entries with zeros;
    // 17 entries are refused.
    const std::vector<std::uint32_t> three = {0xFF112233, 0x445566, 0x778899};
    ASSERT_TRUE(png.setPalette(three).ok());
    std::vector<std::uint32_t> expected(16, 0);
    expected[0] = 0x112233;
    expected[1] = 0x445566;
    expected[2] = 0x778899;
    EXPECT_EQ(png.palette(), expected);
    EXPECT_FALSE(png.setPalette(std::vector<std::uint32_t>(17, 1)).ok());

    ASSERT_TRUE(png.setHeader(1, 1, 24).ok());
    // A 24-bit object has no palette to set.
    EXPECT_FALSE(png.setPalette(three).ok());
}

TEST(PngObjectTest, SetPaletteEntriesWritesExactlyThoseEntries)
{
    TPNGObject png;
    ASSERT_TRUE(png.setHeader(3, 1, 8).ok());
    png.row(0)[1] = 1;
    png.row(0)[2] = 2;
    // Four tRNS entries; setting three palette entries below cuts the table to three.
    ASSERT_TRUE(png.setTransparency({0, 10, 20, 30}).ok());
    const std::vector<std::uint32_t> three = {0xFF112233, 0x445566, 0x778899};
    ASSERT_TRUE(png.setPaletteEntries(three).ok());
    EXPECT_EQ(png.palette(), (std::vector<std::uint32_t>{0x112233, 0x445566, 0x778899}));
    EXPECT_EQ(png.transparency(), (Bytes{0, 10, 20}));

    const Bytes file = saved(png);
    EXPECT_TRUE(passesPngcheck(file));
    for (const Chunk& c : chunksOf(file)) {
        if (c.type == "PLTE") {
            // PLTE stores red, green, blue, so 0x112233 is written as 0x33, 0x22, 0x11: the low
            // byte is red.
            EXPECT_EQ(c.data, (Bytes{0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0x99, 0x88, 0x77}));
        }
    }
    const TPNGObject again = loaded(file);
    EXPECT_EQ(again.palette(), png.palette());
    EXPECT_EQ(again.transparency(), png.transparency());
    EXPECT_EQ(heldRows(again), heldRows(png));

    // An empty list and 257 entries are refused, as are three entries for a 2-entry 1-bit palette
    // and any entries for 24-bit RGB.
    EXPECT_FALSE(png.setPaletteEntries({}).ok());
    EXPECT_FALSE(png.setPaletteEntries(std::vector<std::uint32_t>(257, 1)).ok());
    ASSERT_TRUE(png.setHeader(2, 1, 1).ok());
    EXPECT_FALSE(png.setPaletteEntries(three).ok());
    ASSERT_TRUE(png.setHeader(2, 1, 24).ok());
    EXPECT_FALSE(png.setPaletteEntries(three).ok());
}

TEST(PngObjectTest, TransparencyTableMustSuitTheColourType)
{
    TPNGObject palette;
    ASSERT_TRUE(palette.setHeader(1, 1, 1).ok());
    // A 2-entry palette takes a tRNS of up to 2 bytes; the 3-byte attempt fails and leaves the
    // table as it was, and an empty table clears it.
    EXPECT_TRUE(palette.setTransparency({0, 0}).ok());
    EXPECT_FALSE(palette.setTransparency({0, 0, 0}).ok());
    EXPECT_EQ(palette.transparency(), (Bytes{0, 0}));
    EXPECT_TRUE(palette.setTransparency({}).ok());
    EXPECT_FALSE(palette.hasTransparency());

    TPNGObject rgb;
    ASSERT_TRUE(rgb.setHeader(1, 1, 24).ok());
    // An RGB key needs six bytes, three 16-bit samples. Adding an alpha plane drops the key and
    // refuses a new one.
    EXPECT_FALSE(rgb.setTransparency({0, 0}).ok());
    EXPECT_TRUE(rgb.setTransparency({0, 1, 0, 2, 0, 3}).ok());
    EXPECT_EQ(chunkTypes(saved(rgb)), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
    ASSERT_TRUE(rgb.addAlphaPlane().ok());
    EXPECT_FALSE(rgb.hasTransparency());
    EXPECT_FALSE(rgb.setTransparency({0, 1, 0, 2, 0, 3}).ok());
}

TEST(PngObjectTest, AlphaPlaneOnlyForRgb)
{
    TPNGObject png;
    ASSERT_TRUE(png.setHeader(3, 2, 24).ok());
    ASSERT_TRUE(png.addAlphaPlane().ok());
    EXPECT_EQ(png.header().colorType, 6);
    EXPECT_EQ(png.alpha(), Bytes(6, 255));
    png.alphaRow(1)[2] = 5;
    // A second call keeps the existing plane and its values.
    ASSERT_TRUE(png.addAlphaPlane().ok());  // already there: kept
    EXPECT_EQ(png.alphaRow(1)[2], 5);

    ASSERT_TRUE(png.setHeader(3, 2, 8).ok());
    // An 8-bit palette object and an object with no header both refuse an alpha plane.
    EXPECT_FALSE(png.addAlphaPlane().ok());
    EXPECT_FALSE(TPNGObject().addAlphaPlane().ok());

    // Gray with alpha takes no tRNS and refuses the sizes setHeader refuses.
    ASSERT_TRUE(png.setGrayAlphaHeader(3, 2).ok());
    EXPECT_FALSE(png.setTransparency({0, 1}).ok());
    EXPECT_FALSE(png.setGrayAlphaHeader(0, 2).ok());
    EXPECT_FALSE(png.setGrayAlphaHeader(65536, 1).ok());
}

} // namespace
