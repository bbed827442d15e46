// SPDX-License-Identifier: MIT
#pragma once
// TIFF files through libtiff: the first image, of any layout libtiff's RGBA
// interface reads (strips or tiles, 1 to 16 bits, palette, gray, RGB, CMYK,
// YCbCr, JPEG inside), with its alpha when it has an extra alpha sample.

#include "common/image/rgba_image.h"
#include "common/result.h"

#include <string>

namespace common {

// The picture, rows top first, 0xAABBGGRR. A size beyond TNkDIB::kMaxSide
// or kMaxPixels is refused before any pixel memory is taken; a damaged file
// is an error with libtiff's reason.
Result<RgbaImage> readTiffFile(const std::string& path);

} // namespace common
