#include "mosk/documents/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace mosk {

namespace {

std::int32_t limit(std::int32_t v, std::int32_t low, std::int32_t high)
{
    return std::max(low, std::min(v, high));
}

// Nearest integer, halves to even.
std::int32_t roundEven(double v)
{
    return static_cast<std::int32_t>(std::nearbyint(v));
}

} // namespace

ViewRect frameForSelection(const SelectionRect& s, std::int32_t z)
{
    return ViewRect{z * s.left / 100, z * s.top / 100, (s.right - s.left + 1) * z / 100,
                    (s.bottom - s.top + 1) * z / 100};
}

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

DragResult dragSelection(DragMode mode, ViewPoint anchor, ViewPoint mouse, std::int32_t clientWidth,
                         std::int32_t clientHeight, std::int32_t imageWidth, std::int32_t imageHeight,
                         std::int32_t z)
{
    DragResult r;
    SelectionRect& s = r.selection;
    if (mode == DragMode::Plain) {
        r.dragPoint.x = limit(mouse.x, 0, clientWidth - 1);
        r.dragPoint.y = limit(mouse.y, 0, clientHeight - 1);
        s.left = anchor.x * 100 / z;
        s.top = anchor.y * 100 / z;
        s.right = r.dragPoint.x * 100 / z;
        s.bottom = r.dragPoint.y * 100 / z;
        if (s.left > s.right)
            std::swap(s.left, s.right);
        if (s.top > s.bottom)
            std::swap(s.top, s.bottom);
        s.left = limit(s.left, 0, imageWidth - 1);
        s.right = limit(s.right, 0, imageWidth - 1);
        s.top = limit(s.top, 0, imageHeight - 1);
        s.bottom = limit(s.bottom, 0, imageHeight - 1);
        return r;
    }

    // Shift and Ctrl share the horizontal part.
    r.dragPoint.x = limit(mouse.x, 0, clientWidth - 1);
    r.dragPoint.y = mouse.y;
    s.right = limit(r.dragPoint.x * 100 / z, 0, imageWidth - 1);
    s.left = limit(anchor.x * 100 / z, 0, imageWidth - 1);
    s.top = limit(anchor.y * 100 / z, 0, imageHeight - 1);
    if (s.right < s.left)
        std::swap(s.left, s.right);
    const bool below = mouse.y > anchor.y;
    if (mode == DragMode::Square) {
        s.bottom = below ? s.top + (s.right - s.left) : s.top - (s.right - s.left);
        s.bottom = limit(s.bottom, 0, imageHeight - 1);
        if (s.bottom < s.top)
            std::swap(s.top, s.bottom);
        return r;
    }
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

std::string selectionCaption(const SelectionRect& s)
{
    return "(" + std::to_string(s.left) + " , " + std::to_string(s.top) + ")" + " \u2192 " + "(" +
           std::to_string(s.right) + " x " + std::to_string(s.bottom) + ")" + " = " + "width : " +
           std::to_string(s.right - s.left + 1) + " , height : " + std::to_string(s.bottom - s.top + 1);
}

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

// Ctrl: the other side follows to keep the old aspect, centred.
void keepWidthForHeight(ViewRect& f, std::int32_t oldWidth, std::int32_t oldHeight)
{
    if (oldHeight == 0)
        return;
    const std::int32_t newWidth = roundEven(double(f.height) * oldWidth / oldHeight);
    f.left -= (newWidth - f.width) / 2;
    f.width = newWidth;
}

void keepHeightForWidth(ViewRect& f, std::int32_t oldWidth, std::int32_t oldHeight)
{
    if (oldWidth == 0)
        return;
    const std::int32_t newHeight = roundEven(double(f.width) * oldHeight / oldWidth);
    f.top -= (newHeight - f.height) / 2;
    f.height = newHeight;
}

void moveTop(ViewRect& f, std::int32_t d, bool keep, const FrameLimits& l)
{
    const ViewRect old = f;
    if (f.top + d < l.minTop)
        d = l.minTop - f.top;
    if (f.height - d < l.minHeight)
        return;
    f.top += d;
    f.height -= d;
    if (keep)
        keepWidthForHeight(f, old.width, old.height);
}

void moveBottom(ViewRect& f, ViewPoint& anchor, std::int32_t d, bool keep, const FrameLimits& l)
{
    const ViewRect old = f;
    if (f.height + d < l.minHeight)
        return;
    const std::int32_t maxBottom = l.minTop < l.maxBottom ? l.maxBottom : l.parentHeight;
    if (f.top + f.height + d > maxBottom)
        d = maxBottom - f.top - f.height;
    f.height += d;
    anchor.y += d;
    if (keep)
        keepWidthForHeight(f, old.width, old.height);
}

void moveLeft(ViewRect& f, std::int32_t d, bool keep, const FrameLimits& l)
{
    const ViewRect old = f;
    if (f.left + d < l.minLeft)
        d = l.minLeft - f.left;
    if (f.width - d < l.minWidth)
        return;
    f.left += d;
    f.width -= d;
    if (keep)
        keepHeightForWidth(f, old.width, old.height);
}

void moveRight(ViewRect& f, ViewPoint& anchor, std::int32_t d, bool keep, const FrameLimits& l)
{
    const ViewRect old = f;
    if (f.width + d < l.minWidth)
        return;
    const std::int32_t maxRight = l.minLeft < l.maxRight ? l.maxRight : l.parentWidth;
    if (f.left + f.width + d > maxRight)
        d = maxRight - f.left - f.width;
    f.width += d;
    anchor.x += d;
    if (keep)
        keepHeightForWidth(f, old.width, old.height);
}

} // namespace

void dragFrame(ViewRect& f, ViewPoint& anchor, int zone, std::int32_t dx, std::int32_t dy, bool keep,
               const FrameLimits& l)
{
    if (zone == 0) {
        if (l.selOption & MoveY) {
            const std::int32_t maxBottom = l.minTop < l.maxBottom ? l.maxBottom : l.parentHeight;
            if (f.top + dy < l.minTop)
                dy = l.minTop - f.top;
            if (f.top + f.height + dy > maxBottom)
                dy = maxBottom - f.top - f.height;
            f.top += dy;
        }
        if (l.selOption & MoveX) {
            const std::int32_t maxRight = l.minLeft < l.maxRight ? l.maxRight : l.parentWidth;
            if (f.left + dx < l.minLeft)
                dx = l.minLeft - f.left;
            if (f.left + f.width + dx > maxRight)
                dx = maxRight - f.left - f.width;
            f.left += dx;
        }
        return;
    }
    if (zone == 1 || zone == 5 || zone == 6)
        moveTop(f, dy, keep, l);
    if (zone == 2 || zone == 7 || zone == 8)
        moveBottom(f, anchor, dy, keep, l);
    if (zone == 3 || zone == 6 || zone == 8)
        moveLeft(f, dx, keep, l);
    if (zone == 4 || zone == 5 || zone == 7)
        moveRight(f, anchor, dx, keep, l);
}

} // namespace mosk
