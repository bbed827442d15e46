// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the GIF reader; whatever it accepts must be an
// 8-bit image within the limits whose every pixel has a palette entry.

#include "common/image/gif_reader.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const common::Result<common::GifImage> gif = common::readGif(std::span(data, size));
    if (!gif)
        return 0;
    const common::TNkDIB& dib = gif->image;
    const std::size_t entries = dib.palette().size();
    if (dib.empty() || dib.width() > common::TNkDIB::kMaxSide || dib.height() > common::TNkDIB::kMaxSide
        || std::int64_t(dib.width()) * dib.height() > common::TNkDIB::kMaxPixels || dib.bitCount() != 8
        || entries == 0 || entries > 256 || gif->bitsPerPixel < 1 || gif->bitsPerPixel > 8)
        std::abort();
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x)
            if (dib.pixel(x, y) >= entries)
                std::abort();
    return 0;
}
