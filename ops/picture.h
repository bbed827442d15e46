// SPDX-License-Identifier: MIT
#pragma once
// A document's picture: its image as read or made (1, 4, 8 or 24 bits) and,
// when some pixel is not fully opaque, one alpha value per pixel.

#include "common/image/nkdib.h"
#include "common/image/png_object.h"
#include "common/image/rgba_image.h"
#include "common/result.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ops {

struct Picture {
    common::TNkDIB image{0, 0, 24};
    std::vector<std::uint8_t> alpha;  // rows top first; empty when every pixel is opaque

    bool hasAlpha() const { return !alpha.empty(); }
};

// The alpha plane of an RGBA picture, or nothing when it is all opaque.
std::vector<std::uint8_t> AlphaPlane(const common::RgbaImage& rgba);

// The picture as RGBA (full colour, alpha 255 where the picture has none).
common::RgbaImage PictureToRgba(const Picture& picture);

// A 24-bit picture of an RGBA one; its alpha only when some pixel needs it.
Picture PictureFromRgba(const common::RgbaImage& rgba);

// The alpha of each palette entry of an indexed picture, when the alpha of
// every pixel follows from its index (as with a PNG's tRNS), unused entries
// opaque; nothing for full colour or when pixels of one index differ.
std::optional<std::vector<std::uint8_t>> EntryAlpha(const Picture& picture);

// The bit depth a caption shows: the image's, or with alpha that its
// palette cannot carry, 8 more (32 for colour with alpha, 16 for gray with
// alpha).
int CaptionBitDepth(const Picture& picture);

// The picture laid over background (0x00BBGGRR) as a 24-bit image; an
// opaque picture's image as it is.
common::TNkDIB CompositeOver(const Picture& picture, std::uint32_t background);

// The same, but an indexed picture whose alpha follows its palette stays
// indexed: each entry is laid over background instead of each pixel.
common::TNkDIB CompositePaletteOver(const Picture& picture, std::uint32_t background);

// The picture as a PNG that keeps its alpha: indexed with tRNS when the
// alpha follows the palette, else RGBA; an opaque picture as ImageToPng
// makes it.
common::Result<common::TPNGObject> PictureToPng(const Picture& picture);

} // namespace ops
