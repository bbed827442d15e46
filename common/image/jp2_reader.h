// SPDX-License-Identifier: MIT
#pragma once
// Reader for the file kinds opened as JPEG 2000 (.jp2, .jpc, .j2k), PNM
// (.pnm, .pgm, .ppm, .pbm) and Sun raster (.ras, .mis). The format is told by
// the content alone, whatever the name: a JP2 file, a bare J2K codestream or
// a PNM image. Anything else, a real Sun raster file included, is an error.
//
// JPEG 2000 images of the colour families gray, RGB and YCbCr are accepted
// (a codestream without a colour box counts as gray with 1 or 2 components,
// RGB with more). Gray becomes 8 bits with a 256-step gray palette, the
// others 24 bits. The first component marked as opacity (cdef type 1, or 2
// for premultiplied colours, which are divided back out) becomes the alpha
// plane of readJp2Picture; other extra components are not used.
// Each sample is scaled from 0..2^precision-1 to a byte with rounding;
// signed samples are first moved up by 2^(precision-1). Subsampled
// components are widened by repetition. YCbCr becomes RGB with the usual
// 1.402 / 1.772 / 0.714 / 0.344 weights around 128.

#include "common/image/nkdib.h"
#include "common/platform/files.h"
#include "common/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace common {

struct Jp2Picture {
    TNkDIB image;
    std::vector<std::uint8_t> alpha;  // one value a pixel, rows top first; empty when all opaque
};

Result<Jp2Picture> readJp2Picture(std::span<const std::uint8_t> bytes);
// The same over a mapped file's bytes, whose pages are given back as they
// are read.
Result<Jp2Picture> readJp2Picture(std::span<const std::uint8_t> bytes, MappedFile* mapped);
Result<Jp2Picture> readJp2PictureFile(const std::string& path);

// The same without the alpha.
Result<TNkDIB> readJp2Family(std::span<const std::uint8_t> bytes);
Result<TNkDIB> readJp2FamilyFile(const std::string& path);

} // namespace common
