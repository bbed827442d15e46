// SPDX-License-Identifier: MIT
#include "common/image/jpeg_reader.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

using common::ErrorCode;
using common::TNkDIB;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Settings for the libjpeg encoder helper. An unset optional field leaves whatever
// jpeg_set_defaults chose for the input colour space.
struct EncodeOptions {
    J_COLOR_SPACE input = JCS_RGB;
    int components = 3;
    std::optional<J_COLOR_SPACE> fileSpace;  // default: libjpeg's choice
    std::optional<bool> adobeMarker;
    int quality = 95;
    bool progressive = false;
    bool arithmetic = false;
    // When non-empty, these scans replace the progression. The encoder points into this vector, so
    // it must live until encode returns.
    std::vector<jpeg_scan_info> scans;  // custom progression
};

// samples: width * height * components bytes, rows top first.
Bytes encode(int width, int height, const Bytes& samples, const EncodeOptions& options)
{
    // With the standard error manager, a libjpeg error ends the process instead of returning.
    // Callers must therefore pass options libjpeg accepts.
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and grows it as needed. The buffer is copied into the
    // returned vector and then released with free.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = options.components;
    c.in_color_space = options.input;
    // The defaults depend on in_color_space, so they are set after it. Every setting after this
    // line overrides a default.
    jpeg_set_defaults(&c);
    if (options.fileSpace)
        jpeg_set_colorspace(&c, *options.fileSpace);
    if (options.adobeMarker)
        c.write_Adobe_marker = *options.adobeMarker;
    // TRUE keeps quantisation values within the baseline 8-bit range.
    jpeg_set_quality(&c, options.quality, TRUE);
    if (options.progressive)
        jpeg_simple_progression(&c);
    // Custom scans are applied after jpeg_simple_progression, so they win when both are given.
    if (!options.scans.empty()) {
        c.scan_info = options.scans.data();
        c.num_scans = int(options.scans.size());
    }
    // arith_code is set after the defaults so that jpeg_set_defaults cannot reset it.
    c.arith_code = options.arithmetic;
    jpeg_start_compress(&c, TRUE);
    // The stride is width times components, for example 64 * 3 = 192 bytes per RGB row.
    const std::size_t stride = std::size_t(width) * std::size_t(options.components);
    while (c.next_scanline < c.image_height) {
        // Rows are taken in order from the flat buffer, one stride apart. libjpeg takes non-const
        // rows but only reads them.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + c.next_scanline * stride);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Packs red into the low byte, green into the next byte and blue into the third, the order this
// file compares colours in.
std::uint32_t rgb(int r, int g, int b)
{
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16;
}

// Returns the worst single-channel difference over the three colour bytes. rgb(10, 20, 30) against
// rgb(12, 17, 30) gives 3.
int channelDistance(std::uint32_t a, std::uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// A smooth colour field with a flat patch at (16..47, 16..47).
constexpr int kSide = 64;
const std::uint32_t kPatch = rgb(200, 40, 90);

bool inPatch(int x, int y)
{
    return x >= 16 && x < 48 && y >= 16 && y < 48;
}

// Outside the patch every channel stays within 0..255 for x and y up to 63. Red and green reach
// 252, and blue falls to 255 - 252 = 3.
std::uint32_t sourceColour(int x, int y)
{
    if (inPatch(x, y))
        return kPatch;
    return rgb(x * 4, y * 4, 255 - (x + y) * 2);
}

// Three bytes per pixel in R, G, B order, matching JCS_RGB input.
Bytes rgbSamples()
{
    Bytes samples;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const std::uint32_t c = sourceColour(x, y);
            samples.insert(samples.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
        }
    return samples;
}

EncodeOptions grayOptions()
{
    EncodeOptions options;
    options.input = JCS_GRAYSCALE;
    options.components = 1;
    return options;
}

Bytes rgbJpeg(const EncodeOptions& options = {})
{
    return encode(kSide, kSide, rgbSamples(), options);
}

// Offset of the first byte after the marker code (0xFF, code), or 0.
std::size_t markerEnd(const Bytes& jpeg, std::uint8_t code)
{
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code)
            return i + 2;
    return 0;
}

TEST(JpegReader, GrayFileBecomesEightBitsWithGrayRamp)
{
    const int width = 40;
    const int height = 24;
    Bytes samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples.push_back(std::uint8_t(x * 5 + y * 2));
    // Samples reach at most 39 * 5 + 23 * 2 = 241, so they fit in a byte without wrapping.
    const Bytes jpeg = encode(width, height, samples, grayOptions());

    const common::Result<TNkDIB> image = common::readJpeg(jpeg);
    ASSERT_TRUE(image.ok()) << image.error().message;
    ASSERT_EQ(image->bitCount(), 8);
    ASSERT_EQ(image->width(), width);
    ASSERT_EQ(image->height(), height);
    // A gray JPEG must come back as an indexed 8-bit picture whose 256-entry palette maps each
    // index to the same gray.
    ASSERT_EQ(image->palette().size(), 256u);
    for (std::uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(image->palette()[i], rgb(int(i), int(i), int(i))) << i;
    // Each decoded index may differ from its sample by up to 3 because of lossy coding.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_NEAR(int(image->pixel(x, y)), int(samples[std::size_t(y * width + x)]), 3)
                << x << "," << y;
}

struct ColourCase {
    const char* name;
    bool progressive;
    bool arithmetic;
    bool rgbFile;  // RGB components instead of YCbCr
};

// Gives gtest the case name for readable failure output.
void PrintTo(const ColourCase& c, std::ostream* out)
{
    *out << c.name;
}

class JpegColour : public testing::TestWithParam<ColourCase> {};

TEST_P(JpegColour, DecodesCloseToTheSource)
{
    EncodeOptions options;
    options.progressive = GetParam().progressive;
    options.arithmetic = GetParam().arithmetic;
    if (GetParam().rgbFile)
        options.fileSpace = JCS_RGB;
    const common::Result<TNkDIB> image = common::readJpeg(rgbJpeg(options));
    ASSERT_TRUE(image.ok()) << image.error().message;
    ASSERT_EQ(image->bitCount(), 24);
    ASSERT_EQ(image->width(), kSide);
    ASSERT_EQ(image->height(), kSide);
    // A 24-bit result carries no palette.
    EXPECT_TRUE(image->palette().empty());

    long totalError = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const std::uint32_t got = image->colorAt(x, y);
            const std::uint32_t want = sourceColour(x, y);
            for (int shift = 0; shift < 24; shift += 8)
                totalError += std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF));
            // Away from its edges the flat patch must come back almost exactly.
            if (x >= 20 && x < 44 && y >= 20 && y < 44) {
                // The checked window 20..43 stays 4 pixels inside the patch's edges, where blocks
                // that mix patch and gradient blur the colour.
                ASSERT_LE(channelDistance(got, kPatch), 2) << x << "," << y;
            }
        }
    // The mean absolute error must stay below 2 per sample over all 64 * 64 * 3 samples.
    EXPECT_LT(double(totalError) / (kSide * kSide * 3), 2.0);
}

// The name generator labels each instance with its case name.
INSTANTIATE_TEST_SUITE_P(Encodings, JpegColour,
    testing::Values(ColourCase{"baseline", false, false, false}, ColourCase{"progressive", true, false, false},
        ColourCase{"arithmetic", false, true, false}, ColourCase{"progressive_arithmetic", true, true, false},
        ColourCase{"rgb_components", false, false, true}),
    [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

// CMYK patches as ink amounts (0 = no ink), each 16 pixels wide.
struct Ink {
    int c, m, y, k;
};
const std::vector<Ink> kInks = {{255, 0, 0, 0}, {0, 255, 255, 0}, {0, 0, 0, 128}, {0, 0, 0, 0}, {64, 128, 0, 32}};

std::uint32_t inkToRgb(const Ink& ink)
{
    // Each RGB channel is (255 - ink) scaled by (255 - black) / 255 and rounded. Half black {0, 0,
    // 0, 128} gives (255 * 127 + 127) / 255 = 127 in every channel.
    const auto channel = [&](int v) { return ((255 - v) * (255 - ink.k) + 127) / 255; };
    return rgb(channel(ink.c), channel(ink.m), channel(ink.y));
}

struct CmykCase {
    const char* name;
    J_COLOR_SPACE fileSpace;
    bool adobe;  // also means the samples are stored inverted, as Photoshop does
    int tolerance;  // flat CMYK blocks at quality 100 survive exactly; YCCK goes through YCC
};

void PrintTo(const CmykCase& c, std::ostream* out)
{
    *out << c.name;
}

class JpegCmyk : public testing::TestWithParam<CmykCase> {};

TEST_P(JpegCmyk, BecomesRgb)
{
    const CmykCase& param = GetParam();
    // Five patches of 16 pixels give an 80 x 16 picture.
    const int width = int(kInks.size()) * 16;
    const int height = 16;
    Bytes samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Ink& ink = kInks[std::size_t(x / 16)];
            for (int v : {ink.c, ink.m, ink.y, ink.k})
                samples.push_back(std::uint8_t(param.adobe ? 255 - v : v));
        }
    EncodeOptions options;
    options.input = JCS_CMYK;
    options.components = 4;
    options.fileSpace = param.fileSpace;
    options.adobeMarker = param.adobe;
    // Quality 100 keeps flat CMYK patches exact, leaving the tolerance for YCCK's colour
    // conversion.
    options.quality = 100;
    const Bytes jpeg = encode(width, height, samples, options);

    const common::Result<TNkDIB> image = common::readJpeg(jpeg);
    ASSERT_TRUE(image.ok()) << image.error().message;
    ASSERT_EQ(image->bitCount(), 24);
    ASSERT_EQ(image->width(), width);
    for (std::size_t i = 0; i < kInks.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "patch " << i);
        // Each patch is sampled at its centre, eight pixels from either side and away from the
        // neighbouring patches.
        EXPECT_LE(channelDistance(image->colorAt(int(i) * 16 + 8, 8), inkToRgb(kInks[i])), param.tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, JpegCmyk,
    testing::Values(CmykCase{"cmyk_adobe_inverted", JCS_CMYK, true, 0}, CmykCase{"cmyk_plain", JCS_CMYK, false, 0},
        CmykCase{"ycck_adobe_inverted", JCS_YCCK, true, 2}),
    [](const testing::TestParamInfo<CmykCase>& info) { return std::string(info.param.name); });

// The single scan sends only the DC coefficients of component 0 at full precision. Each 8 x 8
// block therefore holds its mean and nothing else.
TEST(JpegReader, ProgressiveFileWithOnlyDcDataGivesFlatBlocks)
{
    // No AC data at all is valid; libjpeg's block smoothing would invent a
    // gradient across each block.
    const int side = 32;
    Bytes samples;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            samples.push_back(std::uint8_t(x * 6 + y * 2));
    EncodeOptions options = grayOptions();
    // Quality 100 keeps quantisation at its finest, so block means come back within 1.
    options.quality = 100;
    options.scans = {{1, {0}, 0, 0, 0, 0}};
    const common::Result<TNkDIB> image = common::readJpeg(encode(side, side, samples, options));
    ASSERT_TRUE(image.ok()) << image.error().message;
    for (int by = 0; by < side; by += 8)
        for (int bx = 0; bx < side; bx += 8) {
            SCOPED_TRACE(testing::Message() << "block " << bx << "," << by);
            // Block mean of x * 6 + y * 2 over an 8 x 8 block.
            const int mean = (bx + 3) * 6 + (by + 3) * 2 + 4;
            // The mean of x over bx..bx + 7 is bx + 3.5. So x * 6 averages (bx + 3) * 6 + 3 and y
            // * 2 averages (by + 3) * 2 + 1, which together give the + 4. For example, block (8,
            // 0) expects 66 + 6 + 4 = 76.
            EXPECT_NEAR(int(image->pixel(bx, by)), mean, 1);
            // Every pixel must equal the block's corner pixel, which rules out any smoothing
            // across the block.
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 8; ++x)
                    ASSERT_EQ(image->pixel(x, y), image->pixel(bx, by)) << x << "," << y;
        }
}

TEST(JpegReader, TruncatedFilesAreErrors)
{
    for (const bool progressive : {false, true}) {
        EncodeOptions options;
        options.progressive = progressive;
        const Bytes jpeg = rgbJpeg(options);
        // Offset just past the first SOS marker code, where the scan header and then the
        // entropy-coded data begin.
        const std::size_t sos = markerEnd(jpeg, 0xDA);
        ASSERT_GT(sos, 0u);
        // Inside the headers, just into the pixel data, halfway, and only
        // the end-of-image marker missing.
        for (const std::size_t cut : {std::size_t(1), std::size_t(2), std::size_t(30), sos + 20, jpeg.size() / 2,
                 jpeg.size() - 2}) {
            SCOPED_TRACE(testing::Message() << "progressive " << progressive << " cut at " << cut);
            // std::span(jpeg).first(cut) hands the reader only the first cut bytes, without
            // copying.
            const common::Result<TNkDIB> image = common::readJpeg(std::span(jpeg).first(cut));
            ASSERT_FALSE(image.ok());
            EXPECT_EQ(image.error().code, ErrorCode::Truncated);
            EXPECT_EQ(image.error().message.rfind("jpeg: ", 0), 0u) << image.error().message;
        }
    }
    // Empty input counts as truncated, not as bad format.
    EXPECT_EQ(common::readJpeg({}).error().code, ErrorCode::Truncated);
}

TEST(JpegReader, DamagedDataIsAnError)
{
    const Bytes jpeg = rgbJpeg();
    const std::size_t sos = markerEnd(jpeg, 0xDA);
    ASSERT_GT(sos, 0u);

    // The bytes are computed from their position, so the garbage is the same on every run.
    Bytes garbage(500);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = std::uint8_t(i * 37 + 11);
    // Only the bytes after the leading start-of-image marker are garbage.
    Bytes jpegHeadThenGarbage = {0xFF, 0xD8};
    jpegHeadThenGarbage.insert(jpegHeadThenGarbage.end(), garbage.begin(), garbage.end());
    // A stray marker in the middle of the entropy-coded data.
    Bytes strayMarker = jpeg;
    // 0xFF 0xD0 is a restart marker code, placed 40 bytes into the scan.
    strayMarker[sos + 40] = 0xFF;
    strayMarker[sos + 41] = 0xD0;
    // The first Huffman table's code counts promise more codes than exist.
    Bytes badTable = jpeg;
    // After the marker come two length bytes and one class-and-id byte, then sixteen code counts.
    // Setting all sixteen counts to 0xFF claims 16 * 255 = 4080 codes.
    const std::size_t dht = markerEnd(jpeg, 0xC4);
    ASSERT_GT(dht, 0u);
    for (std::size_t i = dht + 3; i < dht + 19; ++i)
        badTable[i] = 0xFF;

    for (const auto& [name, bytes] : {std::pair{"garbage", garbage}, std::pair{"header_then_garbage", jpegHeadThenGarbage},
             std::pair{"stray_marker", strayMarker}, std::pair{"bad_huffman_table", badTable}}) {
        SCOPED_TRACE(name);
        const common::Result<TNkDIB> image = common::readJpeg(bytes);
        ASSERT_FALSE(image.ok());
        // Every kind of damage must be reported as BadFormat, unlike cut-short files.
        EXPECT_EQ(image.error().code, ErrorCode::BadFormat) << image.error().message;
    }
}

TEST(JpegReader, RefusesImagesBeyondThePixelLimit)
{
    Bytes jpeg = rgbJpeg();
    // jpeg_set_defaults makes a baseline file, so the frame marker here is 0xC0.
    const std::size_t sof = markerEnd(jpeg, 0xC0);
    ASSERT_GT(sof, 0u);
    // SOF: length(2) precision(1) height(2) width(2), big-endian; 20000 x 20000
    // is under libjpeg's own side limit but above TNkDIB::kMaxPixels.
    for (const std::size_t at : {sof + 3, sof + 5}) {
        // 20000 is written big-endian, high byte then low byte, into both the height and the
        // width.
        jpeg[at] = 20000 >> 8;
        jpeg[at + 1] = 20000 & 0xFF;
    }
    const common::Result<TNkDIB> image = common::readJpeg(jpeg);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().code, ErrorCode::TooLarge) << image.error().message;
}

TEST(JpegReader, ProgressiveFileNeedingTooMuchMemoryIsRefused)
{
    // 256 x 256 pixels of noise: enough arithmetic-coded data to make the
    // claimed 16000 x 16000 plausible; its coefficient buffer would need
    // 768 MB.
    const int side = 256;
    Bytes noise(std::size_t(side) * side * 3);
    std::uint32_t seed = 1;
    for (std::uint8_t& sample : noise) {
        // A fixed-seed generator keeps the noise, and so the file, identical on every run.
        seed = seed * 1103515245u + 12345u;
        sample = std::uint8_t(seed >> 16);
    }
    EncodeOptions options;
    options.progressive = true;
    options.arithmetic = true;
    Bytes jpeg = encode(side, side, noise, options);
    // A progressive arithmetic-coded file uses frame marker 0xCA, so the search looks for that
    // code instead of 0xC0.
    const std::size_t sof = markerEnd(jpeg, 0xCA);
    ASSERT_GT(sof, 0u);
    for (const std::size_t at : {sof + 3, sof + 5}) {
        jpeg[at] = 16000 >> 8;
        jpeg[at + 1] = 16000 & 0xFF;
    }
    // The claimed size must be refused as TooLarge, before any coefficient buffer is allocated.
    const common::Result<TNkDIB> image = common::readJpeg(jpeg);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().code, ErrorCode::TooLarge) << image.error().message;
}

// The fixture directory comes from the PAVONA_FIXTURE_DIR macro.
TEST(JpegReader, ArithmeticFileTooShortForItsSizeIsRefusedBeforeDecoding)
{
    // 345 bytes: the data of a 16 x 16 gray file under a header claiming
    // 2832 x 65282 pixels. Decoding would pad all but the first blocks with
    // zeros, which arithmetic decoding does without a warning.
    const common::Result<TNkDIB> image =
        common::readJpegFile(std::string(PAVONA_FIXTURE_DIR) + "/arith_2832x65282_with_16x16_data.jpg");
    ASSERT_FALSE(image.ok());
    // The data is too short for the claimed size, so the error is Truncated rather than BadFormat.
    EXPECT_EQ(image.error().code, ErrorCode::Truncated) << image.error().message;
}

TEST(JpegReader, HuffmanFileTooShortForItsSizeIsRefusedBeforeDecoding)
{
    // A complete 64 x 64 file claiming 4000 x 4000 pixels: 250000 blocks
    // need more than 31 KB of Huffman codes. Decoding would instead run into
    // the end-of-image marker and report bad data.
    Bytes jpeg = rgbJpeg();
    const std::size_t sof = markerEnd(jpeg, 0xC0);
    ASSERT_GT(sof, 0u);
    for (const std::size_t at : {sof + 3, sof + 5}) {
        jpeg[at] = 4000 >> 8;
        jpeg[at + 1] = 4000 & 0xFF;
    }
    const common::Result<TNkDIB> image = common::readJpeg(jpeg);
    ASSERT_FALSE(image.ok());
    // Here too the short data must be reported as Truncated, not as the bad-data error decoding
    // would give.
    EXPECT_EQ(image.error().code, ErrorCode::Truncated) << image.error().message;
}

TEST(JpegReader, RefusesFilesWithTooManyScans)
{
    // A valid progression of 568 scans: the DC scan, then each AC
    // coefficient alone, first at 8 bits of precision loss, then refined bit
    // by bit.
    std::vector<jpeg_scan_info> scans = {{1, {0}, 0, 0, 0, 0}};
    // Each coefficient k from 1 to 63 gets a first scan that drops 8 bits, then eight refinements:
    // 9 scans each, so 1 + 63 * 9 = 568.
    for (int k = 1; k < 64; ++k) {
        scans.push_back({1, {0}, k, k, 0, 8});
        for (int al = 7; al >= 0; --al)
            scans.push_back({1, {0}, k, k, al + 1, al});
    }
    EncodeOptions options = grayOptions();
    options.scans = scans;
    // Bytes(64, 128) is a flat 8 x 8 gray picture, a single block, so only the number of scans
    // sets the file apart.
    const Bytes jpeg = encode(8, 8, Bytes(64, 128), options);
    const common::Result<TNkDIB> image = common::readJpeg(jpeg);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().code, ErrorCode::TooLarge) << image.error().message;

    // Keeping the first 200 scans leaves the DC scan, coefficients 1 to 22 complete (198 scans)
    // and the first scan of coefficient 23. That is still a valid progression and must decode, so
    // the scan limit lies between 200 and 568.
    options.scans.resize(200);
    EXPECT_TRUE(common::readJpeg(encode(8, 8, Bytes(64, 128), options)).ok());
}

TEST(JpegReader, TwoComponentFilesAreUnsupported)
{
    EncodeOptions options;
    // With JCS_UNKNOWN, libjpeg stores the two components without colour conversion, a layout the
    // reader must refuse as Unsupported.
    options.input = JCS_UNKNOWN;
    options.components = 2;
    const Bytes jpeg = encode(16, 16, Bytes(16 * 16 * 2, 100), options);
    const common::Result<TNkDIB> image = common::readJpeg(jpeg);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().code, ErrorCode::Unsupported) << image.error().message;
}

TEST(JpegReader, ReadsFiles)
{
    const testsupport::TempDir dir;
    const Bytes jpeg = rgbJpeg();
    std::ofstream(dir.file("a.jpg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));

    const common::Result<TNkDIB> fromFile = common::readJpegFile(dir.file("a.jpg"));
    ASSERT_TRUE(fromFile.ok()) << fromFile.error().message;
    // Reading from a file must give the same picture as decoding the same bytes in memory.
    EXPECT_EQ(*fromFile, *common::readJpeg(jpeg));
    EXPECT_EQ(common::readJpegFile(dir.file("missing.jpg")).error().code, ErrorCode::IoError);
    // A directory path is an IoError as well, not a decode error.
    EXPECT_EQ(common::readJpegFile(dir.dir()).error().code, ErrorCode::IoError);
}

} // namespace
