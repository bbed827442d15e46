// SPDX-License-Identifier: MIT
#pragma once
// GIF files to TNkDIB through giflib.
//
// The result is the first frame drawn on an 8-bit image of the logical
// screen size; later frames of an animation are checked but not drawn.
//
// - The screen is first filled with the background colour: entry
//   SBackGroundColor of the global colour table (entry 0 when that index is
//   beyond the table), or, without a global table, entry 0 of the palette
//   the frame uses.
// - The frame is drawn at its offset, clipped to the screen; pixels equal to
//   its transparent index (graphics control extension) are left out, so the
//   background shows. Interlaced frames are de-interlaced.
// - Palette: the frame's colour table (its local one if present, else the
//   global one), so with a global table only the indices and palette are
//   kept exactly. When a local table is used and the background colour from
//   the global table shows, the background maps to an equal local entry if
//   there is one, else it is appended to the palette, else (full 256-entry
//   table) it takes over an entry no drawn pixel uses, else it maps to the
//   nearest local colour. A file without any colour table gets a gray ramp
//   of 2^SColorResolution entries. Pixel indices beyond the palette (damaged
//   files) read as black: the palette is padded with black up to them.
//
// bitsPerPixel is the largest BitsPerPixel of the global table and of every
// frame's local table (a 32-colour table gives 5); SColorResolution when
// the file has no colour table at all.
//
// Damaged, truncated (including a missing trailer) or hostile input is an
// error; a logical screen or frame beyond TNkDIB::kMaxSide / kMaxPixels is
// refused before any pixel memory is allocated.

#include "common/image/nkdib.h"
#include "common/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace common {

struct GifImage {
    TNkDIB image;
    int bitsPerPixel = 0;
    // With a transparent index on the frame: one value a screen pixel, 1
    // where the background shows through (the frame's transparent pixels
    // and the screen outside the frame), else 0; empty without one.
    std::vector<std::uint8_t> clear;
    int transparentIndex = -1;
    int frames = 1;  // frames in the file (an animation has more than one)
};

Result<GifImage> readGif(std::span<const std::uint8_t> bytes);
Result<GifImage> readGifFile(const std::string& path);

} // namespace common
