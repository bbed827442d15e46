// SPDX-License-Identifier: MIT
#pragma once
// The one-button PNG save: a free name next to the document's file, taken
// atomically, and the PNG written with the one-button settings.

#include "common/image/nkdib.h"
#include "common/result.h"
#include "mosk/output/tool_options.h"
#include "ops/picture.h"

#include <string>

namespace mosk {

// Takes the first of stem.png, stem_0.png, stem_1.png, ... that does not
// exist by creating it empty and exclusively, so concurrent callers never
// get the same file. Returns the path without ".png".
common::Result<std::string> ReserveUniquePngName(const std::string& stem);

// Writes image as PNG to path (a reserved name) with the one-button
// compression, filter and interlace settings. On failure the reserved
// file is removed again.
// A picture with alpha keeps it (ops::PictureToPng).
common::Result<void> WriteUniquePng(const ops::Picture& picture, const TLmToolOption& options,
                                    const std::string& path);
inline common::Result<void> WriteUniquePng(const common::TNkDIB& image, const TLmToolOption& options,
                                           const std::string& path)
{
    return WriteUniquePng(ops::Picture{image, {}}, options, path);
}

} // namespace mosk
