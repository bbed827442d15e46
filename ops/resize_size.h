// SPDX-License-Identifier: MIT
#pragma once
// The resize command's target size, shared by the resize dialog and the
// console tool: sizes in pixels, percent or per mille of the source side,
// rounded half to even and brought into 1..32767.

#include <utility>

namespace ops {

inline constexpr int kMaxResizeSide = 32767;

// Units of a size: 0 pixels, 1 percent, 2 per mille of the source side.
struct ResizeSide {
    long double value = 0;  // 0: follow the other side (ResizeTargetSize)
    int unit = 0;
};

// A size in pixels rounded half to even and brought into 1..kMaxResizeSide.
int ClampResizeSide(long double pixels);

// side in its unit as pixels of a side whose source is source pixels long;
// an unknown unit counts as pixels.
int ResizeSideToPixels(const ResizeSide& side, int source);

// pixels shown in unit: whole percent or per mille of source (cut toward
// zero), or the pixels themselves.
double ResizeSideFromPixels(int pixels, int unit, int source);

// The side that keeps ratio (width / height) with the other side of side
// pixels: the height for a width (byWidth), else the width for a height.
int ResizeFollowingSide(int side, long double ratio, bool byWidth);

// The target size; a side of value 0 follows the other side's new size by
// the source's aspect ratio (at most one side may be 0).
std::pair<int, int> ResizeTargetSize(const ResizeSide& width, const ResizeSide& height, int sourceWidth,
                                     int sourceHeight);

} // namespace ops
