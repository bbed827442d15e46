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
// (alpha 0 for exactly that colour). Everything else is opaque.
Result<RgbaImage> PngToRgba(const TPNGObject& png);

// An image without transparency as opaque RGBA.
RgbaImage ImageToRgba(const TNkDIB& image);

// The colours of an RGBA picture as a 24-bit image (alpha dropped).
TNkDIB RgbaColours(const RgbaImage& image);

// Reads a file as LoadImageFile does, keeping a PNG's transparency; every
// other format comes back opaque.
Result<RgbaImage> LoadRgbaImageFile(const std::string& path, const SusieLoader* plugIns);

} // namespace common
