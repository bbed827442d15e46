// SPDX-License-Identifier: MIT
#include "common/image/bmp_rle_decoder.h"

namespace common {

Result<void> decodeBmpRle(std::span<const std::uint8_t> data, TNkDIB& image)
{
    const bool rle4 = image.bitCount() == 4;
    const std::int64_t width = image.width();
    const std::int64_t height = image.height();
    // x may run past the right edge and row past the top; such pixels are
    // dropped. row counts from the bottom.
    std::int64_t x = 0;
    std::int64_t row = 0;
    auto put = [&](std::uint32_t value) {
        if (x < width)
            image.setPixel(int(x), int(height - 1 - row), value);
        ++x;
    };
    auto truncated = [] {
        return makeError(ErrorCode::Truncated, "bmp: truncated run-length data");
    };

    std::size_t pos = 0;
    while (row < height && data.size() - pos >= 2) {
        const unsigned count = data[pos];
        const unsigned value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            // RLE4 runs alternate the high and the low nibble.
            for (unsigned i = 0; i < count; ++i)
                put(rle4 ? (i % 2 == 0 ? value >> 4 : value & 0xFu) : value);
            continue;
        }
        switch (value) {
        case 0:  // end of line
            x = 0;
            ++row;
            break;
        case 1:  // end of bitmap
            return {};
        case 2:  // delta: right and up
            if (data.size() - pos < 2)
                return truncated();
            x += data[pos];
            row += data[pos + 1];
            pos += 2;
            break;
        default: {  // absolute run of `value` pixels, padded to 16 bits
            const std::size_t n = value;
            const std::size_t bytes = rle4 ? (n + 1) / 2 : n;
            if (data.size() - pos < bytes)
                return truncated();
            for (std::size_t i = 0; i < n; ++i) {
                const unsigned b = data[pos + (rle4 ? i / 2 : i)];
                put(rle4 ? (i % 2 == 0 ? b >> 4 : b & 0xFu) : b);
            }
            pos += bytes + bytes % 2;
            if (pos > data.size())
                pos = data.size();  // padding missing at the very end
            break;
        }
        }
    }
    return {};
}

} // namespace common
