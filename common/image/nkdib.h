// SPDX-License-Identifier: MIT
#pragma once
// TNkDIB: the image buffer every program works on. A device-independent
// bitmap of 1, 4 or 8 bits per pixel with a palette (up to 2, 16 or 256
// entries), or 24 bits per pixel without one. Pixels are addressed by (x, y),
// x to the right and y downwards from the top-left corner.
//
// Storage: rows top first, each row padded to a multiple of 4 bytes as in a
// DIB; 1- and 4-bit pixels are packed with the leftmost pixel in the most
// significant bits; 24-bit pixels are the bytes blue, green, red.
// Colour values are 0x00BBGGRR (red in the low byte).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace common {

class TNkDIB {
public:
    // Pixel-format numbers used across the program.
    enum PixelFormat : int {
        nkPf1bit = 0,
        nkPf4bit = 1,
        nkPf4bitRLE = 2,
        nkPf8bit = 3,
        nkPf8bitRLE = 4,
        nkPf24bit = 5,
    };

    // Largest width or height accepted anywhere, and the largest pixel count.
    static constexpr int kMaxSide = 65535;
    static constexpr std::int64_t kMaxPixels = std::int64_t(1) << 28;

    // An empty 24-bit image (0 x 0).
    TNkDIB() = default;
    // A zero-filled image; bitCount is 1, 4, 8 or 24 (others throw
    // std::invalid_argument). Indexed images start with a palette of
    // 2^bitCount black entries. Sizes outside 0..kMaxSide or above
    // kMaxPixels throw std::length_error.
    TNkDIB(int width, int height, int bitCount);
    // An image that takes over ready rows: bits holds rowBytesFor(width,
    // bitCount) * height bytes in the storage layout above (throws
    // std::invalid_argument otherwise). Saves the zero fill of large images.
    TNkDIB(int width, int height, int bitCount, std::vector<std::uint8_t> bits);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int bitCount() const { return m_bitCount; }
    bool empty() const { return m_width == 0 || m_height == 0; }
    bool isIndexed() const { return m_bitCount != 24; }

    // 0, 1, 3 or 5; 2 and 4 when the image was read from a run-length
    // compressed bitmap (its pixels are held decoded all the same).
    PixelFormat pixelFormat() const;
    bool rleSource() const { return m_rleSource; }
    void setRleSource(bool rle) { m_rleSource = rle; }

    // Palette of colour values 0x00BBGGRR; empty for 24 bits. At most
    // 2^bitCount entries (setPalette throws std::invalid_argument otherwise
    // and clears the unused top byte of each entry).
    const std::vector<std::uint32_t>& palette() const { return m_palette; }
    void setPalette(std::vector<std::uint32_t> palette);

    // A palette index for indexed images, a colour value for 24 bits.
    // Coordinates must be inside the image (asserted). setPixel keeps only
    // the low bitCount bits of an index.
    std::uint32_t pixel(int x, int y) const;
    void setPixel(int x, int y, std::uint32_t value);

    // Colour value of a pixel, through the palette for indexed images (an
    // index beyond the palette reads as black).
    std::uint32_t colorAt(int x, int y) const;

    // Bytes per row including the padding to 4 bytes.
    std::size_t rowBytes() const { return m_rowBytes; }
    std::uint8_t* scanLine(int y);
    const std::uint8_t* scanLine(int y) const;
    const std::vector<std::uint8_t>& bits() const { return m_bits; }

    // A 24-bit copy; indexed pixels are replaced by their palette colours.
    TNkDIB toFullColor() const;

    static std::size_t rowBytesFor(int width, int bitCount);

    friend bool operator==(const TNkDIB&, const TNkDIB&) = default;

private:
    int m_width = 0;
    int m_height = 0;
    int m_bitCount = 24;
    bool m_rleSource = false;
    std::size_t m_rowBytes = 0;
    std::vector<std::uint32_t> m_palette;
    std::vector<std::uint8_t> m_bits;
};

} // namespace common
