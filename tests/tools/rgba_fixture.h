// SPDX-License-Identifier: MIT
#pragma once
// A small RGBA picture for the tools that keep transparency, written by the
// tests themselves.

#include "common/image/png_object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace toolstest {

// Colour values 0x00BBGGRR, as images hold them.
inline constexpr std::uint32_t kEdgeColour = 0x2080F0;

inline constexpr int kRgbaWidth = 76;
inline constexpr int kRgbaHeight = 6;
// Columns 0 to 34 are fully transparent, each pixel another vivid colour;
// columns 35 to 38 are a soft edge of kEdgeColour with alpha rising from 144
// to 240; columns 39 on are opaque kEdgeColour. The edge starts at an odd
// column, so halving mixes it with the clear area; both sides are wide
// enough for the Lanczos16 kernel's reach.
inline constexpr int kClearColumns = 35;
inline constexpr int kEdgeColumns = 4;

inline std::uint32_t rgbaFixtureColour(int x, int y)
{
    if (x >= kClearColumns)
        return kEdgeColour;
    const std::uint32_t red = std::uint32_t(x * 53 + y * 17) & 0xFF;
    const std::uint32_t green = std::uint32_t(x * 29 + y * 71 + 90) & 0xFF;
    return red | green << 8 | (255 - red) << 16;
}

inline std::uint8_t rgbaFixtureAlpha(int x, int)
{
    if (x < kClearColumns)
        return 0;
    if (x < kClearColumns + kEdgeColumns)
        return std::uint8_t(144 + 32 * (x - kClearColumns));
    return 255;
}

// Writes the picture as an 8-bit RGBA PNG (colour type 6).
inline void writeRgbaFixture(const std::string& path)
{
    common::TPNGObject png;
    ASSERT_TRUE(png.setHeader(kRgbaWidth, kRgbaHeight, 24).ok());
    ASSERT_TRUE(png.addAlphaPlane().ok());
    for (int y = 0; y < kRgbaHeight; ++y)
        for (int x = 0; x < kRgbaWidth; ++x) {
            const std::uint32_t c = rgbaFixtureColour(x, y);
            std::uint8_t* p = png.row(y) + 3 * x;  // blue, green, red
            p[0] = std::uint8_t(c >> 16);
            p[1] = std::uint8_t(c >> 8);
            p[2] = std::uint8_t(c);
            png.alphaRow(y)[x] = rgbaFixtureAlpha(x, y);
        }
    ASSERT_TRUE(png.saveToFile(path).ok());
}

} // namespace toolstest
