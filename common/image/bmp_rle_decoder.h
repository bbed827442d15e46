// SPDX-License-Identifier: MIT
#pragma once
// Run-length decoding of BI_RLE8 and BI_RLE4 pixel data (used by the BMP
// reader).

#include "common/image/nkdib.h"
#include "common/result.h"

#include <cstdint>
#include <span>

namespace common {

// Decodes data into image (8 bits for RLE8, 4 bits for RLE4), filling rows
// from the bottom up. Pixels the stream never reaches keep their value;
// runs and deltas beyond the right edge or the top are dropped. The stream
// may end without an end-of-bitmap mark at a command boundary; a command
// cut short is an error.
Result<void> decodeBmpRle(std::span<const std::uint8_t> data, TNkDIB& image);

} // namespace common
