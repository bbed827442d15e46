// SPDX-License-Identifier: MIT
#include "mosk/documents/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace mosk {

namespace {

// Clamps v into [low, high]; when high is below low, as when an image width of 0 gives high -1,
// the result is low.
std::int32_t limit(std::int32_t v, std::int32_t low, std::int32_t high)
{
    return std::max(low, std::min(v, high));
}

// Nearest integer, halves to even.
std::int32_t roundEven(double v)
{
    // nearbyint rounds in the current floating-point mode, so halves go to even only while the
    // default round-to-nearest mode is in force.
    return static_cast<std::int32_t>(std::nearbyint(v));
}

} // namespace

// Scales each side by the zoom percent with truncating division, and takes width and height from
// the inclusive pixel count. Example: left 10, right 19 at zoom 150 gives left 15 and width
// 10*150/100 = 15.
ViewRect frameForSelection(const SelectionRect& s, std::int32_t z)
{
    return ViewRect{z * s.left / 100, z * s.top / 100, (s.right - s.left + 1) * z / 100,
                    (s.bottom - s.top + 1) * z / 100};
}

// Every side divides by z, so z must not be 0. Continuing the example: left 15 and width 15 at
// zoom 150 give left 15*100/150 = 10 and right (15+15)*100/150 - 1 = 19, the selection we started
// from.
SelectionRect selectionForFrame(const ViewRect& f, std::int32_t z, std::int32_t imageWidth, std::int32_t imageHeight)
{
    SelectionRect s;
    s.left = limit(f.left * 100 / z, 0, imageWidth - 1);
    s.top = limit(f.top * 100 / z, 0, imageHeight - 1);
    // The frame's last pixel column is left + width - 1, so the pixel after
    // it starts at left + width.
    s.right = limit((f.width + f.left) * 100 / z - 1, 0, imageWidth - 1);
    s.bottom = limit((f.height + f.top) * 100 / z - 1, 0, imageHeight - 1);
    return s;
}

// Converts both ends of the drag to image pixels, orders them so that left <= right and top <=
// bottom, and clamps them to the image. The returned dragPoint is the mouse point kept inside the
// client area; in Shift and Ctrl modes only its x is kept inside.
DragResult dragSelection(DragMode mode, ViewPoint anchor, ViewPoint mouse, std::int32_t clientWidth,
                         std::int32_t clientHeight, std::int32_t imageWidth, std::int32_t imageHeight,
                         std::int32_t z)
{
    DragResult r;
    SelectionRect& s = r.selection;
    if (mode == DragMode::Plain) {
        r.dragPoint.x = limit(mouse.x, 0, clientWidth - 1);
        r.dragPoint.y = limit(mouse.y, 0, clientHeight - 1);
        // Example: zoom 200, anchor (30, 40) and mouse (10, 100) give left 15, top 20, right 5 and
        // bottom 50; the swap below turns this into columns 5..15 and rows 20..50.
        s.left = anchor.x * 100 / z;
        s.top = anchor.y * 100 / z;
        s.right = r.dragPoint.x * 100 / z;
        s.bottom = r.dragPoint.y * 100 / z;
        if (s.left > s.right)
            std::swap(s.left, s.right);
        if (s.top > s.bottom)
            std::swap(s.top, s.bottom);
        // Clamping after the swaps keeps each side inside the image even when the anchor lies
        // beyond it.
        s.left = limit(s.left, 0, imageWidth - 1);
        s.right = limit(s.right, 0, imageWidth - 1);
        s.top = limit(s.top, 0, imageHeight - 1);
        s.bottom = limit(s.bottom, 0, imageHeight - 1);
        return r;
    }

    // Shift and Ctrl share the horizontal part.
    r.dragPoint.x = limit(mouse.x, 0, clientWidth - 1);
    // y is left unclamped because only the sign of mouse.y - anchor.y is used, to choose the
    // direction of the height.
    r.dragPoint.y = mouse.y;
    s.right = limit(r.dragPoint.x * 100 / z, 0, imageWidth - 1);
    s.left = limit(anchor.x * 100 / z, 0, imageWidth - 1);
    s.top = limit(anchor.y * 100 / z, 0, imageHeight - 1);
    if (s.right < s.left)
        std::swap(s.left, s.right);
    const bool below = mouse.y > anchor.y;
    if (mode == DragMode::Square) {
        // The height in rows equals the width difference, going down from the anchor row when the
        // mouse is below it and up otherwise; the swap then restores top <= bottom. Example:
        // columns 5..15 and top 20 with the mouse above give bottom 10, which is swapped to rows
        // 10..20.
        s.bottom = below ? s.top + (s.right - s.left) : s.top - (s.right - s.left);
        s.bottom = limit(s.bottom, 0, imageHeight - 1);
        if (s.bottom < s.top)
            std::swap(s.top, s.bottom);
        return r;
    }
    // Ctrl follows the image's own aspect. For a 200 x 100 image the ratio is 0.5, so columns
    // 10..60 with the mouse below give bottom = top + 25.
    double ratio = double(imageHeight) / double(imageWidth);
    if (!below)
        ratio = -ratio;
    s.bottom = s.top + static_cast<std::int32_t>(std::trunc((s.right - s.left) * ratio + 0.5));
    s.bottom = limit(s.bottom, 0, imageHeight - 1);
    if (s.bottom < s.top)
        std::swap(s.top, s.bottom);
    s.left = limit(s.left, 0, imageWidth - 1);
    s.right = limit(s.right, 0, imageWidth - 1);
    s.top = limit(s.top, 0, imageHeight - 1);
    s.bottom = limit(s.bottom, 0, imageHeight - 1);
    return r;
}

std::string pointCaption(std::int32_t left, std::int32_t top)
{
    return "(" + std::to_string(left) + " x " + std::to_string(top) + ")";
}

// Width and height count inclusive pixels: left 5 and right 15 show width : 11.
std::string selectionCaption(const SelectionRect& s)
{
    return "(" + std::to_string(s.left) + " , " + std::to_string(s.top) + ")" + " \u2192 " + "(" +
           std::to_string(s.right) + " x " + std::to_string(s.bottom) + ")" + " = " + "width : " +
           std::to_string(s.right - s.left + 1) + " , height : " + std::to_string(s.bottom - s.top + 1);
}

// Classifies a point in frame coordinates by its distance s from each border. The left and right
// columns are tested first, so corners take priority over edges. Example: w 100, h 50, s 4 at (2,
// 48) gives 8, bottom-left.
int frameZone(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t s)
{
    if (x <= s) {
        if (y <= s)
            return 6;
        if (h - y <= s)
            return 8;
        return 3;
    }
    if (w - x <= s) {
        if (y <= s)
            return 5;
        if (h - y <= s)
            return 7;
        return 4;
    }
    if (y <= s)
        return 1;
    if (h - y <= s)
        return 2;
    return 0;
}

// Maps each zone the options forbid to an allowed one. Without ResizeX a corner becomes its top or
// bottom edge and a side edge becomes a move. With neither resize flag, zone 5 becomes 1 in the
// first step and then 0.
int restrictZone(int zone, unsigned option)
{
    if (!(option & ResizeX)) {
        if (zone == 3 || zone == 4)
            zone = 0;
        else if (zone == 5 || zone == 6)
            zone = 1;
        else if (zone == 7 || zone == 8)
            zone = 2;
    }
    // Runs after the X step, so it also sees corners that the X step has already turned into 1 or
    // 2.
    if (!(option & ResizeY)) {
        if (zone == 1 || zone == 2)
            zone = 0;
        else if (zone == 5 || zone == 7)
            zone = 4;
        else if (zone == 6 || zone == 8)
            zone = 3;
    }
    return zone;
}

namespace {

// One axis of a frame: its edge and length, the other axis' edge and
// length (moved to keep the aspect with Ctrl), the drag anchor on this axis
// and the limits. The two axes follow the same rules.
struct Axis {
    // These are references into the caller's ViewRect and ViewPoint, so the helpers below can take
    // Axis by value and still change the frame.
    std::int32_t& pos;
    std::int32_t& len;
    std::int32_t& otherPos;
    std::int32_t& otherLen;
    std::int32_t& anchor;
    std::int32_t minPos;
    std::int32_t minLen;
    std::int32_t maxEnd;  // MaxRight/MaxBottom, or the parent's size when the limits are unset
};

// maxEnd falls back to the parent's width when minLeft is not below maxRight, as with the default
// limits where both are 0.
Axis horizontal(ViewRect& f, ViewPoint& anchor, const FrameLimits& l)
{
    return Axis{f.left, f.width, f.top, f.height, anchor.x, l.minLeft, l.minWidth,
                l.minLeft < l.maxRight ? l.maxRight : l.parentWidth};
}

Axis vertical(ViewRect& f, ViewPoint& anchor, const FrameLimits& l)
{
    return Axis{f.top, f.height, f.left, f.width, anchor.y, l.minTop, l.minHeight,
                l.minTop < l.maxBottom ? l.maxBottom : l.parentHeight};
}

// Ctrl: the other side follows to keep the old aspect, centred.
void keepAspect(Axis& a, std::int32_t oldLen, std::int32_t oldOther)
{
    // A zero old length would divide by zero, so the other side is then left unchanged.
    if (oldLen == 0)
        return;
    // Example: old length 100 and other 50 with new length 120 give newOther 60, and otherPos
    // moves back by (60 - 50) / 2 = 5 so the frame stays centred.
    const std::int32_t newOther = roundEven(double(a.len) * oldOther / oldLen);
    a.otherPos -= (newOther - a.otherLen) / 2;
    a.otherLen = newOther;
}

// The near edge (left or top) by d.
void moveNearEdge(Axis a, std::int32_t d, bool keep)
{
    const std::int32_t oldLen = a.len;
    const std::int32_t oldOther = a.otherLen;
    // The move is shortened so the edge stops at minPos, and dropped entirely if the frame would
    // then be shorter than minLen.
    if (a.pos + d < a.minPos)
        d = a.minPos - a.pos;
    if (a.len - d < a.minLen)
        return;
    a.pos += d;
    a.len -= d;
    if (keep)
        keepAspect(a, oldLen, oldOther);
}

// The far edge (right or bottom) by d; the anchor follows it.
void moveFarEdge(Axis a, std::int32_t d, bool keep)
{
    const std::int32_t oldLen = a.len;
    const std::int32_t oldOther = a.otherLen;
    // The minimum length is checked against the full d, before d is cut so the frame ends at
    // maxEnd.
    if (a.len + d < a.minLen)
        return;
    if (a.pos + a.len + d > a.maxEnd)
        d = a.maxEnd - a.pos - a.len;
    a.len += d;
    // The frame's origin stays put while the far edge moves, so the anchor, which is in frame
    // coordinates, moves by the same possibly shortened d.
    a.anchor += d;
    if (keep)
        keepAspect(a, oldLen, oldOther);
}

// The whole frame by d, kept within the limits.
void moveWhole(Axis a, std::int32_t d)
{
    // Both limits adjust the same d, so the frame keeps its length.
    if (a.pos + d < a.minPos)
        d = a.minPos - a.pos;
    if (a.pos + a.len + d > a.maxEnd)
        d = a.maxEnd - a.pos - a.len;
    a.pos += d;
}

} // namespace

void dragFrame(ViewRect& f, ViewPoint& anchor, int zone, std::int32_t dx, std::int32_t dy, bool keep,
               const FrameLimits& l)
{
    // Zone 0 moves the frame only along axes whose Move flag is set; the anchor is left unchanged.
    if (zone == 0) {
        if (l.selOption & MoveY)
            moveWhole(vertical(f, anchor, l), dy);
        if (l.selOption & MoveX)
            moveWhole(horizontal(f, anchor, l), dx);
        return;
    }
    // A corner runs one vertical step and one horizontal step. With keep, the horizontal step
    // comes last, so it sets the height from the final width.
    if (zone == 1 || zone == 5 || zone == 6)
        moveNearEdge(vertical(f, anchor, l), dy, keep);
    if (zone == 2 || zone == 7 || zone == 8)
        moveFarEdge(vertical(f, anchor, l), dy, keep);
    if (zone == 3 || zone == 6 || zone == 8)
        moveNearEdge(horizontal(f, anchor, l), dx, keep);
    if (zone == 4 || zone == 5 || zone == 7)
        moveFarEdge(horizontal(f, anchor, l), dx, keep);
}

} // namespace mosk
