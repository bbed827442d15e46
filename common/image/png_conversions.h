// SPDX-License-Identifier: MIT
#pragma once
// Conversions between PNG objects and TNkDIB images, and the alpha-channel
// outputs built from an image and a gray mask. Pointers may be null to say
// "nothing there".

#include "common/image/nkdib.h"
#include "common/image/png_object.h"
#include "common/result.h"

#include <cstdint>
#include <vector>

namespace common {

// Bits per pixel of the image a PNG object turns into: -1 for null; 1, 4 or
// 8 for gray and palette files (2 bits taken as 4, 16 as 8); 8 for gray with
// alpha; 24 for RGB and RGBA.
int PngImageBitCount(const TPNGObject* png);

// The PNG's pixels, and for indexed results its palette (PLTE entries or
// gray ramp, gamma applied), into image. Transparency and alpha are
// dropped. Nothing happens when either pointer is null.
Result<void> PngToImage(const TPNGObject* png, TNkDIB* image);
// The same, taking over the PNG's rows instead of copying them; png is left
// empty.
Result<void> PngToImage(TPNGObject&& png, TNkDIB* image);

// Makes png a palette PNG (1/4/8-bit images: depth = bit count, PLTE of
// 2^depth entries, the image's first and black after them) or an RGB PNG
// (24-bit images) with exactly the image's pixels and no tRNS. The writer
// settings of png are kept. Nothing happens when either pointer is null.
Result<void> ImageToPng(const TNkDIB* image, TPNGObject* png);

// deflateItem 0, 1, 2 give levels 0, 1, 6, anything else 9; filter picks all
// five filters or none at all; interlace picks Adam7.
void ApplyPngWriterSettings(TPNGObject* png, int deflateItem, bool filter, bool interlace);

// For palette PNGs: makes the lowest palette entry of this colour
// (0x00BBGGRR) fully transparent with a tRNS of index + 1 bytes (255 before
// it). Without such an entry the PNG is left with no tRNS at all.
void AddTransparentColor(TPNGObject* png, std::uint32_t colour);

// An RGBA PNG of image's colours whose alpha is alphaSource's index at each
// pixel (255 - index with invert). alphaSource must be an 8-bit image of the
// same size.
Result<TPNGObject> BuildAlphaPng(const TNkDIB& image, const TNkDIB& alphaSource, bool invert);

// The same colours and alpha as an uncompressed 32-bit BMP file.
Result<std::vector<std::uint8_t>> BuildAlphaBmp(const TNkDIB& image, const TNkDIB& alphaSource, bool invert);

} // namespace common
