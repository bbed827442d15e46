// SPDX-License-Identifier: MIT
#pragma once
// A 64-bit FNV-1a hash of bytes and of whole images, for tests that pin
// outputs down to the byte.

#include "common/image/nkdib.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

class ContentHash {
public:
    void add(std::span<const std::uint8_t> bytes)
    {
        for (std::uint8_t b : bytes) {
            m_value ^= b;
            m_value *= 0x100000001B3ull;
        }
    }
    void addNumber(std::uint64_t n)
    {
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = std::uint8_t(n >> (8 * i));
        add(bytes);
    }
    std::string hex() const
    {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(m_value));
        return text;
    }

private:
    std::uint64_t m_value = 0xCBF29CE484222325ull;
};

// The hash of a file's bytes; "missing" when it cannot be read.
inline std::string fileHash(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "missing";
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ContentHash hash;
    hash.add(bytes);
    return hash.hex();
}

// The hash of an image's size, depth, palette and visible row bytes.
inline std::string imageHash(const common::TNkDIB& image)
{
    ContentHash hash;
    hash.addNumber(std::uint64_t(image.width()));
    hash.addNumber(std::uint64_t(image.height()));
    hash.addNumber(std::uint64_t(image.bitCount()));
    for (std::uint32_t colour : image.palette())
        hash.addNumber(colour);
    const std::size_t rowBytes = (std::size_t(image.width()) * std::size_t(image.bitCount()) + 7) / 8;
    for (int y = 0; y < image.height(); ++y)
        hash.add({image.scanLine(y), rowBytes});
    return hash.hex();
}

} // namespace testsupport
