// SPDX-License-Identifier: MIT
// The shared PNG encoder: filters, the zlib stream and the chunks it writes.

#include "common/image/png_deflate.h"
#include "png_test_support.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using pngtest::Bytes;
using common::TPNGObject;

// Tests the shared PNG encoder and its zlib helpers. pictureOf builds one fixed picture per Kind,
// and EncodePng's file is checked by pngcheck and compared with libpng's own file (pngtest::saved)
// by inflated size and by the decoded header, palette, tRNS, alpha and rows. The remaining tests
// round-trip ZlibCompress and ZlibInflate at several efforts, check how DeflateLevelFor lowers
// levels for large data, and check PngImageDataSize against the PNG suite files. The last test
// checks that RecompressedImageData returns a stream only when it is shorter and inflates to
// exactly the stated size.
struct Kind {
    const char* name;
    // 24 for RGB, or 8, 4 or 1 for a palette; the palette2 kind passes 4 and narrows to 2 bits
    // through twoBits.
    int bitCount;    // as setHeader takes it
    bool alpha;      // RGB with an alpha plane
    // When set, bitCount and alpha are not used for the header, because setGrayAlphaHeader takes
    // only the size.
    bool grayAlpha;  // gray with alpha instead
    // Limits samples to four values so that a 4-bit picture still fits after useTwoBitDepth
    // narrows it.
    bool twoBits;
};

// A picture of the kind with smooth runs, steps and noise, so that every
// filter has something to predict and something to miss.
TPNGObject pictureOf(const Kind& kind, int width, int height)
{
    TPNGObject png;
    // A fixed seed gives the same picture on every call, so a failing kind, filter and width
    // reproduces.
    std::mt19937 random(7);
    if (kind.grayAlpha) {
        EXPECT_TRUE(png.setGrayAlphaHeader(width, height).ok());
    } else {
        EXPECT_TRUE(png.setHeader(width, height, kind.bitCount).ok());
        if (kind.alpha) {
            EXPECT_TRUE(png.addAlphaPlane().ok());
        }
    }
    // The count of distinct sample values: 4 for twoBits, 256 for RGB and gray-alpha, else 1 <<
    // bitCount (16 for 4-bit, 2 for 1-bit).
    const int values = kind.twoBits ? 4 : kind.bitCount == 24 || kind.grayAlpha ? 256 : 1 << kind.bitCount;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = png.row(y);
        for (std::size_t i = 0; i < png.rowBytes(); ++i) {
            // Every third row (y % 3 == 0) is noise; the other rows follow this ramp, e.g. byte 2
            // of row 1 is 2*3 + 5 = 11.
            const int smooth = int(i) * 3 + y * 5;
            const unsigned v = (y % 3 == 0 ? random() : unsigned(smooth)) % unsigned(values);
            if (kind.bitCount >= 8 || kind.grayAlpha)
                row[i] = std::uint8_t(v);
        }
        // The byte loop above wrote nothing at these depths, so the OR below assumes the row
        // starts out zeroed.
        if (kind.bitCount < 8 && !kind.grayAlpha) {
            // Packed pixels: set each through its place in the byte.
            const int perByte = 8 / kind.bitCount;
            for (int x = 0; x < width; ++x) {
                // A diagonal ramp x + 3y, jittered by 0 to 4 on the noise rows, taken modulo the
                // value count.
                const unsigned v = (x + y * 3 + (y % 3 == 0 ? int(random() % 5) : 0)) % unsigned(values);
                // The first pixel sits in the high bits: at 4 bits pixel 0 shifts by 4 and pixel 1
                // by 0; at 1 bit pixel 0 shifts by 7.
                row[x / perByte] = std::uint8_t(row[x / perByte] | v << (8 - kind.bitCount * (x % perByte + 1)));
            }
        }
        // One alpha byte per pixel; x * 37 + y wraps within the byte.
        if (png.hasAlpha())
            for (int x = 0; x < width; ++x)
                png.alphaRow(y)[x] = std::uint8_t(x * 37 + y);
    }
    if (png.header().colorType == TPNGObject::kColorPalette) {
        // Narrowing happens only after the pixels are written, and their values are below 4, so
        // each 4-bit sample fits in 2 bits.
        if (kind.twoBits) {
            EXPECT_TRUE(png.useTwoBitDepth().ok());
        }
        // One colour per value, i * 0x010305 masked to 24 bits, plus a tRNS for the first two
        // entries.
        std::vector<std::uint32_t> colours;
        for (int i = 0; i < values; ++i)
            colours.push_back(std::uint32_t(i * 0x010305) & 0xFFFFFF);
        EXPECT_TRUE(png.setPaletteEntries(colours).ok());
        EXPECT_TRUE(png.setTransparency({0, 128}).ok());
    }
    return png;
}

const Kind kKinds[] = {
    {"rgb", 24, false, false, false},   {"rgba", 24, true, false, false}, {"grayAlpha", 8, false, true, false},
    {"palette8", 8, false, false, false}, {"palette4", 4, false, false, false}, {"palette2", 4, false, false, true},
    {"palette1", 1, false, false, false},
};

// The five single filters, then All, which leaves the choice to the encoder.
const common::PngFilterSet kFilterSets[] = {common::PngFilterSet::Empty, common::PngFilterSet::Sub,
                                            common::PngFilterSet::Up,    common::PngFilterSet::Average,
                                            common::PngFilterSet::Paeth, common::PngFilterSet::All};

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a file that cannot be opened gives empty Bytes.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// The file libpng reads back holds what libpng's own writer would have
// written, for every colour type, depth and filter; odd widths leave part
// bytes at the row ends.
TEST(PngDeflate, EveryKindAndFilterDecodesToTheSamePicture)
{
    // 7 kinds × 6 filter sets × 2 widths gives 84 encodes. At width 1 every packed depth leaves a
    // part byte, and at width 13 a 1-bit row is 2 bytes with 3 spare bits.
    for (const Kind& kind : kKinds)
        for (common::PngFilterSet filters : kFilterSets)
            for (int width : {1, 13}) {
                SCOPED_TRACE(std::string(kind.name) + " filters " + std::to_string(int(filters)) + " width "
                             + std::to_string(width));
                const TPNGObject png = pictureOf(kind, width, 9);
                // Level 12 is the highest level the tests show ZlibCompress accepting; 13 is
                // refused below.
                const common::Result<Bytes> ours = common::EncodePng(png, filters, common::DeflateEffort{12, 0});
                ASSERT_TRUE(ours.ok()) << ours.error().message;
                EXPECT_TRUE(pngtest::passesPngcheck(*ours));
                const Bytes reference = pngtest::saved(png);
                // Equal inflated sizes mean both files hold the same scanline layout, filter bytes
                // included, whichever filters were chosen.
                EXPECT_EQ(pngtest::inflatedImageData(reference).size(), pngtest::inflatedImageData(*ours).size());
                // Decoded objects are compared rather than bytes, since the filter choices and the
                // deflate stream may differ from libpng's.
                const TPNGObject back = pngtest::loaded(*ours);
                const TPNGObject expected = pngtest::loaded(reference);
                ASSERT_EQ(back.header().colorType, expected.header().colorType);
                ASSERT_EQ(back.header().bitDepth, expected.header().bitDepth);
                EXPECT_EQ(back.palette(), expected.palette());
                EXPECT_EQ(back.transparency(), expected.transparency());
                EXPECT_EQ(back.alpha(), expected.alpha());
                for (int y = 0; y < png.height(); ++y)
                    EXPECT_TRUE(std::equal(back.row(y), back.row(y) + back.rowBytes(), expected.row(y))) << "row " << y;
            }
}

TEST(PngDeflate, ZopfliAndEveryLevelGiveStreamsOfTheSameData)
{
    Bytes data(50000);
    std::mt19937 random(3);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i % 700 < 350 ? i / 7 : random() % 4);
    // Set on the first pass, because the level-1 effort comes first in the list; the stronger
    // efforts after it must beat this size.
    std::size_t level1 = 0;
    for (common::DeflateEffort effort : {common::DeflateEffort{1, 0}, common::DeflateEffort{12, 0},
                                         common::DeflateEffort{12, 3}}) {
        const common::Result<Bytes> stream = common::ZlibCompress(data, effort);
        ASSERT_TRUE(stream.ok());
        const common::Result<Bytes> back = common::ZlibInflate(*stream, data.size());
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(*back, data);
        if (effort.level == 1)
            level1 = stream->size();
        else
            EXPECT_LT(stream->size(), level1);
    }
    // Level 13 lies outside the range and is refused.
    EXPECT_FALSE(common::ZlibCompress(data, common::DeflateEffort{13, 0}).ok());
    // Large image data step down from the best levels, never up.
    EXPECT_EQ(common::DeflateLevelFor(std::size_t(8) << 20, 12), 12);
    EXPECT_EQ(common::DeflateLevelFor(std::size_t(9) << 20, 12), 8);
    EXPECT_EQ(common::DeflateLevelFor(std::size_t(100) << 20, 12), 6);
    EXPECT_EQ(common::DeflateLevelFor(std::size_t(100) << 20, 3), 3);
    const common::Result<Bytes> stream = common::ZlibCompress(data, common::DeflateEffort{});
    // A limit one byte below the real size must fail rather than truncate.
    EXPECT_FALSE(common::ZlibInflate(*stream, data.size() - 1).ok()) << "more data than the limit";
    EXPECT_FALSE(common::ZlibInflate(std::span(*stream).first(stream->size() / 2), data.size()).ok())
        << "a cut stream";
}

// The size the IHDR values give is what the suite's files inflate to,
// interlaced or not, at every depth and colour type.
TEST(PngDeflate, ImageDataSizeMatchesTheSuiteFiles)
{
    const std::string suite = testsupport::fixture("pngsuite");
    ASSERT_TRUE(testsupport::fixtureFolder(suite));
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(suite)) {
        const std::string name = entry.path().filename().string();
        // Skips non-PNG entries, the x-prefixed files (the suite's broken ones) and the
        // ct-prefixed files.
        if (entry.path().extension() != ".png" || name[0] == 'x' || name.rfind("ct", 0) == 0)
            continue;
        SCOPED_TRACE(name);
        const Bytes file = readFile(entry.path().string());
        const std::vector<pngtest::Chunk> chunks = pngtest::chunksOf(file);
        ASSERT_FALSE(chunks.empty());
        // The first chunk's data is the 13-byte IHDR, from which PngImageDataSize works out the
        // raw scanline size.
        EXPECT_EQ(common::PngImageDataSize(chunks.front().data), pngtest::inflatedImageData(file).size());
        ++checked;
    }
    // More than 100 checked files shows that the fixture folder really held the suite.
    EXPECT_GT(checked, 100);
    // Builds 13 IHDR bytes: the width in the low byte, height 4, the given depth and colour type,
    // and zero compression, filter and interlace fields.
    auto ihdr = [](std::uint8_t width, int depth, int type) {
        return Bytes{0, 0, 0, width, 0, 0, 0, 4, std::uint8_t(depth), std::uint8_t(type), 0, 0, 0};
    };
    EXPECT_EQ(common::PngImageDataSize(ihdr(4, 4, 2)), 0u) << "RGB below 8 bits";
    EXPECT_EQ(common::PngImageDataSize(ihdr(4, 16, 3)), 0u) << "16-bit palette";
    EXPECT_EQ(common::PngImageDataSize(ihdr(0, 8, 0)), 0u) << "no width";
    // 8-bit gray, 4 × 4: each row is 1 filter byte plus 4 samples, so 5 × 4 = 20.
    EXPECT_EQ(common::PngImageDataSize(ihdr(4, 8, 0)), 4u * 5u);
    // 12 bytes, one short of the 13 an IHDR holds.
    EXPECT_EQ(common::PngImageDataSize(Bytes(12, 0)), 0u) << "short IHDR";
}

TEST(PngDeflate, RecompressingKeepsTheDataAndOnlyEverShortens)
{
    Bytes data(40000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t((i * i) >> 9);
    // Level 1 leaves room for a stronger effort to shorten the stream.
    const Bytes quick = *common::ZlibCompress(data, common::DeflateEffort{1, 0});
    const std::optional<Bytes> shorter = common::RecompressedImageData(quick, data.size(), common::DeflateEffort{});
    ASSERT_TRUE(shorter.has_value());
    EXPECT_LT(shorter->size(), quick.size());
    EXPECT_EQ(*common::ZlibInflate(*shorter, data.size()), data);

    EXPECT_FALSE(common::RecompressedImageData(*shorter, data.size(), common::DeflateEffort{}).has_value())
        << "already as short as it gets";
    // Both wrong sizes, one above and one below, make the recompression give nothing.
    EXPECT_FALSE(common::RecompressedImageData(quick, data.size() + 1, common::DeflateEffort{}).has_value())
        << "data shorter than the header says";
    EXPECT_FALSE(common::RecompressedImageData(quick, data.size() - 1, common::DeflateEffort{}).has_value())
        << "data longer than the header says";
    Bytes broken = quick;
    // Damages both a middle byte of the deflate data and the last byte, which belongs to the
    // Adler-32 checksum.
    broken[broken.size() / 2] ^= 0x5A;
    broken.back() ^= 0xFF;
    EXPECT_FALSE(common::RecompressedImageData(broken, data.size(), common::DeflateEffort{}).has_value());
}
