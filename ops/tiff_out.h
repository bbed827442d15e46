#pragma once
// Saving an image as TIFF: lays the image out as the engine's TIFF writer
// wants it and tells the user when the write fails.

#include "common/image/nkdib.h"
#include "common/prompts/prompts.h"
#include "ops/kanso_door.h"
#include "ops/requests.h"

#include <string>

namespace ops {

inline constexpr const char* kTiffCannotWrite = "cannot write.";

// The writer's picture for the image as it is: palette images keep their
// indices, the palette padded with black to 2, 16 or 256 entries.
engine::TiffPicture BuildTiffPicture(const common::TNkDIB& image);
// The picture for a save with this compression: JPEG takes full colour
// only, so indexed images go through their palette to 24 bits first.
engine::TiffPicture PrepareTiffPicture(const common::TNkDIB& image, TiffCompression compression);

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
