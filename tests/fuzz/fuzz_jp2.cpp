// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to readJp2Family (JPEG 2000 files and codestreams
// above all); whatever it accepts must be a well-formed image of one of the
// two shapes it produces.

#include "common/image/jp2_reader.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void checkShape(const common::TNkDIB& image)
{
    const bool sizeOk = image.width() >= 1 && image.height() >= 1 && image.width() <= common::TNkDIB::kMaxSide
        && image.height() <= common::TNkDIB::kMaxSide;
    const bool bitsOk = image.bits().size() == image.rowBytes() * std::size_t(image.height());
    bool formatOk = image.bitCount() == 24 && image.palette().empty();
    if (image.bitCount() == 8 && image.palette().size() == 256) {
        formatOk = true;
        for (std::uint32_t i = 0; i < 256; ++i)
            formatOk = formatOk && image.palette()[i] == i * 0x010101u;
    }
    if (!sizeOk || !bitsOk || !formatOk)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const common::Result<common::TNkDIB> image = common::readJp2Family(std::span<const std::uint8_t>(data, size));
    if (image)
        checkShape(*image);
    else if (image.error().message.empty())
        std::abort();
    return 0;
}
