// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the JPEG reader; whatever it accepts must be a
// consistent image of the two formats it produces.

#include "common/image/jpeg_reader.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const common::Result<common::TNkDIB> image = common::readJpeg(std::span(data, size));
    if (!image)
        return 0;
    const common::TNkDIB& dib = *image;
    const bool gray = dib.bitCount() == 8 && dib.palette().size() == 256;
    const bool colour = dib.bitCount() == 24 && dib.palette().empty();
    if (dib.empty() || dib.width() > common::TNkDIB::kMaxSide || dib.height() > common::TNkDIB::kMaxSide
        || std::int64_t(dib.width()) * dib.height() > common::TNkDIB::kMaxPixels || !(gray || colour)
        || dib.bits().size() != dib.rowBytes() * std::size_t(dib.height()))
        std::abort();
    return 0;
}
