// SPDX-License-Identifier: MIT
#pragma once
// TIFF files with an alpha sample, through libtiff: 8-bit RGB plus
// unassociated alpha, one strip per 64 KiB or so.

#include "common/image/rgba_image.h"
#include "common/result.h"

#include <string>

namespace common {

enum class TiffRgbaCompression { None, PackBits, Lzw, Deflate };

// Writes the picture (rows top first, 0xAABBGGRR) to path, replacing it
// atomically; deflateLevel 1..9 for Deflate. A failed write leaves an
// existing file as it was.
Result<void> writeTiffRgba(const RgbaImage& picture, TiffRgbaCompression compression, int deflateLevel,
                           const std::string& path);

} // namespace common
