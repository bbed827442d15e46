// SPDX-License-Identifier: MIT
#include "common/image/count_colors.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace common {

namespace {

// One bit per 24-bit colour: bit k is byte k / 8, bit k % 8 from the least
// significant end. Any one-to-one key gives the same count.
class ColourTable {
public:
    static constexpr std::size_t kBytes = (std::size_t(1) << 24) / 8;

    ColourTable() : m_bits(new std::uint8_t[kBytes]()) {}

    // Branch-free, because in photographs new and known colours alternate
    // unpredictably.
    void add(std::uint32_t key)
    {
        std::uint8_t& byte = m_bits[key >> 3];
        const auto bit = std::uint8_t(1u << (key & 7u));
        m_count += (byte & bit) == 0;
        byte |= bit;
    }

    int count() const { return m_count; }

private:
    std::unique_ptr<std::uint8_t[]> m_bits;
    int m_count = 0;
};

} // namespace

int CountColors(const TNkDIB* image)
{
    if (!image)
        return -1;
    ColourTable table;
    const int width = image->width();
    const int height = image->height();
    if (!image->isIndexed()) {
        // The key is the pixel's bytes in memory order (blue, green, red), so
        // that pixels differing in blue, the first byte, share cache lines.
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* p = image->scanLine(y);
            for (int x = 0; x < width; ++x, p += 3)
                table.add(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16);
        }
        return table.count();
    }

    // Indexed: find the indices in use, then count the colours they show.
    std::array<bool, 256> used{};
    for (int y = 0; y < height; ++y) {
        if (image->bitCount() == 8) {
            const std::uint8_t* p = image->scanLine(y);
            for (int x = 0; x < width; ++x)
                used[p[x]] = true;
        } else {
            for (int x = 0; x < width; ++x)
                used[image->pixel(x, y)] = true;
        }
    }
    const std::vector<std::uint32_t>& palette = image->palette();
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (used[i])
            table.add(i < palette.size() ? palette[i] & 0x00FFFFFFu : 0u);  // 0x00BBGGRR; beyond the palette: black
    }
    return table.count();
}

int CountRgbaColors(const RgbaImage& image)
{
    std::vector<std::uint32_t> values(image.pixels);
    for (std::uint32_t& v : values)
        if (alphaOf(v) == 0)
            v = 0;
    std::sort(values.begin(), values.end());
    return int(std::unique(values.begin(), values.end()) - values.begin());
}

std::string colorCountText(int count)
{
    return std::to_string(count) + " colors";
}

} // namespace common
