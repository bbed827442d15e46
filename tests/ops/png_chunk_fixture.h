// SPDX-License-Identifier: MIT
#pragma once
// A small indexed PNG cut into chunks as the chunk-tool tests need it.

#include "common/image/png_conversions.h"
#include "common/png_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pngtest {

// A 4 x 3 indexed image split as IHDR, PLTE, extra chunks, IDAT in parts,
// IEND. extra: chunks put between PLTE and the first IDAT.
struct Fixture {
    Bytes file;
    Bytes idat;  // the whole image data
    common::TNkDIB image;
};

inline Fixture indexedPng(int idatParts, const std::vector<std::pair<std::string, Bytes>>& extra)
{
    Fixture f;
    f.image = common::TNkDIB(4, 3, 8);
    f.image.setPalette({0x0000FF, 0x00FF00, 0xFF0000, 0x808080});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            f.image.setPixel(x, y, std::uint32_t((x + y) % 4));
    common::TPNGObject png;
    EXPECT_TRUE(common::ImageToPng(&f.image, &png).ok());
    const Bytes encoded = pngtest::saved(png);
    f.file = pngtest::kSignature;
    for (const pngtest::Chunk& c : pngtest::chunksOf(encoded)) {
        if (c.type == "IDAT") {
            f.idat.insert(f.idat.end(), c.data.begin(), c.data.end());
            continue;
        }
        if (c.type == "IEND") {
            // The image data in nearly equal parts, then the end.
            const std::size_t part = (f.idat.size() + std::size_t(idatParts) - 1) / std::size_t(idatParts);
            for (std::size_t at = 0; at < f.idat.size(); at += part) {
                const Bytes piece(f.idat.begin() + std::ptrdiff_t(at),
                                  f.idat.begin() + std::ptrdiff_t(std::min(at + part, f.idat.size())));
                const Bytes chunk = pngtest::chunk("IDAT", piece);
                f.file.insert(f.file.end(), chunk.begin(), chunk.end());
            }
        }
        const Bytes chunk = pngtest::chunk(c.type, c.data);
        f.file.insert(f.file.end(), chunk.begin(), chunk.end());
        if (c.type == "PLTE")
            for (const auto& [type, data] : extra) {
                const Bytes more = pngtest::chunk(type, data);
                f.file.insert(f.file.end(), more.begin(), more.end());
            }
    }
    return f;
}

} // namespace pngtest
