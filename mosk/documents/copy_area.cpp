// SPDX-License-Identifier: MIT
#include "mosk/documents/copy_area.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mosk {

namespace {

// Packed 1- or 4-bit rows: shift the bytes so that pixel `left` lands in the
// top bits of the first byte. Bits beyond the last pixel are cleared.
void copyPackedRow(const std::uint8_t* src, std::size_t srcBytes, std::uint8_t* dst, int left, int width,
                   int bitCount)
{
    // Example: 4-bit pixels, left 3, width 5: firstBit is 12, so reading starts at byte 1 with
    // shift 4, three bytes are written, and the last keeps only its top 4 bits.
    const std::size_t firstBit = std::size_t(left) * std::size_t(bitCount);
    const std::size_t firstByte = firstBit / 8;
    const unsigned shift = unsigned(firstBit % 8);
    const std::size_t outBits = std::size_t(width) * std::size_t(bitCount);
    const std::size_t outBytes = (outBits + 7) / 8;
    for (std::size_t i = 0; i < outBytes; ++i) {
        const unsigned high = src[firstByte + i];
        // The next byte is read only while it lies inside the source row; with shift 0 it adds
        // nothing, because it is shifted right by 8.
        const unsigned low = firstByte + i + 1 < srcBytes ? src[firstByte + i + 1] : 0u;
        dst[i] = std::uint8_t((high << shift | low >> (8 - shift)) & 0xFFu);
    }
    if (const unsigned tail = unsigned(outBits % 8))
        dst[outBytes - 1] &= std::uint8_t(0xFFu << (8 - tail));
}

// The area's corners in order, limited to a width x height picture; left >
// right or top > bottom when the area misses it.
SelectionRect clippedArea(const SelectionRect& area, int width, int height)
{
    // Example: width 100 and an area with left 120, right 130 give left 120, right 99, which
    // callers take as empty.
    return SelectionRect{std::max(std::min(area.left, area.right), 0), std::max(std::min(area.top, area.bottom), 0),
                         std::min(std::max(area.left, area.right), width - 1),
                         std::min(std::max(area.top, area.bottom), height - 1)};
}

} // namespace

std::vector<std::uint8_t> CopyAlphaArea(const std::vector<std::uint8_t>& alpha, int width, int height,
                                        const SelectionRect& area)
{
    if (alpha.empty())
        return {};
    const auto [left, top, right, bottom] = clippedArea(area, width, height);
    std::vector<std::uint8_t> out;
    // The left <= right test ends the loop at once for an area that misses the picture
    // horizontally; rows are addressed as y * width in ptrdiff_t so the product cannot overflow
    // int.
    for (int y = top; y <= bottom && left <= right; ++y) {
        const auto row = alpha.begin() + std::ptrdiff_t(y) * width;
        out.insert(out.end(), row + left, row + right + 1);
    }
    return out;
}

common::TNkDIB CopyArea(const common::TNkDIB& source, const SelectionRect& area)
{
    const int bitCount = source.bitCount();
    const auto [left, top, right, bottom] = clippedArea(area, source.width(), source.height());
    // The empty result still carries the source's bit count and palette.
    if (left > right || top > bottom) {
        common::TNkDIB empty(0, 0, bitCount);
        empty.setPalette(source.palette());
        return empty;
    }

    const int width = right - left + 1;
    common::TNkDIB out(width, bottom - top + 1, bitCount);
    out.setPalette(source.palette());
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* src = source.scanLine(y);
        std::uint8_t* dst = out.scanLine(y - top);
        if (bitCount >= 8) {
            // Whole-byte pixels are copied directly; 24 bits give 3 bytes a pixel.
            const std::size_t bytesPerPixel = std::size_t(bitCount / 8);
            std::memcpy(dst, src + std::size_t(left) * bytesPerPixel, std::size_t(width) * bytesPerPixel);
        } else {
            // The source row length is passed so the shifted read never goes past the row's end.
            copyPackedRow(src, source.rowBytes(), dst, left, width, bitCount);
        }
    }
    return out;
}

TrimResult trimSelection(const common::TNkDIB& source, const SelectionRect& selection, const std::string& sourceBaseName)
{
    // A base name "photo" becomes "photot".
    return TrimResult{CopyArea(source, selection), sourceBaseName + "t"};
}

} // namespace mosk
