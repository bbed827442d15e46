// SPDX-License-Identifier: MIT
#pragma once
// Netpbm images P1..P6 (PBM, PGM, PPM; plain and raw) to TNkDIB.

#include "common/image/nkdib.h"
#include "common/result.h"

#include <cstdint>
#include <functional>
#include <span>

namespace common {

// Reads the first image of the data. Header fields are separated by
// whitespace and '#' comments; the raster of a raw file starts after the
// single whitespace byte that ends the header. maxval is 1..65535; raw
// samples are 2 bytes, big-endian, when it is above 255.
//
// Bitmaps (P1, P4; 1 = black) and gray maps (P2, P5) become 8 bits with a
// 256-step gray palette, pixmaps (P3, P6) 24 bits. Samples are scaled to
// bytes as (sample * 255 + maxval / 2) / maxval. A sample above maxval, a
// short raster, a missing separator or a size beyond TNkDIB's limits is an
// error.
// consumed, when given, is told now and then how many bytes from the start
// the reader is done with (it never looks back), so that a mapped file can
// give their memory back.
Result<TNkDIB> readPnm(std::span<const std::uint8_t> bytes,
                       const std::function<void(std::size_t)>& consumed = {});

} // namespace common
