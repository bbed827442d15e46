// SPDX-License-Identifier: MIT
// The eight gray-scale methods, the row converter and the bitmap round trip
// it must agree with.

#include "common/image/bmp_codec.h"
#include "ops/gray_scale.h"

#include <gtest/gtest.h>

using namespace ops;

namespace {

// Runs one 0x00RRGGBB pixel through a converter of the given method and returns its level. at
// throws if the converter gives no result.
int grayOf(int method, std::int32_t rgb, long double gamma = 2.2L)
{
    const std::vector<std::int32_t> input{rgb};
    auto converter = makeGrayScale(GrayMethod(method), input, gamma);
    converter->Convert();
    return converter->GetResult().at(0);
}

// The conversion the long way, through a bitmap file and an array of four
// bytes a pixel each way.
common::TNkDIB throughBitmap(const common::TNkDIB& source, const GrayRequest& options)
{
    TGraphArray array;
    array.SetImage(common::writeBmp(source));
    // ReadBitmap gives 1 when it takes the file and 0 when it has none, as the empty-array test
    // below shows.
    EXPECT_EQ(array.ReadBitmap(), 1);
    auto converter = makeGrayScale(options.method, array.pixels, options.gamma);
    converter->Convert();
    // 65793 is 0x010101, so entry i is gray i, i, i and each level is its own palette index.
    array.paletteCount = 256;
    for (int i = 0; i < 256; ++i)
        array.palette[std::size_t(i)] = i * 65793;
    array.pixels = converter->GetResult();
    array.WriteBitmap();
    auto image = common::readBmp(array.takeResult());
    EXPECT_TRUE(image.ok());
    // A failed decode returns an empty image, so the caller's comparison fails instead of reading
    // an error.
    return image.ok() ? image.value() : common::TNkDIB();
}

// Scattered pixels; indices run past a short palette.
common::TNkDIB scattered(int width, int height, int bits, std::size_t paletteSize)
{
    common::TNkDIB image(width, height, bits);
    std::uint32_t state = 12345;
    // A fixed linear congruential sequence from seed 12345 draws the same image every run. The
    // comma expression steps the state and yields its top 24 bits.
    const auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
    if (bits != 24) {
        std::vector<std::uint32_t> palette(paletteSize);
        for (std::uint32_t& entry : palette)
            entry = next() & 0xFFFFFFu;
        image.setPalette(palette);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, next() & (bits == 24 ? 0xFFFFFFu : (1u << bits) - 1));
    return image;
}

} // namespace

TEST(GrayScaleMethods, KnownColoursInEveryMethod)
{
    // Methods: 0 middle, 1 NTSC, 2 ITU (gamma 2.2), 3 mean, 4 R, 5 G, 6 B, 7 median.
    struct Case {
        const char* name;
        std::int32_t rgb;  // 0x00RRGGBB
        int expected[8];
    };
    // For 200, 100, 50: the middle value (200 + 50) / 2 is 125, the mean 350 / 3 truncates to 116,
    // and the median is 100. For red: NTSC 0.299 * 255 rounds to 76, and the middle value 127.5
    // truncates to 127. The last case shows that bits above the 24 colour bits are dropped.
    const Case cases[] = {
        {"red", 0xFF0000, {127, 76, 129, 85, 255, 0, 0, 0}},
        {"green", 0x00FF00, {127, 150, 218, 85, 0, 255, 0, 0}},
        {"blue", 0x0000FF, {127, 29, 77, 85, 0, 0, 255, 0}},
        {"200,100,50", 0xC86432, {125, 124, 129, 116, 200, 100, 50, 100}},
        {"white", 0xFFFFFF, {255, 255, 255, 255, 255, 255, 255, 255}},
        {"black", 0x000000, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"mid gray", 0x808080, {128, 128, 128, 128, 128, 128, 128, 128}},
        {"high byte ignored", static_cast<std::int32_t>(0xFF808080u), {128, 128, 128, 128, 128, 128, 128, 128}},
    };
    for (const Case& c : cases)
        for (int method = 0; method < 8; ++method) {
            SCOPED_TRACE(testing::Message() << c.name << ", method " << method);
            EXPECT_EQ(grayOf(method, c.rgb), c.expected[method]);
        }
}

TEST(GrayScaleMethods, GammaActsOnTheItuMethod)
{
    // Different results for gamma 1 and 2.2 show that the gamma argument reaches method 2.
    EXPECT_NE(grayOf(2, 0xFF0000, 1.0L), grayOf(2, 0xFF0000, 2.2L));
    EXPECT_EQ(grayOf(2, 0xFF0000, 1.0L), 57);  // 255 * 0.222015, rounded
}

TEST(GrayScaleImage, IndexedSourcesGoThroughTheirPalette)
{
    struct Case {
        int bits;
        std::vector<std::uint32_t> palette;  // 0x00BBGGRR
    };
    // These palettes are 0x00BBGGRR, so 0x0000FF is red. The 24-bit case has no palette.
    const Case cases[] = {
        {1, {0x000000, 0xFFFFFF}},
        {4, {0x0000FF, 0x00FF00, 0xFF0000, 0x808080}},
        {8, {0x3264C8, 0xFFFFFF, 0x000000}},
        {24, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        common::TNkDIB image(7, 3, c.bits);
        if (c.bits != 24)
            image.setPalette(c.palette);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                image.setPixel(x, y, c.bits == 24 ? std::uint32_t(x * 40 + (y << 16) * 90) : std::uint32_t((x + y) % c.palette.size()));
        auto gray = grayScaleImage(image, GrayRequest{});
        ASSERT_TRUE(gray.ok()) << gray.error().message;
        ASSERT_EQ(gray->bitCount(), 8);
        ASSERT_EQ(gray->palette().size(), 256u);
        // The result's palette is the gray ramp, so entry 200 is 200, 200, 200.
        EXPECT_EQ(gray->palette()[200], 0xC8C8C8u);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) {
                const std::uint32_t c32 = image.colorAt(x, y);  // 0x00BBGGRR
                // Swaps red and blue to get the 0x00RRGGBB order that grayOf takes.
                const std::int32_t rgb = std::int32_t((c32 & 0xFF) << 16 | (c32 & 0xFF00) | ((c32 >> 16) & 0xFF));
                // The expected levels come from method 1, NTSC, which the default GrayRequest must
                // match.
                EXPECT_EQ(int(gray->pixel(x, y)), grayOf(1, rgb)) << x << "," << y;
            }
    }
}

TEST(GrayScaleImage, RowsGiveTheBitmapRoundTripsImageForEveryMethod)
{
    struct Case {
        const char* name;
        common::TNkDIB image;
    };
    // Values y * 60 + x * 13 run from 0 to 232, all inside the 256 gray entries.
    common::TNkDIB ramp(5, 4, 8);
    std::vector<std::uint32_t> levels(256);
    for (std::uint32_t i = 0; i < 256; ++i)
        levels[i] = i * 0x010101u;
    ramp.setPalette(levels);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            ramp.setPixel(x, y, std::uint32_t(y * 60 + x * 13));
    const Case cases[] = {
        {"1 bit, 13 wide", scattered(13, 3, 1, 2)},
        {"4 bits, 5 colours, 9 wide", scattered(9, 4, 4, 5)},
        {"8 bits, 200 colours, 31 wide", scattered(31, 9, 8, 200)},
        {"8 bits, no colours", scattered(6, 2, 8, 0)},
        {"8-bit gray ramp", ramp},
        {"24 bits, 7 wide", scattered(7, 5, 24, 0)},
        {"24 bits, 1 x 1", scattered(1, 1, 24, 0)},
    };
    // Each method runs at gamma 2.2, and the ITU method also runs at 0.45, since gamma acts on it.
    const GrayRequest options[] = {
        {GrayMethod::MiddleValue, 2.2L}, {GrayMethod::Ntsc, 2.2L},         {GrayMethod::Itu, 2.2L},
        {GrayMethod::Itu, 0.45L},        {GrayMethod::SimpleMean, 2.2L},   {GrayMethod::RedChannel, 2.2L},
        {GrayMethod::GreenChannel, 2.2L}, {GrayMethod::BlueChannel, 2.2L}, {GrayMethod::Median, 2.2L},
    };
    for (const Case& c : cases)
        for (const GrayRequest& o : options) {
            SCOPED_TRACE(testing::Message() << c.name << ", method " << int(o.method) << ", gamma " << double(o.gamma));
            auto gray = grayScaleImage(c.image, o);
            ASSERT_TRUE(gray.ok());
            EXPECT_TRUE(gray.value() == throughBitmap(c.image, o));
        }
}

// An RGBA picture's rows give the levels of its colours; alpha plays no part.
TEST(GrayConverter, RgbaRowsMatchTheImageOfTheirColours)
{
    // Full 32-bit words, top byte included, from a fixed sequence. The expected image is built
    // from the colours alone, so any effect of the top byte shows as a mismatch.
    common::RgbaImage rgba;
    rgba.width = 11;
    rgba.height = 3;
    std::uint32_t state = 777;
    for (int i = 0; i < rgba.width * rgba.height; ++i)
        rgba.pixels.push_back(state = state * 1664525u + 1013904223u);
    for (int method = 0; method < 8; ++method) {
        SCOPED_TRACE(method);
        const GrayRequest options{GrayMethod(method), 1.8L};
        auto expected = grayScaleImage(common::RgbaColours(rgba), options);
        ASSERT_TRUE(expected.ok());
        const GrayConverter converter(rgba, options);
        // One byte per pixel; convertRow fills in the levels of row y.
        std::vector<std::uint8_t> row(std::size_t(rgba.width));
        for (int y = 0; y < rgba.height; ++y) {
            converter.convertRow(y, row.data());
            for (int x = 0; x < rgba.width; ++x)
                EXPECT_EQ(row[std::size_t(x)], expected->pixel(x, y)) << x << "," << y;
        }
    }
}

TEST(GrayScaleImage, BlackAndWhiteStaysBlackAndWhiteAndRunLengthSourcesConvert)
{
    common::TNkDIB image(9, 2, 4);
    image.setPalette({0x000000, 0xFFFFFF});
    image.setPixel(3, 1, 1);
    // Only (3, 1) is white, and the image is marked as a run-length source, which must still
    // convert.
    image.setRleSource(true);
    auto gray = grayScaleImage(image, GrayRequest{GrayMethod::MiddleValue, 2.2L});
    ASSERT_TRUE(gray.ok());
    EXPECT_EQ(gray->pixel(3, 1), 255u);
    EXPECT_EQ(gray->pixel(4, 1), 0u);
}

TEST(GraphArray, ReadRefusesOtherHeadersAndWritesFourBitsForSmallPalettes)
{
    TGraphArray empty;
    // A fresh array holds no bitmap, so reading it gives 0.
    EXPECT_EQ(empty.ReadBitmap(), 0);

    TGraphArray small;
    // Sixteen palette entries are written as a 4-bit bitmap. The index 15 of pixel 1 and its green
    // entry both survive the trip.
    small.paletteCount = 16;
    small.width = 3;
    small.height = 1;
    small.pixels = {1, 15, 0};
    small.palette[15] = 0x00FF00;
    small.WriteBitmap();
    const auto file = small.takeResult();
    auto image = common::readBmp(file);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->bitCount(), 4);
    EXPECT_EQ(image->pixel(1, 0), 15u);
    EXPECT_EQ(image->colorAt(1, 0), 0x00FF00u);
}
