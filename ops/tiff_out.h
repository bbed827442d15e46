// SPDX-License-Identifier: MIT
#pragma once
// Saving an image as TIFF through the engine's writer, telling the user
// when the write fails.

#include "common/image/nkdib.h"
#include "common/prompts/prompts.h"
#include "ops/kanso_door.h"
#include "ops/requests.h"

#include <string>

namespace ops {

inline constexpr const char* kTiffCannotWrite = "cannot write.";

// The image a save with this compression writes: JPEG takes full colour
// only, so indexed images go through their palette to 24 bits first.
common::TNkDIB TiffImageFor(const common::TNkDIB& image, TiffCompression compression);

class TVxTiffOut {
public:
    // Takes a copy; the caller's image is never changed.
    void AssignImage(const common::TNkDIB& image) { Image = image; }
    void SetCompression(TiffCompression compression) { Compression = compression; }

    // Writes Image to fileName (created or replaced by the engine; a failed
    // write leaves an existing file as it was). On failure shows "cannot
    // write." through prompts and still returns normally; the result only
    // tells callers that care. std::bad_alloc while building the picture
    // propagates.
    bool WriteTiff(const std::string& fileName, common::Prompts& prompts);

    common::TNkDIB Image;
    TiffCompression Compression = TiffCompression::None;
    int Quality = 0;  // JPEG quality 0..100, or deflate level 0..9
};

} // namespace ops
