// SPDX-License-Identifier: MIT
// Every PngSuite file through TPNGObject, PngToImage and PngToRgba, checked
// against a decoder written here on libpng's low-level interface: raw
// samples, no libpng transforms but de-interlacing.

#include "common/image/png_conversions.h"
#include "common/image/rgba_image.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using common::TNkDIB;
using common::TPNGObject;

namespace {

// Root of the PngSuite fixtures; test parameters are paths relative to it.
const std::filesystem::path kSuiteDir = testsupport::fixture("pngsuite");

// Collects every .png below the suite folder recursively, as relative paths, sorted so the
// parameterised tests get a stable order and stable names.
std::vector<std::string> suiteFiles()
{
    std::vector<std::string> files;
    std::error_code error;
    // An iterator error ends the walk quietly and returns what was gathered so far, which is
    // nothing if the folder is missing; FindsTheSuite catches that case.
    for (auto it = std::filesystem::recursive_directory_iterator(kSuiteDir, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() && it->path().extension() == ".png")
            files.push_back(std::filesystem::relative(it->path(), kSuiteDir).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool isCorrupt(const std::string& relative)
{
    // rfind('x', 0) == 0 is a starts-with test on the file name alone, so a directory name
    // beginning with 'x' does not count.
    return std::filesystem::path(relative).filename().string().rfind('x', 0) == 0;
}

// ------------------------------------------------------------ oracle

struct FileCloser {
    // Deleter for std::unique_ptr, so the file is closed on every return path of decodeWithOracle.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Owns a libpng read struct and its info struct. The error callback longjmps to whichever setjmp
// is active, and the warning callback ignores warnings. If creating the read struct fails, info
// stays null, and decodeWithOracle checks only info for that reason.
struct OracleHandles {
    OracleHandles()
    {
        png = png_create_read_struct(
            PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
            [](png_structp, png_const_charp) {});
        if (png != nullptr)
            info = png_create_info_struct(png);
    }
    ~OracleHandles() { png_destroy_read_struct(&png, &info, nullptr); }
    // Copying is deleted because two copies would both destroy the same libpng structs.
    OracleHandles(const OracleHandles&) = delete;
    OracleHandles& operator=(const OracleHandles&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

struct OracleInfo {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colorType = 0;
    int channels = 0;
    int paletteCount = 0;
    // Only the first paletteCount entries are meaningful.
    png_color palette[PNG_MAX_PALETTE_LENGTH] = {};
    // libpng fixed point, where 100000 means 1.0; 0 stands for no gAMA chunk, and corrected then
    // leaves values unchanged.
    png_fixed_point gamma = 0;
    std::vector<png_byte> transAlpha;  // tRNS of a palette file
    bool hasTransColor = false;        // tRNS of a gray or RGB file
    // Read only when hasTransColor is set.
    png_color_16 transColor = {};
};

bool oracleInfo(png_structp png, png_infop info, std::FILE* file, OracleInfo* out)
{
    // Catches the longjmp from the error callback while png_read_info parses the header chunks;
    // the oracle then reports a bad header.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_read_info(png, info);
    int interlace = 0;
    // The interlace method is read but not used: oracleRows always asks libpng to de-interlace.
    png_get_IHDR(png, info, &out->width, &out->height, &out->depth, &out->colorType, &interlace, nullptr, nullptr);
    out->channels = png_get_channels(png, info);
    png_colorp palette = nullptr;
    if (png_get_PLTE(png, info, &palette, &out->paletteCount) != 0)
        std::copy(palette, palette + out->paletteCount, out->palette);
    else
        out->paletteCount = 0;
    if (png_get_gAMA_fixed(png, info, &out->gamma) == 0)
        out->gamma = 0;
    png_bytep transAlpha = nullptr;
    int transCount = 0;
    png_color_16p transColor = nullptr;
    if (png_get_tRNS(png, info, &transAlpha, &transCount, &transColor) != 0) {
        // A palette tRNS carries one alpha value per entry; for gray and RGB files it is a single
        // key colour.
        if (out->colorType == PNG_COLOR_TYPE_PALETTE && transAlpha != nullptr)
            out->transAlpha.assign(transAlpha, transAlpha + transCount);
        else if (transColor != nullptr) {
            out->hasTransColor = true;
            out->transColor = *transColor;
        }
    }
    return true;
}

bool oracleRows(png_structp png, png_infop info, png_bytep* rows)
{
    // This needs its own setjmp because the jump buffer set in oracleInfo belonged to a frame that
    // has already returned.
    if (setjmp(png_jmpbuf(png)))
        return false;
    // This is the only transform requested. png_read_update_info must follow it so libpng applies
    // it before png_read_image fills rows in final pixel order.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

unsigned corrected(unsigned v, png_fixed_point gamma)
{
    if (gamma <= 0)
        return v;
    // The exponent is 1 / (file gamma × 2.2). For example, gamma 100000 gives 1/2.2, so v = 128
    // becomes round(255 × 0.502^0.4545) = 186; gamma 45455 gives an exponent close to 1.
    return unsigned(std::round(255.0 * std::pow(v / 255.0, 1.0 / (gamma / 100000.0 * 2.2))));
}

// Sample i of a raw row at the file's depth, all of it.
unsigned fullSample(const png_byte* row, std::size_t i, int depth)
{
    // 16-bit samples are stored big-endian, high byte first.
    if (depth == 16)
        return unsigned(row[2 * i]) << 8 | row[2 * i + 1];
    const std::size_t bit = i * std::size_t(depth);
    // Sub-byte samples are packed from the most significant bit. For depth 2 and i = 5: bit 10,
    // byte 1, shift 8 − 2 − 2 = 4, mask 3.
    return depth == 8 ? row[i] : (row[bit / 8] >> (8 - depth - int(bit % 8))) & ((1u << depth) - 1);
}

// Sample i of a raw row at the file's depth; 16-bit samples give their high byte.
unsigned sample(const png_byte* row, std::size_t i, int depth)
{
    // Keeping only the high byte turns a 16-bit sample into the 8-bit value the converted image
    // holds.
    if (depth == 16)
        return row[2 * i];
    if (depth == 8)
        return row[i];
    const std::size_t bit = i * std::size_t(depth);
    return (row[bit / 8] >> (8 - depth - int(bit % 8))) & ((1u << depth) - 1);
}

// The image as PngToImage should give it, and the alpha of every pixel as
// the file means it: the alpha sample, the palette entry's tRNS value, or 0
// for exactly the tRNS gray or colour (compared at the file's depth).
::testing::AssertionResult decodeWithOracle(const std::string& path, TNkDIB* image,
                                            std::vector<std::uint8_t>* alpha = nullptr)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    OracleHandles handles;
    // A null info also covers a failed read struct, since info is created only when png is
    // non-null.
    if (!file || handles.info == nullptr)
        return ::testing::AssertionFailure() << "cannot open " << path;
    auto info = std::make_unique<OracleInfo>();
    if (!oracleInfo(handles.png, handles.info, file.get(), info.get()))
        return ::testing::AssertionFailure() << "oracle: bad header";
    // Bits per row rounded up to whole bytes. For example, width 3, one channel and depth 2 give 6
    // bits, so 1 byte.
    const std::size_t rowBytes = (std::size_t(info->width) * std::size_t(info->channels * info->depth) + 7) / 8;
    std::vector<png_byte> raw(rowBytes * info->height);
    std::vector<png_bytep> rows(info->height);
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = raw.data() + y * rowBytes;
    if (!oracleRows(handles.png, handles.info, rows.data()))
        return ::testing::AssertionFailure() << "oracle: bad image data";

    const int type = info->colorType;
    const bool colour = type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA;
    // RGB and RGBA map to 24 bits. Gray+alpha and 16-bit gray map to 8. Depth 2 widens to 4. Other
    // gray and palette files keep their depth of 1, 4 or 8.
    const int bitCount = colour ? 24 : type == PNG_COLOR_TYPE_GRAY_ALPHA || info->depth == 16 ? 8
                                   : info->depth == 2                                    ? 4
                                                                                         : info->depth;
    TNkDIB expected(int(info->width), int(info->height), bitCount);
    if (alpha != nullptr)
        alpha->assign(std::size_t(info->width) * info->height, 255);
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const std::size_t first = std::size_t(x) * std::size_t(info->channels);
            const png_byte* row = rows[std::size_t(y)];
            if (alpha != nullptr) {
                std::uint8_t& a = (*alpha)[std::size_t(y) * info->width + std::size_t(x)];
                const png_color_16& t = info->transColor;
                // Gray+alpha and RGBA take their last channel, reduced to its high byte when the
                // file is 16-bit.
                if (type == PNG_COLOR_TYPE_GRAY_ALPHA || type == PNG_COLOR_TYPE_RGB_ALPHA)
                    a = std::uint8_t(sample(row, first + std::size_t(info->channels) - 1, info->depth));
                else if (type == PNG_COLOR_TYPE_PALETTE && sample(row, first, info->depth) < info->transAlpha.size())
                    a = info->transAlpha[sample(row, first, info->depth)];
                else if (info->hasTransColor && type == PNG_COLOR_TYPE_GRAY)
                    a = fullSample(row, first, info->depth) == t.gray ? 0 : 255;
                else if (info->hasTransColor && type == PNG_COLOR_TYPE_RGB)
                    a = fullSample(row, first, info->depth) == t.red && fullSample(row, first + 1, info->depth) == t.green
                                && fullSample(row, first + 2, info->depth) == t.blue
                            ? 0
                            : 255;
            }
            if (colour) {
                // Red goes in the low byte. The alpha channel of RGBA is not part of the colour,
                // and gamma is applied to each channel separately.
                const unsigned red = corrected(sample(rows[std::size_t(y)], first, info->depth), info->gamma);
                const unsigned green = corrected(sample(rows[std::size_t(y)], first + 1, info->depth), info->gamma);
                const unsigned blue = corrected(sample(rows[std::size_t(y)], first + 2, info->depth), info->gamma);
                expected.setPixel(x, y, red | green << 8 | blue << 16);
            } else {
                // Gray and palette pixels are stored as raw samples. For 16-bit and gray+alpha
                // files this is the high byte of the gray sample, and it indexes the gray ramp
                // built below.
                expected.setPixel(x, y, sample(rows[std::size_t(y)], first, info->depth));
            }
        }
    }
    std::vector<std::uint32_t> palette;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < info->paletteCount; ++i) {
            const png_color& c = info->palette[i];
            palette.push_back(corrected(c.red, info->gamma) | corrected(c.green, info->gamma) << 8
                              | corrected(c.blue, info->gamma) << 16);
        }
    } else if (!colour) {
        // A gray ramp with 2^min(depth, 8) levels; depth 2 gives 0, 85, 170, 255 before gamma.
        // 16-bit files get 256 levels to match their high-byte pixels.
        const int levels = 1 << std::min(info->depth, 8);
        for (int k = 0; k < levels; ++k) {
            const unsigned level = corrected(unsigned(std::lround(k * 255.0 / (levels - 1))), info->gamma);
            palette.push_back(level | level << 8 | level << 16);
        }
    }
    // Colour files end up with an empty palette.
    expected.setPalette(palette);
    *image = std::move(expected);
    return ::testing::AssertionSuccess();
}

// ------------------------------------------------------------ tests

class PngSuiteTest : public testing::TestWithParam<std::string> {};

TEST_P(PngSuiteTest, LoadsLikeTheReferenceDecoderOrFailsCleanly)
{
    const std::string path = (kSuiteDir / GetParam()).string();
    // Without this a corrupt file that has gone missing would pass as refused.
    ASSERT_TRUE(testsupport::fixtureFile(path));
    TPNGObject png;
    const common::Result<void> result = png.loadFromFile(path);
    // Files whose names start with 'x' must be refused with a message starting "png: " and must
    // leave the object empty.
    if (isCorrupt(GetParam())) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message.rfind("png: ", 0), 0u) << result.error().message;
        EXPECT_TRUE(png.empty());
        return;
    }
    ASSERT_TRUE(result.ok()) << result.error().message;
    TNkDIB image;
    ASSERT_TRUE(common::PngToImage(&png, &image).ok());
    TNkDIB expected;
    std::vector<std::uint8_t> alpha;
    ASSERT_TRUE(decodeWithOracle(path, &expected, &alpha));
    // Bit count and palette are checked on their own, so a failure names the part that differs
    // before the whole image is compared.
    EXPECT_EQ(image.bitCount(), expected.bitCount());
    EXPECT_EQ(image.palette(), expected.palette());
    EXPECT_EQ(image, expected);

    // png is still loaded here, because the pointer overload of PngToImage does not take its rows.
    const common::Result<common::RgbaImage> rgba = common::PngToRgba(png);
    ASSERT_TRUE(rgba.ok()) << rgba.error().message;
    ASSERT_EQ(rgba->width, expected.width());
    ASSERT_EQ(rgba->height, expected.height());
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const std::uint32_t got = rgba->at(x, y);
            // The colour must equal the palette image's colour at that pixel, and the alpha must
            // equal what the oracle derived from the file.
            ASSERT_EQ(common::colourOf(got), expected.colorAt(x, y)) << x << "," << y;
            ASSERT_EQ(common::alphaOf(got), alpha[std::size_t(y) * std::size_t(expected.width()) + std::size_t(x)])
                << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Files, PngSuiteTest, testing::ValuesIn(suiteFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // Test names must be identifiers, so ".png" is dropped and other
                             // characters become '_'; for example, "sub/a-b.png" becomes
                             // "sub_a_b".
                             std::string name = info.param.substr(0, info.param.size() - 4);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Gray and RGB files with a tRNS colour whose held samples are not the
// file's (gAMA, 16-bit samples): the key is matched on the file's samples,
// so exactly the oracle's pixels are clear, and some pixels are.
class KeyedPngSuiteTest : public testing::TestWithParam<std::string> {};

// For each keyed file, the alpha from PngToRgba must equal the oracle's alpha, pixel for pixel.
TEST_P(KeyedPngSuiteTest, ClearsExactlyThePixelsOfTheKey)
{
    const std::string path = (kSuiteDir / GetParam()).string();
    TPNGObject png;
    ASSERT_TRUE(png.loadFromFile(path).ok());
    TNkDIB expected;
    std::vector<std::uint8_t> alpha;
    ASSERT_TRUE(decodeWithOracle(path, &expected, &alpha));
    const common::Result<common::RgbaImage> rgba = common::PngToRgba(png);
    ASSERT_TRUE(rgba.ok()) << rgba.error().message;
    std::vector<std::uint8_t> got;
    for (const std::uint32_t p : rgba->pixels)
        got.push_back(std::uint8_t(common::alphaOf(p)));
    // Requiring at least one clear pixel and at least one opaque pixel stops a key that never
    // matches, or a conversion that clears everything, from passing.
    const auto clear = std::count(alpha.begin(), alpha.end(), 0);
    EXPECT_GT(clear, 0);
    EXPECT_LT(clear, std::ptrdiff_t(alpha.size()));
    EXPECT_EQ(got, alpha);
}

INSTANTIATE_TEST_SUITE_P(Files, KeyedPngSuiteTest,
                         testing::Values("tbrn2c08.png", "tbbn2c16.png", "tbwn0g16.png", "tbgn2c16.png"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.substr(0, info.param.size() - 4);
                         });

// With the suite missing there are no file tests at all; this one fails then.
TEST(PngSuiteListingTest, FindsTheSuite)
{
    // The parameterised tests above simply do not exist without the suite, so this test is what
    // makes a missing folder visible.
    ASSERT_TRUE(testsupport::fixtureFolder(kSuiteDir.string()));
    const std::vector<std::string> files = suiteFiles();
    // One valid file and one corrupt ('x') file must both be found, which shows both halves of the
    // suite are present.
    EXPECT_NE(std::find(files.begin(), files.end(), "basn0g01.png"), files.end()) << "not in " << kSuiteDir;
    EXPECT_NE(std::find(files.begin(), files.end(), "xcsn0g01.png"), files.end()) << "not in " << kSuiteDir;
}

} // namespace
