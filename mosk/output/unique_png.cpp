// SPDX-License-Identifier: MIT
#include "mosk/output/unique_png.h"

#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "common/platform/files.h"


namespace mosk {

common::Result<std::string> ReserveUniquePngName(const std::string& stem)
{
    // n starts at -1, so the bare stem is tried before stem_0, stem_1 and so on. The loop ends
    // only on a created file or an error; a false result moves on to the next number.
    for (long n = -1;; ++n) {
        const std::string candidate = n < 0 ? stem : stem + "_" + std::to_string(n);
        const std::string path = candidate + ".png";
        auto created = common::createFileExclusively(path, 0644);
        if (!created)
            return created.error();
        if (*created)
            return candidate;
    }
}

common::Result<void> WriteUniquePng(const ops::Picture& picture, const TLmToolOption& options,
                                    const std::string& path)
{
    common::Result<void> result;
    common::Result<common::TPNGObject> png = ops::PictureToPng(picture);
    if (!png) {
        result = png.error();
    } else {
        common::ApplyPngWriterSettings(&png.value(), options.PNGCompress1Button, options.PNGFilter1Button,
                                       options.InterlacePNG1Button);
        result = png->saveToFile(path);
    }
    // A failed conversion or save removes the reserved file, so no empty or partial PNG is left
    // under that name.
    if (!result)
        common::removeFileQuietly(path);
    return result;
}

} // namespace mosk
