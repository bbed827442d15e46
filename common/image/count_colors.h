// SPDX-License-Identifier: MIT
#pragma once
// Counting the distinct colours of an image.

#include "common/image/nkdib.h"
#include "common/image/rgba_image.h"

#include <string>

namespace common {

// The number of distinct colours among the pixels of image, -1 when there is
// no image. Indexed pixels count by the colour they show, so palette entries
// that no pixel uses do not count and equal entries count once. One pass with
// a 2^24-bit table (2 MiB, allocated per call); no sorting, no hashing.
int CountColors(const TNkDIB* image);

// The number of distinct colours with alpha of a picture: two pixels count
// once when colour and alpha are equal; every fully transparent pixel is one
// colour, whatever colour it holds.
int CountRgbaColors(const RgbaImage& image);

// The message that reports a count: "<count> colors".
std::string colorCountText(int count);

} // namespace common
