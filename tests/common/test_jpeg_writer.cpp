// SPDX-License-Identifier: MIT
// encodeJpeg decoded again by readJpeg and by libjpeg-turbo's djpeg.

#include "common/image/jpeg_reader.h"
#include "common/image/jpeg_writer.h"
#include "common/image/pnm_reader.h"

#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

using common::JpegWriteOptions;
using common::TNkDIB;
using Bytes = std::vector<std::uint8_t>;

// Packs red into bits 0-7, green into 8-15 and blue into 16-23, so rgb(0x11, 0x22, 0x33) gives
// 0x00332211. Each argument must be 0 to 255, or it spills into the next channel.
std::uint32_t rgb(int r, int g, int b)
{
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16;
}

// Red across, green down, blue along the diagonal: a swap of channels or
// rows shows as a large error.
TNkDIB gradient(int width, int height)
{
    TNkDIB image(width, height, 24);
    // Integer division keeps x * 200 / width below 200, so red runs from 40 to 239 and green from
    // 30 to 209, while blue falls from 220 towards 71. A 1 x 1 image is the single colour rgb(40,
    // 30, 220).
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, rgb(40 + x * 200 / width, 30 + y * 180 / height, 220 - (x + y) * 150 / (width + height)));
    return image;
}

// An 8-bit image whose palette is a smooth ramp of colours.
TNkDIB paletteImage(int width, int height)
{
    TNkDIB image(width, height, 8);
    std::vector<std::uint32_t> palette;
    // Index i maps to red i and green 255 - i, with blue from 64 to 191, so neighbouring indices
    // give neighbouring colours.
    for (int i = 0; i < 256; ++i)
        palette.push_back(rgb(i, 255 - i, 64 + i / 2));
    image.setPalette(palette);
    // Indices step by 3 across and by 2 down. At 29 x 17 the largest is 3 * 28 + 2 * 16 = 116, so
    // the modulo never wraps there.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, std::uint32_t((x * 3 + y * 2) % 256));
    return image;
}

// The gradient with up to 31 of noise in each channel: fine detail, so
// quality matters for the size, yet the mean colour stays smooth.
TNkDIB grainy(int width, int height)
{
    TNkDIB image = gradient(width, height);
    // A fixed seed gives the same noise on every run, so file sizes are repeatable.
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A linear congruential step: unsigned arithmetic wraps, so this is taken modulo 2^32.
            state = state * 1664525u + 1013904223u;
            // The mask keeps 5 bits in each byte position, adding 0 to 31 to each of the three
            // bytes of the packed colour.
            image.setPixel(x, y, image.pixel(x, y) + (state >> 8 & 0x1F1F1F));
        }
    return image;
}

// Mean absolute difference per channel between two images of one size.
double meanError(const TNkDIB& a, const TNkDIB& b)
{
    double sum = 0;
    // Loops over a's size, so b must be at least as large; callers check sizes first. colorAt
    // resolves palette indices, so images of different depths compare as colours.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < 24; shift += 8)
                sum += std::abs(int(a.colorAt(x, y) >> shift & 0xFF) - int(b.colorAt(x, y) >> shift & 0xFF));
    return sum / (3.0 * a.width() * a.height());
}

// Marker codes of the segments before the first scan.
std::vector<int> headerMarkers(const Bytes& jpeg)
{
    std::vector<int> markers;
    // Skips the two-byte start-of-image marker.
    std::size_t pos = 2;
    // Stops at the end of the data or at the first byte that does not begin a marker.
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const int marker = jpeg[pos + 1];
        markers.push_back(marker);
        // The start-of-scan segment is followed by entropy-coded data, not by more segments, so
        // the walk ends here with 0xDA included.
        if (marker == 0xDA)
            break;
        // The big-endian length counts its own two bytes but not the marker. For example, a
        // segment of length 16 moves pos forward by 18.
        pos += 2 + (std::size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    }
    return markers;
}

bool hasMarker(const Bytes& jpeg, int marker)
{
    const std::vector<int> markers = headerMarkers(jpeg);
    return std::find(markers.begin(), markers.end(), marker) != markers.end();
}

struct RoundTripCase {
    const char* name;
    // Builds a new source image for each case.
    std::function<TNkDIB()> make;
    bool progressive;
};

TEST(JpegWriter, DecodesCloseToTheSourceWithBothDecoders)
{
    const RoundTripCase cases[] = {
        {"24-bit gradient", [] { return gradient(37, 23); }, false},
        {"24-bit gradient, progressive", [] { return gradient(37, 23); }, true},
        {"8-bit palette", [] { return paletteImage(29, 17); }, false},
        {"8-bit palette, progressive", [] { return paletteImage(29, 17); }, true},
        {"1 x 1", [] { return gradient(1, 1); }, false},
    };
    // Holds djpeg's input file. Each case overwrites the same in.jpg.
    const testsupport::TempDir dir;
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TNkDIB source = c.make();
        const auto bytes = common::encodeJpeg(source, JpegWriteOptions{92, c.progressive});
        ASSERT_TRUE(bytes) << bytes.error().message;
        // 0xC2 is the progressive start of frame and 0xC0 the baseline one. Exactly one of them
        // must appear.
        EXPECT_EQ(hasMarker(*bytes, 0xC2), c.progressive);
        EXPECT_EQ(hasMarker(*bytes, 0xC0), !c.progressive);

        const auto ours = common::readJpeg(*bytes);
        ASSERT_TRUE(ours) << ours.error().message;
        EXPECT_EQ(ours->width(), source.width());
        EXPECT_EQ(ours->height(), source.height());
        // The decoder returns 24 bits even when the source was an 8-bit palette image.
        EXPECT_EQ(ours->bitCount(), 24);
        EXPECT_LT(meanError(*ours, source), 2.5);

        const std::string path = dir.file("in.jpg");
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before djpeg reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        // djpeg writes the decoded picture to standard output as PNM.
        const testsupport::RunResult run = testsupport::runProgram("/usr/bin/djpeg", {"-pnm", path});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const auto theirs = common::readPnm(std::span(reinterpret_cast<const std::uint8_t*>(run.standardOutput.data()),
                                                      run.standardOutput.size()));
        ASSERT_TRUE(theirs) << theirs.error().message;
        // These are hard asserts because meanError indexes both images by the source's size.
        ASSERT_EQ(theirs->width(), source.width());
        ASSERT_EQ(theirs->height(), source.height());
        EXPECT_EQ(theirs->bitCount(), 24);
        EXPECT_LT(meanError(*theirs, source), 2.5);
    }
}

TEST(JpegWriter, LowerQualityGivesSmallerFiles)
{
    const TNkDIB image = grainy(48, 40);
    // Starting at 0 means the first quality only has to produce a non-empty file.
    std::size_t previous = 0;
    for (int quality : {10, 50, 80, 100}) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        const auto bytes = common::encodeJpeg(image, JpegWriteOptions{quality, false});
        ASSERT_TRUE(bytes) << bytes.error().message;
        // Each step up in quality must strictly grow the file.
        EXPECT_GT(bytes->size(), previous);
        previous = bytes->size();
    }
}

TEST(JpegWriter, LargeOutputGrowsTheBufferIntact)
{
    // At quality 100 this outgrows the first 64 KiB of buffer twice.
    const TNkDIB image = grainy(420, 320);
    const auto bytes = common::encodeJpeg(image, JpegWriteOptions{100, false});
    ASSERT_TRUE(bytes) << bytes.error().message;
    // 2 * 64 KiB is 131072 bytes.
    EXPECT_GT(bytes->size(), 2u * 64 * 1024);
    const auto decoded = common::readJpeg(*bytes);
    ASSERT_TRUE(decoded) << decoded.error().message;
    // The bound is looser than in the round-trip test because of the noise.
    EXPECT_LT(meanError(*decoded, image), 10.0);
}

TEST(JpegWriter, RefusesEmptyImages)
{
    // Default options with a 0 x 0 image must fail with InvalidArgument rather than produce a
    // file.
    const auto bytes = common::encodeJpeg(TNkDIB(0, 0, 24), {});
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().code, common::ErrorCode::InvalidArgument);
}

} // namespace
