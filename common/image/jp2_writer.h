// SPDX-License-Identifier: MIT
#pragma once
// TNkDIB to a JPEG 2000 file in the JP2 container through OpenJPEG.
//
// Components: an 8-bit image whose palette is the 256-step gray ramp gives
// one gray component whose samples are its pixel bytes. Any other image,
// an 8-bit one with colours in its palette included, is written as three
// components R, G, B of its full colours.
// With an alpha plane, one more component follows, marked as (not
// premultiplied) opacity in the channel definition box.
// Samples are unsigned, 8 bits, not subsampled.
//
// Rate: the compressed size as a fraction of the raw sample bytes. 1 or
// more is lossless (reversible 5/3 wavelet); below 1 the encoder aims at
// rate x raw bytes with the irreversible 9/7 wavelet, in one quality layer.
// A rate of (about) 0 asks for the automatic choice of jp2EffectiveRate.

#include "common/image/nkdib.h"
#include "common/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace common {

// rate limited to 0..1 (NaN becomes 0).
float clampJp2Rate(float rate);

// The rate the encoder uses for an image of width x height with 1 or 3
// components. When |rate| <= 0.0001: 1 (lossless) for up to 2500 pixels,
// above that 100/225 + H/R, where R = width * height * 3 * 3 bytes for three
// components or width * height for one, and H = 550 + 142 * (components - 1).
// Other rates are returned unchanged.
double jp2EffectiveRate(float rate, int width, int height, int components);

// The JP2 file's bytes for the image at clampJp2Rate(rate). Empty images are
// refused, and so are images whose samples would not fit OpenJPEG's 32-bit
// buffer sizes (4 bytes a sample, at most INT_MAX bytes). alpha: one value a
// pixel, rows top first, or empty for none.
Result<std::vector<std::uint8_t>> encodeJp2(const TNkDIB& image, float rate,
                                            std::span<const std::uint8_t> alpha = {});

// encodeJp2 written over path atomically: on any error path is left as it was.
Result<void> writeJp2File(const std::string& path, const TNkDIB& image, float rate);

} // namespace common
