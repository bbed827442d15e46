// SPDX-License-Identifier: MIT
// encodeJp2 decoded again by readJp2Family and by OpenJPEG's opj_decompress,
// plus the rate rules; and the file variants of all three writers.

#include "common/image/gif_writer.h"
#include "common/image/jp2_reader.h"
#include "common/image/jp2_writer.h"
#include "common/image/jpeg_writer.h"
#include "common/image/rgba_image.h"

#include "support/run_program.h"
#include "support/scatter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using common::ErrorCode;
using common::TNkDIB;
using Bytes = std::vector<std::uint8_t>;
using testsupport::scatter;

// The palette of an indexed test image: scattered colours, the 256-step
// gray ramp, or that ramp with its last entry red (used by pixel (0, 0)).
enum class Palette { Colours, GrayRamp, NearlyGray };

// Every pixel a different-looking colour or index: nothing compresses much.
TNkDIB scattered(int bitCount, int width, int height, Palette kind = Palette::Colours)
{
    // The pixel loop masks each scattered value to the image's range. Indexed images keep an index
    // of bitCount bits, so 4 bits gives 0..15. Other images keep the low 24 bits as a colour.
    TNkDIB image(width, height, bitCount);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, scatter(x, y) & (image.isIndexed() ? (1u << bitCount) - 1 : 0xFFFFFFu));
    // Indexed images get exactly 1 << bitCount palette entries, so every masked index names an
    // entry. The gray ramp sets entry i to i * 0x010101, equal bytes of i, which makes entry 200
    // the gray 0xC8C8C8.
    if (image.isIndexed()) {
        std::vector<std::uint32_t> palette;
        for (std::uint32_t i = 0; i < (1u << bitCount); ++i)
            palette.push_back(kind == Palette::Colours ? scatter(int(i), 1000) & 0xFFFFFF : i * 0x010101u);
        // Only pixel (0, 0) uses the changed last entry, yet that one entry makes the palette no
        // longer gray. The tests therefore expect a three-component, 24-bit result for this kind.
        if (kind == Palette::NearlyGray) {
            palette.back() = 0x0000FF;
            image.setPixel(0, 0, std::uint32_t(palette.size() - 1));
        }
        image.setPalette(palette);
    }
    return image;
}

// clampJp2Rate keeps rates inside [0, 1]. Negatives and NaN become 0, anything above 1 becomes 1,
// and in-range values come back unchanged.
TEST(Jp2Writer, ClampsTheRate)
{
    const std::pair<float, float> cases[] = {
        {-0.5f, 0.0f}, {0.0f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {7.0f, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& [rate, clamped] : cases)
        EXPECT_EQ(common::clampJp2Rate(rate), clamped) << rate;
}

// The cases pin the rule for rate 0. On at most 2500 pixels it gives 1.0, lossless. Beyond that it
// gives 100 / 225 plus 834 / (pixels * 9) for three components, or plus 550 / pixels for one. For
// example, 51 x 50 x 3 gives 0.4444 + 834 / 22950 ≈ 0.4808. Rates of ±0.00005 count as 0, while
// 0.0002 is kept as given.
TEST(Jp2Writer, EffectiveRate)
{
    struct Case {
        float rate;
        int width;
        int height;
        int components;
        double expected;
    };
    const Case cases[] = {
        {0.0f, 50, 50, 3, 1.0},
        {0.0f, 50, 50, 1, 1.0},
        {0.0f, 51, 50, 3, 100.0 / 225 + 834.0 / (2550 * 3 * 3)},
        {0.00005f, 51, 50, 3, 100.0 / 225 + 834.0 / (2550 * 3 * 3)},
        {-0.00005f, 51, 50, 3, 100.0 / 225 + 834.0 / (2550 * 3 * 3)},
        {0.0f, 100, 100, 1, 100.0 / 225 + 550.0 / 10000},
        {0.0f, 2500, 1, 1, 1.0},
        {0.0f, 2501, 1, 1, 100.0 / 225 + 550.0 / 2501},
        {0.3f, 51, 50, 3, 0.3f},
        {0.0002f, 400, 400, 3, 0.0002f},
        {1.0f, 400, 400, 1, 1.0},
    };
    // EXPECT_DOUBLE_EQ allows only a few units of rounding. Float expectations such as 0.3f
    // therefore require the function to return the float rate widened to double, not 0.3 computed
    // as a double.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(common::jp2EffectiveRate(c.rate, c.width, c.height, c.components), c.expected)
            << c.rate << " on " << c.width << " x " << c.height << " x " << c.components;
}

// The file decoded by opj_decompress to a PGM (one component) or PPM
// (three), read back with our PNM reader.
common::Result<TNkDIB> decodeWithOpenJpegTool(const Bytes& jp2, bool gray)
{
    // The bytes go through a temporary directory. They are written to in.jp2, the external tool
    // decodes them into a file whose extension picks PGM or PPM, and readJp2FamilyFile reads that
    // file back.
    const testsupport::TempDir dir;
    const std::string in = dir.file("in.jp2");
    const std::string out = dir.file(gray ? "out.pgm" : "out.ppm");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool opens the file.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(jp2.data()), std::streamsize(jp2.size()));
    // The tool is run from a fixed path, so these tests need it installed there.
    const testsupport::RunResult run = testsupport::runProgram("/usr/bin/opj_decompress", {"-quiet", "-i", in, "-o", out});
    // A non-zero exit becomes a BadFormat error carrying both output streams, so the tool's own
    // complaint appears in the test failure.
    if (run.exitCode != 0)
        return common::makeError(ErrorCode::BadFormat, "opj_decompress: " + run.standardError + run.standardOutput);
    return common::readJp2FamilyFile(out);
}

struct LosslessCase {
    int bitCount;
    int width;
    int height;
    float rate;
    Palette palette = Palette::Colours;
};

class Jp2WriterLossless : public testing::TestWithParam<LosslessCase> {};

// 8-bit images with the gray ramp are one gray component of their indices;
// the others, palette images with colours included, three components of
// their colours.
TEST_P(Jp2WriterLossless, DecodesToTheSamePixels)
{
    const LosslessCase& c = GetParam();
    // The scattered source barely compresses, so any loss in coding shows up as pixel differences.
    const TNkDIB source = scattered(c.bitCount, c.width, c.height, c.palette);
    const auto bytes = common::encodeJp2(source, c.rate);
    ASSERT_TRUE(bytes) << bytes.error().message;
    // Only 8-bit images with the gray ramp decode to one 8-bit component. Every other case,
    // including the 4-bit gray ramp, comes back as 24-bit colour.
    const bool gray = c.bitCount == 8 && c.palette == Palette::GrayRamp;

    const auto ours = common::readJp2Family(*bytes);
    ASSERT_TRUE(ours) << ours.error().message;
    const auto theirs = decodeWithOpenJpegTool(*bytes, gray);
    ASSERT_TRUE(theirs) << theirs.error().message;
    // Both decoders must agree with the source. For gray images the raw pixel value is compared
    // too, so a decode with a different index cannot pass just because its palette colour matches.
    for (const TNkDIB* decoded : {&*ours, &*theirs}) {
        ASSERT_EQ(decoded->width(), c.width);
        ASSERT_EQ(decoded->height(), c.height);
        ASSERT_EQ(decoded->bitCount(), gray ? 8 : 24);
        // Mismatches are counted rather than asserted one by one, so a broken decode reports one
        // number instead of thousands of failures.
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                wrong += decoded->colorAt(x, y) != source.colorAt(x, y)
                         || (gray && decoded->pixel(x, y) != source.pixel(x, y));
        EXPECT_EQ(wrong, 0);
    }
}

// Every rate-0 case here has at most 2500 pixels: 13 x 9 = 117, 50 x 50 = 2500 exactly at the
// limit, and 7 x 5 = 35. Each encoding is therefore lossless and exact comparison holds. The 1 x 1
// and 70 x 3 cases cover tiny and strip-shaped pictures.
INSTANTIATE_TEST_SUITE_P(Images, Jp2WriterLossless,
                         testing::Values(LosslessCase{24, 13, 9, 1.0f}, LosslessCase{24, 13, 9, 0.0f},
                                         LosslessCase{24, 50, 50, 0.0f}, LosslessCase{24, 1, 1, 1.0f},
                                         LosslessCase{24, 70, 3, 1.0f}, LosslessCase{8, 13, 9, 1.0f},
                                         LosslessCase{8, 13, 9, 0.0f}, LosslessCase{8, 80, 60, 1.0f},
                                         LosslessCase{8, 13, 9, 1.0f, Palette::GrayRamp},
                                         LosslessCase{8, 13, 9, 0.0f, Palette::GrayRamp},
                                         LosslessCase{8, 80, 60, 1.0f, Palette::GrayRamp},
                                         LosslessCase{8, 6, 4, 1.0f, Palette::NearlyGray},
                                         LosslessCase{4, 13, 9, 1.0f}, LosslessCase{4, 13, 9, 1.0f, Palette::GrayRamp},
                                         LosslessCase{1, 7, 5, 0.0f}));

// Rates below 1 are the fraction of the raw size the file aims at; rate 0
// on more than 2500 pixels picks one near 0.45. Incompressible pixels keep
// the encoder from coming in well under the aim.
TEST(Jp2Writer, LossyRateSetsTheSize)
{
    // 64 x 64 = 4096 pixels is over 2500, so rate 0 takes the automatic rate. For one gray
    // component that is 100 / 225 + 550 / 4096 ≈ 0.579; for three components it is 100 / 225 + 834
    // / 36864 ≈ 0.467.
    struct Case {
        int bitCount;
        float rate;
        double fraction;  // of the raw size
        Palette palette = Palette::Colours;
    };
    const Case cases[] = {
        {24, 0.1f, 0.1},
        {24, 0.3f, 0.3},
        {8, 0.1f, 0.1, Palette::GrayRamp},
        {8, 0.1f, 0.1},
        {4, 0.1f, 0.1},
        {24, 0.0f, 100.0 / 225 + 834.0 / (4096 * 3 * 3)},
        {8, 0.0f, 100.0 / 225 + 550.0 / 4096, Palette::GrayRamp},
        {8, 0.0f, 100.0 / 225 + 834.0 / (4096 * 3 * 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.bitCount) + ", rate " + std::to_string(c.rate) + ", palette "
                     + std::to_string(int(c.palette)));
        const TNkDIB source = scattered(c.bitCount, 64, 64, c.palette);
        const bool gray = c.bitCount == 8 && c.palette == Palette::GrayRamp;
        // The raw size counts one byte per pixel for gray and three otherwise. This holds even for
        // 4-bit palette images, because they are encoded as three colour components.
        const double raw = 64.0 * 64 * (gray ? 1 : 3);
        const auto bytes = common::encodeJp2(source, c.rate);
        ASSERT_TRUE(bytes) << bytes.error().message;
        // The file must land within 10 % of its aim. At rate 0.1 on colour the raw size is 12288
        // bytes, so files of 1106 to 1351 bytes pass.
        EXPECT_NEAR(double(bytes->size()) / raw, c.fraction, 0.1 * c.fraction);

        // Even lossy files must decode to the full 64 x 64 at the expected depth.
        const auto decoded = common::readJp2Family(*bytes);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->width(), 64);
        EXPECT_EQ(decoded->height(), 64);
        EXPECT_EQ(decoded->bitCount(), gray ? 8 : 24);
    }
}

// An alpha plane becomes an opacity component that both our reader and
// OpenJPEG's own tool give back as alpha, sample for sample when lossless.
TEST(Jp2Writer, AlphaIsAnOpacityComponent)
{
    // The values i * 37 % 256 are all distinct over these 77 pixels, because 37 is odd and so
    // coprime to 256. Any shuffled or dropped sample therefore changes the plane.
    for (const bool gray : {false, true}) {
        SCOPED_TRACE(gray ? "gray" : "colour");
        const TNkDIB source = gray ? scattered(8, 11, 7, Palette::GrayRamp) : scattered(24, 11, 7);
        Bytes alpha(11 * 7);
        for (std::size_t i = 0; i < alpha.size(); ++i)
            alpha[i] = std::uint8_t(i * 37 % 256);
        const auto bytes = common::encodeJp2(source, 1.0f, alpha);
        ASSERT_TRUE(bytes) << bytes.error().message;

        // readJp2Picture returns the picture and its alpha plane separately. At rate 1 both must
        // match the source exactly.
        const auto ours = common::readJp2Picture(*bytes);
        ASSERT_TRUE(ours) << ours.error().message;
        EXPECT_EQ(ours->alpha, alpha);
        ASSERT_EQ(ours->image.bitCount(), gray ? 8 : 24);
        int wrong = 0;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 11; ++x)
                wrong += ours->image.colorAt(x, y) != source.colorAt(x, y);
        EXPECT_EQ(wrong, 0);

        // opj_decompress writes the opacity as a PNG's alpha.
        const testsupport::TempDir dir;
        std::ofstream(dir.file("in.jp2"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        const testsupport::RunResult run = testsupport::runProgram(
            "/usr/bin/opj_decompress", {"-quiet", "-i", dir.file("in.jp2"), "-o", dir.file("out.png")});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const auto theirs = common::LoadRgbaImageFile(dir.file("out.png"), nullptr);
        ASSERT_TRUE(theirs) << theirs.error().message;
        // The tool's PNG must hold one RGBA pixel per picture pixel, compared by position with the
        // plane.
        ASSERT_EQ(theirs->pixels.size(), alpha.size());
        for (std::size_t i = 0; i < alpha.size(); ++i)
            ASSERT_EQ(common::alphaOf(theirs->pixels[i]), alpha[i]) << i;
    }

    // The plane must cover the picture.
    const auto wrongSize = common::encodeJp2(scattered(24, 4, 4), 1.0f, Bytes(15, 255));
    ASSERT_FALSE(wrongSize);
    EXPECT_EQ(wrongSize.error().code, ErrorCode::InvalidArgument);
}

TEST(Jp2Writer, RefusesEmptyImages)
{
    // Width 0 makes an empty picture, which is refused rather than encoded.
    const auto bytes = common::encodeJp2(TNkDIB(0, 5, 24), 1.0f);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().code, ErrorCode::InvalidArgument);
}

// ---- file variants of the three writers ----

struct FileWriter {
    // name labels the trace and is the prefix expected on each error message. encode gives the
    // bytes that write must put in the file.
    const char* name;
    TNkDIB image;
    std::function<common::Result<Bytes>(const TNkDIB&)> encode;
    std::function<common::Result<void>(const std::string&, const TNkDIB&)> write;
};

// Directory iteration order is unspecified, so the names are sorted before comparison.
std::vector<std::string> entries(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ImageFileWriters, ReplaceFilesWholeOrLeaveThemAlone)
{
    const FileWriter writers[] = {
        {"gif", scattered(4, 9, 7), [](const TNkDIB& i) { return common::encodeGif(i, {}); },
         [](const std::string& p, const TNkDIB& i) { return common::writeGifFile(p, i, {}); }},
        {"jpeg", scattered(24, 9, 7), [](const TNkDIB& i) { return common::encodeJpeg(i, {}); },
         [](const std::string& p, const TNkDIB& i) { return common::writeJpegFile(p, i, {}); }},
        {"jp2", scattered(24, 9, 7), [](const TNkDIB& i) { return common::encodeJp2(i, 1.0f); },
         [](const std::string& p, const TNkDIB& i) { return common::writeJp2File(p, i, 1.0f); }},
    };
    for (const FileWriter& w : writers) {
        SCOPED_TRACE(w.name);
        const testsupport::TempDir dir;
        const std::string target = dir.file("picture");
        // The target starts with unrelated content. Any of it left over after writing makes the
        // byte comparison below fail.
        dir.write("picture", "an older and longer content that must disappear entirely");
        const auto expected = w.encode(w.image);
        ASSERT_TRUE(expected) << expected.error().message;

        // The written file must hold exactly the bytes the in-memory encoder gives for the same
        // image.
        ASSERT_TRUE(w.write(target, w.image));
        const std::string written = dir.read("picture");
        EXPECT_EQ(written, std::string(expected->begin(), expected->end()));

        // A failed encoding keeps the earlier file.
        const common::Result<void> empty = w.write(target, TNkDIB(0, 0, 8));
        ASSERT_FALSE(empty);
        // rfind from position 0 can only match at the start, so this checks that the message
        // begins with the writer's name and a colon.
        EXPECT_EQ(empty.error().message.rfind(std::string(w.name) + ": ", 0), 0u) << empty.error().message;
        // The failed write must leave the file exactly as the earlier successful write left it.
        EXPECT_EQ(dir.read("picture"), written);

        // A folder in the way cannot be replaced; it stays as it was.
        std::filesystem::create_directory(dir.path() / "folder");
        dir.write("folder/inside", "kept");
        // Writing onto a path that is a directory must fail with IoError.
        const common::Result<void> folder = w.write(dir.file("folder"), w.image);
        ASSERT_FALSE(folder);
        EXPECT_EQ(folder.error().code, ErrorCode::IoError);
        EXPECT_EQ(dir.read("folder/inside"), "kept");

        // A missing parent directory is an IoError as well.
        const common::Result<void> missing = w.write(dir.file("no-such-folder/picture"), w.image);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().code, ErrorCode::IoError);

        // After the three failed writes only the two expected entries remain, so no temporary or
        // partial file is left behind.
        EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "picture"}));
        EXPECT_EQ(entries(dir.path() / "folder"), std::vector<std::string>{"inside"});
    }
}

} // namespace

namespace {

// A picture large enough to be decoded band by band reads back exactly as
// written, alpha included (bands with and without clear pixels).
TEST(Jp2Reader, ALargePictureDecodedInBandsIsExact)
{
    // 1100 x 4000 is 4.4 million pixels. Rows 1500 to 1599 get varying alpha (i % 251) and all
    // other rows stay at 255, so some bands carry transparency and others none.
    const TNkDIB source = scattered(24, 1100, 4000);
    std::vector<std::uint8_t> alpha(std::size_t(1100) * 4000, 255);
    for (std::size_t i = std::size_t(1100) * 1500; i < std::size_t(1100) * 1600; ++i)
        alpha[i] = std::uint8_t(i % 251);
    const auto bytes = common::encodeJp2(source, 1.0f, alpha);
    ASSERT_TRUE(bytes) << bytes.error().message;
    const auto back = common::readJp2Picture(*bytes);
    ASSERT_TRUE(back) << back.error().message;
    ASSERT_EQ(back->image.height(), 4000);
    int wrong = 0;
    for (int y = 0; y < 4000; ++y)
        wrong += std::memcmp(back->image.scanLine(y), source.scanLine(y), 1100 * 3) != 0;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(back->alpha, alpha);
}

} // namespace
