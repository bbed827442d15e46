// SPDX-License-Identifier: MIT
#pragma once
// A picture reduced to an indexed PNG through the engine, as the console
// tool ZOVIR writes it.

#include "common/image/png_object.h"
#include "common/image/rgba_image.h"
#include "common/result.h"
#include "ops/kanso_door.h"

namespace ops {

// Reduces the picture (quantizeRgbaImage) and makes the palette PNG: depth
// 1, 4 or 8 from the colour count, 2 when 4-bit indices all lie below 4;
// PLTE as the image's palette. With a transparent corner asked for, the
// entry of that corner's pixel is written fully transparent. When the
// engine gives entries of alpha below 255 (the picture has transparency),
// those entries come first and tRNS holds their alpha, ending at the last
// of them; otherwise the engine's order is kept and tRNS, only for the
// corner, ends at the corner's entry. No tRNS when every entry is opaque.
// Fails as quantizeRgbaImage does. The picture is taken so that its pixels
// are freed as soon as the engine is done with them.
common::Result<common::TPNGObject> quantizeToPng(common::RgbaImage image, const QuantizeRequest& request,
                                                 const engine::Progress& progress);

} // namespace ops
