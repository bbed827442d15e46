// SPDX-License-Identifier: MIT
#pragma once
// TNkDIB to GIF through giflib: one frame covering the whole image.
//
// Only indexed images (1, 4 or 8 bits) are written; the palette becomes the
// global colour table, padded with black to a power of two (2 to 256
// entries) and, when pixels use indices beyond the palette, far enough to
// cover them (such pixels read as black, as TNkDIB::colorAt gives them).
// Every pixel keeps its index.
//
// Transparency: the transparent index is the first table entry equal to the
// colour. A colour missing from the table is appended to it when the table
// has fewer than 256 used entries; with a full table the file gets no
// transparency at all. A file with transparency carries a graphics control
// extension and is stamped GIF89a.

#include "common/image/nkdib.h"
#include "common/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace common {

struct GifWriteOptions {
    bool interlace = false;
    std::optional<std::uint32_t> transparentColour;  // 0x00BBGGRR
};

// The GIF file's bytes; 24-bit and empty images are refused.
Result<std::vector<std::uint8_t>> encodeGif(const TNkDIB& image, const GifWriteOptions& options);

// encodeGif written over path atomically: on any error path is left as it was.
Result<void> writeGifFile(const std::string& path, const TNkDIB& image, const GifWriteOptions& options);

} // namespace common
