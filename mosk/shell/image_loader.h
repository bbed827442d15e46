#pragma once
// Reading an image file for a new document.

#include "common/image/nkdib.h"
#include "common/result.h"

#include <string>

namespace mosk {

struct LoadedImage {
    common::TNkDIB image;
    int sourceBitDepth = -1;  // bits per pixel of a GIF source, else -1
};

// Which reader takes files whose extension has no reader of its own.
enum class FallbackReader { Bitmap, PlugIns };

// Reads path by its extension. Bitmap files are read by the image buffer's
// own reader.
common::Result<LoadedImage> LoadImageFile(const std::string& path, FallbackReader fallback);

} // namespace mosk
