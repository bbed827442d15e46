// SPDX-License-Identifier: MIT
#pragma once
// What the one-button save tests share: the PNG files of a folder, a file's
// bytes, and an 8-bit gray test image.

#include "common/image/nkdib.h"
#include "common/png_test_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace unique_png_test {

inline std::set<std::string> pngFilesIn(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".png")
            names.insert(entry.path().filename().string());
    return names;
}

inline pngtest::Bytes fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return pngtest::Bytes(std::istreambuf_iterator<char>(in), {});
}

inline common::TNkDIB gray8(int width, int height)
{
    common::TNkDIB image(width, height, 8);
    std::vector<std::uint32_t> palette;
    for (std::uint32_t i = 0; i < 256; ++i)
        palette.push_back(i * 0x010101u);
    image.setPalette(palette);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, std::uint32_t((x + y * 3) % 256));
    return image;
}

} // namespace unique_png_test
