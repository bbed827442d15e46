// SPDX-License-Identifier: MIT
#pragma once
// The arithmetic of a document's view: the zoom table, view and image
// coordinates, the selection made by dragging and the selection frame.
// All of it is 32-bit integer arithmetic, divisions truncating toward zero.

#include <array>
#include <cstdint>
#include <string>

namespace mosk {

inline constexpr std::array<std::int32_t, 24> kZoomTable = {
    10, 15, 20, 25, 30, 40, 50, 60, 67, 75, 80, 100, 125, 150, 200, 250, 300, 400, 500, 600, 800, 1000, 3000, 5000};
inline constexpr int kZoomOriginal = 11;
inline constexpr int kZoomLast = 23;

// Inclusive rectangle in image pixels; all -1 means none.
struct SelectionRect {
    std::int32_t left = -1;
    std::int32_t top = -1;
    std::int32_t right = -1;
    std::int32_t bottom = -1;
    bool isNone() const { return left == -1 && top == -1 && right == -1 && bottom == -1; }
    friend bool operator==(const SelectionRect&, const SelectionRect&) = default;
};

// A rectangle in view pixels (the selection frame).
struct ViewRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

struct ViewPoint {
    std::int32_t x = -1;
    std::int32_t y = -1;
    friend bool operator==(const ViewPoint&, const ViewPoint&) = default;
};

inline std::int32_t viewLength(std::int32_t imageLength, std::int32_t zoom) { return imageLength * zoom / 100; }
inline std::int32_t imageCoordinate(std::int32_t view, std::int32_t zoom) { return view * 100 / zoom; }

// The frame over a selection at a zoom.
ViewRect frameForSelection(const SelectionRect& selection, std::int32_t zoom);

// The selection a frame stands for, each side limited to the image.
SelectionRect selectionForFrame(const ViewRect& frame, std::int32_t zoom, std::int32_t imageWidth,
                                std::int32_t imageHeight);

enum class DragMode { Plain, Square, Aspect };  // no key, Shift, Ctrl

struct DragResult {
    SelectionRect selection;
    ViewPoint dragPoint;
};

// A mouse-move of a selecting drag: anchor and the mouse point in view
// pixels, the picture's client size, the image size and the zoom.
DragResult dragSelection(DragMode mode, ViewPoint anchor, ViewPoint mouse, std::int32_t clientWidth,
                         std::int32_t clientHeight, std::int32_t imageWidth, std::int32_t imageHeight,
                         std::int32_t zoom);

// Main window captions: "(l x t)" after a mouse-down, and the long form
// "(l , t) → (r x b) = width : w , height : h" while selecting.
std::string pointCaption(std::int32_t left, std::int32_t top);
std::string selectionCaption(const SelectionRect& selection);

// ---- the selection frame

enum SelOptionFlag : unsigned { ResizeX = 1, ResizeY = 2, MoveX = 4, MoveY = 8 };
inline constexpr unsigned kAllSelOptions = ResizeX | ResizeY | MoveX | MoveY;

// Zones of a frame: 0 move, 1 top, 2 bottom, 3 left, 4 right, 5 top-right,
// 6 top-left, 7 bottom-right, 8 bottom-left.
int frameZone(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t sizeSense);
int restrictZone(int zone, unsigned selOption);

struct FrameLimits {
    std::int32_t minWidth = 1;
    std::int32_t minHeight = 1;
    std::int32_t minTop = 0;
    std::int32_t minLeft = 0;
    std::int32_t maxBottom = 0;
    std::int32_t maxRight = 0;
    std::int32_t parentWidth = 0;   // client size of the frame's parent
    std::int32_t parentHeight = 0;
    unsigned selOption = kAllSelOptions;
};

// One mouse-move while dragging the frame in a zone: the frame and the
// drag anchor (in the frame's own coordinates) change; keepAspect is Ctrl.
void dragFrame(ViewRect& frame, ViewPoint& anchor, int zone, std::int32_t dx, std::int32_t dy, bool keepAspect,
               const FrameLimits& limits);

} // namespace mosk
