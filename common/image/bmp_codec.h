// SPDX-License-Identifier: MIT
#pragma once
// BMP files and clipboard DIBs to and from TNkDIB.

#include "common/image/nkdib.h"
#include "common/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace common {

// Reads a whole BMP file image (BITMAPFILEHEADER + DIB): core (12-byte) and
// info headers (40, 52, 56, 108, 124 bytes), 1/4/8/16/24/32 bits, BI_RGB,
// BI_RLE4, BI_RLE8 and BI_BITFIELDS, bottom-up and top-down rows.
// 1/4/8-bit files keep their format and palette; 16- and 32-bit files become
// 24 bits. RLE files are decoded and marked with setRleSource(true).
// The colour table ends where bfOffBits puts the pixels; an indexed file
// without one is an error. Damaged or oversized input is an error, never a
// crash or a huge allocation.
Result<TNkDIB> readBmp(std::span<const std::uint8_t> bytes);
Result<TNkDIB> readBmpFile(const std::string& path);

// Reads a packed DIB as the clipboard holds it: header (40 or 12 bytes,
// larger info headers accepted too), colour table, pixels; no file header.
Result<TNkDIB> readDib(std::span<const std::uint8_t> bytes);

// Writes the image in its own pixel format (1, 4, 8 or 24 bits, BI_RGB,
// bottom-up, info header, palette of exactly the image's entries; an
// indexed image with an empty palette gets one black entry).
// writeBmpFile refuses an empty image.
std::vector<std::uint8_t> writeBmp(const TNkDIB& image);
Result<void> writeBmpFile(const TNkDIB& image, const std::string& path);

// Packed DIB (info header + palette + pixels) for the clipboard.
std::vector<std::uint8_t> writeDib(const TNkDIB& image);

// 32-bit BMP with alpha: colours from image (any format, expanded through
// the palette), alpha one byte per pixel, row-major, top row first.
// alpha.size() must be width * height (InvalidArgument otherwise).
Result<std::vector<std::uint8_t>> writeBmp32(const TNkDIB& image, std::span<const std::uint8_t> alpha);

} // namespace common
