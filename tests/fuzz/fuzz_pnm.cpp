// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to readPnm and readJp2Family: PNM content must give
// the same answer through both, and an accepted image must have the shape
// the header asks for (8-bit gray palette or 24 bits).

#include "common/image/jp2_reader.h"
#include "common/image/pnm_reader.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

bool grayPalette(const common::TNkDIB& image)
{
    if (image.palette().size() != 256)
        return false;
    for (std::uint32_t i = 0; i < 256; ++i)
        if (image.palette()[i] != i * 0x010101u)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const common::Result<common::TNkDIB> image = common::readPnm(bytes);
    if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6') {
        const common::Result<common::TNkDIB> viaFamily = common::readJp2Family(bytes);
        if (image.ok() != viaFamily.ok() || (image && *image != *viaFamily))
            std::abort();
    }
    if (!image)
        return 0;
    const bool colour = data[1] == '3' || data[1] == '6';
    const bool shapeOk = colour ? image->bitCount() == 24 && image->palette().empty()
                                : image->bitCount() == 8 && grayPalette(*image);
    if (!shapeOk || image->width() < 1 || image->height() < 1
        || image->bits().size() != image->rowBytes() * std::size_t(image->height()))
        std::abort();
    return 0;
}
