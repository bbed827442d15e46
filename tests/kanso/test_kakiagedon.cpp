// SPDX-License-Identifier: MIT
// The TIFF writer (`kakiagedon`) through the C header: files read back with
// libtiff over bit depth x compression x odd sizes, the tags that tell
// readers how to decode them, argument checks, and what is left on disk when
// a write fails.

#include "kanso_core.h"

#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// An image in the caller's layout (continuous pixel stream, palette
// 0x00BBGGRR) together with what every pixel should read back as.
struct Picture {
    int w = 0, h = 0, bits = 0;
    std::vector<uint8_t> stream;
    std::vector<int32_t> palette;  // empty for 24 bits
    std::vector<unsigned> index;   // per pixel, indexed images only
    std::vector<Rgb> colour;       // per pixel
};

// Random pixels catch bit-order and row-start faults; smooth ones are for
// JPEG, which only keeps them approximately.
Picture makePicture(int bits, int w, int h, bool smooth)
{
    // Builds the picture three ways at once: the packed input stream handed to the writer, the
    // palette index of each pixel, and the colour each pixel should decode to. The round-trip test
    // compares the file against the last two.
    Picture p;
    p.w = w;
    p.h = h;
    p.bits = bits;
    const std::size_t n = std::size_t(w) * h;
    // The seed depends on the bit depth, so each depth gets different pixels, and every run gets
    // the same ones.
    uint32_t seed = 12345u + uint32_t(bits);
    // Only high bits of the state are used (`>> 24`, `>> 16`), because the low bits of this kind
    // of generator repeat with short periods.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    if (bits == 24) {
        p.stream.resize(n * 3);
        for (std::size_t k = 0; k < n; ++k) {
            const int x = int(k % w), y = int(k / w);
            // The smooth gradient runs from 0 at the left edge to 255 at the right edge. For
            // example, with w = 301 and x = 150, red is 150*255/300 = 127. Blue is fixed at 90.
            const Rgb c = smooth ? Rgb{uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), 90}
                                 : Rgb{uint8_t(next() >> 24), uint8_t(next() >> 24), uint8_t(next() >> 24)};
            p.stream[3 * k] = c.r;
            p.stream[3 * k + 1] = c.g;
            p.stream[3 * k + 2] = c.b;
            p.colour.push_back(c);
        }
        return p;
    }
    // The palette has 2^bits entries, for example 16 at 4 bits. The writer is called with exactly
    // this count.
    const unsigned count = 1u << bits;
    for (unsigned i = 0; i < count; ++i) {
        // Red ramps up and green ramps down across the palette, while blue runs from 40 to 190.
        // The last entry at 4 bits is r=255, g=0, b=40+15*150/15=190, packed as 0x00BBGGRR.
        const uint32_t r = i * 255 / (count - 1), g = 255 - r, b = 40 + i * 150 / (count - 1);
        p.palette.push_back(int32_t(r | g << 8 | b << 16));
    }
    // The size rounds the total bit count up to whole bytes with no per-row padding. For example,
    // 13x7 at 1 bit is 91 bits, which needs 12 bytes. The buffer starts at zero because the
    // packing below ORs bits in.
    p.stream.assign((n * bits + 7) / 8, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const int x = int(k % w), y = int(k / w);
        // The smooth index grows from 0 at the top-left to count-1 at the bottom-right. The random
        // index keeps bits 16 and up of the generator, reduced modulo count.
        const unsigned v = smooth ? unsigned((x + y) * (count - 1) / (w + h - 2)) : (next() >> 16) % count;
        p.index.push_back(v);
        const uint32_t c = uint32_t(p.palette[v]);
        p.colour.push_back(Rgb{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        // Pixels are packed most significant bits first. At 4 bits, an even pixel takes the high
        // nibble. At 1 bit, pixel k takes bit 7 - k%8, so pixel 0 is the top bit of byte 0.
        if (bits == 8)
            p.stream[k] = uint8_t(v);
        else if (bits == 4)
            p.stream[k / 2] |= uint8_t(k % 2 == 0 ? v << 4 : v);
        else
            p.stream[k / 8] |= uint8_t(v << (7 - k % 8));
    }
    return p;
}

// A 24-bit picture has no palette, so it is passed as a null pointer with count -1. The tests
// treat a nonzero return as success.
int32_t write(const Picture& p, int compression, int quality, const std::string& path)
{
    return kakiagedon(p.stream.data(), p.w, p.h, p.palette.empty() ? nullptr : p.palette.data(),
                      p.palette.empty() ? -1 : int32_t(p.palette.size()), p.bits, compression, quality, path.c_str(),
                      0);
}

// Holds the tags and raw packed scanlines that libtiff reports for a file, with no conversion to
// RGB.
struct ReadBack {
    uint32_t w = 0, h = 0;
    uint16_t photometric = 0, compression = 0, bits = 0, samples = 0;
    std::vector<uint16_t> red, green, blue;    // colour map
    std::vector<std::vector<uint8_t>> rows;  // decoded scanlines
};

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// Opens the file with libtiff and reads the size, photometric and compression tags. It then reads
// every scanline in order and returns false if the open or any row read fails. The unique_ptr
// closes the handle on every return path.
bool readBack(const std::string& path, ReadBack& out)
{
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "r"));
    if (!tif)
        return false;
    TIFF* t = tif.get();
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &out.w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &out.h);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &out.photometric);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &out.compression);
    // The defaulted getters still give the TIFF default values when the writer omits these tags.
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &out.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &out.samples);
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (out.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) {
        // libtiff's colour map has 2^BitsPerSample entries per channel, each 16 bits wide.
        const std::size_t n = std::size_t(1) << out.bits;
        out.red.assign(r, r + n);
        out.green.assign(g, g + n);
        out.blue.assign(b, b + n);
    }
    for (uint32_t y = 0; y < out.h; ++y) {
        // Each row is kept packed, in the size libtiff reports. For example, 13 pixels at 1 bit
        // gives 2 bytes.
        std::vector<uint8_t> row(TIFFScanlineSize(t));
        if (TIFFReadScanline(t, row.data(), y, 0) < 0)
            return false;
        out.rows.push_back(std::move(row));
    }
    return true;
}

// Mirrors the packing in makePicture. For example, x = 9 at 1 bit reads byte 1 and shifts by 7 - 1
// = 6.
unsigned indexIn(const std::vector<uint8_t>& row, int x, int bits)
{
    if (bits == 8)
        return row[x];
    if (bits == 4)
        return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15u;
    return (row[x / 8] >> (7 - x % 8)) & 1u;
}

// Counts the entries directly in a folder. The tests use it to show that no stray or temporary
// files remain.
long entries(const std::filesystem::path& folder)
{
    return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
}

using RoundTripCase = std::tuple<int /*bits*/, int /*compression*/, std::pair<int, int> /*size*/>;

// Builds names such as "bits4_compression1_13x7" so that each parameter combination is
// identifiable in the gtest output.
std::string caseName(const ::testing::TestParamInfo<RoundTripCase>& info)
{
    const auto& [bits, compression, size] = info.param;
    return "bits" + std::to_string(bits) + "_compression" + std::to_string(compression) + "_" +
           std::to_string(size.first) + "x" + std::to_string(size.second);
}

class KakiagedonRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(KakiagedonRoundTrip, ReadsBackWhatWasWritten)
{
    // JPEG cases use a smooth picture at quality 90 and are checked by average error. All other
    // cases use random pixels at quality 6 and must match exactly.
    const auto [bits, compression, size] = GetParam();
    const bool jpeg = compression == COMPRESSION_JPEG;
    const Picture p = makePicture(bits, size.first, size.second, jpeg);
    // A copy of the input stream, kept to prove that the writer leaves the caller's buffer
    // untouched.
    const std::vector<uint8_t> before = p.stream;
    testsupport::TempDir dir;
    const std::string path = dir.file("out.tif");
    ASSERT_NE(write(p, compression, jpeg ? 90 : 6, path), 0);
    EXPECT_EQ(p.stream, before) << "the caller's pixels must not change";

    ReadBack f;
    ASSERT_TRUE(readBack(path, f));
    EXPECT_EQ(f.w, uint32_t(p.w));
    EXPECT_EQ(f.h, uint32_t(p.h));
    EXPECT_EQ(f.compression, compression);
    // Indexed pictures written with JPEG are expected back as 3-sample, 8-bit RGB, the same as
    // 24-bit ones.
    const bool rgb = bits == 24 || jpeg;
    EXPECT_EQ(f.photometric, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_PALETTE);
    EXPECT_EQ(f.bits, rgb ? 8 : bits);
    ASSERT_EQ(f.samples, rgb ? 3 : 1);

    if (!rgb) {
        ASSERT_EQ(f.red.size(), p.palette.size());
        for (std::size_t i = 0; i < p.palette.size(); ++i) {
            const uint32_t c = uint32_t(p.palette[i]);
            // Multiplying by 257 maps 8-bit values onto the 16-bit colour-map range exactly. For
            // example, 255*257 = 65535 and 0x12 becomes 0x1212.
            EXPECT_EQ(f.red[i], (c & 0xFF) * 257);
            EXPECT_EQ(f.green[i], (c >> 8 & 0xFF) * 257);
            EXPECT_EQ(f.blue[i], (c >> 16 & 0xFF) * 257);
        }
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                ASSERT_EQ(indexIn(f.rows[y], x, bits), p.index[std::size_t(y) * p.w + x]) << x << "," << y;
        return;
    }
    // The error is summed for every case but only checked for JPEG. Lossless cases stop at the
    // first mismatching channel instead.
    double error = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const Rgb want = p.colour[std::size_t(y) * p.w + x];
            const uint8_t* got = &f.rows[y][3 * std::size_t(x)];
            if (!jpeg) {
                ASSERT_EQ(got[0], want.r) << x << "," << y;
                ASSERT_EQ(got[1], want.g) << x << "," << y;
                ASSERT_EQ(got[2], want.b) << x << "," << y;
            }
            error += std::abs(got[0] - want.r) + std::abs(got[1] - want.g) + std::abs(got[2] - want.b);
        }
    if (jpeg) {
        // The limit is on the mean over all 3*w*h samples, so single pixels may be off by more.
        EXPECT_LT(error / (3.0 * p.w * p.h), 4.0) << "mean absolute error per channel";
    }
}

// Runs 4 depths x 5 compressions x 2 sizes, giving 40 cases. With 13 pixels per row at 1 or 4
// bits, rows begin inside a byte.
INSTANTIATE_TEST_SUITE_P(BitsByCompression, KakiagedonRoundTrip,
                         ::testing::Combine(::testing::Values(1, 4, 8, 24),
                                            ::testing::Values(COMPRESSION_NONE, COMPRESSION_PACKBITS,
                                                              COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE,
                                                              COMPRESSION_JPEG),
                                            // one strip with mid-byte row starts; several strips
                                            ::testing::Values(std::pair{13, 7}, std::pair{301, 97})),
                         caseName);

TEST(Kakiagedon, QualityReachesTheCodec)
{
    // Uses one smooth 24-bit picture for both codecs. The quality argument means different things
    // to each codec, as the comparison directions below show.
    const Picture smooth = makePicture(24, 301, 97, true);
    testsupport::TempDir dir;
    struct Case {
        int compression, low, high;
    };
    for (const Case c : {Case{COMPRESSION_JPEG, 10, 95}, Case{COMPRESSION_ADOBE_DEFLATE, 0, 9}}) {
        SCOPED_TRACE(c.compression);
        // Both names are reused on each iteration, so the second codec's writes replace the first
        // codec's files.
        const std::string low = dir.file("low.tif"), high = dir.file("high.tif");
        ASSERT_NE(write(smooth, c.compression, c.low, low), 0);
        ASSERT_NE(write(smooth, c.compression, c.high, high), 0);
        // Lower JPEG quality and higher deflate levels give smaller files.
        const auto lowSize = std::filesystem::file_size(low), highSize = std::filesystem::file_size(high);
        if (c.compression == COMPRESSION_JPEG)
            EXPECT_LT(lowSize, highSize);
        else
            EXPECT_GT(lowSize, highSize);
    }
}

TEST(Kakiagedon, TiffinfoReadsEveryCompression)
{
    // The tool is looked up at a fixed path, and the test is skipped when it is absent.
    const std::string tiffinfo = "/usr/bin/tiffinfo";
    if (!std::filesystem::exists(tiffinfo))
        GTEST_SKIP() << "tiffinfo is not installed (libtiff-tools)";
    testsupport::TempDir dir;
    // Uses one indexed depth and one RGB depth with each compression. Every write replaces the
    // same file, and tiffinfo must exit with status 0 and print nothing to standard error.
    for (const int bits : {4, 24})
        for (const int compression : {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_LZW,
                                      COMPRESSION_ADOBE_DEFLATE, COMPRESSION_JPEG}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, compression " + std::to_string(compression));
            const std::string path = dir.file("info.tif");
            ASSERT_NE(write(makePicture(bits, 13, 7, false), compression, 75, path), 0);
            // -D decodes all the data as well.
            const testsupport::RunResult run = testsupport::runProgram(tiffinfo, {"-D", path});
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.standardError, "");
        }
}

TEST(Kakiagedon, RejectsBadArgumentsAndUnwritablePaths)
{
    const Picture indexed = makePicture(8, 5, 3, false);
    const Picture full = makePicture(24, 5, 3, false);
    testsupport::TempDir dir;
    const std::string good = dir.file("x.tif");
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    struct Case {
        const char* name;
        std::function<int32_t()> call;
    };
    // The lambdas below capture these pointers by reference, and every case uses the same 5x3
    // dimensions.
    const uint8_t* ip = indexed.stream.data();
    const int32_t* pal = indexed.palette.data();
    const uint8_t* fp = full.stream.data();
    // Each case breaks exactly one rule. The rules covered are: a depth other than 1/4/8/24, an
    // unknown or zero compression, a non-positive size, null pixels/palette/name, a palette count
    // that differs from 2^bits or is given for 24 bits, and a destination that is missing or is a
    // folder.
    const Case cases[] = {
        {"bits 2", [&] { return kakiagedon(ip, 5, 3, pal, 4, 2, 1, 0, good.c_str(), 0); }},
        {"bits 32", [&] { return kakiagedon(fp, 5, 3, nullptr, -1, 32, 1, 0, good.c_str(), 0); }},
        {"compression 99", [&] { return kakiagedon(fp, 5, 3, nullptr, -1, 24, 99, 0, good.c_str(), 0); }},
        {"compression 0", [&] { return kakiagedon(fp, 5, 3, nullptr, -1, 24, 0, 0, good.c_str(), 0); }},
        {"null pixels", [&] { return kakiagedon(nullptr, 5, 3, nullptr, -1, 24, 1, 0, good.c_str(), 0); }},
        {"width 0", [&] { return kakiagedon(fp, 0, 3, nullptr, -1, 24, 1, 0, good.c_str(), 0); }},
        {"height -1", [&] { return kakiagedon(fp, 5, -1, nullptr, -1, 24, 1, 0, good.c_str(), 0); }},
        {"null palette", [&] { return kakiagedon(ip, 5, 3, nullptr, 256, 8, 1, 0, good.c_str(), 0); }},
        {"palette count 16 for 8 bits", [&] { return kakiagedon(ip, 5, 3, pal, 16, 8, 1, 0, good.c_str(), 0); }},
        {"palette count for 24 bits", [&] { return kakiagedon(fp, 5, 3, pal, 256, 24, 1, 0, good.c_str(), 0); }},
        {"null name", [&] { return kakiagedon(fp, 5, 3, nullptr, -1, 24, 1, 0, nullptr, 0); }},
        {"missing folder",
         [&] { return kakiagedon(fp, 5, 3, nullptr, -1, 24, 1, 0, dir.file("none/x.tif").c_str(), 0); }},
        {"name is a folder", [&] { return kakiagedon(fp, 5, 3, nullptr, -1, 24, 1, 0, folder.c_str(), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must return 0. Afterwards the directory may hold only "folder", since "x.tif"
        // must never be created.
        EXPECT_EQ(c.call(), 0);
        // Nothing is left behind, not even a temporary file.
        EXPECT_EQ(entries(dir.path()), 1);
        EXPECT_TRUE(std::filesystem::is_directory(folder));
    }
}

TEST(Kakiagedon, ReplacesAnExistingFileOnlyOnSuccess)
{
    const Picture p = makePicture(1, 13, 7, false);
    testsupport::TempDir dir;
    const std::string path = dir.file("keep.tif");
    dir.write("keep.tif", "old contents");

    // Compression 99 is rejected, so the file that already exists must keep its bytes.
    EXPECT_EQ(write(p, 99, 0, path), 0);
    EXPECT_EQ(dir.read("keep.tif"), "old contents");

    // LZW with quality 0 must succeed and replace the old contents with a readable 13-pixel-wide
    // TIFF.
    ASSERT_NE(write(p, COMPRESSION_LZW, 0, path), 0);
    ReadBack f;
    EXPECT_TRUE(readBack(path, f));
    EXPECT_EQ(f.w, 13u);
    // The temporary file was renamed, not copied.
    EXPECT_EQ(entries(dir.path()), 1);
}

} // namespace
