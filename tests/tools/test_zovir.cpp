// The console tool ZOVIR, run as a program.

#include "common/image/bmp_codec.h"
#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "support/bad_runs.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const std::string kZovir = std::string(PAVONA_BIN_DIR) + "/ZOVIR";
// A 256 x 256 crop of Kodak photo 23 (parrots).
const std::string kPhoto = testsupport::fixture("photos/kodim23_crop.png");

} // namespace

TEST(Zovir, WritesAnIndexedPngWithinTheColourCount)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    testsupport::TempDir dir;
    struct Case {
        const char* colours;
        int maxDepth;  // the depth written: the smallest that holds the colours
    };
    for (const Case& c : {Case{"-P256", 8}, Case{"-P16", 4}, Case{"-P4", 2}, Case{"-P3", 2}, Case{"-P2", 1}}) {
        SCOPED_TRACE(c.colours);
        const std::string out = dir.file("out.png");
        const auto run = testsupport::runProgram(kZovir, {kPhoto, out, c.colours, "-W0", "-D2", "-L8", "-Y10",
                                                          "-C10", "-G10", "-O8", "-I8", "-A0", "-R1", "-B1"});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        common::TPNGObject png;
        ASSERT_TRUE(png.loadFromFile(out).ok());
        EXPECT_EQ(png.header().colorType, common::TPNGObject::kColorPalette);
        EXPECT_EQ(png.header().bitDepth, c.maxDepth);
        EXPECT_FALSE(png.hasTransparency());
        EXPECT_LE(png.palette().size(), std::size_t(1) << c.maxDepth);
    }
}

TEST(Zovir, CornerColourBecomesTransparentAndSameFileWorks)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    testsupport::TempDir dir;
    const std::string file = dir.file("photo.png");
    std::filesystem::copy_file(kPhoto, file);
    const auto run = testsupport::runProgram(kZovir, {file, file, "-P64", "-A1"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    common::TPNGObject png;
    ASSERT_TRUE(png.loadFromFile(file).ok());
    ASSERT_TRUE(png.hasTransparency());
    common::TNkDIB image;
    ASSERT_TRUE(common::PngToImage(&png, &image).ok());
    const std::uint32_t corner = image.pixel(0, 0);
    ASSERT_LT(corner, png.transparency().size());
    EXPECT_EQ(png.transparency()[corner], 0);
}

TEST(Zovir, BadInvocationsFailClearlyAndLeaveTheOutputAlone)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    testsupport::TempDir dir;
    const std::string out = testsupport::prepareBadRuns(dir);
    testsupport::expectBadRuns(kZovir, dir, {
        {"no output", {kPhoto}, "output"},
        {"colours out of range", {kPhoto, out, "-P300"}, "-P"},
        {"unknown option", {kPhoto, out, "-Q1"}, "unknown"},
        {"malformed value", {kPhoto, out, "-Dx"}, "malformed"},
        {"palette not a bitmap", {kPhoto, out, "-F" + dir.file("junk.png")}, "palette"},
        {"unreadable input", {dir.file("junk.png"), out}, "cannot read"},
        {"unwritable output", {kPhoto, dir.file("no/folder/x.png")}, "cannot write"},
    });
    EXPECT_EQ(testsupport::runProgram(kZovir, {"--help"}).exitCode, 0);
}

TEST(Zovir, PaletteFileGivesThePalette)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    testsupport::TempDir dir;
    common::TNkDIB paletteImage(1, 1, 4);
    std::vector<std::uint32_t> palette;
    for (std::uint32_t i = 0; i < 16; ++i)
        palette.push_back(i * 0x111111);
    paletteImage.setPalette(palette);
    ASSERT_TRUE(common::writeBmpFile(paletteImage, dir.file("pal.bmp")).ok());
    const std::string out = dir.file("gray.png");
    const auto run = testsupport::runProgram(kZovir, {kPhoto, out, "-D0", "-F" + dir.file("pal.bmp")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    common::TPNGObject png;
    ASSERT_TRUE(png.loadFromFile(out).ok());
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(png.palette()[i], palette[i]) << i;
}
