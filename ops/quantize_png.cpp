// SPDX-License-Identifier: MIT
#include "ops/quantize_png.h"

#include "common/image/png_conversions.h"
#include "ops/quantize.h"

#include <algorithm>
#include <optional>

namespace ops {

// translucent is measured before the corner is marked, so a picture whose only transparency is the
// corner keeps the engine's order and gets no reordering.
common::Result<common::TPNGObject> quantizeToPng(common::RgbaImage image, const QuantizeRequest& request,
                                                 const engine::Progress& progress)
{
    common::Result<QuantizedRgba> reduced = quantizeRgbaImage(image, request, progress);
    image = {};
    if (!reduced)
        return reduced.error();
    std::vector<std::uint8_t>& alpha = reduced->alpha;
    const bool translucent = std::any_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a < 255; });
    if (const std::optional<Corner> corner = request.transparentCorner) {
        const common::TNkDIB& indexed = reduced->image;
        const bool right = *corner == Corner::RightTop || *corner == Corner::RightBottom;
        const bool bottom = *corner == Corner::LeftBottom || *corner == Corner::RightBottom;
        const int x = right ? indexed.width() - 1 : 0;
        const int y = bottom ? indexed.height() - 1 : 0;
        alpha[indexed.pixel(x, y)] = 0;
    }
    // alpha refers to reduced's own vector, so the table built below is read after this
    // reordering.
    if (translucent)
        putTranslucentEntriesFirst(*reduced);

    common::TPNGObject png;
    if (common::Result<void> converted = common::ImageToPng(&reduced->image, &png); !converted)
        return converted.error();
    // Read before the image is released; it decides the 2-bit attempt below.
    const int bitCount = reduced->image.bitCount();
    reduced->image = {};
    // Up to four colours fit in 2 bits: the object refuses when an index is
    // above 3, and the file then stays at 4 bits.
    if (bitCount == 4)
        (void)png.useTwoBitDepth();
    // The search from the back finds the last translucent entry and base() points one past it, so
    // alpha {0, 128, 255, 255} gives the table {0, 128} and trailing opaque entries are left out.
    const auto last = std::find_if(alpha.rbegin(), alpha.rend(), [](std::uint8_t a) { return a < 255; });
    if (last != alpha.rend()) {
        // Fits: the table is never longer than the palette.
        (void)png.setTransparency(std::vector<std::uint8_t>(alpha.begin(), last.base()));
    }
    return png;
}

} // namespace ops
