// SPDX-License-Identifier: MIT
#pragma once
// The work step of the quantize job: the engine reduces a 24-bit image to
// an indexed one; and the same for a picture with alpha.

#include "common/image/nkdib.h"
#include "common/image/rgba_image.h"
#include "common/result.h"
#include "ops/kanso_door.h"
#include "ops/picture.h"
#include "ops/requests.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ops {

// Calls the engine on the image's colour values and builds the indexed
// result: 1 bit for 1 or 2 colours, 4 bits for 3 to 16, 8 bits for 17 to
// 256; palette entries beyond the count stay black. Fails (Aborted) when the
// engine returns 0, also after a stop through the progress callback.
common::Result<common::TNkDIB> quantizeImage(const common::TNkDIB& image, const QuantizeRequest& request,
                                             const engine::Progress& progress);

// An indexed picture and the alpha of its palette entries.
struct QuantizedRgba {
    common::TNkDIB image;             // 1, 4 or 8 bits; palette colours 0x00BBGGRR
    std::vector<std::uint8_t> alpha;  // one a used entry (the engine's count); 0 clear, 255 opaque
};

// Calls the engine's alpha-aware path on the picture and builds the indexed
// result as quantizeImage does, with each entry's alpha beside it. Every
// fully transparent pixel shares one entry of alpha 0; an opaque picture
// gives quantizeImage's image with every alpha 255. Fails (Aborted) when
// the engine returns 0, also after a stop through the progress callback.
common::Result<QuantizedRgba> quantizeRgbaImage(const common::RgbaImage& image, const QuantizeRequest& request,
                                                const engine::Progress& progress);

// Moves every entry whose alpha is below 255 before the opaque ones, each
// group keeping its order, and renumbers the pixels to match.
void putTranslucentEntriesFirst(QuantizedRgba& picture);

// Quantizes a document's picture: an opaque one by quantizeImage; one with
// alpha through the alpha-aware path, translucent entries first, each pixel
// keeping its entry's alpha (no alpha when every entry is opaque).
common::Result<Picture> quantizePicture(const Picture& picture, const QuantizeRequest& request,
                                        const engine::Progress& progress);

// The palette of a bitmap file of at most 8 bits per pixel with the
// extension ".bmp" (any case), for a request's presets; for any other file
// an error that says why it is not one.
common::Result<std::vector<Rgb>> loadPaletteFile(const std::string& path);

// Bits per pixel of the indexed image made from count colours.
int quantResultBitCount(int count);

} // namespace ops
