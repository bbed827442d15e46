// SPDX-License-Identifier: MIT
// The console tool ZOVIR, run as a program.

#include "common/image/bmp_codec.h"
#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "common/image/quality_target.h"
#include "common/image/rgba_image.h"
#include "ops/requests.h"
#include "ops/quantize_png.h"
#include "support/bad_runs.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

const std::string kZovir = std::string(PAVONA_BIN_DIR) + "/ZOVIR";
// A 256 x 256 crop of Kodak photo 23 (parrots).
const std::string kPhoto = testsupport::fixture("photos/kodim23_crop.png");

// A 24 x 12 RGBA PNG: left third fully transparent over noise colours, a
// soft edge of one red at rising alpha, an opaque right third of four
// colours (white in the right-bottom corner).
common::RgbaImage writeSoftEdgedIcon(const std::string& path)
{
    // Pixels are packed as 32-bit values with the alpha in the top byte; they are appended row by
    // row, so each is found again at index y * width + x.
    common::RgbaImage picture{24, 12, {}};
    const std::uint32_t opaque[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    // Fixed seed: the noise in the transparent third comes out the same on every run, so the icon
    // file is the same for every test.
    std::uint32_t seed = 5;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // A linear congruential step; the unsigned arithmetic wraps modulo 2^32, which the
            // generator relies on.
            seed = seed * 1664525u + 1013904223u;
            // Columns 0–7 mask the seed to its low 24 bits, so their top (alpha) byte is always
            // zero and only the colour bits vary.
            if (x < 8)
                picture.pixels.push_back((seed >> 8) & 0xFFFFFF);
            else if (x < 16)
                picture.pixels.push_back(std::uint32_t(x - 7) * 28u << 24 | 0x1E28C8);
            else
                picture.pixels.push_back(opaque[(x + y + (y == picture.height - 1 ? 1 : 0)) % 4]);
        }
    common::TPNGObject png;
    // The third argument is 24; the alpha is written to a separate plane, which must be added
    // before its rows are filled.
    EXPECT_TRUE(png.setHeader(picture.width, picture.height, 24).ok());
    EXPECT_TRUE(png.addAlphaPlane().ok());
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = picture.at(x, y);
            // Each pixel takes three bytes of its row. Bits 16–23 go to the first byte, bits 8–15
            // to the second and bits 0–7 to the third.
            std::uint8_t* bgr = png.row(y) + 3 * x;
            bgr[0] = std::uint8_t(p >> 16);
            bgr[1] = std::uint8_t(p >> 8);
            bgr[2] = std::uint8_t(p);
            png.alphaRow(y)[x] = common::alphaOf(p);
        }
    EXPECT_TRUE(png.saveToFile(path).ok());
    // The packed picture is returned so the caller can compare the tool's output with the exact
    // source pixels.
    return picture;
}

} // namespace

TEST(Zovir, WritesAnIndexedPngWithinTheColourCount)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    testsupport::TempDir dir;
    struct Case {
        const char* colours;
        // For example, three colours need 2 bits, since 1 bit holds only two entries. So -P3
        // expects depth 2 and -P2 expects depth 1.
        int maxDepth;  // the depth written: the smallest that holds the colours
    };
    for (const Case& c : {Case{"-P256", 8}, Case{"-P16", 4}, Case{"-P4", 2}, Case{"-P3", 2}, Case{"-P2", 1}}) {
        SCOPED_TRACE(c.colours);
        const std::string out = dir.file("out.png");
        // The same output path is rewritten for each case, so each check reads only that case's
        // file.
        const auto run = testsupport::runProgram(kZovir, {kPhoto, out, c.colours, "-W0", "-D2", "-L8", "-Y10",
                                                          "-C10", "-G10", "-O8", "-I8", "-A0", "-R1", "-B1"});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        common::TPNGObject png;
        ASSERT_TRUE(png.loadFromFile(out).ok());
        EXPECT_EQ(png.header().colorType, common::TPNGObject::kColorPalette);
        EXPECT_EQ(png.header().bitDepth, c.maxDepth);
        // With -A0 on the opaque photo, the file is expected to carry no transparency at all.
        EXPECT_FALSE(png.hasTransparency());
        // The palette may be smaller than the requested count but never larger than the bit depth
        // can index. For example, -P16 allows at most 1 << 4 = 16 entries.
        EXPECT_LE(png.palette().size(), std::size_t(1) << c.maxDepth);
    }
}

TEST(Zovir, CornerColourBecomesTransparentAndSameFileWorks)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    testsupport::TempDir dir;
    const std::string file = dir.file("photo.png");
    // A copy is used because the tool writes over its own input here; the fixture must stay
    // unchanged for the other tests.
    std::filesystem::copy_file(kPhoto, file);
    const auto run = testsupport::runProgram(kZovir, {file, file, "-P64", "-A1"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    common::TPNGObject png;
    ASSERT_TRUE(png.loadFromFile(file).ok());
    ASSERT_TRUE(png.hasTransparency());
    common::TNkDIB image;
    ASSERT_TRUE(common::PngToImage(&png, &image).ok());
    const std::uint32_t corner = image.pixel(0, 0);
    // Checked first because the tRNS table may be shorter than the palette; indexing it with the
    // corner's index would otherwise read past its end.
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
        {"quality range upside down", {kPhoto, out, "--quality", "80-20"}, "--quality"},
        {"quality without its range", {kPhoto, out, "--quality"}, "--quality"},
        {"quality beyond 100", {kPhoto, out, "--quality=0-101"}, "--quality"},
    });
    // The invalid invocations above are expected to fail, but --help on its own must still exit
    // with 0.
    EXPECT_EQ(testsupport::runProgram(kZovir, {"--help"}).exitCode, 0);
}

TEST(Zovir, PaletteFileGivesThePalette)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    testsupport::TempDir dir;
    // A 1 x 1 image at 4 bits per pixel gives a 16-entry palette. This is the bitmap handed to -F.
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

TEST(Zovir, AlphaIsKeptWithOneClearEntryAndTheShortestTrns)
{
    testsupport::TempDir dir;
    const std::string icon = dir.file("icon.png");
    const common::RgbaImage source = writeSoftEdgedIcon(icon);
    // The -A4 case depends on this corner being white; the assert stops a change to the icon from
    // quietly voiding it.
    ASSERT_EQ(source.at(23, 11), 0xFFFFFFFFu);
    struct Case {
        std::vector<std::string> options;
        bool exact;       // few enough values for every one to keep its entry
        bool whiteClear;  // -A4: the corner's white is written transparent
    };
    const Case cases[] = {
        {{"-P256"}, true, false},
        {{"-P16", "-D1"}, true, false},
        {{"-P6", "-D2", "-L10"}, false, false},
        {{"-P4", "-D0"}, false, false},
        {{"-P256", "-A4"}, true, true},
        {{"-P256", "-A1"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        const std::string out = dir.file("out.png");
        std::vector<std::string> args = {icon, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = testsupport::runProgram(kZovir, args);
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        common::TPNGObject png;
        ASSERT_TRUE(png.loadFromFile(out).ok());
        ASSERT_EQ(png.header().colorType, common::TPNGObject::kColorPalette);
        common::TNkDIB indexed;
        ASSERT_TRUE(common::PngToImage(&png, &indexed).ok());
        auto written = common::PngToRgba(png);
        ASSERT_TRUE(written.ok());

        // Entries below alpha 255 come first, and tRNS ends at the last.
        const std::vector<std::uint8_t>& trns = png.transparency();
        // Every case is expected to produce at least one transparent entry, because the icon's
        // left third is fully transparent.
        ASSERT_FALSE(trns.empty());
        for (std::size_t i = 0; i < trns.size(); ++i)
            EXPECT_LT(trns[i], 255) << "entry " << i;

        std::set<std::uint32_t> clearIndices;
        std::set<int> levels;
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x) {
                const std::uint32_t in = source.at(x, y);
                const std::uint32_t index = indexed.pixel(x, y);
                const std::uint32_t outPixel = written->at(x, y);
                levels.insert(common::alphaOf(outPixel));
                // Source pixels with alpha 0, and with -A4 also the white ones, must decode to
                // alpha 0. Their palette indices are collected to count how many clear entries
                // they use.
                if (common::alphaOf(in) == 0 || (c.whiteClear && in == 0xFFFFFFFF)) {
                    clearIndices.insert(index);
                    EXPECT_EQ(common::alphaOf(outPixel), 0) << x << "," << y;
                } else if (c.exact) {
                    // In the exact cases every visible pixel, partly transparent ones included,
                    // must come back unchanged.
                    EXPECT_EQ(outPixel, in) << x << "," << y;
                }
            }
        // All fully transparent pixels must share one index, whatever their hidden colour. -A4
        // adds exactly one more, for the white.
        EXPECT_EQ(clearIndices.size(), c.whiteClear ? 2u : 1u);
        // More than two alpha values in the output shows that the soft edge's partial alphas were
        // kept, not rounded to 0 or 255.
        EXPECT_GT(levels.size(), 2u);
    }
}

namespace {

// ZOVIR's file holds exactly the engine's pixels, encoded smaller than the
// plain writer would: the same picture as quantizeToPng gives in process.
TEST(Zovir, WritesTheEnginesPixelsInTheSmallestEncodingTried)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    testsupport::TempDir dir;
    for (const char* colours : {"-P256", "-P16", "-P3"}) {
        SCOPED_TRACE(colours);
        const std::string out = dir.file(std::string("out") + colours + ".png");
        const testsupport::RunResult run = testsupport::runProgram(kZovir, {kPhoto, out, colours, "-D2"});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;

        ops::QuantizeRequest record;
        // Skipping the two characters of "-P" leaves the count; "-P16" gives 16.
        record.colours = std::atoi(colours + 2);
        // The in-process request must describe the same quantizing as the command line, or the
        // pixel comparison below fails.
        record.dither = ops::Dither::FloydSteinberg;
        const auto source = common::LoadRgbaImageFile(kPhoto, nullptr);
        ASSERT_TRUE(source.ok());
        const auto reference = ops::quantizeToPng(*source, record, nullptr);
        ASSERT_TRUE(reference.ok());
        // The default encoding of the reference image sets the size limit that the tool's file
        // must not exceed.
        const auto plain = reference->saveToBytes();
        ASSERT_TRUE(plain.ok());

        common::TPNGObject written;
        ASSERT_TRUE(written.loadFromFile(out));
        const auto got = common::PngToRgba(written);
        const auto want = common::PngToRgba(*reference);
        ASSERT_TRUE(got.ok() && want.ok());
        // The pixels are compared after decoding, so palette order and encoding may differ while
        // the picture must be identical.
        EXPECT_EQ(got->pixels, want->pixels);
        EXPECT_LE(std::filesystem::file_size(out), plain->size());
    }
}

} // namespace

// --quality takes the fewest colours that reach MAX; below MIN nothing is
// written (an earlier file stays) and the exit code is 99.
TEST(Zovir, QualityRangeChoosesTheColourCountOrWritesNothing)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    testsupport::TempDir dir;
    const common::RgbaImage source = *common::LoadRgbaImageFile(kPhoto, nullptr);
    // Gives the palette size of a written file and its quality score against the original photo.
    // It dereferences the score, so a failed measurement is not reported through it.
    auto qualityOf = [&](const std::string& path) {
        common::TPNGObject png;
        EXPECT_TRUE(png.loadFromFile(path).ok());
        return std::make_pair(png.palette().size(), *common::PictureQuality(source, png));
    };

    ASSERT_EQ(testsupport::runProgram(kZovir, {kPhoto, dir.file("full.png")}).exitCode, 0);
    const auto [fullColours, fullQuality] = qualityOf(dir.file("full.png"));
    // Without this the 0-40 run below could not show a saving, since the full-colour result would
    // not exceed the target.
    ASSERT_GT(fullQuality, 40);

    const auto rough = testsupport::runProgram(kZovir, {kPhoto, dir.file("rough.png"), "--quality", "0-40"});
    ASSERT_EQ(rough.exitCode, 0) << rough.standardError;
    const auto [roughColours, roughQuality] = qualityOf(dir.file("rough.png"));
    EXPECT_GE(roughQuality, 40);
    // Reaching a quality of 40 must take less than half the colours of the default run, and the
    // file must be smaller too.
    EXPECT_LT(roughColours, fullColours / 2);
    EXPECT_LT(std::filesystem::file_size(dir.file("rough.png")), std::filesystem::file_size(dir.file("full.png")));

    // At -P16 the search stays within 16 colours.
    ASSERT_EQ(testsupport::runProgram(kZovir, {kPhoto, dir.file("p16.png"), "-P16", "--quality=0-100"}).exitCode, 0);
    EXPECT_LE(qualityOf(dir.file("p16.png")).first, 16u);

    // A placeholder with known contents. If the failing run below touched the file, the read check
    // would see the difference.
    dir.write("kept.png", "earlier");
    const auto tooLow = testsupport::runProgram(kZovir, {kPhoto, dir.file("kept.png"), "-P8", "--quality", "99-100"});
    // At 8 colours the photo cannot reach a minimum of 99, so the run must end with the dedicated
    // code 99.
    EXPECT_EQ(tooLow.exitCode, 99);
    EXPECT_NE(tooLow.standardError.find("below the minimum 99"), std::string::npos) << tooLow.standardError;
    EXPECT_EQ(dir.read("kept.png"), "earlier");
    const auto none = testsupport::runProgram(kZovir, {kPhoto, dir.file("none.png"), "-P8", "--quality", "99-100"});
    EXPECT_EQ(none.exitCode, 99);
    // A second failing run, with no earlier file, must not create the output.
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.png")));
}

// -Z1 adds a zopfli pass: the same pixels, never a larger file.
TEST(Zovir, ZopfliPassKeepsThePixels)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    testsupport::TempDir dir;
    ASSERT_EQ(testsupport::runProgram(kZovir, {kPhoto, dir.file("plain.png"), "-P32"}).exitCode, 0);
    ASSERT_EQ(testsupport::runProgram(kZovir, {kPhoto, dir.file("zopfli.png"), "-P32", "-Z1"}).exitCode, 0);
    // The zopfli pass may leave the size the same but must never make it larger.
    EXPECT_LE(std::filesystem::file_size(dir.file("zopfli.png")), std::filesystem::file_size(dir.file("plain.png")));
    const auto plain = common::LoadRgbaImageFile(dir.file("plain.png"), nullptr);
    const auto zopfli = common::LoadRgbaImageFile(dir.file("zopfli.png"), nullptr);
    ASSERT_TRUE(plain.ok() && zopfli.ok());
    // The two files are decoded and compared pixel by pixel, so only their compression may differ.
    EXPECT_EQ(plain->pixels, zopfli->pixels);
}
