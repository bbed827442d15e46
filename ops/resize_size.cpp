// SPDX-License-Identifier: MIT
#include "ops/resize_size.h"

#include "common/text/text.h"

#include <algorithm>
#include <cstdint>

namespace ops {

int ClampResizeSide(long double pixels)
{
    // Rounding happens before clamping. For example, 2.5 gives 2, 0.4 gives 0 and then 1, and
    // 40000 gives 32767.
    return int(std::clamp<long double>(common::roundHalfEven(pixels), 1, kMaxResizeSide));
}

int ResizeSideToPixels(const ResizeSide& side, int source)
{
    switch (side.unit) {
    case 1:
        // For example, 50 percent of 801 is 400.5, which rounds half to even to 400.
        return ClampResizeSide(side.value * source / 100);
    case 2:
        return ClampResizeSide(side.value * source / 1000);
    default:
        return ClampResizeSide(side.value);
    }
}

double ResizeSideFromPixels(int pixels, int unit, int source)
{
    switch (unit) {
    case 1:
        // Integer division cuts toward zero. For example, 333 pixels of a 1000-pixel source show
        // as 33 percent, or 333 per mille.
        return double(std::int64_t(pixels) * 100 / source);
    case 2:
        return double(std::int64_t(pixels) * 1000 / source);
    default:
        return pixels;
    }
}

int ResizeFollowingSide(int side, long double ratio, bool byWidth)
{
    return ClampResizeSide(byWidth ? side / ratio : side * ratio);
}

std::pair<int, int> ResizeTargetSize(const ResizeSide& width, const ResizeSide& height, int sourceWidth,
                                     int sourceHeight)
{
    if (width.value == 0) {
        const int h = ResizeSideToPixels(height, sourceHeight);
        // The product is formed in long double before rounding. For example, a 400 x 300 source
        // with height 150 gives width 200.
        return {ClampResizeSide(static_cast<long double>(h) * sourceWidth / sourceHeight), h};
    }
    const int w = ResizeSideToPixels(width, sourceWidth);
    if (height.value == 0)
        return {w, ClampResizeSide(static_cast<long double>(w) * sourceHeight / sourceWidth)};
    return {w, ResizeSideToPixels(height, sourceHeight)};
}

} // namespace ops
