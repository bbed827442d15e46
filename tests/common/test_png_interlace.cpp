// SPDX-License-Identifier: MIT
// An interlaced PNG reads exactly as its non-interlaced twin: pixels,
// alpha and tRNS keys, whatever the colour type and depth and for sizes
// where some passes are empty.

#include "common/image/png_object.h"
#include "common/image/rgba_image.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <png.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Checks that Adam7-interlaced PNGs decode, through TPNGObject::loadFromFile and PngToRgba, to the
// same RGBA pixels as their non-interlaced twins. The first test reads the PNG suite's basn/basi
// pairs for fifteen colour types and depths. The second writes 16-bit RGB files with libpng
// (writeKeyed), one plain and one Adam7 per size, each with a tRNS colour key. readRgba reports a
// load or conversion failure as a test failure and returns an empty image, so the checks that
// follow still run.
common::RgbaImage readRgba(const std::string& path)
{
    common::TPNGObject png;
    EXPECT_TRUE(png.loadFromFile(path).ok()) << path;
    auto rgba = common::PngToRgba(png);
    EXPECT_TRUE(rgba.ok()) << path;
    // The empty image on failure is caught by the ASSERT_FALSE(plain.empty()) in the suite test.
    return rgba ? *rgba : common::RgbaImage{};
}

TEST(PngInterlace, EverySuitePairReadsTheSame)
{
    const std::string suite = testsupport::fixture("pngsuite/");
    // Each name gives the PNG colour type digit (0 gray, 2 RGB, 3 palette, 4 gray-alpha, 6 RGBA),
    // a letter and the bit depth.
    for (const char* kind : {"0g01", "0g02", "0g04", "0g08", "0g16", "2c08", "2c16", "3p01", "3p02", "3p04",
                             "3p08", "4a08", "4a16", "6a08", "6a16"}) {
        SCOPED_TRACE(kind);
        const common::RgbaImage plain = readRgba(suite + "basn" + kind + ".png");
        const common::RgbaImage interlaced = readRgba(suite + "basi" + kind + ".png");
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(interlaced.pixels, plain.pixels);
    }
}

// A 16-bit RGB picture with a tRNS key whose high bytes also occur with
// other low bytes: only exact 16-bit matches become clear.
bool writeKeyed(const std::string& path, int width, int height, bool interlace)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Six bytes per pixel: three 16-bit big-endian samples.
    std::vector<png_byte> pixels(std::size_t(width) * std::size_t(height) * 6);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    // libpng jumps back here on any write error; the structs and the file are released and the
    // caller gets false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    for (int y = 0; y < height; ++y) {
        rows[std::size_t(y)] = pixels.data() + std::size_t(y) * std::size_t(width) * 6;
        for (int x = 0; x < width; ++x) {
            png_bytep p = rows[std::size_t(y)] + 6 * x;
            // The pattern cycles through 0 to 4, so about one pixel in five is the key and one in
            // five is the near-key.
            const int kind = (x * 7 + y * 3) % 5;
            // 0: the key; 1: the key's high bytes, other low bytes; else a ramp.
            for (int c = 0; c < 3; ++c) {
                p[2 * c] = kind <= 1 ? png_byte(0x12 + c) : png_byte(x * 9 + y * 5 + c * 40);
                p[2 * c + 1] = kind == 0 ? png_byte(0x34) : kind == 1 ? png_byte(0x35) : png_byte(x + y);
            }
        }
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 16, PNG_COLOR_TYPE_RGB,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_color_16 key{};
    // The key's high bytes are 0x12, 0x13, 0x14 and each low byte is 0x34, matching the kind 0
    // pixels; kind 1 pixels differ only in the low byte (0x35).
    key.red = 0x1234;
    key.green = 0x1334;
    key.blue = 0x1434;
    png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

TEST(PngInterlace, KeyedSixteenBitPicturesReadTheSame)
{
    const testsupport::TempDir dir;
    // The 1×1, 2×9 and 9×2 sizes leave some Adam7 passes with no pixels.
    for (const auto& [width, height] : {std::pair{13, 11}, std::pair{1, 1}, std::pair{2, 9}, std::pair{9, 2}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        ASSERT_TRUE(writeKeyed(dir.file("plain.png"), width, height, false));
        ASSERT_TRUE(writeKeyed(dir.file("adam7.png"), width, height, true));
        const common::RgbaImage plain = readRgba(dir.file("plain.png"));
        const common::RgbaImage interlaced = readRgba(dir.file("adam7.png"));
        ASSERT_EQ(plain.pixels.size(), std::size_t(width) * std::size_t(height));
        EXPECT_EQ(interlaced.pixels, plain.pixels);
        int clear = 0;
        for (std::uint32_t p : plain.pixels)
            clear += common::alphaOf(p) == 0;
        if (width * height > 4) {
            EXPECT_GT(clear, 0);
            // Only about a fifth of the pixels are key pixels. If near-key pixels also turned
            // clear, about two fifths would, which is past the third allowed here.
            EXPECT_LT(clear, width * height / 3);  // the near-key pixels stay opaque
        }
    }
}

} // namespace
