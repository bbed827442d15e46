// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the BMP and DIB readers; whatever they accept
// must survive a write and a second read unchanged.

#include "common/image/bmp_codec.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

// Written files are plain BI_RGB, so the run-length mark does not survive.
common::TNkDIB withoutRleMark(common::TNkDIB image)
{
    image.setRleSource(false);
    return image;
}

void checkRoundTrip(const common::TNkDIB& image, bool dib)
{
    const std::vector<std::uint8_t> written = dib ? common::writeDib(image) : common::writeBmp(image);
    const common::Result<common::TNkDIB> again = dib ? common::readDib(written) : common::readBmp(written);
    if (!again || *again != withoutRleMark(image))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    if (const common::Result<common::TNkDIB> image = common::readBmp(bytes))
        checkRoundTrip(*image, false);
    if (const common::Result<common::TNkDIB> image = common::readDib(bytes))
        checkRoundTrip(*image, true);
    return 0;
}
