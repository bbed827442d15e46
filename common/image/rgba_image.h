// SPDX-License-Identifier: MIT
#pragma once
// A picture with its transparency: colour and alpha per pixel, for the paths
// that must keep alpha (quantize, resize, gray scale of RGBA and keyed PNGs).

#include "common/image/nkdib.h"
#include "common/image/png_object.h"
#include "common/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace common {

class SusieLoader;

struct RgbaImage {
    int width = 0;
    int height = 0;
    // One value a pixel, rows top first: 0xAABBGGRR (the colour as TNkDIB
    // colour values, alpha in the top byte; 255 opaque).
    std::vector<std::uint32_t> pixels;

    bool empty() const { return pixels.empty(); }
    // True when some pixel is not fully opaque.
    bool hasTransparency() const;
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

inline constexpr std::uint8_t alphaOf(std::uint32_t rgba) { return std::uint8_t(rgba >> 24); }
inline constexpr std::uint32_t colourOf(std::uint32_t rgba) { return rgba & 0xFFFFFFu; }

// The colour (0x00BBGGRR, as the pixels read after gamma) that a gray or RGB
// PNG's tRNS makes transparent, or a palette PNG's first fully transparent
// entry. Nothing without tRNS.
std::optional<std::uint32_t> PngTransparentColour(const TPNGObject& png);

// The PNG's picture with its transparency: the alpha plane of types 4 and 6,
// the tRNS alpha of each palette entry, the tRNS colour of types 0 and 2
// (alpha 0 for exactly that colour; in a file read, for the pixels whose
// samples equal it at the file's depth, before gamma). Everything else is
// opaque.
Result<RgbaImage> PngToRgba(const TPNGObject& png);

// An image without transparency as opaque RGBA.
RgbaImage ImageToRgba(const TNkDIB& image);

// The colours of an RGBA picture as a 24-bit image (alpha dropped).
TNkDIB RgbaColours(const RgbaImage& image);

// Reads a file as LoadImageFile does, keeping a PNG's transparency; every
// other format comes back opaque.
Result<RgbaImage> LoadRgbaImageFile(const std::string& path, const SusieLoader* plugIns);

// True when the picture's transparency is exactly a colour key: the pixels
// of colour (0x00BBGGRR) have alpha 0, every other pixel 255.
bool IsColourKeyed(const RgbaImage& image, std::uint32_t colour);

// A file read once for the tools that keep transparency where there is some.
struct PictureFile {
    TNkDIB image;                             // as LoadImageFile reads it, transparency dropped
    RgbaImage rgba;                           // empty unless some pixel is not fully opaque
    std::optional<std::uint32_t> trnsColour;  // PngTransparentColour of a PNG
    int sourceBitDepth = -1;                  // bits per pixel of a GIF source, else -1
};

// Reads path as LoadImageFile does with plug-ins as the fallback; a PNG or
// TIFF is decoded once and gives its transparency too, and a GIF its
// transparent index: the pixels that show the background through it (see
// readGif) take that index again, so that the alpha follows the palette; a
// 32-bit BMP whose header names an alpha mask, or a plain one whose fourth
// bytes vary, its alpha; a JPEG 2000 file
// the alpha of its opacity component, a plug-in's 32-bit picture the alpha
// in its fourth bytes.
Result<PictureFile> LoadPictureFile(const std::string& path, const SusieLoader* plugIns);

} // namespace common
