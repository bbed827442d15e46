// SPDX-License-Identifier: MIT
#pragma once
// Copying a rectangle of an image into a new image, and the trimming that
// builds on it.

#include "common/image/nkdib.h"
#include "mosk/documents/view_geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mosk {

// A new image of the source's bit count and palette holding the pixels of
// area (indices for indexed images, colours for 24 bits), copied exactly.
// The corners may come in either order; the part outside the source is left
// out, so nothing outside the image is read. An area that misses the image
// entirely gives a 0 x 0 image.
common::TNkDIB CopyArea(const common::TNkDIB& source, const SelectionRect& area);

// The alpha values (one a pixel of a width x height picture) of the same
// area as CopyArea takes; empty for an empty plane.
std::vector<std::uint8_t> CopyAlphaArea(const std::vector<std::uint8_t>& alpha, int width, int height,
                                        const SelectionRect& area);

struct TrimResult {
    common::TNkDIB image;
    std::string baseName;  // the source's base name + "t"
};

// What trimming a document makes: the selected area of its image and the
// new base name (the extension stays the source's).
TrimResult trimSelection(const common::TNkDIB& source, const SelectionRect& selection,
                         const std::string& sourceBaseName);

} // namespace mosk
