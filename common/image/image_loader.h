// SPDX-License-Identifier: MIT
#pragma once
// Reading an image file for a new document: one dispatch by extension over
// the readers of every format.

#include "common/image/nkdib.h"
#include "common/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace common {

class SusieLoader;

struct LoadedImage {
    TNkDIB image;
    int sourceBitDepth = -1;  // bits per pixel of a GIF source, else -1
    // One value a pixel, rows top first, from a plug-in's 32-bit picture or
    // a JPEG 2000 opacity component; empty when the picture is opaque.
    std::vector<std::uint8_t> alpha;
};

// Which reader takes files whose extension has no reader of its own: the
// bitmap reader (the open dialog) or the plug-in loader, which reads ".bmp"
// itself and everything else through the import plug-ins.
enum class FallbackReader { Bitmap, PlugIns };

// The open dialog's built-in filter; its eight entries come before the
// plug-ins' entries.
inline constexpr const char* kOpenDialogFilter =
    "default support images (*.bmp *.jpg *.jpeg *.png *.gif *.tif)|*.bmp;*.jpeg;*.jpg;*.png;*.gif;*.tif;*.tiff;"
    "*.jp2;*.jpc;*.pnm;*.pgm;*.ppm;*.pbm;*.ras;*.mis|bitmap (*.bmp)|*.bmp|jpeg (*.jpeg *.jpg)|*.jpeg;*.jpg|"
    "png (*.png)|*.png|gif (*.gif)|*.gif|tiff (*.tif *.tiff)|*.tif;*.tiff|jpeg2000 (*.jp2, *.jpc, *.ras, *.mis)|"
    "*.jp2;*.jpc;*.ras;*.mis|pnm (*.pnm, *.pgm, *.ppm, *.pbm)|*.pnm;*.pgm;*.ppm;*.pbm";
inline constexpr int kBuiltInFilterEntries = 8;

// Reads path by its extension (compared in lower case): ".png", ".jpg",
// ".jpeg", ".gif", ".tif", ".tiff", the JPEG 2000 family ".jp2", ".jpc", ".pnm", ".pgm",
// ".ppm", ".pbm", ".ras", ".mis" (told apart by content), anything else by
// the fallback. plugIns may be null when no plug-ins are loaded.
Result<LoadedImage> LoadImageFile(const std::string& path, FallbackReader fallback,
                                          const SusieLoader* plugIns);

// Reads any file through the plug-in loader, whatever its extension.
Result<LoadedImage> LoadWithPlugIns(const std::string& path, const SusieLoader* plugIns);

} // namespace common
