// SPDX-License-Identifier: MIT
#pragma once
// JPEG files to TNkDIB through libjpeg-turbo, at its most accurate settings
// (integer slow DCT, fancy upsampling, no block smoothing).
//
// Gray files become 8-bit images with a 256-entry gray ramp; YCbCr and RGB
// files become 24 bits; CMYK and YCCK files are converted to 24-bit RGB
// (with an Adobe APP14 marker the ink values are taken as stored inverted,
// as Photoshop writes them). Baseline, progressive and arithmetic-coded
// files are read. Only pixels and size carry over (no EXIF orientation, no
// colour profile).
//
// Damaged input is an error, including data that ends early (libjpeg would
// pad it with gray) or entropy data that libjpeg reports as corrupt.
// Images beyond TNkDIB::kMaxSide / kMaxPixels are refused before any pixel
// memory is allocated.

#include "common/image/nkdib.h"
#include "common/result.h"

#include <cstdint>
#include <span>
#include <string>

namespace common {

Result<TNkDIB> readJpeg(std::span<const std::uint8_t> bytes);
Result<TNkDIB> readJpegFile(const std::string& path);

} // namespace common
