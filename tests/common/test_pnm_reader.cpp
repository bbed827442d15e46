// SPDX-License-Identifier: MIT
// readPnm on small files written here, PNM content met under other names
// through readJp2FamilyFile, and the PNM names the loader opens.

#include "common/image/image_loader.h"
#include "common/image/jp2_reader.h"
#include "common/image/pnm_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using common::ErrorCode;

// Views the characters of a string as bytes for readPnm. The span borrows the string's storage, so
// the string must stay alive while it is read.
std::span<const std::uint8_t> asBytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Packs a colour as colorAt returns it, with red in the low byte and blue in bits 16 to 23. For
// example, rgb(255, 0, 10) gives 0x0A00FF.
std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return r | g << 8 | b << 16;
}

// A gray level repeated in all three channels. For example, gray(128) gives 0x808080.
std::uint32_t gray(std::uint32_t v)
{
    return rgb(v, v, v);
}

// One well-formed file and the image readPnm must make of it.
struct GoodCase {
    const char* name;
    // Cases with zero bytes build this with the s suffix. A std::string made from a plain char
    // pointer would stop at the first zero.
    std::string bytes;
    int width;
    int height;
    // Bitmaps and graymaps come back as 8 bits with a palette; pixmaps come back as 24 bits.
    int bitCount;
    // Holds width * height colours, top row first. In a bitmap a 1 is black, so "010" reads as
    // white, black, white.
    std::vector<std::uint32_t> colours;  // row by row
};

class PnmGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(PnmGood, ReadsPixels)
{
    const GoodCase& c = GetParam();
    const auto image = common::readPnm(asBytes(c.bytes));
    ASSERT_TRUE(image) << image.error().message;
    ASSERT_EQ(image->width(), c.width);
    ASSERT_EQ(image->height(), c.height);
    ASSERT_EQ(image->bitCount(), c.bitCount);
    // An 8-bit result must carry a 256-entry gray ramp with entry i equal to gray(i), so a pixel's
    // index is its level. With maxval 1000 the plain sample 500 scales to (500 * 255 + 500) / 1000
    // = 128, and 998 gives 254.
    if (c.bitCount == 8) {
        ASSERT_EQ(image->palette().size(), 256u);
        for (std::uint32_t i = 0; i < 256; ++i)
            ASSERT_EQ(image->palette()[i], gray(i));
    }
    // Checks the table itself, so a case with too few colours fails here instead of indexing past
    // colours.
    ASSERT_EQ(c.colours.size(), std::size_t(c.width * c.height));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(image->colorAt(x, y), c.colours[std::size_t(y * c.width + x)]) << "pixel " << x << "," << y;
}

// Scaled samples: (v * 255 + maxval / 2) / maxval.
INSTANTIATE_TEST_SUITE_P(
    PnmReader, PnmGood,
    ::testing::Values(
        GoodCase{"PlainBitmap", "P1\n# a comment\n3 2\n010\n1 1\t0", 3, 2, 8,
                 {gray(255), gray(0), gray(255), gray(0), gray(0), gray(255)}},
        GoodCase{"PlainGraymap1000", "P2 6#width\n 1\r#maxval follows\r1000\n0 1 2 500 #\n998 1000", 6, 1, 8,
                 {gray(0), gray(0), gray(1), gray(128), gray(254), gray(255)}},
        GoodCase{"PlainPixmap", "P3\n2 1\n255\n255 0 10  1 2 3\n", 2, 1, 24, {rgb(255, 0, 10), rgb(1, 2, 3)}},
        GoodCase{"RawBitmapWidth9", "P4\n9 2\n\x80\xFF\x55\x7F"s, 9, 2, 8,
                 {gray(0), gray(255), gray(255), gray(255), gray(255), gray(255), gray(255), gray(255), gray(0),
                  gray(255), gray(0), gray(255), gray(0), gray(255), gray(0), gray(255), gray(0), gray(255)}},
        GoodCase{"RawGraymap", "P5 3 1 255\n\x00\x80\xFF"s, 3, 1, 8,
                 {gray(0), gray(128), gray(255)}},
        GoodCase{"RawGraymap15", "P5 4 1 15\n\x00\x07\x08\x0F"s, 4, 1, 8,
                 {gray(0), gray(119), gray(136), gray(255)}},
        GoodCase{"RawGraymap65535", "P5 5 1 65535\n\x00\x00\x00\x80\x00\x81\x80\x00\xFF\xFF"s, 5,
                 1, 8, {gray(0), gray(0), gray(1), gray(128), gray(255)}},
        GoodCase{"RawGraymap1000", "P5 2 1 1000\n\x01\xF4\x03\xE8"s, 2, 1, 8,
                 {gray(128), gray(255)}},
        GoodCase{"RawPixmap", "P6\n2 1\n255\n\x10\x20\x30\xFF\x00\x7F"s, 2, 1, 24,
                 {rgb(0x10, 0x20, 0x30), rgb(0xFF, 0x00, 0x7F)}},
        GoodCase{"RawPixmap65535", "P6 1 1 65535\n\xFF\xFF\x00\x00\x01\x01"s, 1, 1, 24,
                 {rgb(255, 0, 1)}},
        GoodCase{"FirstOfTwoImages", "P5 1 1 255\n\x10P5 1 1 255\n\x20"s, 1, 1, 8, {gray(0x10)}}),
    [](const ::testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.name); });

// Every prefix shorter than the whole file must be refused. Cut 0 is the empty input, and cut 6 of
// the P6 file leaves "P6\n2 1" with no maxval. A raw bitmap row takes whole bytes, so the width-9
// bitmap needs two bytes per row.
TEST(PnmReader, EveryShortenedRawFileFails)
{
    const std::vector<std::string> files = {
        "P4\n9 2\n\x80\xFF\x55\x7F"s,
        "P5 2 1 1000\n\x01\xF4\x03\xE8"s,
        "P6\n2 1\n255\n\x10\x20\x30\xFF\x00\x7F"s,
    };
    for (const std::string& file : files)
        for (std::size_t cut = 0; cut < file.size(); ++cut) {
            // Names the magic and the length, so a failure shows which prefix was accepted.
            SCOPED_TRACE(file.substr(0, 2) + " cut to " + std::to_string(cut));
            // Only failure is checked here; the codes for short input are pinned in PnmBad.
            EXPECT_FALSE(common::readPnm(asBytes(file.substr(0, cut))));
        }
}

// One malformed file and the error code readPnm must give for it.
struct BadCase {
    const char* name;
    std::string bytes;
    ErrorCode code;
};

class PnmBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(PnmBad, FailsCleanly)
{
    const BadCase& c = GetParam();
    const auto image = common::readPnm(asBytes(c.bytes));
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().code, c.code) << image.error().message;
    // rfind at position 0 is a prefix test: every message must start with "pnm: ".
    EXPECT_EQ(image.error().message.rfind("pnm: ", 0), 0u) << image.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    PnmReader, PnmBad,
    ::testing::Values(
        BadCase{"OtherMagic", "P7 1 1 255\n\0"s, ErrorCode::BadFormat},
        BadCase{"MagicOnly", "P5", ErrorCode::Truncated},
        BadCase{"NoWhitespaceAfterMagic", "P52 1 255\n\0"s, ErrorCode::BadFormat},
        BadCase{"LetterInWidth", "P5 2x 1 255\n\0\0"s, ErrorCode::BadFormat},
        BadCase{"NegativeWidth", "P5 -1 1 255\n\0"s, ErrorCode::BadFormat},
        BadCase{"ZeroWidth", "P5 0 1 255\n", ErrorCode::BadFormat},
        BadCase{"ZeroMaxval", "P5 1 1 0\n\0"s, ErrorCode::BadFormat},
        BadCase{"MaxvalAbove65535", "P5 1 1 65536\n\0\0"s, ErrorCode::BadFormat},
        BadCase{"TooWide", "P5 70000 1 255\n", ErrorCode::TooLarge},
        BadCase{"TooManyPixels", "P6 20000 20000 255\n", ErrorCode::TooLarge},
        BadCase{"HugeNumber", "P5 99999999999999999999 1 255\n", ErrorCode::TooLarge},
        BadCase{"NoWhitespaceAfterMaxval", "P5 1 1 255", ErrorCode::Truncated},
        BadCase{"CommentRightAfterMaxval", "P5 1 1 255#\n\0"s, ErrorCode::BadFormat},
        BadCase{"ShortRaster", "P5 2 2 255\n\1\2\3", ErrorCode::Truncated},
        BadCase{"ShortBitmap", "P4 9 2\n\0\0\0"s, ErrorCode::Truncated},
        BadCase{"Short16BitPixmap", "P6 1 1 65535\n\0\0\0\0\0"s, ErrorCode::Truncated},
        BadCase{"RawSampleAboveMaxval", "P5 1 1 1000\n\x03\xE9", ErrorCode::BadFormat},
        BadCase{"PlainSampleAboveMaxval", "P2 2 1 10\n5 11", ErrorCode::BadFormat},
        BadCase{"PlainMissingSample", "P2 2 1 10\n5", ErrorCode::Truncated},
        BadCase{"PlainMissingLastSample", "P2 2 1 10\n5     ", ErrorCode::Truncated},
        BadCase{"PlainLetterSample", "P2 3 1 10\n1 2 x", ErrorCode::BadFormat},
        BadCase{"PlainSamplesRunTogether", "P3 1 1 255\n1 2-3", ErrorCode::BadFormat},
        BadCase{"BitmapDigitTwo", "P1 2 1\n02", ErrorCode::BadFormat}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Bytes that hold PNM open through readJp2FamilyFile under any of these names. Each must give the
// same image readPnm makes from the bytes.
TEST(PnmReader, PnmContentOpensUnderOtherNames)
{
    testsupport::TempDir dir;
    // The length is given as 17: the 11 header characters plus two pixels of three samples each.
    const std::string ppm("P6 1 2 255\n\x01\x02\x03\x04\x05\x06", 17);
    const auto expected = common::readPnm(asBytes(ppm));
    ASSERT_TRUE(expected);
    for (const char* name : {"photo.ras", "photo.mis", "photo.jp2", "photo.pgm"}) {
        SCOPED_TRACE(name);
        // Each name is written into the same directory, and each file is read on its own.
        dir.write(name, ppm);
        const auto image = common::readJp2FamilyFile(dir.file(name));
        ASSERT_TRUE(image) << image.error().message;
        EXPECT_EQ(*image, *expected);
    }
}

// Each Netpbm name opens through the loader, whichever reader the loader
// would fall back to for names it does not know.
TEST(PnmReader, NetpbmNamesOpenThroughTheLoader)
{
    // A file name, with its case as written, and the bytes stored under it.
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The contents need not match the name's kind; plain.pnm holds a P3 pixmap. The upper-case
    // SHOUT.PGM must open as well.
    const Case cases[] = {
        {"bits.pbm", "P1 3 1\n1 0 1"},
        {"levels.pgm", "P5 2 1 255\n\x10\xF0"},
        {"colours.ppm", "P6 1 2 255\n\x01\x02\x03\xFA\xFB\xFC"},
        {"plain.pnm", "P3 1 1 255\n9 8 7"},
        {"SHOUT.PGM", "P2 2 1 15\n0 15"},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        dir.write(c.name, c.bytes);
        const auto expected = common::readPnm(asBytes(c.bytes));
        ASSERT_TRUE(expected) << c.name;
        // Both fallback readers are tried, and the result must not depend on which one the loader
        // would use.
        for (const common::FallbackReader fallback : {common::FallbackReader::Bitmap, common::FallbackReader::PlugIns}) {
            SCOPED_TRACE(std::string(c.name) + (fallback == common::FallbackReader::Bitmap ? ", bitmap" : ", plug-ins"));
            const auto loaded = common::LoadImageFile(dir.file(c.name), fallback, nullptr);
            ASSERT_TRUE(loaded) << loaded.error().message;
            // The loaded result carries the picture in its image member.
            EXPECT_EQ(loaded->image, *expected);
        }
    }
}

// A real Sun raster header under a .ras name is refused as BadFormat instead of being read as PNM.
TEST(PnmReader, SunRasterNamedRasFails)
{
    testsupport::TempDir dir;
    // Magic, 1 x 1, 24 bits, 4 bytes of data, standard type, no colour map.
    dir.write("sun.ras", "\x59\xA6\x6A\x95\0\0\0\x01\0\0\0\x01\0\0\0\x18\0\0\0\x04\0\0\0\x01\0\0\0\0\0\0\0\0"
                                     "\x10\x20\x30\x00"s);
    const auto image = common::readJp2FamilyFile(dir.file("sun.ras"));
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().code, ErrorCode::BadFormat);
}

} // namespace
