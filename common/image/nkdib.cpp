// SPDX-License-Identifier: MIT
#include "common/image/nkdib.h"

#include <cassert>
#include <stdexcept>
#include <utility>

namespace common {

namespace {

bool isSupportedBitCount(int bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24;
}

} // namespace

// Every check runs before any member is set, so a throw leaves nothing half built. The product is
// taken in 64 bits: 65535 x 65535 is about 4.29e9, which would overflow int, and it fails against
// kMaxPixels (2^28).
TNkDIB::TNkDIB(int width, int height, int bitCount)
{
    if (!isSupportedBitCount(bitCount))
        throw std::invalid_argument("TNkDIB: bit count must be 1, 4, 8 or 24");
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide
        || std::int64_t(width) * height > kMaxPixels)
        throw std::length_error("TNkDIB: image size out of range");

    m_width = width;
    m_height = height;
    m_bitCount = bitCount;
    m_rowBytes = rowBytesFor(width, bitCount);
    m_bits.assign(m_rowBytes * std::size_t(height), 0);
    // Indexed images get a palette of 2^bitCount zero entries, so an 8-bit image starts with 256
    // black entries; 24-bit images keep an empty palette.
    if (bitCount != 24)
        m_palette.assign(std::size_t(1) << bitCount, 0);
}

// Delegating to a 0 x 0 image checks bitCount and sets up the palette first. The real size is then
// checked here and installed without the zero fill.
TNkDIB::TNkDIB(int width, int height, int bitCount, std::vector<std::uint8_t> bits)
    : TNkDIB(0, 0, bitCount)
{
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide
        || std::int64_t(width) * height > kMaxPixels)
        throw std::length_error("TNkDIB: image size out of range");
    if (bits.size() != rowBytesFor(width, bitCount) * std::size_t(height))
        throw std::invalid_argument("TNkDIB: row data does not match the size");
    m_width = width;
    m_height = height;
    m_rowBytes = rowBytesFor(width, bitCount);
    m_bits = std::move(bits);
}

// Rounds the row's bits up to whole 32-bit words. Width 10 at 24 bits is 240 bits, so 8 words or
// 32 bytes; at 4 bits it is 40 bits, so 2 words or 8 bytes.
std::size_t TNkDIB::rowBytesFor(int width, int bitCount)
{
    const std::size_t bits = std::size_t(width) * std::size_t(bitCount);
    return (bits + 31) / 32 * 4;
}

TNkDIB::PixelFormat TNkDIB::pixelFormat() const
{
    switch (m_bitCount) {
    case 1:
        return nkPf1bit;
    case 4:
        // Only the 4- and 8-bit formats have a run-length variant; the pixels themselves are
        // stored the same way.
        return m_rleSource ? nkPf4bitRLE : nkPf4bit;
    case 8:
        return m_rleSource ? nkPf8bitRLE : nkPf8bit;
    default:
        return nkPf24bit;
    }
}

void TNkDIB::setPalette(std::vector<std::uint32_t> palette)
{
    // For 24 bits the limit is 0, so only an empty palette is accepted. A shorter palette than
    // 2^bitCount is allowed.
    const std::size_t limit = isIndexed() ? std::size_t(1) << m_bitCount : 0;
    if (palette.size() > limit)
        throw std::invalid_argument("TNkDIB: palette too large for the bit count");
    for (std::uint32_t& colour : palette)
        colour &= 0x00FFFFFF;
    m_palette = std::move(palette);
}

std::uint8_t* TNkDIB::scanLine(int y)
{
    assert(y >= 0 && y < m_height);
    return m_bits.data() + std::size_t(y) * m_rowBytes;
}

const std::uint8_t* TNkDIB::scanLine(int y) const
{
    assert(y >= 0 && y < m_height);
    return m_bits.data() + std::size_t(y) * m_rowBytes;
}

std::uint32_t TNkDIB::pixel(int x, int y) const
{
    assert(x >= 0 && x < m_width);
    const std::uint8_t* row = scanLine(y);
    switch (m_bitCount) {
    case 1:
        // The leftmost pixel sits in the top bit: x = 3 shifts right by 4.
        return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 4:
        return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xFu;
    case 8:
        return row[x];
    default: {
        const std::uint8_t* p = row + std::size_t(x) * 3;
        // Stored bytes are blue, green, red, so p[2] (red) goes to the low byte to give
        // 0x00BBGGRR.
        return std::uint32_t(p[2]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[0]) << 16;
    }
    }
}

void TNkDIB::setPixel(int x, int y, std::uint32_t value)
{
    assert(x >= 0 && x < m_width);
    std::uint8_t* row = scanLine(y);
    switch (m_bitCount) {
    case 1: {
        const auto bit = std::uint8_t(0x80u >> (x % 8));
        row[x / 8] = std::uint8_t((value & 1u) ? (row[x / 8] | bit) : (row[x / 8] & ~bit));
        break;
    }
    case 4: {
        std::uint8_t& byte = row[x / 2];
        byte = x % 2 == 0 ? std::uint8_t((byte & 0x0F) | (value & 0xFu) << 4)
                          : std::uint8_t((byte & 0xF0) | (value & 0xFu));
        break;
    }
    case 8:
        row[x] = std::uint8_t(value);
        break;
    default: {
        std::uint8_t* p = row + std::size_t(x) * 3;
        p[0] = std::uint8_t(value >> 16);
        p[1] = std::uint8_t(value >> 8);
        p[2] = std::uint8_t(value);
        break;
    }
    }
}

std::uint32_t TNkDIB::colorAt(int x, int y) const
{
    const std::uint32_t value = pixel(x, y);
    if (!isIndexed())
        return value;
    // After setPalette with a shorter palette, an index can exceed it; such pixels read as 0,
    // which is black.
    return value < m_palette.size() ? m_palette[value] : 0;
}

TNkDIB TNkDIB::toFullColor() const
{
    TNkDIB out(m_width, m_height, 24);
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            out.setPixel(x, y, colorAt(x, y));
    return out;
}

} // namespace common
