// SPDX-License-Identifier: MIT
#include "ops/tiff_out.h"

#include "ops/kanso_door.h"


namespace ops {

common::TNkDIB TiffImageFor(const common::TNkDIB& image, TiffCompression compression)
{
    // Only JPEG with an indexed source converts the image; every other combination returns the
    // image as stored.
    if (compression == TiffCompression::Jpeg && image.isIndexed())
        return image.toFullColor();
    return image;
}

bool TVxTiffOut::WriteTiff(const std::string& fileName, common::Prompts& prompts)
{
    // Quality is passed for every compression. A failed write shows the notice and returns false.
    const bool written = engine::writeTiff(TiffImageFor(Image, Compression), Compression, Quality, fileName);
    if (!written)
        prompts.notify(kTiffCannotWrite);
    return written;
}

} // namespace ops
