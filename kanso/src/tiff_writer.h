// SPDX-License-Identifier: MIT
// The TIFF writer behind `kakiagedon`.
#pragma once

#include <cstdint>

namespace kanso::tiff {

// Checks the arguments, writes the image to a temporary file beside fileName
// and renames it over fileName. Returns 1 on success, 0 on bad arguments or
// any file or libtiff error; a failure leaves an existing file untouched and
// no temporary file behind. A symbolic link is followed to the file it points
// to, which is written; a target that is not a regular file is refused.
// May throw std::bad_alloc; the export catches it.
int32_t write(const uint8_t* pixels, int32_t width, int32_t height, const int32_t* palette, int32_t paletteCount,
              int32_t bitsPerPixel, int32_t compression, int32_t quality, const char* fileName);

} // namespace kanso::tiff
