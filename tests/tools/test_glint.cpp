// SPDX-License-Identifier: MIT
// The console tool GLINT, run as a program.

#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "common/image/rgba_image.h"
#include "ops/gray_scale.h"
#include "common/image/image_loader.h"
#include "rgba_fixture.h"
#include "support/bad_runs.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// PAVONA_BIN_DIR is a build-time macro; the tests run the built binary and not library code.
const std::string kGlint = std::string(PAVONA_BIN_DIR) + "/GLINT";
// A 256 x 256 crop of Kodak photo 5 (motocross bikes).
const std::string kPhoto = testsupport::fixture("photos/kodim05_crop.png");

// Uses EXPECT rather than ASSERT because ASSERT macros can only return from void functions; on
// failure it still returns the possibly empty image, and the caller's comparison fails.
common::TNkDIB readPng(const std::string& path)
{
    common::TPNGObject png;
    EXPECT_TRUE(png.loadFromFile(path).ok());
    common::TNkDIB image;
    EXPECT_TRUE(common::PngToImage(&png, &image).ok());
    return image;
}

} // namespace

TEST(Glint, GivesTheSamePixelsAsTheGrayScaleJob)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    testsupport::TempDir dir;
    // Each method runs the tool with the arguments input, method, gamma and output, and the result
    // is compared with calling the gray-scale job directly with the same method and gamma 1.8.
    for (int method : {1, 2, 7}) {
        SCOPED_TRACE(method);
        const std::string out = dir.file("gray" + std::to_string(method) + ".png");
        const auto run = testsupport::runProgram(kGlint, {kPhoto, std::to_string(method), "1.8", out});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;

        common::TPNGObject png;
        ASSERT_TRUE(png.loadFromFile(out).ok());
        // An opaque input must come out as an 8-bit palette PNG.
        EXPECT_EQ(png.header().colorType, common::TPNGObject::kColorPalette);
        EXPECT_EQ(png.header().bitDepth, 8);

        // The expected pixels come from the same loader path, with the bitmap fallback and no
        // progress callback.
        auto source = common::LoadImageFile(kPhoto, common::FallbackReader::Bitmap, nullptr);
        ASSERT_TRUE(source.ok());
        auto expected = ops::grayScaleImage(source->image, ops::GrayRequest{ops::GrayMethod(method), 1.8L});
        ASSERT_TRUE(expected.ok());
        // The comparison is a whole-image equality between the decoded output and the job's
        // result.
        EXPECT_TRUE(readPng(out) == expected.value());
    }
}

// The gray levels are the gray-scale job's for the colours, the alpha is
// the input's, for an alpha plane and for a palette's tRNS alike.
TEST(Glint, KeepsTransparencyAsGrayWithAlpha)
{
    testsupport::TempDir dir;
    toolstest::writeRgbaFixture(dir.file("soft.png"));
    // A 5 x 3 8-bit indexed image whose index (x + y) % 3 cycles through three colours, so every
    // palette entry appears.
    common::TNkDIB indexed(5, 3, 8);
    indexed.setPalette({0x2080F0, 0x9A7F10, 0x803070});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            indexed.setPixel(x, y, std::uint32_t(x + y) % 3);
    common::TPNGObject palette;
    ASSERT_TRUE(common::ImageToPng(&indexed, &palette).ok());
    // tRNS makes entry 0 opaque, entry 1 clear and entry 2 partly transparent.
    ASSERT_TRUE(palette.setTransparency({255, 0, 90}).ok());
    ASSERT_TRUE(palette.saveToFile(dir.file("palette.png")).ok());

    for (const char* name : {"soft.png", "palette.png"}) {
        SCOPED_TRACE(name);
        const std::string input = dir.file(name);
        // Both inputs write the same output path, so the second run overwrites the first.
        const std::string out = dir.file("gray.png");
        const auto run = testsupport::runProgram(kGlint, {input, "2", "1.8", out});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;

        common::TPNGObject png;
        ASSERT_TRUE(png.loadFromFile(out).ok());
        EXPECT_EQ(png.header().colorType, common::TPNGObject::kColorGrayAlpha);
        EXPECT_EQ(png.header().bitDepth, 8);
        auto source = common::LoadRgbaImageFile(input, nullptr);
        ASSERT_TRUE(source.ok());
        // The command-line method 2 is checked against GrayMethod::Itu, computed from the colours
        // of the RGBA load.
        auto expected = ops::grayScaleImage(common::RgbaColours(*source), ops::GrayRequest{ops::GrayMethod::Itu, 1.8L});
        ASSERT_TRUE(expected.ok());
        ASSERT_EQ(png.width(), source->width);
        ASSERT_EQ(png.height(), source->height);
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x) {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                // The gray channel is compared with the low byte of the expected colour; the alpha
                // channel is compared with the source pixel's alpha unchanged.
                EXPECT_EQ(png.row(y)[x], std::uint8_t(expected->colorAt(x, y)));
                EXPECT_EQ(png.alphaRow(y)[x], common::alphaOf(source->at(x, y)));
            }
    }
}

TEST(Glint, SameFileMayBeInputAndOutput)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    testsupport::TempDir dir;
    const std::string file = dir.file("photo.png");
    std::filesystem::copy_file(kPhoto, file);
    // Method 0 with gamma 2.2, reading and writing one path; the result must still decode as 8
    // bits per pixel.
    const auto run = testsupport::runProgram(kGlint, {file, "0", "2.2", file});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(readPng(file).bitCount(), 8);
}

TEST(Glint, BadInvocationsFailClearlyAndLeaveTheOutputAlone)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    testsupport::TempDir dir;
    const std::string out = testsupport::prepareBadRuns(dir);
    // The entries leave exitCode at 0, so any non-zero exit passes. Methods 8 and "x" and gamma 0
    // are refused, while 0 to 7 are accepted elsewhere in this file.
    testsupport::expectBadRuns(kGlint, dir, {
        {"too few arguments", {kPhoto, "1", out}, "usage"},
        {"method not a number", {kPhoto, "x", "2.2", out}, "method"},
        {"method out of range", {kPhoto, "8", "2.2", out}, "method"},
        {"gamma not positive", {kPhoto, "2", "0", out}, "gamma"},
        {"missing input", {dir.file("none.png"), "1", "2.2", out}, "cannot read"},
        {"unreadable input", {dir.file("junk.png"), "1", "2.2", out}, "cannot read"},
        {"unwritable output", {kPhoto, "1", "2.2", dir.file("no/such/folder/x.png")}, "cannot write"},
    });
    // Help goes to standard output with exit code 0, unlike the failures.
    const auto help = testsupport::runProgram(kGlint, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.standardOutput.find("GLINT \"input\" method gamma \"output\""), std::string::npos);
}
