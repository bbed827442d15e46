// SPDX-License-Identifier: MIT
#pragma once
// Indexed PNG files made as small as a few trial encodes can make them.
//
// The picture is kept exactly: every pixel decodes to the same colour and
// alpha as before. Everything else is chosen for size: palette entries no
// pixel uses are dropped and equal ones (same colour and alpha) merged;
// entries with alpha below 255 come first, so that tRNS covers only them
// (and there is no tRNS when every entry is opaque); the order of the rest
// and the row filters are picked by trial, and the image data deflated by
// libdeflate at its highest level (lower ones past 8 MiB of image data, so
// that large pictures take time in proportion; or by zopfli); the bit depth
// is the smallest that holds the entries (1, 2, 4 or 8). The file has IHDR,
// PLTE, tRNS when needed, IDAT and IEND, and is never interlaced.

#include "common/image/png_deflate.h"
#include "common/image/png_object.h"
#include "common/result.h"

#include <cstdint>
#include <vector>

namespace common {

// The picture of a palette PNG object (colour type 3, any depth) as the
// bytes of a small PNG file. The object's writer settings play no part.
// Fails for other colour types, an empty object or a pixel whose index has
// no palette entry.
// The final encodes run at effort.level (stepped down for large pictures); with
// effort.zopfliIterations the winner is encoded once more by zopfli and the
// smaller stream kept.
Result<std::vector<std::uint8_t>> EncodeIndexedPngCompact(const TPNGObject& indexedPng,
                                                          const DeflateEffort& effort = DeflateEffort{});

} // namespace common
